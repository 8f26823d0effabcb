#!/usr/bin/env bash
# The product as users run it: scripts/install-system sets up the lab machine's own root (the
# helper 4750 root:vorn-vpn, the fake xray 0750 root:vorn-vpn with cap_net_admin), and the host's
# engine runs as an ordinary user through its channel. A member of vorn-vpn connects, checks and
# stops; a user outside the group is told what is missing; and things another user planted at the
# file names under /tmp that earlier versions used are never looked at. The users exist only as numbers
# (setpriv) and in the lab root's own etc/passwd and etc/group: nothing is added to this machine.
# Usage: LAB_TOOLS=DIR engine_as_user.sh ROUTE_HELPER ENGINE_CHANNEL_CLIENT INSTALL_SYSTEM
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1 client=$2 install_system=$3

member=64201   # in vorn-vpn
outsider=64202 # not in it
planter=64203  # another local user, who was in /tmp first

lab_init user
lab_routes_for v4
lab_network_services
lab_tunnel_name_server "$LAB_ECHO_NAME=$LAB_ECHO4"
lab_fake_resolved
# It also notes whether vorn_vpn0 existed at each call: the DNS revert of a stop must run while
# the interface is still there.
cat >>"$LAB_DIR/sbin/resolvectl" <<EOF
if [ -e /sys/class/net/vorn_vpn0 ]; then tun=present; else tun=absent; fi
echo "resolvectl \$* tun=\$tun" >>"$LAB_DIR/resolvectl-tun.log"
EOF
before=$(lab_route_snapshot)

# The one-time setup, for real, on the lab's root; its /usr/local and /opt become the lab
# machine's.
sysroot=$LAB_DIR/sysroot
mkdir -p "$sysroot/etc"
printf 'root:x:0:0:root:/root:/bin/sh\nvornlab:x:%s:%s::/nonexistent:/bin/sh\n' \
    "$member" "$member" >"$sysroot/etc/passwd"
printf 'root:x:0:\nvornlab:x:%s:\n' "$member" >"$sysroot/etc/group"
printf 'root:*:19000:0:99999:7:::\nvornlab:*:19000:0:99999:7:::\n' >"$sysroot/etc/shadow"
printf 'root:*::\nvornlab:!::\n' >"$sysroot/etc/gshadow"
output=$(env -u SUDO_USER bash "$install_system" --root "$sysroot" --user vornlab \
    --helper "$helper" --xray "$LAB_TOOLS/lab_fake_xray" 2>&1)
check_eq "install-system sets up the lab root" 0 $?
group=$(awk -F: '$1 == "vorn-vpn" { print $3 }' "$sysroot/etc/group")
check_contains "the user joined vorn-vpn" "$(grep '^vorn-vpn:' "$sysroot/etc/group")" vornlab
mv "$sysroot/usr/local" "$LAB_DIR/usr-local"
mv "$sysroot/opt" "$LAB_DIR/opt"
check_eq "the helper is 4750 root:vorn-vpn" "4750 0 $group" \
    "$(stat -c '%a %u %g' "$LAB_DIR/usr-local/libexec/vorn_vpn/vorn_vpn-helper")"
# setcap needs a file system that keeps extended attributes, and mv must not lose them.
check_contains "xray has cap_net_admin" "$(getcap "$LAB_DIR/opt/vorn_vpn/xray")" "cap_net_admin=ep"

# An installed program's directory holds neither a route helper nor an xray (the build's does).
mkdir -m 755 "$LAB_DIR/bin"
install -m 755 "$client" "$LAB_DIR/bin/engine_channel_client"
client=$LAB_DIR/bin/engine_channel_client
# Desktops let every user open /dev/net/tun (udev makes it 0666; creating an interface still
# takes cap_net_admin). This machine's may be root's only, so the lab's users get a node of
# their own, bound over it only where they run.
mknod -m 666 "$LAB_DIR/net-tun" c 10 200

