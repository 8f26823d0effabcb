#!/usr/bin/env bash
# The VPN engine on a lab machine: the engine tests run inside the client namespace with the
# product installed as the one-time setup installs it (set-user-ID helper, xray at /opt), then a
# program that started a tunnel through the host's channel exits, and the machine must be clean.
# Usage: LAB_TOOLS=DIR engine_lab.sh ROUTE_HELPER ENGINE_LAB_TEST ENGINE_EXIT_PROBE
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1 engine_test=$2 exit_probe=$3

lab_init engine
lab_routes_for v4v6
lab_network_services
ip -n "$LAB_NET" addr add 198.51.100.81/32 dev lo
lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_echo_server" 198.51.100.81 80 500
lab_install_product "$helper"
lab_fake_resolvectl
lab_ip_fail
before=$(lab_route_snapshot)

lab_run env LAB_DIR="$LAB_DIR" LAB_SERVER4="$LAB_SERVER4" LAB_ECHO_URL="$LAB_ECHO_URL" \
    LAB_ECHO_ERROR_URL=http://198.51.100.81/ "$engine_test"
check_eq "engine tests pass in the lab" 0 $?

output=$(lab_run env VORN_VPN_IP_ECHO_URL="$LAB_ECHO_URL" "$exit_probe" "$LAB_SERVER4" 2>&1)
check_eq "a tunnel started through the channel" 0 $?
check_contains "the probe saw the start succeed" "$output" "started"
check_eq "process exit restored the routes" "$before" "$(lab_route_snapshot)"
check_false "process exit ended xray" ip -n "$LAB_CLIENT" link show vorn_vpn0
check_true "process exit removed the route state" test ! -e "$LAB_DIR/run/vorn_vpn/vorn_vpn_route_state_linux.txt"
lab_teardown
check_summary
