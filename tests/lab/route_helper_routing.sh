#!/usr/bin/env bash
# Start then stop on real routing tables in the lab, for dual-stack, IPv4-only, IPv6-only and
# gateway-less machines: the state file, the pinned host routes, the default routes through the
# tunnel, the lab's /etc/resolv.conf (bind-mounted, so written in place) naming the tunnel's name
# servers, the block while the session runs, and a route table and resolv.conf identical to the
# ones before start.
# Usage: route_helper_routing.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1
state=$LAB_ROUTE_STATE

# The tunnel's name servers, the IPv6 pair only where IPv6 goes through the tunnel.
tunnel_servers() {
    printf 'nameserver %s\n' 1.1.1.1 8.8.8.8
    [ "$1" != v4 ] && printf 'nameserver %s\n' 2606:4700:4700::1111 2001:4860:4860::8888
}

# run_case NAME FAMILIES FORM HOST EXPECTED_STATE EXPECTED_HOST_ROUTES [UPLINK]
run_case() {
    local name=$1 families=$2 form=$3 host=$4 expected_state=$5 expected_pins=$6 uplink=${7:-lab0}
    lab_init routing
    [ "$uplink" = lab0 ] || lab_rename_uplink "$uplink"
    lab_routes_for "$families" "$form"
    lab_tun
    local before output status resolv_before
    before=$(lab_route_snapshot)
    resolv_before=$(cat "$LAB_DIR/etc/resolv.conf")

    output=$(lab_run "$helper" start "$host" 2>&1)
    status=$?
    check_eq "$name: start exits 0" 0 "$status"
    check_contains "$name: start reports success" "$output" \
        "[helper] IPv4/IPv6 routing and DNS applied successfully"
    check_eq "$name: state file lines" "$expected_state" "$(head -n 8 "$LAB_DIR$state")"
    check_eq "$name: state names its owner and the block" "owner_uid=0
allow_ipv4=
allow_ipv6=
local_network=1" "$(sed -n 11,14p "$LAB_DIR$state")"
    check_eq "$name: state records the block and the DNS mode" "block=1
dns_mode=direct" "$(tail -n 2 "$LAB_DIR$state")"
    check_contains "$name: traffic blocked but for the tunnel" "$(lab_table)" \
        'oifname "vorn_vpn0" accept'
    check_eq "$name: no DNS exception once started but the tunnel's servers" "" \
        "$(lab_dns_exceptions)"
    check_eq "$name: state file mode and owner" "644 0" "$(stat -c '%a %u' "$LAB_DIR$state")"
    check_eq "$name: state directory made by the helper" "755 0 directory" \
        "$(stat -c '%a %u %F' "$LAB_DIR/run/vorn_vpn")"
    check_eq "$name: host routes" "$expected_pins" \
        "$(ip -n "$LAB_CLIENT" -4 route show | grep -E '^(203|198)\.' ;
           ip -n "$LAB_CLIENT" -6 route show | grep '^2001:db8:ff::')"
    local defaults4 defaults6
    defaults4=$(ip -n "$LAB_CLIENT" -4 route show default)
    defaults6=$(ip -n "$LAB_CLIENT" -6 route show default)
    if [ "$families" != v6 ]; then
        check_eq "$name: IPv4 default through the tunnel" \
            "default dev vorn_vpn0 scope link linkdown" "$(echo "$defaults4" | sed 's/ *$//')"
    else
        check_eq "$name: IPv4 default untouched" "" "$defaults4"
    fi
    if [ "$families" != v4 ]; then
        # The uplink's own (metric 1024) stays, out-ranked.
        local uplink6="default via $LAB_GATEWAY6 dev $uplink metric 1024 pref medium"
        [ "$form" = nogw ] && uplink6="default dev $uplink metric 1024 pref medium"
        check_eq "$name: IPv6 default through the tunnel with metric 1, the uplink's out-ranked" \
            "default dev vorn_vpn0 metric 1 linkdown pref medium
