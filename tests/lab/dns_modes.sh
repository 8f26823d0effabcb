#!/usr/bin/env bash
# DNS while connected, against the real resolver stack of each kind of desktop: a plain file
# (direct), systemd-resolved's stub, openresolv, NetworkManager writing the file or the file it
# links to. In each: while connected the lab's name resolves with the answer of the name server
# behind the tunnel and the LAN resolver gets no query (counted on the network side); after stop,
# repair, a crash or a reboot, /etc/resolv.conf is back byte for byte (a link the same link, mode
# and owner too) and names resolve from the LAN again. Sessions run without the block unless a
# case needs it, so the count shows where the queries go, not that the block drops them.
# Usage: LAB_TOOLS=DIR dns_modes.sh PATH_TO_ROUTE_HELPER STACKS_DIR direct|resolved|resolvconf|networkmanager
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/resolver_machine.sh"
. "$here/check.sh"
helper=$(readlink -f "$1")
stacks=$2
stack=$3
lab_tools_required

# connect [START_OPTION...]: xray and the helper's start, as the engine runs them; OUTPUT, STATUS.
# The helper's parent is a subshell that ends at once, so the session's owner is gone for repair.
connect() {
    lab_write_xray_config 11111111-2222-3333-4444-555555555555
    machine_daemon "$LAB_TOOLS/lab_fake_xray" run -config /tmp/config.json
    XRAY=$MACHINE_LAST_PID
    LAN_BEFORE=$(lan_queries)
    TUNNEL_BEFORE=$(tunnel_queries)
    OUTPUT=$(machine_run "$helper" start "$LAB_SERVER4" "$@" 2>&1)
    STATUS=$?
}

disconnect() {
    OUTPUT=$(machine_run "$helper" "$@" 2>&1)
    STATUS=$?
    kill "$XRAY" 2>/dev/null
    wait "$XRAY" 2>/dev/null
}

# resolves_through_tunnel CASE MODE: the session's mode, a lookup answered behind the tunnel, and
# no query to the LAN resolver since connect.
resolves_through_tunnel() {
    local name=$1 mode=$2
    check_eq "$name: start exits 0" 0 "$STATUS"
    check_eq "$name: DNS mode" "dns_mode=$mode" "$(machine_run "$helper" dns-mode 2>/dev/null)"
    check_eq "$name: the name resolves with the tunnel's answer" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"
}

# detected CASE MODE: what dns-mode finds before any session (it changes nothing).
detected() {
    check_eq "$1: dns-mode before connecting" "dns_mode=$2" "$(machine_run "$helper" dns-mode 2>/dev/null)"
}

# Reports, per case, what went through the tunnel and to the LAN while connected.
counted() {
    local name=$1 tunnel lan
    tunnel=$(($(tunnel_queries) - TUNNEL_BEFORE))
    lan=$(($(lan_queries) - LAN_BEFORE))
    check_true "$name: lookups went through the tunnel" test "$tunnel" -gt 0
    check_eq "$name: LAN resolver queries while connected" 0 "$lan"
    echo "# $name: $tunnel queries through the tunnel, $lan to the LAN resolver"
}

# restored CASE IDENTITY: the file as before, and names from the LAN again.
restored() {
    local name=$1 before=$2
    check_eq "$name: /etc/resolv.conf back byte for byte" "$before" "$(resolv_conf_identity)"
    check_eq "$name: the name resolves from the LAN again" "$MACHINE_LAN_ANSWER" "$(lookup)"
    check_true "$name: no backup left" machine_run test ! -e /var/lib/vorn_vpn/resolv.conf.backup
}

direct_machine() {
    machine_init dns-direct static
    machine_run sh -c "rm -f /etc/resolv.conf
        printf 'nameserver %s\noptions timeout:1 attempts:1 edns0\n' $LAB_GATEWAY4 >/etc/resolv.conf
        chown 0:4 /etc/resolv.conf && chmod 640 /etc/resolv.conf"
    check_eq "direct: the LAN answers before connecting" "$MACHINE_LAN_ANSWER" "$(lookup)"
}

