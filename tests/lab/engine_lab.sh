#!/usr/bin/env bash
# The VPN engine on a lab machine: the engine tests run inside the client namespace with the
# product installed as the one-time setup installs it (set-user-ID helper, xray at /opt), then a
# program that started a tunnel through the host's channel exits (also while the start still
# waits for the interface), and the machine must be clean.
# Usage: LAB_TOOLS=DIR engine_lab.sh ROUTE_HELPER ENGINE_LAB_TEST ENGINE_CHANNEL_CLIENT
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1 engine_test=$2 client=$3

lab_init engine
lab_routes_for v4v6
lab_network_services
ip -n "$LAB_NET" addr add 198.51.100.81/32 dev lo
lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_echo_server" 198.51.100.81 80 500
lab_install_product "$helper"
lab_fake_resolvectl
# It also notes whether vorn_vpn0 existed at each call: the DNS revert of a stop must run while
# the interface is still there.
cat >>"$LAB_DIR/sbin/resolvectl" <<EOF
if [ -e /sys/class/net/vorn_vpn0 ]; then tun=present; else tun=absent; fi
echo "resolvectl \$* tun=\$tun" >>"$LAB_DIR/resolvectl-tun.log"
EOF
lab_ip_fail
before=$(lab_route_snapshot)
engine_log=$LAB_DIR/tmp/vorn_vpn_runner_native_linux.log

lab_run env LAB_DIR="$LAB_DIR" LAB_SERVER4="$LAB_SERVER4" LAB_ECHO_URL="$LAB_ECHO_URL" \
    LAB_ECHO_ERROR_URL=http://198.51.100.81/ "$engine_test"
check_eq "engine tests pass in the lab" 0 $?

output=$(lab_run env VORN_VPN_IP_ECHO_URL="$LAB_ECHO_URL" "$client" "$LAB_SERVER4" start 2>&1)
check_eq "a tunnel started through the channel" 0 $?
check_contains "the client saw the start succeed" "$output" "start -> true"
check_eq "process exit restored the routes" "$before" "$(lab_route_snapshot)"
check_false "process exit ended xray" ip -n "$LAB_CLIENT" link show vorn_vpn0
check_true "process exit removed the route state" test ! -e "$LAB_DIR$LAB_ROUTE_STATE"

# The window closes while the engine still waits for xray's interface: the start runs to its end
# on the worker, then the engine's destructor stops xray and restores the routes.
rm -f "$engine_log"
output=$(lab_run env VORN_FAKE_XRAY_TUN_DELAY_MS=3000 "$client" "$LAB_SERVER4" 'start&' wait=1000 2>&1)
check_eq "the program left while starting" 0 $?
check_lacks "the start was not answered before the program left" "$output" "start ->"
check_contains "the start ended, then the engine stopped" "$(cat "$engine_log")" \
    "[LINUX V2RAY] started successfully
[LINUX V2RAY] Stop() called"
check_eq "leaving mid-start restored the routes" "$before" "$(lab_route_snapshot)"
check_false "leaving mid-start ended xray" ip -n "$LAB_CLIENT" link show vorn_vpn0
lab_teardown
check_summary
