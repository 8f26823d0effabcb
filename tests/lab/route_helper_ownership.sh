#!/usr/bin/env bash
# One session per machine: the session belongs to the process that ran start (the helper's
# parent), other callers can neither start over it nor stop it, its owner's restart keeps the
# original routes, and repair undoes it only once its owner is gone. Also the lock's wait, the
# refusal without nftables (exit 16) and the helper's own deadline (exit 17).
# Usage: route_helper_ownership.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/owner.sh"
. "$here/check.sh"
OWNER_HELPER=$1
helper=$1
state=$LAB_ROUTE_STATE

# A dual-stack machine with its tunnel up and two live callers, a and b.
owners_lab() {
    lab_init owners
    lab_routes_for v4v6
    lab_tun
    lab_fake_resolvectl
    BEFORE=$(lab_route_snapshot)
    owner_begin a
    owner_begin b
}

# The machine as a check compares it: routes, state and block.
machine() {
    lab_route_snapshot
    cat "$LAB_DIR$state" 2>/dev/null
    lab_table
}

owners_lab
owner_expect "a starts" 0 "applied successfully" a start "$LAB_SERVER_NAME"
check_contains "the state names a" "$(cat "$LAB_DIR$state")" "owner_pid=${OWNER_PID[a]}"
session=$(machine)
saved=$(head -n 8 "$LAB_DIR$state")
owner_expect "b's start" 14 "another session holds the routes" b start "$LAB_SERVER_NAME"
check_eq "b's start changes nothing" "$session" "$(machine)"
owner_expect "b's block" 14 "another session holds the routes" b block "$LAB_SERVER_NAME"
owner_expect "b's stop" 15 "not this session's owner" b stop 0.0.0.0
owner_expect "b's stop keeping the block" 15 "not this session's owner" b stop --keep-blocking 0.0.0.0
check_eq "b's stops change nothing" "$session" "$(machine)"
owner_expect "repair while a lives" 0 "nothing to repair" b repair
check_eq "repair while a lives changes nothing" "$session" "$(machine)"
install -o root -g root -m 4755 "$helper" "$LAB_DIR/helper"
OUTPUT=$(lab_run setpriv --reuid=$LAB_UNPRIVILEGED_UID --regid=$LAB_UNPRIVILEGED_UID \
    --clear-groups "$LAB_DIR/helper" stop --force 0.0.0.0 2>&1)
check_eq "an ordinary user's forced stop: exit code" 15 $?
check_contains "an ordinary user's forced stop: message" "$OUTPUT" "stop --force is for root only"
check_eq "an ordinary user's forced stop changes nothing" "$session" "$(machine)"

# The owner's own restart (a reconnect) keeps the routes saved before the tunnel took over.
owner_expect "a starts again" 0 "applied successfully" a start "$LAB_SERVER_NAME"
check_eq "a's restart keeps the original routes" "$saved" "$(head -n 8 "$LAB_DIR$state")"
check_contains "a's restart: IPv4 route saved is the uplink's" "$(cat "$LAB_DIR$state")" \
    "ipv4_iface=lab0"
owner_expect "root forces b's stop" 0 "by force" b stop --force 0.0.0.0
check_eq "forced stop restores the routes" "$BEFORE" "$(lab_route_snapshot)"
check_eq "forced stop lifts the block" "" "$(lab_table)"
lab_teardown

# An owner killed in its session, the tunnel still there: repair by anyone puts everything back.
owners_lab
owner_expect "a starts" 0 "applied successfully" a start "$LAB_SERVER_NAME"
owner_kill a
owner_expect "repair after a was killed" 0 "undoing a session whose owner is gone" b repair
check_eq "repair restores the routes" "$BEFORE" "$(lab_route_snapshot)"
check_eq "repair lifts the block" "" "$(lab_table)"
check_true "repair removes the state" test ! -e "$LAB_DIR$state"
owner_expect "a second repair" 0 "repair done" b repair
lab_teardown

# Killed, then the tunnel went and a DHCP client set a default route of its own: repair keeps it
# and removes only what is ours.
owners_lab
owner_expect "a starts" 0 "applied successfully" a start "$LAB_SERVER_NAME"
owner_kill a
ip -n "$LAB_CLIENT" link del vorn_vpn0
ip -n "$LAB_CLIENT" route add default via "$LAB_GATEWAY4" dev lab0 proto dhcp metric 100
owner_expect "repair after the network changed" 0 "kept the default route set since" b repair
check_eq "repair keeps the newer default route" \
    "default via $LAB_GATEWAY4 dev lab0 proto dhcp metric 100" \
    "$(ip -n "$LAB_CLIENT" -4 route show default | sed 's/ *$//')"
check_eq "repair removes the pinned host routes" "" \
    "$(ip -n "$LAB_CLIENT" route show 203.0.113.10; ip -n "$LAB_CLIENT" -6 route show 2001:db8:ff::10)"
