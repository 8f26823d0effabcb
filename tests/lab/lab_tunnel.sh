#!/usr/bin/env bash
# The lab's tunnel is faithful: with the fake xray serving vorn_vpn0 and the route helper's
# routes in place, the echo page answers through the tunnel, and only while the VPN server's
# pinned host route leads out through the physical link. Also the fake's failure modes.
# Usage: LAB_TOOLS=DIR lab_tunnel.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1

# xray_in_lab [ENV=VALUE...]: the fake xray on the client, in the background.
xray_in_lab() {
    lab_run_background env "$@" "$LAB_TOOLS/lab_fake_xray" run -config /tmp/config.json \
        >"$LAB_DIR/xray.log" 2>&1
    XRAY_PID=$LAB_LAST_PID
}

wait_for_tun() {
    local attempt
    for attempt in $(seq 30); do
        ip -n "$LAB_CLIENT" link show vorn_vpn0 >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

echo_through_tunnel() {
    lab_run curl -4 --interface vorn_vpn0 --silent --show-error --fail --connect-timeout 2 \
        --max-time 4 "$LAB_ECHO_URL" 2>&1
}

lab_init tunnel
lab_routes_for v4
lab_network_services
lab_name_server probe.lab.test=198.51.100.80
check_eq "the lab's name server answers" "198.51.100.80" \
    "$(lab_run getent ahostsv4 probe.lab.test | awk 'NR == 1 { print $1 }')"
check_false "an unknown name does not resolve" lab_run getent ahostsv4 other.lab.test
lab_physical_link down
check_eq "an unplugged link loses the carrier" "0" "$(lab_run cat /sys/class/net/lab0/carrier)"
check_false "names do not resolve while the link is down" lab_run getent ahostsv4 probe.lab.test
lab_physical_link up
lab_write_xray_config 11111111-2222-3333-4444-555555555555 fdfe:dcba:9876::1/126
xray_in_lab VORN_FAKE_XRAY_ACCEPT_ID=11111111-2222-3333-4444-555555555555
check_true "fake xray creates vorn_vpn0" wait_for_tun
lab_run "$helper" start "$LAB_SERVER4" >/dev/null 2>&1
check_eq "echo page answers through the tunnel with the tunnel's address" "172.19.0.1" \
    "$(echo_through_tunnel)"
ip -n "$LAB_CLIENT" route del "$LAB_SERVER4/32"
check_false "without the pinned server route the tunnel carries nothing" echo_through_tunnel
lab_run "$helper" stop "$LAB_SERVER4" >/dev/null 2>&1
kill -TERM "$XRAY_PID"
wait "$XRAY_PID"
check_eq "fake xray ends on SIGTERM" 0 $?
check_false "its interface goes with it" ip -n "$LAB_CLIENT" link show vorn_vpn0

lab_write_xray_config 99999999-0000-0000-0000-000000000000 fdfe:dcba:9876::1/126
xray_in_lab VORN_FAKE_XRAY_ACCEPT_ID=11111111-2222-3333-4444-555555555555
wait_for_tun
lab_run "$helper" start "$LAB_SERVER4" >/dev/null 2>&1
check_false "a refused account carries nothing" echo_through_tunnel
check_contains "its traffic is logged as invalid user" "$(cat "$LAB_DIR/xray.log")" "invalid user"
lab_run "$helper" stop "$LAB_SERVER4" >/dev/null 2>&1
kill -TERM "$XRAY_PID"
wait "$XRAY_PID"

xray_in_lab VORN_FAKE_XRAY_MODE=fail
wait "$XRAY_PID"
check_eq "fail mode exits at once" 23 $?
check_contains "fail mode says why" "$(cat "$LAB_DIR/xray.log")" "Failed to start"

xray_in_lab VORN_FAKE_XRAY_MODE=no-tun
sleep 0.5
check_true "no-tun mode runs" kill -0 "$XRAY_PID"
check_false "no-tun mode makes no interface" ip -n "$LAB_CLIENT" link show vorn_vpn0
kill -TERM "$XRAY_PID"

xray_in_lab VORN_FAKE_XRAY_MODE=ignore-term
wait_for_tun
kill -TERM "$XRAY_PID"
sleep 0.3
check_true "ignore-term mode survives SIGTERM" kill -0 "$XRAY_PID"
kill -KILL "$XRAY_PID"
lab_teardown

check_summary
