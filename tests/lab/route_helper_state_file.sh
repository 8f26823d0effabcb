#!/usr/bin/env bash
# How "stop" reads the saved state: hand-written state files on a machine whose IPv4 default
# route was taken away, and what the stop then restores, deletes or refuses to trust.
# Usage: route_helper_state_file.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1
state=$LAB_ROUTE_STATE

# A machine in the middle of a session: its IPv4 default route deleted, two host routes pinned.
session_lab() {
    lab_init state
    lab_routes_for v4
    ip -n "$LAB_CLIENT" route del default
    ip -n "$LAB_CLIENT" route add 203.0.113.10/32 via 192.0.2.1 dev lab0
    ip -n "$LAB_CLIENT" route add 203.0.113.11/32 via 192.0.2.1 dev lab0
    mkdir -m 755 "$LAB_DIR/run/vorn_vpn"
}

# stop_with NAME STATE_TEXT EXPECTED_DEFAULT: writes the state file as root, stops, and checks
# which IPv4 default route came back ("" for none).
stop_with() {
    local name=$1 text=$2 expected=$3
    session_lab
    printf '%s' "$text" >"$LAB_DIR$state"
    OUTPUT=$(lab_run "$helper" stop 0.0.0.0 2>&1)
    check_eq "$name: stop exits 0" 0 $?
    check_eq "$name: restored default route" "$expected" \
        "$(ip -n "$LAB_CLIENT" -4 route show default | sed 's/ *$//')"
}

good="default via 192.0.2.1 dev lab0"
stop_with "plain file" $'ipv4_valid=1\nipv4_iface=lab0\nipv4_gateway=192.0.2.1\n' "$good"
check_true "plain file: removed after the stop" test ! -e "$LAB_DIR$state"
lab_teardown
stop_with "trimmed lines" $'  ipv4_valid=1 \t\r\n\tipv4_iface=lab0  \nipv4_gateway=192.0.2.1\r\n' "$good"
lab_teardown
stop_with "valid with a blank before 1" $'ipv4_valid= 1\nipv4_iface=lab0\nipv4_gateway=192.0.2.1\n' ""
lab_teardown
stop_with "valid written as true" $'ipv4_valid=true\nipv4_iface=lab0\nipv4_gateway=192.0.2.1\n' ""
lab_teardown
stop_with "duplicate keys take the last value" \
    $'ipv4_valid=1\nipv4_iface=lab0\nipv4_gateway=192.0.2.99\nipv4_gateway=192.0.2.1\n' "$good"
lab_teardown
stop_with "unknown lines ignored" \
    $'# note\nipv4_valid=1\nfoo=bar\nipv4_iface=lab0\nipv4_gateway=192.0.2.1\nserver_ipv9=x' "$good"
lab_teardown
stop_with "no gateway saved" $'ipv4_valid=1\nipv4_iface=lab0\nipv4_gateway=\n' \
    "default dev lab0 scope link"
lab_teardown

stop_with "server list with empty items" \
    $'ipv4_valid=1\nipv4_iface=lab0\nipv4_gateway=192.0.2.1\nserver_ipv4= 203.0.113.10 , ,not-an-ip,203.0.113.11,\n' \
    "$good"
check_eq "server list with empty items: both host routes deleted" "" \
    "$(ip -n "$LAB_CLIENT" -4 route show | grep '^203\.')"
lab_teardown

# Values that would change what the shell runs are read as absent, never run.
stop_with "shell text in the interface" \
    "ipv4_valid=1"$'\n'"ipv4_iface=lab0;touch $LAB_DIR/pwned"$'\n'"ipv4_gateway=192.0.2.1"$'\n' ""
check_true "shell text in the interface: never run" test ! -e "$LAB_DIR/pwned"
lab_teardown
stop_with "shell text in the gateway" \
    "ipv4_valid=1"$'\n'"ipv4_iface=lab0"$'\n'"ipv4_gateway=\$(touch $LAB_DIR/pwned)"$'\n' \
    "default dev lab0 scope link"
check_true "shell text in the gateway: never run" test ! -e "$LAB_DIR/pwned"
lab_teardown

# Entries that are not a root-owned regular file are no saved state: best-effort cleanup.
saved=$'ipv4_valid=1\nipv4_iface=lab0\nipv4_gateway=192.0.2.1\nserver_ipv4=203.0.113.11\n'
for kind in symlink foreign-owner; do
    session_lab
    if [ $kind = symlink ]; then
        printf '%s' "$saved" >"$LAB_DIR/elsewhere"
        ln -s "$LAB_DIR/elsewhere" "$LAB_DIR$state"
    else
        printf '%s' "$saved" >"$LAB_DIR$state"
        chown $LAB_UNPRIVILEGED_UID "$LAB_DIR$state"
    fi
    OUTPUT=$(lab_run "$helper" stop 203.0.113.10 2>&1)
    check_eq "$kind: stop exits 0" 0 $?
    check_contains "$kind: best-effort notice" "$OUTPUT" \
        "[helper] no saved state, trying best-effort cleanup"
    check_eq "$kind: nothing restored from it" "" "$(ip -n "$LAB_CLIENT" -4 route show default)"
    # Neither the file's host routes nor the given host's: without a state of ours none is ours.
    check_eq "$kind: no host route deleted" \
        "203.0.113.10 via 192.0.2.1 dev lab0 "$'\n'"203.0.113.11 via 192.0.2.1 dev lab0 " \
        "$(ip -n "$LAB_CLIENT" -4 route show | grep '^203\.')"
    lab_teardown
done

# The host program's pre-start cleanup: no state, host 0.0.0.0, no tunnel interface.
lab_init state
lab_routes_for v4v6
lab_fake_resolvectl
before=$(lab_route_snapshot)
OUTPUT=$(lab_run "$helper" stop 0.0.0.0 2>&1)
check_eq "pre-start cleanup: exits 0" 0 $?
check_contains "pre-start cleanup: best-effort notice" "$OUTPUT" "no saved state, trying best-effort cleanup"
check_contains "pre-start cleanup: DNS revert skipped" "$OUTPUT" \
    "[helper] DNS revert skipped: vorn_vpn0 does not exist"
check_eq "pre-start cleanup: only the cache flushed" "resolvectl flush-caches" \
    "$(cat "$LAB_DIR/resolvectl.log")"
check_eq "pre-start cleanup: routes unchanged" "$before" "$(lab_route_snapshot)"
lab_teardown

check_summary