case_direct() {
    local before
    direct_machine
    before=$(resolv_conf_identity)
    detected "plain file" direct
    connect --no-block
    resolves_through_tunnel "plain file" direct
    check_contains "plain file: the original options kept" "$(machine_run cat /etc/resolv.conf)" \
        "options timeout:1 attempts:1 edns0"
    check_contains "plain file: the way out named in the file" "$(machine_run cat /etc/resolv.conf)" \
        "sudo vorn_vpn-helper repair"
    # NetworkManager or a DHCP client writes its own file over ours; the app asks for it back.
    machine_run sh -c "printf 'nameserver %s\n' $LAB_GATEWAY4 >/etc/resolv.conf.new &&
        mv /etc/resolv.conf.new /etc/resolv.conf"
    check_eq "replaced file: dns-reassert exits 0" 0 "$(machine_run "$helper" dns-reassert "$LAB_SERVER4" >/dev/null 2>&1; echo $?)"
    check_eq "replaced file: the tunnel answers again" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"
    counted "plain file"
    disconnect stop "$LAB_SERVER4"
    check_eq "plain file: stop exits 0" 0 "$STATUS"
    restored "plain file" "$before"
    check_eq "no session: dns-reassert exits 18" 18 "$(machine_run "$helper" dns-reassert "$LAB_SERVER4" >/dev/null 2>&1; echo $?)"

    # A link of somebody else's: replaced by our file, and put back as the same link.
    machine_run sh -c "cp -p /etc/resolv.conf /etc/resolv.conf.lan && rm /etc/resolv.conf &&
        ln -s resolv.conf.lan /etc/resolv.conf && chown -h 0:4 /etc/resolv.conf"
    before=$(resolv_conf_identity)
    connect --no-block
    resolves_through_tunnel "foreign link" direct
    counted "foreign link"
    disconnect stop "$LAB_SERVER4"
    restored "foreign link" "$before"

    # A crash: the owner and xray gone with the session up, the block in place; repair.
    connect
    resolves_through_tunnel "crash" direct
    counted "crash"
    kill -KILL "$XRAY"
    wait "$XRAY" 2>/dev/null
    check_eq "crash: repair exits 0" 0 "$(machine_run "$helper" repair >/dev/null 2>&1; echo $?)"
    restored "crash" "$before"

    # A reboot: /run, the tunnel, the routes and the block gone; the file still ours, the backup
    # in /var/lib/vorn_vpn.
    connect
    resolves_through_tunnel "reboot" direct
    counted "reboot"
    machine_reboot
    check_contains "reboot: our file is still in place" "$(machine_run cat /etc/resolv.conf)" \
        "nameserver 1.1.1.1"
    check_eq "reboot: repair exits 0" 0 "$(machine_run "$helper" repair >/dev/null 2>&1; echo $?)"
    restored "reboot" "$before"

    # A reboot, then a connect without repair first: the start's own repair puts the original back
    # before it keeps a backup, so ours is never taken for the original.
    connect --no-block
    machine_reboot
    connect --no-block
    resolves_through_tunnel "reboot, then connect" direct
    counted "reboot, then connect"
    disconnect stop "$LAB_SERVER4"
    restored "reboot, then connect" "$before"
    lab_teardown

    # An immutable file: a clear refusal that changes no route, the DNS block kept, never chattr.
    direct_machine
    machine_run chattr +i /etc/resolv.conf
    before=$(resolv_conf_identity)
    local routes
    routes=$(lab_route_snapshot | grep -v vorn_vpn0)
    check_eq "immutable: dns-mode names the refusal" "dns_mode=none
dns_blocked=immutable" "$(machine_run "$helper" dns-mode 2>/dev/null)"
    connect
    check_eq "immutable: start exits 19" 19 "$STATUS"
    check_contains "immutable: start says why" "$OUTPUT" "immutable or append-only"
    check_eq "immutable: routes unchanged but for xray's interface" "$routes" \
        "$(lab_route_snapshot | grep -v vorn_vpn0)"
    check_eq "immutable: the file unchanged" "$before" "$(resolv_conf_identity)"
    check_eq "immutable: no lookup leaves for the LAN" "" "$(lookup)"
    check_eq "immutable: LAN resolver queries" 0 $(($(lan_queries) - LAN_BEFORE))
    disconnect stop "$LAB_SERVER4"
    check_eq "immutable: stop exits 0" 0 "$STATUS"
    check_contains "immutable: the flag still set" "$(machine_run lsattr /etc/resolv.conf)" "i"
    machine_run chattr -i /etc/resolv.conf
    check_eq "immutable: the file as it was" "$before" "$(resolv_conf_identity)"
    lab_teardown
}

