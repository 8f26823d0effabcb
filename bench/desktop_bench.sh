#!/usr/bin/env bash
# The desktop figures, each measured side by side in one run: the real program (bench_app_window:
# the host, the embedder and libapp.so as vorn_vpn runs them) against a bare GTK 3 window
# (bench_bare_window), both watched by the same in-process probe (frame_probe.cpp). Everything
# runs under Xvfb, in a private D-Bus session with a Secret Service of its own, and the program is
# signed in against the stand-in service (bench_service) on loopback.
#
#   desktop_bench.sh startup|memory|cpu BIN_DIR WITH_SECRET_SERVICE [RUNS]
#
# startup: wall time from the launch of the process to the window's first frame (the launch
#          screen) and to the first frame that shows the main page (median of RUNS, default 5;
#          the file cache is warm: no caches are dropped);
# memory:  resident and proportional set size 5 s after that frame (median of RUNS, default 3);
# cpu:     CPU time over 60 s (VORN_BENCH_CPU_SECONDS) of the idle main page, 5 s after that
#          frame, both programs at once.
set -euo pipefail
figure=${1:?startup, memory or cpu}
bin=$(cd "${2:?directory of the bench programs}" && pwd)
with_secret_service=${3:?tests/tools/with-secret-service}

if [ "${VORN_BENCH_INSIDE:-}" != 1 ]; then
    # The display, the bus and the desktop services it starts talk a lot on standard error: kept
    # aside, and shown only when the run fails.
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    status=0
    env VORN_BENCH_INSIDE=1 xvfb-run -a -s "-screen 0 1920x1080x24" \
        "$with_secret_service" --unlocked bash "$0" "$@" 2>"$log" || status=$?
    [ "$status" -eq 0 ] || cat "$log" >&2
    exit "$status"
fi

export GDK_BACKEND=x11 NO_AT_BRIDGE=1 LANGUAGE=en LANG=C.UTF-8
# Name lookups of the internet check stay on this machine.
export VORN_VPN_PROBE_HOST=localhost
# The program writes its channel log to the working directory.
mkdir -p "$XDG_CACHE_HOME" && cd "$XDG_CACHE_HOME"

service_out=$XDG_CACHE_HOME/service.out
"$bin/bench_service" >"$service_out" &
service=$!
stop_service() {
    kill "$service" 2>/dev/null || return 0
    wait "$service" 2>/dev/null || true
    echo "stand-in service: $(tail -n 1 "$service_out")"
}
trap stop_service EXIT
# The app code it runs prints progress lines of its own: the address is the line that is one.
service_url() { grep -m 1 '^http://' "$service_out"; }
for _ in $(seq 100); do
    service_url >/dev/null && break
    kill -0 "$service" 2>/dev/null || { echo "bench_service failed" >&2; exit 1; }
    sleep 0.1
done
VORN_VPN_API_BASE_URL=$(service_url)
export VORN_VPN_API_BASE_URL

# value NAME OUTPUT: the value of one "name value" line of a probe's output.
value() { awk -v name="$1" '$1 == name { print $2 }' <<<"$2"; }
median() { tr ' ' '\n' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
row() { # row LABEL BARE APP
    awk -v label="$1" -v bare="$2" -v app="$3" \
        'BEGIN { printf "%-34s %14s %14s %8.2f\n", label, bare, app, app / bare }'
}
header() { printf '%-34s %14s %14s %8s\n' "$1" "bare GTK 3" "Vorn-VPN" "ratio"; }
probe() { # probe PROGRAM MEASURE
    VORN_BENCH_T0_US=$(date +%s%6N) "$bin/$1" "$2" 2>/dev/null
}

# The desktop services the program starts on first use (the portal, the keyring) are already
# running on a real desktop: one run of each program brings them up before anything is measured.
probe bench_bare_window startup >/dev/null
probe bench_app_window startup >/dev/null

case $figure in
startup)
    runs=${4:-5}
    bare=() app=() bare_window=() app_window=()
    for _ in $(seq "$runs"); do
        out=$(probe bench_bare_window startup)
        bare+=("$(value first_frame_ms "$out")") bare_window+=("$(value window_frame_ms "$out")")
        out=$(probe bench_app_window startup)
        app+=("$(value first_frame_ms "$out")") app_window+=("$(value window_frame_ms "$out")")
    done
    header "launch to (ms, median of $runs runs)"
    row "the window's first frame" "$(echo "${bare_window[*]}" | median)" \
        "$(echo "${app_window[*]}" | median)"
    row "the main page's first frame" "$(echo "${bare[*]}" | median)" \
        "$(echo "${app[*]}" | median)"
    ;;
memory)
    runs=${4:-3}
    bare_rss=() app_rss=() bare_pss=() app_pss=()
    for _ in $(seq "$runs"); do
        out=$(probe bench_bare_window memory)
        bare_rss+=("$(value rss_kib "$out")") bare_pss+=("$(value pss_kib "$out")")
        out=$(probe bench_app_window memory)
        app_rss+=("$(value rss_kib "$out")") app_pss+=("$(value pss_kib "$out")")
    done
    header "idle memory (KiB, median of $runs)"
    row "resident set (RSS)" "$(echo "${bare_rss[*]}" | median)" "$(echo "${app_rss[*]}" | median)"
    row "proportional set (PSS)" "$(echo "${bare_pss[*]}" | median)" \
        "$(echo "${app_pss[*]}" | median)"
    ;;
cpu)
    probe bench_bare_window cpu >"$XDG_CACHE_HOME/bare.out" &
    bare_probe=$!
    probe bench_app_window cpu >"$XDG_CACHE_HOME/app.out"
    wait "$bare_probe"
    bare=$(cat "$XDG_CACHE_HOME/bare.out") app=$(cat "$XDG_CACHE_HOME/app.out")
    # An idle bare window uses next to nothing, so a ratio would only divide by noise.
    printf '%-34s %14s %14s\n' \
        "idle CPU over $(value wall_ms "$app" | awk '{ printf "%.0f", $1 / 1000 }') s" \
        "bare GTK 3" "Vorn-VPN"
    printf '%-34s %14s %14s\n' "CPU time (ms)" "$(value cpu_ms "$bare")" "$(value cpu_ms "$app")"
    printf '%-34s %13s%% %13s%%\n' "CPU use" "$(value cpu_percent "$bare")" \
        "$(value cpu_percent "$app")"
    ;;
*)
    echo "unknown figure: $figure" >&2
    exit 2
    ;;
esac