check_eq "repair lifts the block" "" "$(lab_table)"
lab_teardown

# A start by somebody else after the owner died repairs first, then owns the new session; a state
# of an earlier helper version names no owner and counts as a dead one.
owners_lab
owner_expect "a starts" 0 "applied successfully" a start "$LAB_SERVER_NAME"
owner_kill a
owner_expect "b starts after a died" 0 "applied successfully" b start "$LAB_SERVER_NAME"
check_contains "the state names b" "$(cat "$LAB_DIR$state")" "owner_pid=${OWNER_PID[b]}"
check_contains "b's start saved the uplink, not the tunnel" "$(cat "$LAB_DIR$state")" \
    "ipv4_iface=lab0"
sed -i '/^owner_/d' "$LAB_DIR$state"
owner_expect "a state without owner lines is repaired" 0 "owner is gone" b repair
check_eq "the old state's session undone" "$BEFORE" "$(lab_route_snapshot)"
lab_teardown

# The lock: a run waits while another holds it, and gives up (14) after half of its own limit,
# so that it ends within that limit (10 s of a start's 20 s, 7 s of a stop's 15 s).
# hold_lock SECONDS: another run holds the helper's lock (the lab's file, taken from outside).
hold_lock() {
    local lock=$LAB_DIR/run/vorn_vpn/lock
    (exec 9>>"$lock" && flock 9 && exec sleep "$1") &
    holder=$!
    LAB_PIDS+=("$holder")
    while flock -n "$lock" true; do sleep 0.05; done
}

owners_lab
mkdir -m 755 "$LAB_DIR/run/vorn_vpn"
hold_lock 3
owner_expect "a start behind a short lock" 0 "waiting for another run of the helper" a start "$LAB_SERVER_NAME"
owner_expect "a stops" 0 "restored successfully" a stop "$LAB_SERVER_NAME"
hold_lock 60
owner_timed "a start behind a lock held for good" 20 14 "gave up after 10 s" a start "$LAB_SERVER_NAME"
check_eq "the refused start changes nothing" "$BEFORE" "$(lab_route_snapshot)"
owner_timed "a stop behind a lock held for good" 15 14 "gave up after 7 s" a stop "$LAB_SERVER_NAME"
kill "$holder"
lab_teardown

# A stop without a session removes no host route: only those its state recorded are ours, and
# one to what the server's name or address means now may be somebody else's.
owners_lab
ip -n "$LAB_CLIENT" route add "$LAB_SERVER4/32" via "$LAB_GATEWAY4" dev lab0 proto static
ip -n "$LAB_CLIENT" -6 route add "$LAB_SERVER6/128" via "$LAB_GATEWAY6" dev lab0 proto static
foreign=$(lab_route_snapshot)
owner_expect "a stop by name without a session" 0 "best-effort cleanup" a stop "$LAB_SERVER_NAME"
owner_expect "a stop by address without a session" 0 "best-effort cleanup" a stop "$LAB_SERVER4"
check_eq "stops without a session keep the foreign host routes" "$foreign" "$(lab_route_snapshot)"
lab_teardown

# A caller that exits at once leaves the helper to init before it can name its owner. In a pid
# namespace of its own, whose init stays until the helper has ended and then runs a repair: the
# start is refused and changes nothing. orphaned ARGS...: the helper with ARGS so run; its output
# in $LAB_DIR/tmp/orphan.out, the repair's in $LAB_DIR/tmp/repair.out.
orphaned() {
    # Every wait is bounded: the namespace's init must end by itself, since unshare holds TERM.
    lab_run unshare --pid --fork --mount-proc bash -c '
        helper=$1
        shift
        bash -c '\''(
            self=$BASHPID
            for attempt in $(seq 500); do
                [ "$(sed "s/.*) //" "/proc/$self/stat" | cut -d" " -f2)" = 1 ] && break
                sleep 0.01
            done
            echo "$self" >/tmp/orphan.pid
            exec "$0" "$@" >/tmp/orphan.out 2>&1) &'\'' "$helper" "$@"
        for attempt in $(seq 500); do [ -s /tmp/orphan.pid ] && break; sleep 0.01; done
        pid=$(cat /tmp/orphan.pid)
        for attempt in $(seq 600); do
            [ -e "/proc/$pid" ] && [ "$(sed "s/.*) //" "/proc/$pid/stat" | cut -c1)" != Z ] || break
            sleep 0.05
        done
        "$helper" repair >/tmp/repair.out 2>&1' orphaned "$helper" "$@"
}
owners_lab
orphaned start "$LAB_SERVER_NAME"
check_contains "a caller that exits at once: start refused" "$(cat "$LAB_DIR/tmp/orphan.out")" \
    "[helper] the caller is gone"