# as_user UID GROUPS CMD...: the command on the lab machine as that user, with only the
# supplementary groups named (a comma list, or "none").
as_user() {
    local uid=$1 groups=$2
    shift 2
    local group_option=--groups=$groups
    [ "$groups" = none ] && group_option=--clear-groups
    lab_run sh -c 'mount --bind "$0" /dev/net/tun && exec "$@"' "$LAB_DIR/net-tun" \
        setpriv --reuid="$uid" --regid="$uid" "$group_option" \
        env HOME=/nonexistent VORN_VPN_IP_ECHO_URL="$LAB_ECHO_NAME_URL" "$@"
}

# connect RUNTIME_DIR STEP...: the member drives the channel; RUNTIME_DIR "none" leaves
# XDG_RUNTIME_DIR unset. A hang ends after 60 s with status 124.
connect() {
    local runtime=$1
    shift
    if [ "$runtime" = none ]; then
        as_user "$member" "$group" timeout 60 "$client" "$LAB_SERVER4" "$@" 2>&1
    else
        as_user "$member" "$group" env XDG_RUNTIME_DIR="$runtime" \
            timeout 60 "$client" "$LAB_SERVER4" "$@" 2>&1
    fi
}

# fresh_runtime_dir NAME: a runtime directory of the member's own, as the desktop makes it.
fresh_runtime_dir() {
    install -d -m 700 -o "$member" -g "$member" "$LAB_DIR/$1"
    echo "$LAB_DIR/$1"
}

connects() {
    local name=$1 output=$2
    check_contains "$name: start" "$output" "start -> true"
    check_contains "$name: tunnel check" "$output" "checkLinuxTunnel -> true"
    check_contains "$name: stop" "$output" "stop -> true"
    check_eq "$name: routes restored" "$before" "$(lab_route_snapshot)"
}

# A member of vorn-vpn, in the runtime directory the desktop gives them.
runtime=$(fresh_runtime_dir run-member)
output=$(connect "$runtime" start checkLinuxTunnel stop)
connects "member" "$output"
check_eq "member: the private directory" "700 $member" "$(stat -c '%a %u' "$runtime/vorn_vpn")"
for name in vorn_vpn_xray_config_runtime.json vorn_vpn_runner_native_linux.log \
    vorn_vpn_xray_runtime_error.log vorn_vpn_helper_runtime.log; do
    check_eq "member: $name is private" "600 $member" "$(stat -c '%a %u' "$runtime/vorn_vpn/$name")"
    check_false "member: nothing at /tmp/$name" test -e "$LAB_DIR/tmp/$name"
done
check_contains "member: DNS reverted while vorn_vpn0 still existed" \
    "$(cat "$LAB_DIR/resolvectl-tun.log")" "resolvectl revert -- vorn_vpn0 tun=present"

# gone_soon NAME: waits at most 10 s for the client's link NAME to go; true when it has.
gone_soon() {
    local tries
    for ((tries = 0; tries < 100; tries++)); do
        ip -n "$LAB_CLIENT" link show "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# xray_processes: the xrays that run in this lab's client now, one id a line (killed at the end
# of a case, whatever it showed). Other labs may run theirs meanwhile.
xray_processes() {
    local pid
    for pid in $(ip netns pids "$LAB_CLIENT"); do
        case $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null) in
        "/opt/vorn_vpn/xray run "*) echo "$pid" ;;
        esac
    done
}

# kill -9 of the program under a session runs no stop: xray (with cap_net_admin, so the kernel
# keeps no parent-death signal for it) and vorn_vpn0 go with the program all the same, and the
# next program repairs and connects.
runtime=$(fresh_runtime_dir run-killed)
output=$(connect "$runtime" start die)
check_contains "killed: the session came up" "$output" "start -> true"
check_true "killed: xray and vorn_vpn0 went with the program" gone_soon vorn_vpn0
check_eq "killed: no xray runs" "" "$(xray_processes)"
output=$(connect "$runtime" repair start checkLinuxTunnel stop)
check_contains "killed: the next program's repair" "$output" "repair -> true"
connects "killed: the next program" "$output"
xray_processes | xargs -r kill -KILL

# The program and its tether killed together leave xray holding vorn_vpn0 (as an earlier version
# left it): the next program's start-up repair ends that xray by its record, then connects.
runtime=$(fresh_runtime_dir run-stale)
connect "$runtime" start wait=50000 >"$LAB_DIR/stale.out" &
program_run=$!
for ((tries = 0; tries < 200; tries++)); do
    grep -q "start -> true" "$LAB_DIR/stale.out" && break
    sleep 0.1
