#!/usr/bin/env bash
# Where the route state lives. The helper keeps it in /run/vorn_vpn, which it makes root's own and
# uses only while nobody else can write there; stop still reads the file that earlier versions left
# in /tmp while the new one is absent. Entries anyone can plant at the /tmp path (a FIFO, a
# folder, another user's file, a 3 GiB sparse file) neither hold up nor mislead the helper or the
# watchdog's reader, and start and stop still round-trip around them.
# Usage: route_helper_state_directory.sh PATH_TO_ROUTE_HELPER PATH_TO_LAB_ROUTE_STATE_READER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1
reader=$2
state_dir=/run/vorn_vpn
state=$state_dir/vorn_vpn_route_state_linux.txt
legacy=/tmp/vorn_vpn_route_state_linux.txt
saved=$'ipv4_valid=1\nipv4_iface=lab0\nipv4_gateway=192.0.2.1\nserver_ipv4=203.0.113.10\n'
# Read by mistake, this state would bring the IPv4 default route back through a wrong gateway,
# which the route snapshot shows.
misleading=$'ipv4_valid=1\nipv4_iface=lab0\nipv4_gateway=192.0.2.99\n'

# A dual-stack machine with its tunnel up, ready for a start.
ready_lab() {
    lab_init statedir
    lab_routes_for v4v6
    lab_tun
    lab_fake_resolvectl
    install -m 755 "$reader" "$LAB_DIR/reader"
    BEFORE=$(lab_route_snapshot)
}

# A machine in the middle of a session: its IPv4 default route deleted, the server's route pinned.
session_lab() {
    lab_init statedir
    lab_routes_for v4
    ip -n "$LAB_CLIENT" route del default
    ip -n "$LAB_CLIENT" route add 203.0.113.10/32 via 192.0.2.1 dev lab0
}

# What the watchdog reads, as the ordinary user it runs as.
watchdog_reads() {
    lab_run timeout 10 setpriv --reuid=$LAB_UNPRIVILEGED_UID --regid=$LAB_UNPRIVILEGED_UID \
        --clear-groups "$LAB_DIR/reader" || echo "exit $? (124: it hung)"
}

# helper ACTION HOST: the helper on the client with its output in OUTPUT; a hang ends in exit 124.
helper() {
    OUTPUT=$(lab_run timeout 20 "$helper" "$@" 2>&1)
}

ready_lab
helper start "$LAB_SERVER_NAME"
check_eq "no state directory yet: start exits 0" 0 $?
check_eq "no state directory yet: made root's own, 0755" "755 0 directory" \
    "$(stat -c '%a %u %F' "$LAB_DIR$state_dir")"
check_eq "the watchdog reads the saved uplink" "interface lab0" "$(watchdog_reads)"
helper stop "$LAB_SERVER_NAME"
check_eq "stop exits 0" 0 $?
check_eq "routes as before start" "$BEFORE" "$(lab_route_snapshot)"
check_eq "after the stop the watchdog finds no state" "absent" "$(watchdog_reads)"
lab_teardown

# A state directory that anyone but root could change is never used: the start ends before any
# change, leaves no file behind, and a state found there is no saved state.
for kind in link group-writable world-writable foreign-owner file state-path-taken; do
    ready_lab
    mkdir -m 755 "$LAB_DIR/elsewhere"
    case $kind in
    link) ln -s "$LAB_DIR/elsewhere" "$LAB_DIR$state_dir" ;;
    group-writable) mkdir -m 775 "$LAB_DIR$state_dir" ;;
    world-writable) mkdir -m 1777 "$LAB_DIR$state_dir" ;;
    foreign-owner) install -d -m 755 -o $LAB_UNPRIVILEGED_UID "$LAB_DIR$state_dir" ;;
    file) : >"$LAB_DIR$state_dir" ;;
    state-path-taken) mkdir -m 755 "$LAB_DIR$state_dir" "$LAB_DIR$state" ;;
    esac
    helper start "$LAB_SERVER_NAME"
    check_eq "$kind: start exits 5" 5 $?
    check_contains "$kind: message" "$OUTPUT" "[helper] could not save route state"
    check_eq "$kind: routes unchanged" "$BEFORE" "$(lab_route_snapshot)"
    check_eq "$kind: no state or temporary file written" "" \
        "$(find "$LAB_DIR/elsewhere" "$LAB_DIR$state_dir/" -type f -name 'vorn_vpn_route_state*' 2>/dev/null)"
    if [[ $kind == *writable || $kind == foreign-owner ]]; then
        printf '%s' "$misleading" >"$LAB_DIR$state"
        helper stop 0.0.0.0
        check_contains "$kind: a state found there is no saved state" "$OUTPUT" \
            "[helper] no saved state, trying best-effort cleanup"
        check_eq "$kind: nothing restored from it" "$BEFORE" "$(lab_route_snapshot)"
    fi
    lab_teardown
