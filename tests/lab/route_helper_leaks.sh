#!/usr/bin/env bash
# Does anything leave outside the tunnel? Counters on the network side of the client's link
# (the ingress of lab1) count what the client sends to an address outside (IPv4 and IPv6), DNS to
# a resolver on the local network (169.254.53.53, port 53), a non-DNS port on the local network,
# and DNS to the machine's configured resolver, while one owner goes through a session as the
# host program does: block, xray and start, the engine killed, a DHCP client's default route,
# stop --keep-blocking, and the user's stop. The figures are printed per state.
# Usage: LAB_TOOLS=DIR route_helper_leaks.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/owner.sh"
. "$here/check.sh"
OWNER_HELPER=$1
outside4=198.51.100.99
outside6=2001:db8:99::99
local_host=169.254.53.53
local_port=8080
api_name=api.lab.test

lab_init leaks
lab_routes_for v4v6
ip -n "$LAB_CLIENT" route add 169.254.0.0/16 dev lab0
lab_net ip addr add "$local_host/16" dev lab1
lab_network_services
lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_echo_server" "$local_host" "$local_port"
# The machine's configured resolver is the gateway (resolv.conf names it).
lab_name_server probe.lab.test=198.51.100.80
lab_hosts "$api_name" "$LAB_ECHO4"
lab_fake_resolvectl
lab_net nft -f - <<NFT
table netdev leakwatch {
    counter outside4 {}
    counter outside6 {}
    counter local_dns {}
    counter local_port {}
    counter upstream_dns {}
    chain ingress {
        type filter hook ingress device "lab1" priority 0;
        ip daddr $outside4 counter name "outside4"
        ip6 daddr $outside6 counter name "outside6"
        ip daddr $local_host meta l4proto { tcp, udp } th dport 53 counter name "local_dns"
        ip daddr $local_host tcp dport $local_port counter name "local_port"
        ip daddr $LAB_GATEWAY4 meta l4proto { tcp, udp } th dport 53 counter name "upstream_dns"
    }
}
NFT
BEFORE=$(lab_route_snapshot)
lab_write_xray_config 11111111-2222-3333-4444-555555555555

counter() {
    lab_net nft list counter netdev leakwatch "$1" | awk '$1 == "packets" { print $2 }'
}

# One round of probes from the client; prints which of the reachable ones answered.
probe() {
    lab_run bash -c 'exec 2>/dev/null
        tcp() { timeout 2 bash -c "exec 3<>/dev/tcp/$1/$2" 2>/dev/null; }
        udp() { echo probe 2>/dev/null >"/dev/udp/$1/$2"; }
        tcp '"$outside4"' 80; udp '"$outside4"' 9
        tcp '"$outside6"' 80; udp '"$outside6"' 9
        udp '"$local_host"' 53; tcp '"$local_host"' 53
        udp '"$LAB_GATEWAY4"' 53
        tcp '"$LAB_SERVER4"' '"$LAB_SERVER_PORT"' && echo server
        tcp '"$local_host"' '"$local_port"' && echo local
        true'
}

declare -A SEEN
LAST=(0 0 0 0 0)
NAMES=(outside4 outside6 local_dns local_port upstream_dns)
# measure STATE: probes, then the packets each counter saw during them, into SEEN[STATE,NAME].
measure() {
    local state=$1 reached i now
    reached=$(probe | tr '\n' ' ')
    SEEN[$state,reached]=${reached% }
    for i in "${!NAMES[@]}"; do
        now=$(counter "${NAMES[$i]}")
        SEEN[$state,${NAMES[$i]}]=$((now - LAST[i]))
        LAST[$i]=$now
    done
    printf '# %-26s outside v4 %3s | outside v6 %3s | DNS to %s %3s | local port %3s | configured resolver %3s | reached: %s\n' \
        "$state" "${SEEN[$state,outside4]}" "${SEEN[$state,outside6]}" "$local_host" \
        "${SEEN[$state,local_dns]}" "${SEEN[$state,local_port]}" "${SEEN[$state,upstream_dns]}" \
        "${SEEN[$state,reached]:-nothing}"
}

# sealed STATE: nothing leaked, and the server and the local network were reachable.
sealed() {
    local state=$1
    check_eq "$state: nothing to the outside (v4, v6) and no DNS to the local resolver" "0 0 0" \
        "${SEEN[$state,outside4]} ${SEEN[$state,outside6]} ${SEEN[$state,local_dns]}"
    check_eq "$state: the server and the local network reachable" "server local" \
        "${SEEN[$state,reached]}"
}

owner_begin engine
measure "before connecting"
check_true "before connecting: everything flows" \
    test "${SEEN[before connecting,outside4]}" -gt 0 -a "${SEEN[before connecting,outside6]}" -gt 0 \
    -a "${SEEN[before connecting,local_dns]}" -gt 0

owner_run engine block "$LAB_SERVER_NAME" --allow-host "$api_name"
check_eq "block exits 0" 0 $?
measure connecting
sealed connecting
check_true "connecting: the configured resolver is let through" \
    test "${SEEN[connecting,upstream_dns]}" -gt 0

lab_run_background "$LAB_TOOLS/lab_fake_xray" run -config /tmp/config.json >"$LAB_DIR/xray.log" 2>&1
xray=$LAB_LAST_PID
owner_run engine start "$LAB_SERVER_NAME" --allow-host "$api_name"
check_eq "start exits 0" 0 $?
measure connected
sealed connected
check_eq "connected: no DNS to the configured resolver outside the tunnel" 0 \
    "${SEEN[connected,upstream_dns]}"
check_eq "connected: the echo page answers through the tunnel" "172.19.0.1" \
    "$(lab_run curl -4 --silent --max-time 4 "$LAB_ECHO_URL")"

kill -KILL "$xray"
wait "$xray" 2>/dev/null
measure "engine killed"
sealed "engine killed"

ip -n "$LAB_CLIENT" route add default via "$LAB_GATEWAY4" dev lab0 proto dhcp
ip -n "$LAB_CLIENT" -6 route add default via "$LAB_GATEWAY6" dev lab0 proto ra
measure "DHCP default route back"
sealed "DHCP default route back"
check_eq "DHCP default route back: nothing to the configured resolver" 0 \
    "${SEEN[DHCP default route back,upstream_dns]}"

owner_run engine stop --keep-blocking "$LAB_SERVER_NAME"
check_eq "stop --keep-blocking exits 0" 0 $?
measure "stop --keep-blocking"
sealed "stop --keep-blocking"
check_contains "stop --keep-blocking: the API host stays reachable" "$(lab_table)" "$LAB_ECHO4"

owner_run engine stop "$LAB_SERVER_NAME"
check_eq "stop exits 0" 0 $?
measure "after stop"
check_true "after stop: everything flows again" \
    test "${SEEN[after stop,outside4]}" -gt 0 -a "${SEEN[after stop,outside6]}" -gt 0 \
    -a "${SEEN[after stop,local_dns]}" -gt 0
check_eq "after stop: the table is gone" "" "$(lab_table)"
# The DHCP client's default route holds the saved one's place (same gateway and metric): it is
# kept, not replaced by the saved copy.
check_eq "after stop: routes as before, the DHCP client's default kept" "$BEFORE" \
    "$(lab_route_snapshot | sed 's/^default via 192.0.2.1 dev lab0 proto dhcp /default via 192.0.2.1 dev lab0 /')"
lab_teardown

check_summary
