#!/usr/bin/env bash
# A network change under a live session: the uplink is renumbered to a new subnet and gateway
# (the old address goes, and with it the pinned server route; a DHCP client adds the new default
# route). `repin` pins the server again through the new gateway: the tunnel carries traffic again
# within 5 s, and counters on the network side of the link see nothing leave outside the tunnel
# meanwhile. Then the owner rules, and stop putting back the new route.
# Usage: LAB_TOOLS=DIR route_helper_repin.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/owner.sh"
. "$here/check.sh"
OWNER_HELPER=$1
outside4=198.51.100.99
new_client4=192.0.2.130
new_gateway4=192.0.2.129

lab_init repin
lab_routes_for v4
lab_network_services
lab_fake_resolvectl
lab_net nft -f - <<NFT
table netdev leakwatch {
    counter outside4 {}
    chain ingress {
        type filter hook ingress device "lab1" priority 0;
        ip daddr $outside4 counter name "outside4"
    }
}
NFT
lab_write_xray_config 11111111-2222-3333-4444-555555555555

counted() {
    lab_net nft list counter netdev leakwatch outside4 | awk '$1 == "packets" { print $2 }'
}
# Packets to the outside since the session began.
leaked() {
    echo $(($(counted) - baseline))
}
probe_outside() {
    lab_run bash -c "timeout 1 bash -c 'exec 3<>/dev/tcp/$outside4/80'; echo x >/dev/udp/$outside4/9" \
        2>/dev/null
}
through_tunnel() {
    lab_run curl -4 --silent --max-time 1 "$LAB_ECHO_URL"
}

probe_outside
baseline=$(counted)
check_true "before connecting: the counter sees traffic to the outside" test "$baseline" -gt 0

owner_begin engine
owner_run engine block "$LAB_SERVER4"
check_eq "block exits 0" 0 $?
lab_run_background "$LAB_TOOLS/lab_fake_xray" run -config /tmp/config.json >"$LAB_DIR/xray.log" 2>&1
owner_run engine start "$LAB_SERVER4"
check_eq "start exits 0" 0 $?
check_eq "connected: the echo page answers through the tunnel" "172.19.0.1" "$(through_tunnel)"

owner_begin other
owner_run other repin "$LAB_SERVER4"
check_eq "repin by another live owner is refused with 15" 15 $?

# The renumbering: the old address goes (the kernel drops every route through the old gateway,
# the pinned server route too), the new one comes with its gateway and a DHCP client's default.
ip -n "$LAB_NET" addr add "$new_gateway4/25" dev lab1
ip -n "$LAB_CLIENT" addr del "$LAB_CLIENT4/24" dev lab0
ip -n "$LAB_NET" addr del "$LAB_GATEWAY4/24" dev lab1
ip -n "$LAB_CLIENT" addr add "$new_client4/25" dev lab0
ip -n "$LAB_CLIENT" route add default via "$new_gateway4" dev lab0 proto dhcp metric 100
renumbered=$(date +%s%N)
check_lacks "renumbered: the server route went with the old gateway" \
    "$(ip -n "$LAB_CLIENT" route show "$LAB_SERVER4")" "via"
probe_outside
check_eq "renumbered: nothing leaves outside the tunnel" 0 "$(leaked)"

owner_run engine repin "$LAB_SERVER4"
check_eq "repin exits 0" 0 $?
check_contains "repin: the server is pinned through the new gateway" \
    "$(ip -n "$LAB_CLIENT" route show "$LAB_SERVER4")" "via $new_gateway4 dev lab0"
check_contains "repin: the tunnel stays the default route" \
    "$(ip -n "$LAB_CLIENT" route show default | head -n 1)" "dev vorn_vpn0"
check_contains "repin: the state records the gateway pinned through now" \
    "$(lab_run cat "$LAB_ROUTE_STATE")" "pinned_ipv4_gateway=$new_gateway4"
check_eq "repin: the saved route stays the one start found" "ipv4_gateway=$LAB_GATEWAY4" \
    "$(lab_run grep '^ipv4_gateway=' "$LAB_ROUTE_STATE")"
answer=""
while [ $(($(date +%s%N) - renumbered)) -lt 5000000000 ]; do
    answer=$(through_tunnel) && break
done
check_eq "repin: the tunnel carries traffic again within 5 s of the renumbering" "172.19.0.1" \
    "$answer"
probe_outside
check_eq "repin: still nothing leaves outside the tunnel" 0 "$(leaked)"

owner_run engine stop "$LAB_SERVER4"
check_eq "stop exits 0" 0 $?
check_contains "stop: the saved route whose gateway went is noted, not put back" "$OUTPUT" \
    "not put back: the default route via $LAB_GATEWAY4 dev lab0"
check_contains "stop: the new gateway is the default route again" \
    "$(ip -n "$LAB_CLIENT" route show default)" "default via $new_gateway4 dev lab0"
owner_run engine repin "$LAB_SERVER4"
check_eq "repin without a session exits 18 and changes nothing" 18 $?
check_eq "stop: the block is gone" "" "$(lab_table)"
lab_teardown

check_summary