done

# So many allowed hosts that the state would outgrow what stop reads back (an answer yields at
# most two addresses of a family, addresses given as such are taken as they are). (Without the
# block: with it, a state naming the block's owner is saved before the names are resolved.)
ready_lab
helper start "$LAB_SERVER_NAME" --no-block \
    $(printf -- '--allow-host 2001:db8:ff:1:2:3:4:%x\n' $(seq 1 200))
check_eq "state too large to read back: start exits 5" 5 $?
check_contains "state too large to read back: message" "$OUTPUT" "[helper] could not save route state"
check_eq "state too large to read back: routes unchanged" "$BEFORE" "$(lab_route_snapshot)"
check_true "state too large to read back: nothing saved" test ! -e "$LAB_DIR$state"
lab_teardown

# A machine upgraded in the middle of a session: an earlier helper saved its routes in /tmp.
session_lab
printf '%s' "$saved" >"$LAB_DIR$legacy"
helper stop 0.0.0.0
check_eq "upgraded mid-session: stop exits 0" 0 $?
check_eq "upgraded mid-session: default route restored from /tmp" \
    "default via 192.0.2.1 dev lab0" "$(ip -n "$LAB_CLIENT" -4 route show default | sed 's/ *$//')"
check_eq "upgraded mid-session: saved host route deleted" "" \
    "$(ip -n "$LAB_CLIENT" -4 route show | grep '^203\.')"
check_true "upgraded mid-session: /tmp file removed" test ! -e "$LAB_DIR$legacy"
lab_teardown

session_lab
mkdir -m 755 "$LAB_DIR$state_dir"
printf '%s' "$saved" >"$LAB_DIR$state"
printf '%s' "$misleading" >"$LAB_DIR$legacy"
helper stop 0.0.0.0
check_eq "state in both places: restored from /run" "default via 192.0.2.1 dev lab0" \
    "$(ip -n "$LAB_CLIENT" -4 route show default | sed 's/ *$//')"
check_true "state in both places: the /tmp file it did not use stays" test -f "$LAB_DIR$legacy"
lab_teardown

# plant KIND PATH: an entry at a state path.
plant() {
    case $1 in
    fifo) mkfifo -m 644 "$2" ;;
    folder) mkdir "$2" ;;
    foreign) printf '%s' "$misleading" >"$2" && chown $LAB_UNPRIVILEGED_UID "$2" ;;
    sparse) printf '%s' "$misleading" >"$2" && truncate -s 3G "$2" ;;
    esac
}

# Anyone can plant these at the /tmp path. Only root could plant at the /run path; a giant file
# there is refused all the same.
for case in fifo:$legacy folder:$legacy foreign:$legacy sparse:$legacy sparse:$state; do
    kind=${case%%:*} path=${case#*:}
    name="$kind at $path"
    ready_lab
    [ "$path" = "$state" ] && mkdir -m 755 "$LAB_DIR$state_dir"
    plant "$kind" "$LAB_DIR$path"
    check_contains "$name: the watchdog refuses it" "$(watchdog_reads)" "refused: "
    helper stop 0.0.0.0
    check_eq "$name: cleanup exits 0" 0 $?
    check_contains "$name: no saved state" "$OUTPUT" "no saved state, trying best-effort cleanup"
    check_eq "$name: nothing restored from it" "$BEFORE" "$(lab_route_snapshot)"
    helper start "$LAB_SERVER_NAME"
    check_eq "$name: start exits 0" 0 $?
    check_eq "$name: the watchdog reads the new state" "interface lab0" "$(watchdog_reads)"
    helper stop "$LAB_SERVER_NAME"
    check_eq "$name: stop exits 0" 0 $?
    check_eq "$name: routes as before start" "$BEFORE" "$(lab_route_snapshot)"
    if [ "$path" = "$legacy" ]; then
        check_true "$name: left alone" test -e "$LAB_DIR$path"
    fi
    lab_teardown
done

check_summary
