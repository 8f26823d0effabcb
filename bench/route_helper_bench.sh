#!/usr/bin/env bash
# Wall time of the route helper's start and stop on a dual-stack lab machine (with the fake
# resolvectl), median and spread of repeated runs, printed as a table.
# Usage: route_helper_bench.sh PATH_TO_ROUTE_HELPER [RUNS]
set -uo pipefail
. "$(dirname "$0")/../tests/lab/lab.sh"
helper=$1
runs=${2:-21}

now_us() { echo $(($(date +%s%N) / 1000)); }

lab_init bench
lab_routes_for v4v6
lab_tun
lab_fake_resolvectl
starts=() stops=()
for ((run = 0; run < runs; run++)); do
    t0=$(now_us)
    lab_run "$helper" start "$LAB_SERVER_NAME" >/dev/null 2>&1 || lab_die "start failed"
    t1=$(now_us)
    lab_run "$helper" stop "$LAB_SERVER_NAME" >/dev/null 2>&1 || lab_die "stop failed"
    t2=$(now_us)
    starts+=($((t1 - t0))) stops+=($((t2 - t1)))
done
# Prints one table row: the label, then median, min and max of the microsecond figures, in ms.
row() {
    local label=$1
    shift
    printf '%s\n' "$@" | sort -n | awk -v label="$label" '{ v[NR] = $1 }
        END { printf "%-22s %10.1f %10.1f %10.1f\n", label, v[int((NR + 1) / 2)] / 1000,
              v[1] / 1000, v[NR] / 1000 }'
}

printf '%-22s %10s %10s %10s\n' "route helper ($runs runs)" "median ms" "min ms" "max ms"
row start "${starts[@]}"
row stop "${stops[@]}"
