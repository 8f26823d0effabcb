#!/usr/bin/env bash
# Networks that come and go under a live session, with counters on the network side of the link
# (the ingress of lab1) for what the client sends to an address outside, IPv4 and IPv6:
#   - the uplink loses its addresses (as a network manager flushes them when Wi-Fi drops), then
#     a stop: the user's (the block lifted) and a reconnect's (--keep-blocking); both finish,
#     exit 0 and note the route whose link is gone, and the link's return gives the routes back;
#   - a second uplink arrives, then repin and stop: the first uplink's default route, out-ranked
#     but never deleted, is still there with its metric and protocol;
#   - with the block off, a network pushes 0.0.0.0/1 and 128.0.0.0/1, and an IPv6 default comes
#     after an IPv4-only start: repin takes them into the tunnel, and nothing leaves outside.
# The figures are printed per state.
# Usage: LAB_TOOLS=DIR route_helper_uplinks.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/owner.sh"
. "$here/check.sh"
OWNER_HELPER=$1
state=$LAB_ROUTE_STATE
outside4=198.51.100.99
outside6=2001:db8:99::99
second_client4=198.51.100.130
second_gateway4=198.51.100.129

# A lab whose uplink lab0 has its IPv4 default route as a network manager sets it (proto dhcp,
# metric 100), and IPv6 too when asked, with the leak counters, the network's services and the
# lab's xray running.
uplink_lab() {
    lab_init uplinks
    ip -n "$LAB_CLIENT" addr add "$LAB_CLIENT4/24" dev lab0
    ip -n "$LAB_CLIENT" route add default via "$LAB_GATEWAY4" dev lab0 proto dhcp metric 100
    if [ "$1" = v4v6 ]; then
        ip -n "$LAB_CLIENT" -6 addr add "$LAB_CLIENT6/64" dev lab0
        ip -n "$LAB_CLIENT" -6 route add default via "$LAB_GATEWAY6" dev lab0 proto ra metric 1024
        lab_wait_local_route "$LAB_CLIENT6"
    fi
    lab_wait_local_route "fe80::"
    lab_network_services
    lab_fake_resolvectl
    lab_net ip -6 addr add "$outside6/128" dev lo
    lab_net nft -f - <<NFT
table netdev leakwatch {
    counter outside4 {}
    counter outside6 {}
    chain ingress {
        type filter hook ingress device "lab1" priority 0;
        ip daddr $outside4 counter name "outside4"
        ip6 daddr $outside6 counter name "outside6"
    }
}
NFT
    BEFORE=$(lab_route_snapshot)
    RESOLV_BEFORE=$(cat "$LAB_DIR/etc/resolv.conf")
    LAST=(0 0)
    lab_write_xray_config 11111111-2222-3333-4444-555555555555
    owner_begin engine
    lab_run_background "$LAB_TOOLS/lab_fake_xray" run -config /tmp/config.json \
        >"$LAB_DIR/xray.log" 2>&1
    XRAY=$LAB_LAST_PID
}

# The engine ends xray after its stop: the interface goes, and its own routes with it.
end_xray() {
    kill -TERM "$XRAY"
    wait "$XRAY" 2>/dev/null
}

# Routes through the tunnel besides the interface's own.
tunnel_routes() {
    { ip -n "$LAB_CLIENT" -4 route show table all; ip -n "$LAB_CLIENT" -6 route show table all; } |
        grep vorn_vpn0 | grep -v "proto kernel"
}

counter() {
    lab_net nft list counter netdev leakwatch "$1" | awk '$1 == "packets" { print $2 }'
}

