#!/usr/bin/env bash
# The names the helper looks up, asked of the lab's name server: one that stops answering under a
# session (a stop by name must not wait for it) or under a block (the block must not stay open
# for DNS), and one whose answer names more addresses than a server needs, and addresses that
# are no server's. Counters on the network side of the client's link (the ingress of lab1) see
# what leaves outside the tunnel.
# Usage: LAB_TOOLS=DIR route_helper_lookups.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/owner.sh"
. "$here/check.sh"
OWNER_HELPER=$1
state=$LAB_ROUTE_STATE
# Only the name server knows these names (the lab's hosts file knows vpn.lab.test).
quiet=quiet.lab.test
hostile=hostile.lab.test
# What the hostile answer names, in its order: three server addresses of each family among
# addresses of this machine, of its link, of groups and of nobody.
hostile_answer=127.0.0.1,203.0.113.21,169.254.1.1,203.0.113.22,224.0.0.1,0.0.0.0,203.0.113.23
hostile_answer+=,255.255.255.255,::1,fe80::1,2001:db8:ff::21,ff02::1,::,2001:db8:ff::22
hostile_answer+=,::ffff:127.0.0.1,2001:db8:ff::23
servers4="203.0.113.21 203.0.113.22 203.0.113.23"
servers6="2001:db8:ff::21 2001:db8:ff::22 2001:db8:ff::23"

# lookups_lab NAME=ADDRESSES...: a dual-stack machine with its tunnel up, the name server
# answering these names, the counters, and the owner a.
lookups_lab() {
    lab_init lookups
    lab_routes_for v4v6
    lab_tun
    lab_fake_resolvectl
    lab_name_server "$@"
    local address counters="" rules=""
    for address in $servers4 $servers6 "$LAB_GATEWAY4"; do
        counters+="counter c${address//[.:]/_} {}"$'\n'
    done
    for address in $servers4; do
        rules+="ip daddr $address counter name c${address//./_}"$'\n'
    done
    for address in $servers6; do
        rules+="ip6 daddr $address counter name c${address//:/_}"$'\n'
    done
    rules+="ip daddr $LAB_GATEWAY4 meta l4proto { tcp, udp } th dport 53 counter name c${LAB_GATEWAY4//./_}"
    lab_net nft -f - <<NFT
table netdev lookupwatch {
    $counters
    chain ingress {
        type filter hook ingress device "lab1" priority 0;
        $rules
    }
}
NFT
    BEFORE=$(lab_route_snapshot)
    owner_begin a
}

# counter ADDRESS: the packets the client sent to ADDRESS so far, seen by the network.
counter() {
    local address=$1
    lab_net nft list counter netdev lookupwatch "c${address//[.:]/_}" |
        awk '$1 == "packets" { print $2 }'
}

# A query to the machine's resolver from the client; prints how many reached the network.
upstream_dns_probe() {
    local before
    before=$(counter "$LAB_GATEWAY4")
    lab_run bash -c "echo query 2>/dev/null >/dev/udp/$LAB_GATEWAY4/53"
    echo $(($(counter "$LAB_GATEWAY4") - before))
}

# The rules of a start's DNS window: port 53 let through to a resolver on any link (the rules for
# the tunnel's own servers name vorn_vpn0).
dns_window() {
    lab_table | grep 'th dport 53 accept' | grep -vc oifname
}

# A session by name without the block, then the name server falls silent: the stop does not
# look the name up, it removes the routes the state recorded.
lookups_lab "$quiet=$LAB_SERVER4"
owner_expect "a session by name" 0 "applied successfully" a start "$quiet" --no-block
lab_name_server_silent
owner_timed "stop by name, the name server silent" 5 0 "restored successfully" a stop "$quiet"
check_eq "stop by name, the name server silent: routes restored" "$BEFORE" "$(lab_route_snapshot)"
check_true "stop by name, the name server silent: state removed" test ! -e "$LAB_DIR$state"
lab_teardown

# A blocked session: a first block that cannot look its server up changes nothing; the table
# of a later block or start lets DNS through while it looks names up, and closes it again when
# the name server does not answer in time.
lookups_lab "$quiet=$LAB_SERVER4"
owner_expect "block" 0 "traffic blocked" a block "$quiet"
owner_expect "start" 0 "applied successfully" a start "$quiet"
owner_expect "stop keeping the block" 0 "traffic stays blocked" a stop --keep-blocking "$quiet"
check_eq "the kept block has no DNS window" 0 "$(dns_window)"
lab_name_server_silent
owner_timed "block again, the name server silent" 15 4 "no answer within 6 s" a block "$quiet"
check_eq "block again, the name server silent: the DNS window closed" 0 "$(dns_window)"
check_contains "block again, the name server silent: still blocked" "$(lab_table)" \
    "reject with icmpx"
