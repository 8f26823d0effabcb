#!/usr/bin/env bash
# Every failure exit of the helper, each on a fresh lab: the exit code, the message, and what was
# (or was not) changed. Refusals the kernel will not give on demand come from the lab's `ip`
# wrapper, which fails chosen commands and passes the rest to the real `ip`.
# Usage: route_helper_failures.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1
state=$LAB_ROUTE_STATE

# A dual-stack machine with its tunnel up, ready for a start.
ready_lab() {
    lab_init failures
    lab_routes_for v4v6
    ${LAB_READY_HOOK:-}
    lab_tun
    BEFORE=$(lab_route_snapshot)
}

# expect NAME CODE MESSAGE CMD...: runs CMD on the client and checks its exit code and message.
expect() {
    local name=$1 code=$2 message=$3 status
    shift 3
    OUTPUT=$(lab_run "$@" 2>&1)
    status=$?
    check_eq "$name: exit code" "$code" "$status"
    check_contains "$name: message" "$OUTPUT" "$message"
}

usage="Usage:
  $helper start <server_host_or_ip> [--allow-host <host>]... [--no-local-network] [--no-block]
  $helper block <server_host_or_ip> [--allow-host <host>]... [--no-local-network]
  $helper stop [--keep-blocking | --force] <server_host_or_ip>
  $helper repin [--force] <server_host_or_ip>
  $helper repair
  $helper dns-reassert [--force] <server_host_or_ip>
  $helper dns-mode"

ready_lab
while IFS='|' read -r name args; do
    # shellcheck disable=SC2086 # the cases are words without blanks
    expect "usage: $name" 1 "$usage" "$helper" $args
done <<'CASES'
start without host|start
start with an option only|start --no-block
unknown action|restart vpn.lab.test
no arguments|
unknown option|start vpn.lab.test --bogus
allowed host without a name|start vpn.lab.test --allow-host
two hosts|stop vpn.lab.test other.lab.test
keep blocking and force together|stop --keep-blocking --force vpn.lab.test
an option of another verb|block vpn.lab.test --no-block
repair with a host|repair vpn.lab.test
repin without host|repin
repin keeping the block|repin --keep-blocking vpn.lab.test
dns-reassert without host|dns-reassert
dns-reassert keeping the block|dns-reassert --keep-blocking vpn.lab.test
dns-mode with a host|dns-mode vpn.lab.test
CASES
for host in nohost.lab.test "" "   " "[]"; do
    expect "host '$host'" 4 "[helper] could not resolve VPN server host: $host" \
        "$helper" start "$host" --no-block
done
check_contains "resolver error is reported" \
    "$(lab_run "$helper" start nohost.lab.test --no-block 2>&1)" \
    "[helper] getaddrinfo failed for host: nohost.lab.test error: "
check_eq "refused starts change nothing" "$BEFORE" "$(lab_route_snapshot)"
check_true "refused starts write no state" test ! -e "$LAB_DIR$state"
check_eq "refused starts without the block install none" "" "$(lab_table)"
# With the block, a start that fails keeps traffic blocked (without the start's DNS exception),
# and the state names its owner; a plain stop lifts it.
expect "unresolvable host with the block" 4 "could not resolve VPN server host" \
    "$helper" start nohost.lab.test
check_contains "unresolvable host: traffic stays blocked" "$(lab_table)" "reject with icmpx"
check_eq "unresolvable host: no DNS exception left" "" "$(lab_dns_exceptions)"
check_eq "unresolvable host: routes unchanged" "$BEFORE" "$(lab_route_snapshot)"
check_contains "unresolvable host: the state names the owner" "$(cat "$LAB_DIR$state")" "owner_uid=0"
expect "unresolvable host: stop" 0 "restored successfully" "$helper" stop nohost.lab.test
check_eq "unresolvable host: stop lifts the block" "" "$(lab_table)"
lab_teardown

lab_init failures
lab_tun
expect "no default route" 3 "[helper] could not detect IPv4 or IPv6 default route" \
    "$helper" start "$LAB_SERVER_NAME"
lab_teardown

ready_lab
mkdir -p "$LAB_DIR$state"
expect "state file cannot be created" 5 "[helper] could not save route state" \
    "$helper" start "$LAB_SERVER_NAME"
check_eq "state file failure changes nothing" "$BEFORE" "$(lab_route_snapshot)"
lab_teardown

lab_init failures
lab_routes_for v4v6
before=$(lab_route_snapshot)
expect "TUN never appears" 6 "[helper] TUN interface vorn_vpn0 was not created in time" \
    "$helper" start "$LAB_SERVER_NAME"
check_eq "TUN failure changes nothing" "$before" "$(lab_route_snapshot)"
check_true "TUN failure keeps the state file" test -f "$LAB_DIR$state"
lab_teardown