# leaked STATE: probes both outside addresses and prints what each counter saw since the last
# call as "v4 v6"; the figures go to the output too.
leaked() {
    lab_run bash -c "exec 2>/dev/null
        timeout 1 bash -c 'exec 3<>/dev/tcp/$outside4/80'; echo x >/dev/udp/$outside4/9
        timeout 1 bash -c 'exec 3<>/dev/tcp/$outside6/80'; echo x >/dev/udp/$outside6/9
        true"
    local now4 now6
    now4=$(counter outside4)
    now6=$(counter outside6)
    printf '# %-40s outside v4 %3s | outside v6 %3s\n' "$1" $((now4 - LAST[0])) \
        $((now6 - LAST[1])) >&2
    echo "$((now4 - LAST[0])) $((now6 - LAST[1]))"
    LAST=("$now4" "$now6")
}

through_tunnel() {
    lab_run curl -4 --silent --max-time 2 "$LAB_ECHO_URL"
}

# The uplink's addresses flushed, as a network manager does when the link drops: every route
# through it goes with them (the pinned server route and its default route too).
flush_uplink() {
    ip -n "$LAB_CLIENT" addr flush dev lab0 scope global
}

# ...and back, with the default route the network manager adds again.
uplink_back() {
    ip -n "$LAB_CLIENT" addr add "$LAB_CLIENT4/24" dev lab0
    ip -n "$LAB_CLIENT" route replace default via "$LAB_GATEWAY4" dev lab0 proto dhcp metric 100
}

# --- 1. The uplink flushed under a session, then the user's stop and a reconnect's stop ---------
for stop_kind in user reconnect; do
    uplink_lab v4
    owner_run engine block "$LAB_SERVER4"
    owner_run engine start "$LAB_SERVER4"
    check_eq "flushed ($stop_kind): start exits 0" 0 $?
    check_eq "flushed ($stop_kind): the tunnel works" "172.19.0.1" "$(through_tunnel)"
    flush_uplink
    check_eq "flushed ($stop_kind): no default route of the uplink left" "" \
        "$(ip -n "$LAB_CLIENT" -4 route show default | grep -v vorn_vpn0)"
    if [ "$stop_kind" = user ]; then
        owner_run engine stop "$LAB_SERVER4"
        check_eq "flushed, the user's stop: exits 0" 0 $?
        check_contains "flushed, the user's stop: notes the route whose link is gone" "$OUTPUT" \
            "not put back: the default route via $LAB_GATEWAY4 dev lab0"
        check_eq "flushed, the user's stop: the block is lifted" "" "$(lab_table)"
        check_true "flushed, the user's stop: the state is removed" test ! -e "$LAB_DIR$state"
    else
        owner_run engine stop --keep-blocking "$LAB_SERVER4"
        check_eq "flushed, a reconnect's stop: exits 0" 0 $?
        check_contains "flushed, a reconnect's stop: notes the route whose link is gone" \
            "$OUTPUT" "not put back: the default route via $LAB_GATEWAY4 dev lab0"
        check_contains "flushed, a reconnect's stop: traffic stays blocked" "$(lab_table)" \
            "reject with icmpx"
        check_contains "flushed, a reconnect's stop: the state says so" \
            "$(lab_run cat "$state")" "block=1"
        check_contains "flushed, a reconnect's stop: and keeps no routes to put back" \
            "$(lab_run cat "$state")" "ipv4_valid=0"
    fi
    check_eq "flushed ($stop_kind): no route through the tunnel is left" "" "$(tunnel_routes)"
    check_eq "flushed ($stop_kind): DNS is given back" "$RESOLV_BEFORE" \
        "$(cat "$LAB_DIR/etc/resolv.conf")"
    uplink_back
    if [ "$stop_kind" = reconnect ]; then
        check_eq "link back, blocked: nothing leaves outside" "0 0" "$(leaked "link back, blocked")"
        # The reconnect: through the block, as soon as the default route is back.
        owner_run engine start "$LAB_SERVER4"
        check_eq "link back: the reconnect's start exits 0" 0 $?
        check_eq "link back: the tunnel works again" "172.19.0.1" "$(through_tunnel)"
        check_eq "link back, reconnected: nothing leaves outside" "0 0" \
            "$(leaked "link back, reconnected")"
        owner_run engine stop "$LAB_SERVER4"
        check_eq "link back: the user's stop exits 0" 0 $?
    fi
    end_xray
    check_eq "link back ($stop_kind): routes as before" "$BEFORE" "$(lab_route_snapshot)"
    check_eq "link back ($stop_kind): no block" "" "$(lab_table)"
    lab_teardown
