#!/usr/bin/env bash
# Split tunnelling: two processes in two scopes on the client, one of them marked by split-attach.
# In "disallow" the marked one reaches the outside echo page from the uplink's address and the
# other only through the tunnel; in "allow" the inverse. The block counts nothing for the flow
# that may leave, and still refuses the other outside the tunnel. A scope that ends takes its
# program with it; scopes of another uid or outside the user manager are refused; a start
# without the split changes no rule.
#
# The scopes live under a throw-away parent in the machine's cgroup2 hierarchy, laid out as a
# user manager's (user.slice/user-0.slice/user@0.service/...). The helper sees that parent as its
# root through a cgroup namespace, so nothing of the machine's own user.slice is touched.
# Usage: LAB_TOOLS=DIR route_helper_split.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/owner.sh"
. "$here/check.sh"
OWNER_HELPER=$1

host_cgroup2=$(awk '{ for (i = 1; i <= NF; i++) if ($i == "-") { if ($(i + 1) == "cgroup2") print $5; break } }' \
    /proc/self/mountinfo | head -n 1)
[ -n "$host_cgroup2" ] || { echo "1..0 # SKIP no cgroup2 hierarchy"; exit 0; }
parent_name=vorn-lab-split-$$
parent=$host_cgroup2/$parent_name
manager=user.slice/user-0.slice/user@0.service
apps=$manager/app.slice

# Children first: a cgroup directory goes only once it is empty.
remove_cgroups() {
    [ -d "$parent" ] || return 0
    find "$parent" -mindepth 1 -depth -type d -exec rmdir {} + 2>/dev/null
    rmdir "$parent" 2>/dev/null
}
split_cleanup() {
    local status=$?
    trap - EXIT TERM INT
    lab_teardown
    remove_cgroups
    exit "$status"
}

lab_init split
trap split_cleanup EXIT
mkdir -p "$parent/$apps/marked.scope" "$parent/$apps/plain.scope" "$parent/$apps/foreign.scope" \
    "$parent/user.slice/user-1000.slice/user@1000.service/app.slice/other.scope" \
    "$parent/outside.scope"
chown 1000 "$parent/$apps/foreign.scope" \
    "$parent/user.slice/user-1000.slice/user@1000.service/app.slice/other.scope"

lab_routes_for dual
lab_network_services
# An IPv6 echo page outside. The lab's tunnel has no IPv6 address of its own, so a flow through it
# also carries the uplink's address: what tells the ways apart is a counter of the packets to the
# page that arrive straight over the link.
echo6=2001:db8:ff::80
ip -n "$LAB_NET" -6 addr add "$echo6/128" dev lo
lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_echo_server" "$echo6" 80
lab_net nft -f - <<NFT
table netdev linkwatch {
    counter direct6 {}
    chain ingress {
        type filter hook ingress device "lab1" priority 0;
        ip6 daddr $echo6 counter name "direct6"
    }
}
NFT
lab_fake_resolvectl
lab_write_xray_config 11111111-2222-3333-4444-555555555555

# The owner runs the helper inside a cgroup namespace rooted at the test's parent, with the
# hierarchy mounted where a machine has it.
cat >"$LAB_DIR/in_cgroup_namespace" <<SCRIPT
#!/bin/bash
set -e
mount -t cgroup2 none /sys/fs/cgroup
echo \$\$ >/sys/fs/cgroup/$parent_name/cgroup.procs
umount /sys/fs/cgroup
exec unshare --cgroup bash -c 'mount -t cgroup2 none /sys/fs/cgroup && exec "\$@"' inner "\$@"
SCRIPT
chmod 755 "$LAB_DIR/in_cgroup_namespace"