check_eq "block again, the name server silent: no DNS query leaves in the clear" 0 \
    "$(upstream_dns_probe)"
owner_timed "start, the name server silent" 20 4 "no answer within 6 s" a start "$quiet"
check_eq "start, the name server silent: the DNS window closed" 0 "$(dns_window)"
check_eq "start, the name server silent: no DNS query leaves in the clear" 0 \
    "$(upstream_dns_probe)"
check_eq "start, the name server silent: routes unchanged" "$BEFORE" "$(lab_route_snapshot)"
owner_expect "stop" 0 "restored successfully" a stop "$quiet"
check_eq "stop: the block lifted" "" "$(lab_table)"
owner_timed "a first block, the name server silent" 15 4 "no answer within 6 s" a block "$quiet"
check_eq "a first block, the name server silent: no block" "" "$(lab_table)"
check_true "a first block, the name server silent: no state" test ! -e "$LAB_DIR$state"
check_eq "a first block, the name server silent: routes unchanged" "$BEFORE" \
    "$(lab_route_snapshot)"
lab_teardown

# A hostile answer: of its addresses at most two per family are pinned past the tunnel and let
# through the block, never one of this machine, its link, a group or nobody; the rest are
# logged and refused, and traffic to them goes into the tunnel.
lookups_lab "$hostile=$hostile_answer"
owner_expect "start with a hostile answer" 0 "applied successfully" a start "$hostile"
for refused in 127.0.0.1 169.254.1.1 224.0.0.1 0.0.0.0 255.255.255.255 ::1 fe80::1 ff02::1 :: \
    ::ffff:127.0.0.1; do
    check_contains "hostile answer: $refused refused" "$OUTPUT" \
        "[helper] refused the address $refused in the answer for $hostile: "
done
saved4=$(sed -n 's/^server_ipv4=//p' "$LAB_DIR$state" | tr , '\n' | sort)
saved6=$(sed -n 's/^server_ipv6=//p' "$LAB_DIR$state" | tr , '\n' | sort)
check_eq "hostile answer: two IPv4 addresses kept" 2 "$(grep -c . <<<"$saved4")"
check_eq "hostile answer: two IPv6 addresses kept" 2 "$(grep -c . <<<"$saved6")"
check_eq "hostile answer: the IPv4 addresses kept are servers'" "" \
    "$(grep -vxF -f <(tr ' ' '\n' <<<"$servers4") <<<"$saved4")"
check_eq "hostile answer: the IPv6 addresses kept are servers'" "" \
    "$(grep -vxF -f <(tr ' ' '\n' <<<"$servers6") <<<"$saved6")"
check_contains "hostile answer: the third server address refused" "$OUTPUT" \
    "in the answer for $hostile: more than two of its family"
check_eq "hostile answer: IPv4 host routes only for those kept" "$saved4" \
    "$(ip -n "$LAB_CLIENT" -4 route show | awk '$2 == "via" && $1 != "default" { print $1 }' | sort)"
check_eq "hostile answer: IPv6 host routes only for those kept" "$saved6" \
    "$(ip -n "$LAB_CLIENT" -6 route show | awk '$2 == "via" && $1 != "default" { print $1 }' | sort)"
check_eq "hostile answer: the block lets through only the IPv4 addresses kept" "$saved4" \
    "$(lab_table | grep -m1 'ip daddr' | grep -oE '[0-9]+(\.[0-9]+){3}' | sort)"
check_eq "hostile answer: the block lets through only the IPv6 addresses kept" "$saved6" \
    "$(lab_table | grep -m1 'ip6 daddr' | grep -oE '[0-9a-f]*:[0-9a-f:]+' | sort)"
for address in $servers4 $servers6; do
    lab_run timeout 1 bash -c "exec 3<>/dev/tcp/$address/443" 2>/dev/null
    if grep -qxF "$address" <<<"$saved4"$'\n'"$saved6"; then
        check_true "hostile answer: $address (kept) is reached past the tunnel" \
            test "$(counter "$address")" -gt 0
    else
        check_eq "hostile answer: nothing to $address (refused) leaves in the clear" 0 \
            "$(counter "$address")"
    fi
done
owner_expect "hostile answer: stop" 0 "restored successfully" a stop "$hostile"
check_eq "hostile answer: routes restored" "$BEFORE" "$(lab_route_snapshot)"
lab_teardown

check_summary
