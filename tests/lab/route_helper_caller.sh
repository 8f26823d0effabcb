#!/usr/bin/env bash
# What a caller hands the helper through exec: ignored and blocked signals, and resource limits.
# None of it may break a start or a stop, whether root runs the helper or an ordinary user runs
# it through the set-user-ID bit. The output goes to a log file, as the host program keeps it,
# so a file size limit meets every line the helper writes as well as its state file.
# Usage: route_helper_caller.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1
state=$LAB_ROUTE_STATE

# A lab with the helper installed set-user-ID root, as the one-time setup does.
caller_lab() {
    lab_init caller
    lab_routes_for v4v6
    lab_tun
    lab_fake_resolvectl
    install -o root -g root -m 4755 "$helper" "$LAB_DIR/helper"
    BEFORE=$(lab_route_snapshot)
}

# round_trip NAME CALLER...: a start and a stop, each run by CALLER (a command that sets things
# up and execs the helper, which comes last), with identical routes before and after.
round_trip() {
    local name=$1 status
    shift
    caller_lab
    lab_run "$@" "$LAB_DIR/helper" start "$LAB_SERVER_NAME" >"$LAB_DIR/helper.log" 2>&1
    status=$?
    check_eq "$name: start exits 0" 0 "$status"
    check_contains "$name: start logged to its end" "$(cat "$LAB_DIR/helper.log")" \
        "[helper] IPv4/IPv6 routing and DNS applied successfully"
    check_contains "$name: IPv4 default through the tunnel" \
        "$(ip -n "$LAB_CLIENT" -4 route show default)" "default dev vorn_vpn0"
    check_eq "$name: state saved in full" 27 "$(wc -l <"$LAB_DIR$state")"

    lab_run "$@" "$LAB_DIR/helper" stop "$LAB_SERVER_NAME" >"$LAB_DIR/helper.log" 2>&1
    status=$?
    check_eq "$name: stop exits 0" 0 "$status"
    check_contains "$name: stop logged to its end" "$(cat "$LAB_DIR/helper.log")" \
        "[helper] IPv4/IPv6 routing restored successfully"
    check_eq "$name: routes as before start" "$BEFORE" "$(lab_route_snapshot)"
    check_true "$name: state file removed" test ! -e "$LAB_DIR$state"
    lab_teardown
}

# Callers as a shell or a program sets them up. An ignored SIGCHLD also survives bash's
# `trap '' CHLD` into the program it execs; env names the signals plainly. Soft limits are
# lifted to the hard ones on any machine.
as_user=(setpriv --reuid=$LAB_UNPRIVILEGED_UID --regid=$LAB_UNPRIVILEGED_UID --clear-groups)
round_trip "SIGCHLD and SIGPIPE ignored, every signal blocked" \
    env --ignore-signal=CHLD --ignore-signal=PIPE --block-signal
round_trip "no file size allowed" bash -c 'ulimit -S -f 0; exec "$@"' caller
# Descriptors left open by whatever runs this test are closed first: the loader needs one free
# slot to start the helper at all, and then the limit leaves none for a pipe.
round_trip "too few descriptors for a pipe" bash -c '
    for fd in $(ls /proc/$$/fd); do
        if [ "$fd" -gt 2 ] && [ -e "/proc/$$/fd/$fd" ]; then eval "exec $fd<&-"; fi
    done
    ulimit -S -n 4
    exec "$@"' caller
round_trip "an ordinary user with SIGCHLD ignored and no file size allowed" \
    "${as_user[@]}" bash -c 'ulimit -S -f 0; exec env --ignore-signal=CHLD "$@"' caller

# A hard limit only root can raise, and only with CAP_SYS_RESOURCE, which some containers
# withhold. Without it no line and no state can be written: the start must then end before any
# change, with no temporary file left behind.
no_file_size=(bash -c 'ulimit -f 0; exec "$@"' caller)
if (((0x$(awk '/^CapEff/ {print $2}' /proc/self/status) >> 24) & 1)); then
    round_trip "no file size allowed, hard limit" "${no_file_size[@]}"
else
    echo "# no CAP_SYS_RESOURCE here: a hard file size limit stays"
    caller_lab
    OUTPUT=$(lab_run "${no_file_size[@]}" "$LAB_DIR/helper" start "$LAB_SERVER_NAME" 2>&1)
    check_eq "hard file size limit: start exits 5" 5 $?
    check_contains "hard file size limit: message" "$OUTPUT" "[helper] could not save route state"
    check_eq "hard file size limit: routes unchanged" "$BEFORE" "$(lab_route_snapshot)"
    check_eq "hard file size limit: no file but the lock left in the state directory" "lock" \
        "$(ls -A "$LAB_DIR/run/vorn_vpn")"
    check_eq "hard file size limit: no block" "" "$(lab_table)"
    lab_teardown
fi

check_summary