case_resolved() {
    local before
    machine_init dns-resolved static "$stacks/resolved-usr"
    machine_resolved
    check_eq "resolved: the LAN answers before connecting" "$MACHINE_LAN_ANSWER" "$(lookup)"
    before=$(resolv_conf_identity)
    detected "resolved's stub" resolved
    connect --no-block
    resolves_through_tunnel "resolved's stub" resolved
    check_contains "resolved's stub: the tunnel's link settings" \
        "$(machine_run resolvectl status vorn_vpn0)" "DNS Servers: 1.1.1.1 8.8.8.8"
    check_contains "resolved's stub: the catch-all domain" \
        "$(machine_run resolvectl domain vorn_vpn0)" "~."
    # A DHCP renewal: the uplink's network manager hands resolved the LAN's server again.
    machine_run resolvectl dns lab0 "$LAB_GATEWAY4"
    machine_run resolvectl flush-caches
    check_eq "resolved, renewal: the tunnel still answers" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"
    counted "resolved's stub"
    disconnect stop "$LAB_SERVER4"
    check_eq "resolved's stub: stop exits 0" 0 "$STATUS"
    restored "resolved's stub" "$before"

    connect
    resolves_through_tunnel "resolved, crash" resolved
    counted "resolved, crash"
    kill -KILL "$XRAY"
    wait "$XRAY" 2>/dev/null
    check_eq "resolved, crash: repair exits 0" 0 "$(machine_run "$helper" repair >/dev/null 2>&1; echo $?)"
    restored "resolved, crash" "$before"
    lab_teardown
}

case_resolvconf() {
    local before
    machine_init dns-resolvconf static "$stacks/openresolv-usr"
    machine_openresolv
    check_eq "openresolv: the LAN answers before connecting" "$MACHINE_LAN_ANSWER" "$(lookup)"
    before=$(resolv_conf_identity)
    detected openresolv resolvconf
    connect --no-block
    resolves_through_tunnel "openresolv" resolvconf
    check_eq "openresolv: only the tunnel's servers" "nameserver 1.1.1.1
nameserver 8.8.8.8" "$(machine_run grep '^nameserver' /etc/resolv.conf)"
    # A DHCP renewal: the client's hook hands resolvconf the uplink's record again.
    printf 'nameserver %s\n' "$LAB_GATEWAY4" | machine_run resolvconf -a lab0
    check_eq "openresolv, renewal: the tunnel still answers" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"
    counted "openresolv"
    disconnect stop "$LAB_SERVER4"
    check_eq "openresolv: stop exits 0" 0 "$STATUS"
    restored "openresolv" "$before"
    lab_teardown
}

dhcp_acks() {
    grep -c 'DHCPACK(lab1)' "$LAB_DIR/daemons.log"
}

case_networkmanager() {
    local before acks
    machine_init dns-nm dhcp
    machine_network_manager plain
    check_eq "NetworkManager: the LAN answers before connecting" "$MACHINE_LAN_ANSWER" "$(lookup)"
    before=$(resolv_conf_identity)
    detected "NetworkManager's file" networkmanager
    connect --no-block
    resolves_through_tunnel "NetworkManager's file" networkmanager
    check_true "NetworkManager's file: the drop-in in /run" \
        machine_run test -f /run/NetworkManager/conf.d/90-vorn-vpn.conf

    machine_run nmcli general reload dns-rc
    check_eq "reload dns-rc: the tunnel still answers" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"
    # A reconnect takes the uplink's addresses and routes away and back; the app re-pins.
    machine_run nmcli device disconnect lab0 >/dev/null
    machine_run nmcli device connect lab0 >/dev/null
    machine_wait 20 sh -c 'ip -4 route show default dev lab0 | grep -q .'
    check_eq "reconnect: repin exits 0" 0 "$(machine_run "$helper" repin "$LAB_SERVER4" >/dev/null 2>&1; echo $?)"
    check_eq "reconnect: the tunnel still answers" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"
    acks=$(dhcp_acks)
    local waited=0
    while [ "$(dhcp_acks)" -le "$acks" ] && [ "$waited" -lt 90 ]; do
        sleep 1
        waited=$((waited + 1))
    done
    check_true "renewal: the lease was renewed" test "$(dhcp_acks)" -gt "$acks"
    sleep 1
    check_eq "renewal: the tunnel still answers" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"
    counted "NetworkManager's file"
    disconnect stop "$LAB_SERVER4"
    check_eq "NetworkManager's file: stop exits 0" 0 "$STATUS"
    machine_wait 5 grep -q "^nameserver $LAB_GATEWAY4" /etc/resolv.conf
    restored "NetworkManager's file" "$before"
    lab_teardown

    machine_init dns-nm-link dhcp
    machine_network_manager symlink
    before=$(resolv_conf_identity)
    detected "link to NetworkManager's file" networkmanager
    connect --no-block
    resolves_through_tunnel "link to NetworkManager's file" networkmanager
    counted "link to NetworkManager's file"
    disconnect stop "$LAB_SERVER4"
    check_eq "link to NetworkManager's file: stop exits 0" 0 "$STATUS"
    machine_wait 5 grep -q "^nameserver $LAB_GATEWAY4" /etc/resolv.conf
    restored "link to NetworkManager's file" "$before"
    lab_teardown
}

"case_$stack"
check_summary