# in_scope NAME CMD...: CMD on the client, inside the scope NAME.scope.
in_scope() {
    local scope=$1
    shift
    lab_run bash -c 'mount -t cgroup2 none /sys/fs/cgroup
        echo $$ >"/sys/fs/cgroup/$0/cgroup.procs" && exec "$@"' "$parent_name/$apps/$scope.scope" "$@"
}
echo_from() {
    in_scope "$1" curl -4 --silent --max-time 2 "$LAB_ECHO_URL"
}
# echo6_from NAME: the scope's IPv6 flow to the page, as "ANSWER/straight" or "ANSWER/tunnel".
echo6_from() {
    local counted answer
    counted=$(direct6)
    answer=$(in_scope "$1" curl -6 --silent --max-time 2 "http://[$echo6]/")
    [ "$(direct6)" -gt "$counted" ] && echo "$answer/straight" || echo "$answer/tunnel"
}
direct6() {
    lab_net nft list counter netdev linkwatch direct6 | awk '$1 == "packets" { print $2 }'
}
# Tries the echo page bound to the uplink: outside the tunnel whatever the routes say.
outside_from() {
    in_scope "$1" curl -4 --silent --max-time 2 --interface lab0 "$LAB_ECHO_URL"
}
blocked() {
    ip netns exec "$LAB_CLIENT" nft list counter inet vorn_vpn blocked |
        awk '$1 == "packets" { print $2 }'
}

# The fake xray's TUN outlives a stop; everything else must be as it was.
snapshot() {
    lab_route_snapshot | grep -v vorn_vpn0
}
before=$(snapshot)
valid_mark_before=$(ip netns exec "$LAB_CLIENT" sysctl -n net.ipv4.conf.all.src_valid_mark)
owner_begin engine "$LAB_DIR/in_cgroup_namespace"
lab_run_background "$LAB_TOOLS/lab_fake_xray" run -config /tmp/config.json >"$LAB_DIR/xray.log" 2>&1

# Without the split nothing of it is there.
owner_run engine start "$LAB_SERVER4"
check_eq "start without the split exits 0" 0 $?
check_eq "no split: the rules are the machine's" "$(echo "$before" | grep -A100 '^0:' | head -n 3)" \
    "$(ip -n "$LAB_CLIENT" rule)"
check_eq "no split: our table is empty" "" "$(ip -n "$LAB_CLIENT" route show table 30318 2>/dev/null)"
check_eq "no split: both scopes go through the tunnel" "172.19.0.1 172.19.0.1" \
    "$(echo_from marked) $(echo_from plain)"
owner_expect "split-attach without a split session" 18 "no split tunnelling" engine \
    split-attach "/$apps/marked.scope" --mode disallow
owner_run engine stop "$LAB_SERVER4"
check_eq "stop exits 0" 0 $?

for mode in disallow allow; do
    owner_run engine start "$LAB_SERVER4" --split "$mode"
    check_eq "$mode: start exits 0" 0 $?
    check_contains "$mode: the state records the mode" "$(lab_run cat /run/vorn_vpn/vorn_vpn_route_state_linux.txt)" \
        "split_mode=$mode"
    owner_expect "$mode: attach in the other mode is refused" 22 "not" engine split-attach \
        "/$apps/marked.scope" --mode "$([ "$mode" = allow ] && echo disallow || echo allow)"
    owner_run engine split-attach "/$apps/marked.scope" --mode "$mode"
    check_eq "$mode: split-attach exits 0" 0 $?
    counted=$(blocked)
    marked=$(echo_from marked)
    plain=$(echo_from plain)
    marked6=$(echo6_from marked)
    plain6=$(echo6_from plain)
    echo "# $mode: the echo page saw marked=$marked plain=$plain; IPv6 marked=$marked6 plain=$plain6"
    if [ "$mode" = disallow ]; then
        check_eq "disallow: the marked scope leaves from the uplink's address" "$LAB_CLIENT4" "$marked"
        check_eq "disallow: the other scope goes through the tunnel" "172.19.0.1" "$plain"
        check_eq "disallow: IPv6 of the marked scope leaves straight from the uplink" \
            "$LAB_CLIENT6/straight" "$marked6"
        check_eq "disallow: IPv6 of the other scope goes through the tunnel" \
            "$LAB_CLIENT6/tunnel" "$plain6"
        check_eq "disallow: the block counted nothing for the marked flow" 0 $(($(blocked) - counted))
        outside_from plain >/dev/null
        check_true "disallow: the other scope still cannot leave outside the tunnel" \
            test "$(blocked)" -gt "$counted"
        echo "# disallow: blocked counter $counted before, $(blocked) after the unmarked try"
    else
        check_eq "allow: the marked scope goes through the tunnel" "172.19.0.1" "$marked"
        check_eq "allow: the other scope leaves from the uplink's address" "$LAB_CLIENT4" "$plain"
        check_eq "allow: IPv6 of the other scope leaves straight from the uplink" \
            "$LAB_CLIENT6/straight" "$plain6"
        check_eq "allow: IPv6 of the marked scope goes through the tunnel" \
            "$LAB_CLIENT6/tunnel" "$marked6"
        check_eq "allow: the block counted nothing for the unmarked flow" 0 $(($(blocked) - counted))
        outside_from marked >/dev/null
        check_true "allow: the marked scope still cannot leave outside the tunnel" \
            test "$(blocked)" -gt "$counted"
        echo "# allow: blocked counter $counted before, $(blocked) after the marked try"
    fi
    check_eq "$mode: reverse-path filtering weighs the mark" 1 \
        "$(ip netns exec "$LAB_CLIENT" sysctl -n net.ipv4.conf.all.src_valid_mark)"

    # A scope that ends takes its program: the same name made again is unmarked.
    rmdir "$parent/$apps/marked.scope" && mkdir "$parent/$apps/marked.scope"
    check_eq "$mode: a new scope of the same name is unmarked" "$plain" "$(echo_from marked)"

    owner_run engine stop "$LAB_SERVER4"
    check_eq "$mode: stop exits 0" 0 $?
    check_eq "$mode: stop leaves the routes and rules as they were" "$before" "$(snapshot)"
    check_eq "$mode: stop puts reverse-path filtering back" "$valid_mark_before" \
        "$(ip netns exec "$LAB_CLIENT" sysctl -n net.ipv4.conf.all.src_valid_mark)"