done

# --- 5. A second uplink, then repin and stop ---------------------------------------------------
uplink_lab v4v6
owner_run engine start "$LAB_SERVER4"
check_eq "second uplink: start exits 0" 0 $?
check_eq "second uplink: the tunnel out-ranks the uplink's default routes, which stay" \
    "default dev vorn_vpn0 scope link
default via $LAB_GATEWAY4 dev lab0 proto dhcp metric 100
default dev vorn_vpn0 metric 1 pref medium
default via $LAB_GATEWAY6 dev lab0 proto ra metric 1024 pref medium" \
    "$({ ip -n "$LAB_CLIENT" -4 route show default; ip -n "$LAB_CLIENT" -6 route show default; } |
        sed 's/ *$//')"
ip -n "$LAB_CLIENT" link add lab2 type veth peer name lab3 netns "$LAB_NET"
lab_net ip addr add "$second_gateway4/25" dev lab3
lab_net ip link set lab3 up
ip -n "$LAB_CLIENT" link set lab2 up
ip -n "$LAB_CLIENT" addr add "$second_client4/25" dev lab2
ip -n "$LAB_CLIENT" route add default via "$second_gateway4" dev lab2 proto dhcp metric 700
owner_run engine repin "$LAB_SERVER4"
check_eq "second uplink: repin exits 0" 0 $?
saved=$(lab_run cat "$state")
check_contains "second uplink: repin keeps the route start saved" "$saved" \
    "ipv4_gateway=$LAB_GATEWAY4
ipv6_valid"
check_contains "second uplink: with its metric and protocol" "$saved" "ipv4_metric=100
ipv4_proto=dhcp"
check_contains "second uplink: the state names the uplink the server is pinned through now" \
    "$saved" "pinned_ipv4_iface=lab0"
check_contains "second uplink: the tunnel stays the default route" \
    "$(ip -n "$LAB_CLIENT" -4 route show default | head -n 1)" "dev vorn_vpn0"
check_eq "second uplink: the tunnel works" "172.19.0.1" "$(through_tunnel)"
check_eq "second uplink: nothing leaves outside" "0 0" "$(leaked "second uplink, repinned")"
owner_run engine stop "$LAB_SERVER4"
check_eq "second uplink: stop exits 0" 0 $?
check_eq "second uplink: both uplinks' default routes as they were" \
    "default via $LAB_GATEWAY4 dev lab0 proto dhcp metric 100 
default via $second_gateway4 dev lab2 proto dhcp metric 700 
default via $LAB_GATEWAY6 dev lab0 proto ra metric 1024 pref medium" \
    "$(ip -n "$LAB_CLIENT" -4 route show default; ip -n "$LAB_CLIENT" -6 route show default)"
ip -n "$LAB_CLIENT" link del lab2
end_xray
check_eq "second uplink gone: routes as before" "$BEFORE" "$(lab_route_snapshot)"
lab_teardown

# --- 6. Routes that arrive later, with the block off -------------------------------------------
uplink_lab v4
owner_run engine start "$LAB_SERVER4" --no-block
check_eq "later routes: start without the block exits 0" 0 $?
check_eq "later routes: connected, nothing leaves outside" "0 0" "$(leaked "connected, no block")"
# DHCP option 121: the two halves of the address space through the uplink's gateway.
ip -n "$LAB_CLIENT" route add 0.0.0.0/1 via "$LAB_GATEWAY4" dev lab0 proto dhcp metric 100
ip -n "$LAB_CLIENT" route add 128.0.0.0/1 via "$LAB_GATEWAY4" dev lab0 proto dhcp metric 100
owner_run engine repin "$LAB_SERVER4"
check_eq "/1 routes: repin exits 0" 0 $?
check_eq "/1 routes: after repin nothing leaves outside" "0 0" "$(leaked "/1 routes, repinned")"
check_eq "/1 routes: the tunnel works" "172.19.0.1" "$(through_tunnel)"
check_contains "/1 routes: the state records the prefixes taken into the tunnel" \
    "$(lab_run cat "$state")" "routed_ipv4=0.0.0.0/1,128.0.0.0/1"
