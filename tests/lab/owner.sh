# Long-lived callers of the route helper. The helper's owner is its parent process, so an owner
# here is a bash on the client that stays alive and runs the helper for the test, one command at
# a time, as the host program does. Source after lab.sh; OWNER_HELPER names the helper to run.
#
#   owner_begin NAME [WRAPPER...]  starts the owner NAME (WRAPPER, e.g. setpriv ..., runs it)
#   owner_run NAME ARGS...         the helper with ARGS, run by NAME: OUTPUT, and its exit status
#   owner_kill NAME                SIGKILL, as a crash would
#   OWNER_PID[NAME]                its process id
#   owner_expect NAME CODE MESSAGE OWNER ARGS...        owner_run, checked: exit CODE and MESSAGE
#   owner_timed NAME LIMIT CODE MESSAGE OWNER ARGS...   owner_expect, ended within LIMIT seconds
# (the checks need check.sh)

declare -A OWNER_PID

owner_begin() {
    local name=$1 channel=$LAB_DIR/owner-$1
    shift
    mkfifo -m 600 "$channel"
    # Opened for reading and writing, the FIFO never reports end of file between commands.
    lab_run_background "$@" bash -c '
        exec 3<>"$1"
        while read -r -u 3 -a args; do
            "$2" "${args[@]}" >"$1.out" 2>&1
            echo $? >"$1.status.new"
            mv "$1.status.new" "$1.status"
        done' owner "$channel" "$OWNER_HELPER"
    OWNER_PID[$name]=$LAB_LAST_PID
}

owner_run() {
    local channel=$LAB_DIR/owner-$1 attempt
    shift
    rm -f "$channel.status"
    echo "$*" >"$channel"
    for attempt in $(seq 900); do
        [ -e "$channel.status" ] && break
        sleep 0.1
    done
    OUTPUT=$(cat "$channel.out" 2>/dev/null)
    return "$(cat "$channel.status" 2>/dev/null || echo 124)"
}

owner_kill() {
    kill -KILL "${OWNER_PID[$1]}"
    wait "${OWNER_PID[$1]}" 2>/dev/null
}

owner_expect() {
    local name=$1 code=$2 message=$3 status
    shift 3
    owner_run "$@"
    status=$?
    check_eq "$name: exit code" "$code" "$status"
    check_contains "$name: message" "$OUTPUT" "$message"
}

owner_timed() {
    local name=$1 limit=$2 begun elapsed
    shift 2
    begun=$(date +%s%N)
    owner_expect "$name" "$@"
    elapsed=$((($(date +%s%N) - begun) / 1000000))
    echo "# $name: $elapsed ms"
    check_true "$name: ends within $limit s" test "$elapsed" -lt $((limit * 1000))
}