done

# What split-attach refuses, on a live split session.
owner_run engine start "$LAB_SERVER4" --split disallow
check_eq "refusals: start exits 0" 0 $?
while IFS='|' read -r name path message; do
    owner_expect "refused: $name" 22 "$message" engine split-attach "$path" --mode disallow
    owner_expect "refused by force too: $name" 22 "$message" engine split-attach --force \
        "$path" --mode disallow
done <<CASES
a scope of another uid's manager|/user.slice/user-1000.slice/user@1000.service/app.slice/other.scope|not under user@0.service
a scope of another uid in the caller's manager|/$apps/foreign.scope|belongs to uid 1000
a scope outside the user manager|/outside.scope|not under user@0.service
a path with ..|/$apps/../app.slice/marked.scope|.. component
a cgroup that is no scope|/$apps|not a systemd scope
a relative path|$apps/marked.scope|must begin with /
a scope that does not exist|/$apps/missing.scope|No such file
CASES
check_eq "refused: no scope was marked" "172.19.0.1 172.19.0.1" \
    "$(echo_from marked) $(echo_from foreign)"
owner_begin other "$LAB_DIR/in_cgroup_namespace"
owner_expect "another live owner's session is refused" 15 "not this session's owner" other \
    split-attach "/$apps/marked.scope" --mode disallow

# A renumbered uplink: repin moves the marked sockets' way outside to the new gateway.
owner_run engine split-attach "/$apps/marked.scope" --mode disallow
ip -n "$LAB_NET" addr add 192.0.2.129/25 dev lab1
ip -n "$LAB_CLIENT" addr del "$LAB_CLIENT4/24" dev lab0
ip -n "$LAB_NET" addr del "$LAB_GATEWAY4/24" dev lab1
ip -n "$LAB_CLIENT" addr add 192.0.2.130/25 dev lab0
ip -n "$LAB_CLIENT" route add default via 192.0.2.129 dev lab0 proto dhcp metric 100
owner_run engine repin "$LAB_SERVER4"
check_eq "renumbered: repin exits 0" 0 $?
check_contains "renumbered: the split table leads to the new gateway" \
    "$(ip -n "$LAB_CLIENT" route show table 30318)" "default via 192.0.2.129 dev lab0"
check_eq "renumbered: the marked scope leaves from the new address" 192.0.2.130 "$(echo_from marked)"

owner_run engine stop "$LAB_SERVER4"
check_eq "stop exits 0" 0 $?
lab_teardown

check_summary