# A router advertisement after the IPv4-only start.
ip -n "$LAB_CLIENT" -6 addr add "$LAB_CLIENT6/64" dev lab0
ip -n "$LAB_CLIENT" -6 route add default via "$LAB_GATEWAY6" dev lab0 proto ra metric 1024
lab_wait_local_route "$LAB_CLIENT6"
owner_run engine repin "$LAB_SERVER4"
check_eq "late IPv6 default: repin exits 0" 0 $?
check_eq "late IPv6 default: after repin nothing leaves outside" "0 0" \
    "$(leaked "late IPv6 default, repinned")"
check_contains "late IPv6 default: IPv6 goes into the tunnel (or is refused)" \
    "$(ip -n "$LAB_CLIENT" -6 route show default | head -n 1)" "metric 1 "
owner_run engine stop "$LAB_SERVER4"
check_eq "later routes: stop exits 0" 0 $?
check_eq "later routes: no route through the tunnel is left" "" "$(tunnel_routes)"
check_lacks "later routes: no refusal of IPv6 is left" \
    "$(ip -n "$LAB_CLIENT" -6 route show)" "prohibit"
check_contains "later routes: the network's own /1 routes stay" \
    "$(ip -n "$LAB_CLIENT" -4 route show)" "0.0.0.0/1 via $LAB_GATEWAY4 dev lab0 proto dhcp metric 100"
ip -n "$LAB_CLIENT" route del 0.0.0.0/1
ip -n "$LAB_CLIENT" route del 128.0.0.0/1
ip -n "$LAB_CLIENT" -6 route del default via "$LAB_GATEWAY6" dev lab0
ip -n "$LAB_CLIENT" -6 addr del "$LAB_CLIENT6/64" dev lab0
end_xray
check_eq "later routes: with the network's own routes gone, routes as before" "$BEFORE" \
    "$(lab_route_snapshot)"
lab_teardown

# A late IPv6 default that the tunnel refuses: IPv6 is refused instead of leaving outside.
uplink_lab v4
lab_ip_fail "-6 route replace default dev vorn_vpn0 metric 1"
# An owner of its own: the lab's failing `ip` is seen by programs started from here on.
owner_begin refused
owner_run refused start "$LAB_SERVER4" --no-block
ip -n "$LAB_CLIENT" -6 addr add "$LAB_CLIENT6/64" dev lab0
ip -n "$LAB_CLIENT" -6 route add default via "$LAB_GATEWAY6" dev lab0 proto ra metric 1024
lab_wait_local_route "$LAB_CLIENT6"
owner_run refused repin "$LAB_SERVER4"
check_eq "IPv6 refused by the tunnel: repin exits 0" 0 $?
check_contains "IPv6 refused by the tunnel: IPv6 is refused below the uplink's route" \
    "$(ip -n "$LAB_CLIENT" -6 route show default | head -n 1)" "prohibit default dev lo metric 1 "
check_eq "IPv6 refused by the tunnel: nothing leaves outside" "0 0" \
    "$(leaked "late IPv6 default, refused")"
owner_run refused stop "$LAB_SERVER4"
check_eq "IPv6 refused by the tunnel: stop exits 0" 0 $?
check_lacks "IPv6 refused by the tunnel: the refusal goes with the stop" \
    "$(ip -n "$LAB_CLIENT" -6 route show)" "prohibit"
lab_teardown

check_summary
