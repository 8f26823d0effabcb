#!/usr/bin/env bash
# Crash safety: the helper is killed with SIGKILL (with the commands it started) at random points
# of a start, then a stop must bring the routes back exactly, every time. The seed is printed;
# VORN_LAB_SEED repeats a run. The last line counts runs and restores.
# Usage: route_helper_crash.sh PATH_TO_ROUTE_HELPER [RUNS]
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1
runs=${2:-24}
seed=${VORN_LAB_SEED:-$(date +%s)}
RANDOM=$seed
echo "seed: $seed"

lab_init crash
lab_routes_for v4v6
lab_tun
lab_fake_resolvectl
before=$(lab_route_snapshot)

# The kill points spread over one whole start, measured here in milliseconds.
started=$(date +%s%N)
lab_run "$helper" start "$LAB_SERVER_NAME" >/dev/null 2>&1 || lab_die "the helper cannot start here"
span=$((($(date +%s%N) - started) / 1000000 + 10))
[ "$(lab_route_snapshot)" != "$before" ] || lab_die "a whole start changed no route"
lab_run "$helper" stop "$LAB_SERVER_NAME" >/dev/null 2>&1
echo "one start takes about $((span - 10)) ms"

set -m # each background start is its own process group, so the kill reaches its commands too
restored=0
for ((run = 1; run <= runs; run++)); do
    delay=$((RANDOM % span))
    lab_run "$helper" start "$LAB_SERVER_NAME" >/dev/null 2>&1 &
    pid=$!
    sleep "$(printf '0.%03d' "$delay")"
    kill -KILL -- "-$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    lab_run "$helper" stop "$LAB_SERVER_NAME" >/dev/null 2>&1
    after=$(lab_route_snapshot)
    if [ "$after" = "$before" ]; then
        restored=$((restored + 1))
    else
        check_fail "run $run (killed after $delay ms): routes not restored" "$after"
    fi
done
set +m
check_eq "every killed start was undone by a stop" "$runs" "$restored"
lab_teardown
check_summary
echo "crash runs: $runs, restored: $restored"