done
check_contains "stale: the session came up" "$(cat "$LAB_DIR/stale.out")" "start -> true"
record=$runtime/vorn_vpn/vorn_vpn_engine_record.txt
check_eq "stale: the record is private" "600 $member" "$(stat -c '%a %u' "$record")"
owner=$(sed -n 's/^owner_pid=//p' "$record")
stale_xray=$(sed -n 's/^xray_pid=//p' "$record")
check_eq "stale: the record names the running xray" "$(xray_processes)" "$stale_xray"
tether=$(pgrep -P "$owner" -x "vorn_vpn tether")
check_true "stale: xray has a tether" test -n "$tether"
kill -KILL $tether "$owner"
wait "$program_run"
check_true "stale: xray outlived its program" kill -0 "$stale_xray"
output=$(connect "$runtime" repair start checkLinuxTunnel stop)
check_contains "stale: the next program's repair" "$output" "repair -> true"
connects "stale: the next program" "$output"
check_eq "stale: the xray left behind was ended" "" "$(xray_processes)"
check_false "stale: its record went with it" test -e "$record"
xray_processes | xargs -r kill -KILL

# A user outside the group can run neither the helper nor xray: the start says what is missing
# and changes nothing.
output=$(as_user "$outsider" none timeout 60 "$client" "$LAB_SERVER4" start 2>&1)
check_contains "outsider: the helper's message" "$output" \
    "start -> error START_FAILED: Q-VPN system helper is not installed or not executable. Run the one-time Linux setup/installer."
check_eq "outsider: routes unchanged" "$before" "$(lab_route_snapshot)"
check_false "outsider: no xray" ip -n "$LAB_CLIENT" link show vorn_vpn0

# Without a runtime directory the files go to a private directory the engine makes in /tmp
# (mkdtemp), so whatever another user put at the names earlier versions used there is never
# looked at.
old_names=(vorn_vpn_xray_config_runtime.json vorn_vpn_runner_native_linux.log
    vorn_vpn_xray_runtime_error.log vorn_vpn_helper_runtime.log)

# plant KIND PATH
plant() {
    case $1 in
    fifo) mkfifo -m 666 "$2" && chown "$planter:$planter" "$2" ;;
    directory) mkdir -m 777 "$2" && chown "$planter:$planter" "$2" ;;
    foreign) printf 'planted\n' >"$2" && chmod 666 "$2" && chown "$planter:$planter" "$2" ;;
    # The member's own, and huge.
    sparse) truncate -s 3G "$2" && printf 'planted tail\n' >>"$2" &&
        chown "$member:$member" "$2" && chmod 600 "$2" ;;
    esac
}

for kind in fifo directory foreign sparse; do
    for name in "${old_names[@]}"; do
        plant "$kind" "$LAB_DIR/tmp/$name"
    done
    output=$(connect none getXrayLastError start checkLinuxTunnel stop)
    check_eq "$kind at every old name: no hang" 0 $?
    check_contains "$kind at every old name: nothing read as xray's" "$output" \
        'getXrayLastError -> ""'
    connects "$kind at every old name" "$output"
    if [ "$kind" = foreign ]; then
        for name in "${old_names[@]}"; do
            check_eq "$kind: $name untouched" "planted" "$(cat "$LAB_DIR/tmp/$name")"
        done
    fi
    for name in "${old_names[@]}"; do
        rm -rf "${LAB_DIR:?}/tmp/$name"
    done
done
mapfile -t private_dirs < <(find "$LAB_DIR/tmp" -maxdepth 1 -name 'vorn_vpn-*' -user "$member")
check_eq "one private directory per program of the member" 4 "${#private_dirs[@]}"
for dir in "${private_dirs[@]}"; do
    check_eq "$(basename "$dir") is the member's own" "700 $member" "$(stat -c '%a %u' "$dir")"
    check_eq "$(basename "$dir"): the configuration is private" "600 $member" \
        "$(stat -c '%a %u' "$dir/vorn_vpn_xray_config_runtime.json")"
done

lab_teardown
check_summary