check_eq "a caller that exits at once: nothing changed" "$BEFORE" "$(lab_route_snapshot)"
check_true "a caller that exits at once: no state" test ! -e "$LAB_DIR$state"
check_eq "a caller that exits at once: no block" "" "$(lab_table)"
check_lacks "a caller that exits at once: init is no live owner to its repair" \
    "$(cat "$LAB_DIR/tmp/repair.out")" "owner still runs"
# A session that an earlier helper gave to init in this way is repaired like a dead owner's.
owner_expect "a starts" 0 "applied successfully" a start "$LAB_SERVER_NAME"
sed -i "s/^owner_pid=.*/owner_pid=1/; s/^owner_start=.*/owner_start=$(sed 's/.*) //' /proc/1/stat |
    cut -d' ' -f20)/" "$LAB_DIR$state"
owner_expect "repair of a session owned by init" 0 "undoing a session whose owner is gone" b repair
check_eq "repair of a session owned by init: routes restored" "$BEFORE" "$(lab_route_snapshot)"
check_eq "repair of a session owned by init: block lifted" "" "$(lab_table)"
lab_teardown

# An owner of another uid: the session of uid 65534 (its owner, a shell, has ended) is not
# another uid's to stop or re-pin; its own uid's stop ends it.
owners_lab
install -o root -g root -m 4755 "$helper" "$LAB_DIR/helper"
as_uid() {
    local uid=$1
    shift
    OUTPUT=$(lab_run setpriv --reuid="$uid" --regid="$uid" --clear-groups "$@" 2>&1)
}
as_uid 65534 bash -c '"$0" start "$1"' "$LAB_DIR/helper" "$LAB_SERVER_NAME"
check_eq "uid 65534 starts" 0 $?
check_contains "the state names uid 65534" "$(cat "$LAB_DIR$state")" "owner_uid=65534"
session=$(machine)
for verb in stop repin; do
    as_uid 65533 "$LAB_DIR/helper" "$verb" "$LAB_SERVER_NAME"
    check_eq "uid 65533's $verb: exit code" 15 $?
    check_contains "uid 65533's $verb: message" "$OUTPUT" "not this session's owner"
done
check_eq "uid 65533 changed nothing" "$session" "$(machine)"
as_uid 65534 "$LAB_DIR/helper" stop "$LAB_SERVER_NAME"
check_eq "uid 65534's stop: exit code" 0 $?
check_eq "uid 65534's stop restores the routes" "$BEFORE" "$(lab_route_snapshot)"
check_eq "uid 65534's stop lifts the block" "" "$(lab_table)"
lab_teardown

# No usable nftables: every run that would block refuses before any change; --no-block works.
for kind in missing failing refusing; do
    owners_lab
    lab_nft "$kind"
    owner_expect "nft $kind: start" 16 "install the package nftables" a start "$LAB_SERVER_NAME"
    owner_expect "nft $kind: block" 16 "nftables is missing or unusable" a block "$LAB_SERVER_NAME"
    check_eq "nft $kind: nothing changed" "$BEFORE" "$(lab_route_snapshot)"
    check_true "nft $kind: no state" test ! -e "$LAB_DIR$state"
    owner_expect "nft $kind: start without the block" 0 "applied successfully" \
        a start "$LAB_SERVER_NAME" --no-block
    owner_expect "nft $kind: stop" 0 "restored successfully" a stop "$LAB_SERVER_NAME"
    check_eq "nft $kind: routes restored" "$BEFORE" "$(lab_route_snapshot)"
    lab_teardown
done

# A command that hangs: the start ends itself with 17, undoes its route changes, keeps the block.
owners_lab
lab_ip_hang "-4 route replace default dev vorn_vpn0"
owner_expect "a hanging ip" 17 "ran out of its time limit" a start "$LAB_SERVER_NAME"
check_contains "a hanging ip: the command was ended" "$OUTPUT" \
    "command ran out of time and was ended: ip -4 route replace default dev vorn_vpn0"
check_eq "a hanging ip: routes restored" "$BEFORE" "$(lab_route_snapshot)"
check_contains "a hanging ip: traffic stays blocked" "$(lab_table)" "reject with icmpx"
check_eq "a hanging ip: without the DNS exception" "" "$(lab_dns_exceptions)"
check_contains "a hanging ip: the block keeps its owner" "$(cat "$LAB_DIR$state")" \
    "owner_pid=${OWNER_PID[a]}"
check_eq "a hanging ip: no hung command left" "" \
    "$(ip netns pids "$LAB_CLIENT" | xargs -r ps -o args= -p | grep 'sleep 3600')"
: >"$LAB_DIR/ip_hang"
owner_expect "a hanging ip: b cannot lift a's block" 0 "nothing to repair" b repair
check_contains "a hanging ip: still blocked" "$(lab_table)" "reject with icmpx"
owner_expect "a hanging ip: a's stop" 0 "restored successfully" a stop "$LAB_SERVER_NAME"
check_eq "a hanging ip: stop lifts the block" "" "$(lab_table)"
lab_teardown

check_summary
