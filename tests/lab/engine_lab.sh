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
# The echo page by name, known only behind the tunnel: every connect here looks it up through it.
lab_tunnel_name_server "$LAB_ECHO_NAME=$LAB_ECHO4"
lab_fake_resolved
# It also notes whether vorn_vpn0 existed at each call: the DNS revert of a stop must run while
# the interface is still there. Its stub forwards to the gateway, so a start's DNS window has an
# upstream resolver to let through.
cat >>"$LAB_DIR/sbin/resolvectl" <<EOF
if [ -e /sys/class/net/vorn_vpn0 ]; then tun=present; else tun=absent; fi
echo "resolvectl \$* tun=\$tun" >>"$LAB_DIR/resolvectl-tun.log"
if [ "\$*" = dns ]; then echo "Link 2 (lab0): $LAB_GATEWAY4"; fi
EOF
lab_ip_fail
before=$(lab_route_snapshot)
# Without a runtime directory the engine's files are in a private directory it makes in /tmp.
engine_logs() { cat "$LAB_DIR"/tmp/vorn_vpn-*/vorn_vpn_runner_native_linux.log 2>/dev/null; }

# The block and repair need a route helper that knows them; one from before them answers
# "repair" with its usage (exit 1). Said loudly: these run once the helper has them.
lab_run /usr/local/libexec/vorn_vpn/vorn_vpn-helper repair >"$LAB_DIR/repair.out" 2>&1
repair_status=$?
if [ "$repair_status" -eq 1 ] && grep -q '^Usage:' "$LAB_DIR/repair.out"; then
    echo "NOTE: this route helper knows no 'block' or 'repair': the block tests do not run" >&2
    block_tests=no
    filter=-EngineLabBlock.*
else
    check_eq "the route helper repairs a machine with nothing to repair" 0 "$repair_status"
    block_tests=yes
    filter=*
fi

lab_run env LAB_DIR="$LAB_DIR" LAB_SERVER4="$LAB_SERVER4" LAB_ECHO4="$LAB_ECHO4" LAB_ECHO_URL="$LAB_ECHO_NAME_URL" \
    LAB_ECHO_ERROR_URL=http://198.51.100.81/ "$engine_test" --gtest_filter="$filter"
check_eq "engine tests pass in the lab" 0 $?

output=$(lab_run env VORN_VPN_IP_ECHO_URL="$LAB_ECHO_NAME_URL" "$client" "$LAB_SERVER4" start 2>&1)
check_eq "a tunnel started through the channel" 0 $?
check_contains "the client saw the start succeed" "$output" "start -> true"
check_eq "process exit restored the routes" "$before" "$(lab_route_snapshot)"
check_false "process exit ended xray" ip -n "$LAB_CLIENT" link show vorn_vpn0
check_true "process exit removed the route state" test ! -e "$LAB_DIR$LAB_ROUTE_STATE"

# The window closes while the engine still waits for xray's interface: the start runs to its end
# on the worker, then the engine's destructor stops xray and restores the routes.
rm -rf "$LAB_DIR"/tmp/vorn_vpn-*
output=$(lab_run env VORN_FAKE_XRAY_TUN_DELAY_MS=3000 "$client" "$LAB_SERVER4" 'start&' wait=1000 2>&1)
check_eq "the program left while starting" 0 $?
check_lacks "the start was not answered before the program left" "$output" "start ->"
check_contains "the start ended, then the engine stopped" "$(engine_logs)" \
    "[LINUX V2RAY] started successfully
[LINUX V2RAY] Stop() called"
check_eq "leaving mid-start restored the routes" "$before" "$(lab_route_snapshot)"
check_false "leaving mid-start ended xray" ip -n "$LAB_CLIENT" link show vorn_vpn0

# A start and stop through the channel with the block settings the app sends, as far as this
# helper goes: without the block it is today's session.
output=$(lab_run env VORN_VPN_IP_ECHO_URL="$LAB_ECHO_NAME_URL" "$client" "$LAB_SERVER4" start \
    checkLinuxTunnel stop:keep_blocking stop 2>&1)
check_contains "a session through the channel" "$output" "start -> true
checkLinuxTunnel -> true
stop:keep_blocking -> true
stop -> true"
check_eq "the channel's session restored the routes" "$before" "$(lab_route_snapshot)"

if [ "$block_tests" = yes ]; then
    # A program that dies with its session up and blocked (no exit-time stop): the next
    # program's repair undoes the session and lifts the block.
    # Its own session (setsid), so that "crash" ends the program and its xray together.
    output=$(lab_run env VORN_VPN_IP_ECHO_URL="$LAB_ECHO_NAME_URL" setsid --wait "$client" \
        "$LAB_SERVER4" start:block crash 2>&1)
    check_contains "the blocked session came up" "$output" "start:block -> true"
    check_true "the block outlived the program" \
        bash -c "ip netns exec '$LAB_CLIENT' nft list table inet vorn_vpn >/dev/null"
    output=$(lab_run "$client" "$LAB_SERVER4" repair 2>&1)
    check_contains "the next program's repair" "$output" "repair -> true"
    check_eq "repair restored the routes" "$before" "$(lab_route_snapshot)"
    check_false "repair lifted the block" ip netns exec "$LAB_CLIENT" nft list table inet vorn_vpn
fi
lab_teardown
check_summary