# refused NAME CODE IP_PATTERN: a start whose chosen `ip` command is refused, then a stop that
# puts everything back from the saved state.
refused() {
    local name=$1 code=$2 pattern=$3
    ready_lab
    lab_ip_fail "$pattern"
    expect "$name" "$code" "[helper] command failed: ip $pattern" "$helper" start "$LAB_SERVER_NAME"
    check_contains "$name: kernel text logged" "$OUTPUT" "RTNETLINK answers: Operation not permitted"
    : >"$LAB_DIR/ip_fail"
    expect "$name: later stop" 0 "routing restored successfully" "$helper" stop "$LAB_SERVER_NAME"
    check_eq "$name: routes restored" "$BEFORE" "$(lab_route_snapshot)"
    lab_teardown
}
refused "IPv4 host route refused" 7 "-4 route replace 203.0.113.10/32 via 192.0.2.1 dev lab0"
refused "IPv6 host route refused" 8 "-6 route replace 2001:db8:ff::10/128 via 2001:db8:1::1 dev lab0"
refused "IPv4 default route refused" 9 "-4 route replace default dev vorn_vpn0"

# An IPv6 default route the tunnel cannot take is logged and the start goes on.
ready_lab
lab_ip_fail "-6 route replace default dev vorn_vpn0 metric 1"
expect "IPv6 tunnel default refused" 0 "[helper] command failed: ip -6 route replace default" \
    "$helper" start "$LAB_SERVER_NAME"
: >"$LAB_DIR/ip_fail"
expect "IPv6 tunnel default refused: stop" 0 "restored successfully" "$helper" stop "$LAB_SERVER_NAME"
check_eq "IPv6 tunnel default refused: routes restored" "$BEFORE" "$(lab_route_snapshot)"
lab_teardown

# restore_refused NAME CODE IP_PATTERN: a stop whose default-route restore is refused keeps the
# state file, and a second stop finishes the job.
restore_refused() {
    local name=$1 code=$2 pattern=$3
    ready_lab
    expect "$name: start" 0 "applied successfully" "$helper" start "$LAB_SERVER_NAME"
    lab_ip_fail "$pattern"
    expect "$name" "$code" "[helper] command failed: ip ${pattern%\*}" "$helper" stop "$LAB_SERVER_NAME"
    check_true "$name: state file kept" test -f "$LAB_DIR$state"
    : >"$LAB_DIR/ip_fail"
    expect "$name: second stop" 0 "routing restored successfully" "$helper" stop "$LAB_SERVER_NAME"
    check_eq "$name: routes restored" "$BEFORE" "$(lab_route_snapshot)"
    check_true "$name: state file removed" test ! -e "$LAB_DIR$state"
    lab_teardown
}
# The tunnel out-ranks an uplink's default route and takes the place only of one it cannot
# out-rank: IPv4 metric 0 (the lab's), IPv6 metric 1, which the IPv6 case gives the lab.
restore_refused "IPv4 restore refused" 12 "-4 route replace default via 192.0.2.1 dev lab0 metric 0*"
ipv6_metric_1() {
    ip -n "$LAB_CLIENT" -6 route del default via "$LAB_GATEWAY6" dev lab0
    ip -n "$LAB_CLIENT" -6 route add default via "$LAB_GATEWAY6" dev lab0 metric 1
}
LAB_READY_HOOK=ipv6_metric_1 restore_refused "IPv6 restore refused" 13 \
    "-6 route replace default via 2001:db8:1::1 dev lab0 metric 1*"

# A stop finishes what it can: after a refused IPv4 restore the block is lifted and the IPv6
# default route is put back all the same.
LAB_READY_HOOK=ipv6_metric_1 ready_lab
lab_run "$helper" start "$LAB_SERVER_NAME" >/dev/null 2>&1
check_eq "IPv6 metric 1: the tunnel took the uplink's place" \
    "default dev vorn_vpn0 metric 1 linkdown pref medium" "$(ip -n "$LAB_CLIENT" -6 route show default)"
lab_ip_fail "-4 route replace default via 192.0.2.1 dev lab0 metric 0*"
lab_run "$helper" stop "$LAB_SERVER_NAME" >/dev/null 2>&1
check_eq "IPv4 restore refused: IPv6 default back with its metric" \
    "default via $LAB_GATEWAY6 dev lab0 metric 1 pref medium" \
    "$(ip -n "$LAB_CLIENT" -6 route show default)"
check_eq "IPv4 restore refused: the block is lifted all the same" "" "$(lab_table)"
check_contains "IPv4 restore refused: the state keeps the route to put back" \
    "$(cat "$LAB_DIR$state")" "ipv4_gateway=192.0.2.1"
lab_teardown

# Not root and no set-user-ID bit: the ids once, exit 10, nothing changed.
ready_lab
cp "$helper" "$LAB_DIR/helper" && chmod 755 "$LAB_DIR/helper"
for action in start block stop repair; do
    expect "not root: $action" 10 "[helper] root permission required. Run via pkexec/sudo." \
        setpriv --reuid=$LAB_UNPRIVILEGED_UID --regid=$LAB_UNPRIVILEGED_UID --clear-groups \
        "$LAB_DIR/helper" "$action" $([ "$action" = repair ] || echo "$LAB_SERVER_NAME")
    check_contains "not root: $action prints the ids" "$OUTPUT" \
        "[helper] real uid=$LAB_UNPRIVILEGED_UID effective uid=$LAB_UNPRIVILEGED_UID"
    check_lacks "not root: $action does not elevate" "$OUTPUT" "after elevation"
done
check_eq "not root: routes unchanged" "$BEFORE" "$(lab_route_snapshot)"
check_true "not root: no state file" test ! -e "$LAB_DIR$state"
check_eq "not root: no block" "" "$(lab_table)"
lab_teardown

check_summary