$uplink6" "$defaults6"
    else
        check_eq "$name: IPv6 default untouched" "" "$defaults6"
    fi
    check_eq "$name: resolv.conf names the tunnel's servers" "$(tunnel_servers "$families")" \
        "$(grep '^nameserver' "$LAB_DIR/etc/resolv.conf")"

    output=$(lab_run "$helper" stop "$host" 2>&1)
    status=$?
    check_eq "$name: stop exits 0" 0 "$status"
    check_contains "$name: stop reports success" "$output" \
        "[helper] IPv4/IPv6 routing restored successfully"
    check_eq "$name: routes as before start" "$before" "$(lab_route_snapshot)"
    check_true "$name: state file removed" test ! -e "$LAB_DIR$state"
    check_eq "$name: block lifted" "" "$(lab_table)"
    check_eq "$name: resolv.conf as before start" "$resolv_before" "$(cat "$LAB_DIR/etc/resolv.conf")"
    lab_teardown
}

state_lines() {
    printf '%s\n' "ipv4_valid=$1" "ipv4_iface=$2" "ipv4_gateway=$3" "ipv6_valid=$4" \
        "ipv6_iface=$5" "ipv6_gateway=$6" "server_ipv4=$7" "server_ipv6=$8"
}

run_case dual v4v6 gw "$LAB_SERVER_NAME" \
    "$(state_lines 1 lab0 192.0.2.1 1 lab0 2001:db8:1::1 203.0.113.10 2001:db8:ff::10)" \
    "203.0.113.10 via 192.0.2.1 dev lab0 
2001:db8:ff::10 via 2001:db8:1::1 dev lab0 metric 1024 pref medium"

run_case ipv4-only v4 gw "$LAB_SERVER_NAME" \
    "$(state_lines 1 lab0 192.0.2.1 0 '' '' 203.0.113.10 2001:db8:ff::10)" \
    "203.0.113.10 via 192.0.2.1 dev lab0 "

run_case ipv6-only v6 gw "[2001:db8:ff::10]" \
    "$(state_lines 0 '' '' 1 lab0 2001:db8:1::1 '' 2001:db8:ff::10)" \
    "2001:db8:ff::10 via 2001:db8:1::1 dev lab0 metric 1024 pref medium"

run_case no-gateway v4v6 nogw 203.0.113.10 \
    "$(state_lines 1 lab0 '' 1 lab0 '' 203.0.113.10 '')" \
    "203.0.113.10 dev lab0 scope link "

# Uplinks whose names the kernel accepts but a shell would read as syntax. With a server that has
# only an IPv6 address, the IPv4 default route is moved to the tunnel without any command that
# names the uplink: only the saved name lets the stop put it back.
run_case "uplink wan+1" v4v6 gw 203.0.113.10 \
    "$(state_lines 1 wan+1 192.0.2.1 1 wan+1 2001:db8:1::1 203.0.113.10 '')" \
    "203.0.113.10 via 192.0.2.1 dev wan+1 " wan+1
run_case "uplink wan+1 without IPv6, IPv6-only server" v4 gw "[2001:db8:ff::10]" \
    "$(state_lines 1 wan+1 192.0.2.1 0 '' '' '' 2001:db8:ff::10)" "" wan+1
run_case "uplink -wan, which a command could read as an option" v4v6 gw 203.0.113.10 \
    "$(state_lines 1 -wan 192.0.2.1 1 -wan 2001:db8:1::1 203.0.113.10 '')" \
    "203.0.113.10 via 192.0.2.1 dev -wan " -wan
run_case "uplink with a quote and a dollar, IPv6-only server" v4v6 gw "[2001:db8:ff::10]" \
    "$(state_lines 1 "it's\$1" 192.0.2.1 1 "it's\$1" 2001:db8:1::1 '' 2001:db8:ff::10)" \
    "2001:db8:ff::10 via 2001:db8:1::1 dev it's\$1 metric 1024 pref medium" "it's\$1"

# A name that resolves to two addresses and the first one twice more keeps two, in order.
lab_init routing
lab_routes_for v4
lab_tun
lab_hosts multi.lab.test 198.51.100.20 198.51.100.21 198.51.100.20 198.51.100.20
before=$(lab_route_snapshot)
output=$(lab_run "$helper" start multi.lab.test 2>&1)
check_eq "duplicates: start exits 0" 0 $?
check_contains "duplicates: two addresses" "$(cat "$LAB_DIR$state")" \
    "server_ipv4=198.51.100.20,198.51.100.21"
output=$(lab_run "$helper" stop multi.lab.test 2>&1)
check_eq "duplicates: stop exits 0" 0 $?
check_eq "duplicates: routes as before start" "$before" "$(lab_route_snapshot)"
lab_teardown

check_summary
