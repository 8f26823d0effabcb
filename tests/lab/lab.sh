# The network-namespace lab: a client machine and a "network" joined by a veth pair, with
# programs faked per lab through mounts that only the lab's processes see. Source this file;
# every function prefixed lab_ acts on the lab made by lab_init. Nothing here touches the
# machine's own routes, DNS or files outside the lab directory.
#
#   client namespace                          network namespace
#   lab0 192.0.2.2/24 2001:db8:1::2/64  <-->  lab1 192.0.2.1/24 2001:db8:1::1/64 (the gateway)
#   vorn_vpn0 (TUN, made by lab_tun or      lo: 203.0.113.10 2001:db8:ff::10 (the VPN server)
#   by the fake xray, 172.19.0.1/30)            198.51.100.80 (the address-echo page)
#                                                 198.51.100.53 (the tunnel's name server)
#                                             far0 172.19.0.2/30 (the tunnel's far end)
#
# The fake xray relays the tunnel's packets over UDP to the far end at the VPN server's address,
# so traffic through vorn_vpn0 reaches the echo page only while the server's host route leads
# out through lab0. The lab's programs are found in $LAB_TOOLS (the build's bin directory).
#
# Inside lab_run the client sees the lab's own /tmp, /run/vorn_vpn and /var/lib/vorn_vpn
# (lab_private_run), /etc/hosts and /etc/resolv.conf, the fake resolvectl (lab_fake_resolvectl,
# lab_fake_resolved), the failing `ip` (lab_ip_fail)
# and the lab's extra programs. XDG_RUNTIME_DIR is unset there, so the engine's private files go
# to the lab's /tmp unless a test names a runtime directory of its own.

LAB_GATEWAY4=192.0.2.1
LAB_CLIENT4=192.0.2.2
LAB_GATEWAY6=2001:db8:1::1
LAB_CLIENT6=2001:db8:1::2
LAB_SERVER4=203.0.113.10
LAB_SERVER6=2001:db8:ff::10
LAB_SERVER_NAME=vpn.lab.test
LAB_SERVER_PORT=443
LAB_ECHO4=198.51.100.80
LAB_ECHO_URL=http://198.51.100.80/
# The address-echo page by a name that only the name server behind the tunnel knows (give it to
# lab_tunnel_name_server): a connect whose tunnel check fetches it passes only when the check's
# lookup went through the tunnel, never to the LAN's resolver.
LAB_ECHO_NAME=echo.lab.test
LAB_ECHO_NAME_URL=http://echo.lab.test/
# Behind the tunnel, every port-53 query that comes through it is answered here (lab_tunnel_name_server).
LAB_TUNNEL_DNS4=198.51.100.53
LAB_TUN_CIDR=172.19.0.1/30
LAB_FAR_CIDR=172.19.0.2/30
LAB_UNPRIVILEGED_UID=65534
# Where the route helper keeps its state, as the lab's programs see it (the lab's own /run).
LAB_ROUTE_STATE=/run/vorn_vpn/vorn_vpn_route_state_linux.txt

lab_die() {
    echo "lab: $*" >&2
    exit 1
}

# Root and TUN are required; a machine without them fails loudly instead of skipping.
lab_require() {
    [ "$(id -u)" -eq 0 ] || lab_die "the network lab needs root"
    [ -c /dev/net/tun ] || lab_die "the network lab needs /dev/net/tun"
    command -v ip >/dev/null || lab_die "the network lab needs iproute2"
}

lab_init() {
    lab_require
    local tag=${1:-lab}
    LAB_DIR=$(mktemp -d "${VORN_LAB_ROOT:-/var/tmp}/vorn-lab-$tag.XXXXXX") || lab_die "no lab dir"
    # The helper under test runs as an ordinary user too; it must reach its files here.
    chmod 755 "$LAB_DIR"
    LAB_PIDS=()
    LAB_TUNNEL_NAMES=
    LAB_SEQUENCE=$((${LAB_SEQUENCE:-0} + 1))
    LAB_CLIENT="vornc-$tag-$$-$LAB_SEQUENCE"
    LAB_NET="vornn-$tag-$$-$LAB_SEQUENCE"
    trap lab_cleanup EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    mkdir -p "$LAB_DIR/tmp" "$LAB_DIR/etc" "$LAB_DIR/sbin" "$LAB_DIR/real"
    chmod 1777 "$LAB_DIR/tmp"
    printf '127.0.0.1 localhost\n::1 localhost\n' >"$LAB_DIR/etc/hosts"
    # Nothing answers on the client's loopback, so a name not in the lab's hosts file fails fast.
    printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' >"$LAB_DIR/etc/resolv.conf"
    : >"$LAB_DIR/ip_fail"
    : >"$LAB_DIR/etc/not-a-program"
    chmod 644 "$LAB_DIR/etc/hosts" "$LAB_DIR/etc/resolv.conf" "$LAB_DIR/ip_fail"

    lab_find_exposed_trees
    LAB_UPLINK=lab0
    ip netns add "$LAB_CLIENT" || lab_die "cannot create namespace $LAB_CLIENT"
    ip netns add "$LAB_NET" || lab_die "cannot create namespace $LAB_NET"
    # After the namespaces, so that the machine's /run has a netns folder to mirror.
    lab_private_run
    local ns
    for ns in "$LAB_CLIENT" "$LAB_NET"; do
        # Without duplicate address detection IPv6 addresses are usable at once and route
        # snapshots never catch an address still "tentative".
        ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.accept_dad=0 \
            net.ipv6.conf.default.accept_dad=0
        ip -n "$ns" link set lo up
    done
    ip -n "$LAB_CLIENT" link add lab0 type veth peer name lab1 netns "$LAB_NET"
    ip -n "$LAB_NET" addr add "$LAB_SERVER4/32" dev lo
    ip -n "$LAB_NET" -6 addr add "$LAB_SERVER6/128" dev lo
    ip -n "$LAB_NET" addr add "$LAB_ECHO4/32" dev lo
    ip -n "$LAB_NET" addr add "$LAB_GATEWAY4/24" dev lab1
    ip -n "$LAB_NET" -6 addr add "$LAB_GATEWAY6/64" dev lab1
    ip -n "$LAB_NET" link set lab1 up
    ip -n "$LAB_CLIENT" link set lab0 up
    lab_hosts "$LAB_SERVER_NAME" "$LAB_SERVER4" "$LAB_SERVER6"
}

# The lab's /tmp hides the machine's; a source or build tree that lives under /tmp (a CI clone)
# stays visible at its own path inside the lab, so its programs can still be run there.
lab_find_exposed_trees() {
    LAB_EXPOSED=()
    local path top
    for path in "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd -P)" "$(pwd -P)" \
        ${LAB_TOOLS:+"$(cd "$LAB_TOOLS" && pwd -P)"}; do
        case $path in
        /tmp/?*)
            top=${path#/tmp/}
            top=/tmp/${top%%/*}
            [[ " ${LAB_EXPOSED[*]} " == *" $top "* ]] || LAB_EXPOSED+=("$top")
            mkdir -p "$LAB_DIR$top"
            ;;
        esac
    done
}

# The route helper keeps its state in /run/vorn_vpn and its backup of /etc/resolv.conf in
# /var/lib/vorn_vpn, root-owned directories it makes itself; the lab must never make them on the
# machine. The lab's /run and /var/lib are folders of their own that mirror every entry of the
# machine's (links copied, everything else bound over a stand-in in each lab command, see
# lab_run_mounts) except vorn_vpn, so the helper's directories and anything planted there live in
# $LAB_DIR/run and $LAB_DIR/var-lib. (Lab programs still reach the lab's namespaces through
# /run/netns.)
lab_private_run() {
    local tree mirror entry name
    for tree in /run /var/lib; do
        mirror=$(lab_mirror_of "$tree")
        mkdir -m 755 "$mirror"
        for entry in "$tree"/* "$tree"/.[!.]*; do
            name=${entry#"$tree"/}
            if [ "$name" = vorn_vpn ]; then
                continue
            elif [ -L "$entry" ]; then
                cp -P "$entry" "$mirror/$name"
            elif [ -d "$entry" ]; then
                mkdir "$mirror/$name"
            elif [ -e "$entry" ]; then
                : >"$mirror/$name"
            fi
        done
    done
}

# lab_mirror_of /run|/var/lib: the lab's own folder for a tree of the machine.
lab_mirror_of() {
    if [ "$1" = /run ]; then echo "$LAB_DIR/run"; else echo "$LAB_DIR/var-lib"; fi
}

# The mounts that put the lab's /run and /var/lib in place (lab_private_run); part of
# lab_mount_script.
lab_run_mounts() {
    local tree mirror
    for tree in /run /var/lib; do
        mirror=$(lab_mirror_of "$tree")
        cat <<EOF
for entry in "$mirror"/* "$mirror"/.[!.]*; do
    name=\${entry#$mirror/}
    if [ "\$name" != vorn_vpn ] && [ ! -L "\$entry" ] && [ -e "\$entry" ] && [ -e "$tree/\$name" ]; then
        mount --rbind "$tree/\$name" "\$entry"
    fi
done
mount --rbind "$mirror" $tree
EOF
    done
}

# lab_rename_uplink NAME: the client's physical interface is called NAME instead of lab0 (before
# lab_routes_for, which puts the routes on it).
lab_rename_uplink() {
    ip -n "$LAB_CLIENT" link set lab0 down
    ip -n "$LAB_CLIENT" link set lab0 name "$1"
    ip -n "$LAB_CLIENT" link set "$1" up
    LAB_UPLINK=$1
}

# Removes the lab; a script may then build the next one with lab_init.
lab_teardown() {
    local pid
    for pid in "${LAB_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    LAB_PIDS=()
    [ -n "${LAB_CLIENT:-}" ] && ip netns del "$LAB_CLIENT" 2>/dev/null
    [ -n "${LAB_NET:-}" ] && ip netns del "$LAB_NET" 2>/dev/null
    [ -n "${LAB_DIR:-}" ] && [ -d "$LAB_DIR" ] && rm -rf "$LAB_DIR"
    LAB_CLIENT= LAB_NET= LAB_DIR=
}

lab_cleanup() {
    local status=$?
    trap - EXIT TERM INT
    lab_teardown
    exit "$status"
}

# lab_routes_for v4|v6|dual [nogw]: the client's addresses and default routes for the case.
# "nogw" gives default routes without a gateway, as on a point-to-point link.
lab_routes_for() {
    local families=$1 form=${2:-gw}
    if [ "$families" != v6 ]; then
        ip -n "$LAB_CLIENT" addr add "$LAB_CLIENT4/24" dev "$LAB_UPLINK"
        if [ "$form" = nogw ]; then
            ip -n "$LAB_CLIENT" route add default dev "$LAB_UPLINK"
        else
            ip -n "$LAB_CLIENT" route add default via "$LAB_GATEWAY4" dev "$LAB_UPLINK"
        fi
    fi
    if [ "$families" != v4 ]; then
        ip -n "$LAB_CLIENT" -6 addr add "$LAB_CLIENT6/64" dev "$LAB_UPLINK"
        if [ "$form" = nogw ]; then
            ip -n "$LAB_CLIENT" -6 route add default dev "$LAB_UPLINK"
        else
            ip -n "$LAB_CLIENT" -6 route add default via "$LAB_GATEWAY6" dev "$LAB_UPLINK"
        fi
        lab_wait_local_route "$LAB_CLIENT6"
    fi
    lab_wait_local_route "fe80::"
}

# lab_wait_local_route ADDRESS: the kernel puts an address's route into the local table a moment
# after the address (the link-local one after the link comes up). A route snapshot taken before
# that would later differ from the same routes, so the lab waits for it.
lab_wait_local_route() {
    local attempt
    for attempt in $(seq 50); do
        ip -n "$LAB_CLIENT" -6 route show table local | grep -q "^local $1" && return 0
        sleep 0.1
    done
    lab_die "the local route of $1 never appeared on $LAB_UPLINK"
}

# lab_physical_link down|up: an unplugged cable. The network side of the veth goes down, so the
# client's lab0 loses its carrier but keeps its addresses and routes.
lab_physical_link() {
    ip -n "$LAB_NET" link set lab1 "$1"
}

# The TUN interface that Xray would make, owned by nobody and brought up.
lab_tun() {
    ip -n "$LAB_CLIENT" tuntap add dev vorn_vpn0 mode tun
    ip -n "$LAB_CLIENT" link set vorn_vpn0 up
}

# lab_hosts NAME ADDRESS...: one hosts line per address, in order, for the client's resolver.
lab_hosts() {
    local name=$1 address
    shift
    for address in "$@"; do
        printf '%s %s\n' "$address" "$name" >>"$LAB_DIR/etc/hosts"
    done
}

# lab_daemon NAMESPACE CMD...: starts a lab program in the background; teardown ends it.
lab_daemon() {
    local namespace=$1
    shift
    ip netns exec "$namespace" "$@" >>"$LAB_DIR/daemons.log" 2>&1 &
    LAB_PIDS+=($!)
}

# lab_tools_required: the lab's own programs must have been built.
lab_tools_required() {
    [ -n "${LAB_TOOLS:-}" ] && [ -x "$LAB_TOOLS/lab_fake_xray" ] ||
        lab_die "LAB_TOOLS must name the directory with lab_fake_xray, lab_far_end, lab_echo_server"
}

# The VPN server's far end (UDP) and a TCP listener on the same address and port, so the app's
# latency test can reach the server, and the address-echo page with its HTTP status.
lab_network_services() {
    lab_tools_required
    lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_far_end" "$LAB_SERVER4" "$LAB_SERVER_PORT" far0 "$LAB_FAR_CIDR"
    lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_echo_server" "$LAB_SERVER4" "$LAB_SERVER_PORT"
    lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_echo_server" "$LAB_ECHO4" 80 "${1:-200}"
    local attempt
    for attempt in $(seq 50); do
        ip -n "$LAB_NET" link show far0 >/dev/null 2>&1 &&
            ip netns exec "$LAB_NET" bash -c "exec 3<>/dev/tcp/$LAB_ECHO4/80" 2>/dev/null && return 0
        sleep 0.1
    done
    lab_die "the lab's network services did not start: $(cat "$LAB_DIR/daemons.log")"
}

# lab_name_server NAME=IPV4...: the gateway answers DNS for these names, and the client's
# resolver asks it; a lookup then fails for real while the client's link is down. Unless a test
# gave the tunnel answers of their own (lab_tunnel_name_server), the tunnel answers the same.
lab_name_server() {
    lab_tools_required
    lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_dns_responder" "$LAB_GATEWAY4" "$@"
    printf 'nameserver %s\noptions timeout:1 attempts:1\n' "$LAB_GATEWAY4" >"$LAB_DIR/etc/resolv.conf"
    [ -n "${LAB_TUNNEL_NAMES:-}" ] || lab_tunnel_name_server "$@"
}

# lab_tunnel_name_server NAME=IPV4...: every port-53 query that arrives through the tunnel, to
# whatever server, is answered by a name server of the far end's (as xray's DNS outbound does),
# with these names. The nft counter "queries" of table ip lab_tunnel_dns counts them.
lab_tunnel_name_server() {
    lab_tools_required
    LAB_TUNNEL_NAMES="$*"
    lab_net ip addr add "$LAB_TUNNEL_DNS4/32" dev lo
    lab_daemon "$LAB_NET" "$LAB_TOOLS/lab_dns_responder" "$LAB_TUNNEL_DNS4" "$@"
    lab_net nft -f - <<NFT
table ip lab_tunnel_dns {
    counter queries {}
    chain prerouting {
        type nat hook prerouting priority dstnat;
        iifname "far0" meta l4proto { tcp, udp } th dport 53 counter name "queries" dnat to $LAB_TUNNEL_DNS4
    }
}
NFT
}

# lab_name_server_silent: the name server stops answering (its queries are dropped on arrival),
# and the client's resolver waits for it as long as it ever would (30 s a try, twice).
lab_name_server_silent() {
    lab_net nft -f - <<'NFT'
table inet silent_name_server {
    chain input {
        type filter hook input priority 0;
        meta l4proto { tcp, udp } th dport 53 drop
    }
}
NFT
    printf 'nameserver %s\noptions timeout:30 attempts:2\n' "$LAB_GATEWAY4" >"$LAB_DIR/etc/resolv.conf"
}

# lab_install_product HELPER: the product as the one-time setup installs it, seen only inside
# the lab: the helper set-user-ID root at /usr/local/libexec/vorn_vpn/vorn_vpn-helper and the fake
# xray at /opt/vorn_vpn/xray.
lab_install_product() {
    lab_tools_required
    mkdir -p "$LAB_DIR/usr-local/libexec/vorn_vpn" "$LAB_DIR/opt/vorn_vpn"
    chmod -R 755 "$LAB_DIR/usr-local" "$LAB_DIR/opt"
    install -o root -g root -m 4755 "$1" "$LAB_DIR/usr-local/libexec/vorn_vpn/vorn_vpn-helper"
    install -m 755 "$LAB_TOOLS/lab_fake_xray" "$LAB_DIR/opt/vorn_vpn/xray"
}

# A resolvectl that appends every call to $LAB_DIR/resolvectl.log and succeeds.
lab_fake_resolvectl() {
    cat >"$LAB_DIR/sbin/resolvectl" <<EOF
#!/bin/sh
echo "resolvectl \$*" >>"$LAB_DIR/resolvectl.log"
EOF
    chmod 755 "$LAB_DIR/sbin/resolvectl"
    : >"$LAB_DIR/resolvectl.log"
    chmod 666 "$LAB_DIR/resolvectl.log"
}

# The fake resolvectl, and resolved's stub in the lab's resolv.conf, so the helper takes the fake
# for a systemd-resolved that owns the file (the DNS modes' own tests run the real one). The stub
# answers as resolved does with the tunnel's `domain ~.`: every query goes to the tunnel's first
# name server (a dnsmasq on 127.0.0.53), so while connected names resolve behind the tunnel
# (lab_tunnel_name_server) and otherwise not at all.
lab_fake_resolved() {
    lab_fake_resolvectl
    printf 'nameserver 127.0.0.53\noptions edns0 trust-ad\n' >"$LAB_DIR/etc/resolv.conf"
    command -v dnsmasq >/dev/null || lab_die "the lab's resolver stub needs dnsmasq (dnsmasq-base)"
    lab_daemon "$LAB_CLIENT" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv \
        --no-hosts --bind-interfaces --listen-address=127.0.0.53 --server=1.1.1.1 --cache-size=0 \
        --user=root --group=root --pid-file=
}

# lab_ip_fail PATTERN...: `ip` invocations whose arguments match a shell pattern fail with the
# kernel's refusal text; everything else runs the real `ip`.
lab_ip_fail() {
    local pattern
    for pattern in "$@"; do
        printf '%s\n' "$pattern" >>"$LAB_DIR/ip_fail"
    done
    lab_ip_wrapper
}

# lab_ip_hang PATTERN...: `ip` invocations whose arguments match a shell pattern never end (until
# killed); the others run as with lab_ip_fail.
lab_ip_hang() {
    local pattern
    for pattern in "$@"; do
        printf '%s\n' "$pattern" >>"$LAB_DIR/ip_hang"
    done
    lab_ip_wrapper
}

lab_ip_wrapper() {
    touch "$LAB_DIR/ip_hang"
    chmod 644 "$LAB_DIR/ip_hang"
    if [ ! -x "$LAB_DIR/real/ip" ]; then
        cp "$(readlink -f "$(command -v ip)")" "$LAB_DIR/real/ip"
        cat >"$LAB_DIR/real/ip-wrapper" <<EOF
#!/bin/bash
while IFS= read -r pattern || [ -n "\$pattern" ]; do
    if [[ -n \$pattern && "\$*" == \$pattern ]]; then
        echo "RTNETLINK answers: Operation not permitted" >&2
        exit 2
    fi
done <"$LAB_DIR/ip_fail"
while IFS= read -r pattern || [ -n "\$pattern" ]; do
    if [[ -n \$pattern && "\$*" == \$pattern ]]; then
        exec sleep 3600
    fi
done <"$LAB_DIR/ip_hang"
exec "$LAB_DIR/real/ip" "\$@"
EOF
        chmod 755 "$LAB_DIR/real/ip-wrapper"
    fi
}

# lab_nft missing|failing|refusing: the lab's /usr/sbin/nft is no program, one that refuses every
# command as a kernel without nf_tables would, or one that lists tables but refuses our rules.
lab_nft() {
    if [ "$1" = missing ]; then
        cp "$LAB_DIR/etc/not-a-program" "$LAB_DIR/sbin/nft"
    elif [ "$1" = refusing ]; then
        # Lists (no tables) but refuses every rule set, as a kernel without a needed expression.
        printf '#!/bin/sh
[ "$1" = list ] && exit 0
echo "Error: Could not process rule: Operation not supported" >&2
exit 1
' \
            >"$LAB_DIR/sbin/nft"
        chmod 755 "$LAB_DIR/sbin/nft"
    else
        printf '#!/bin/sh\necho "Error: Could not process rule: Operation not supported" >&2\nexit 1\n' \
            >"$LAB_DIR/sbin/nft"
        chmod 755 "$LAB_DIR/sbin/nft"
    fi
}

# lab_table: the client's block as nft lists it (empty without one).
lab_table() {
    ip netns exec "$LAB_CLIENT" nft list table inet vorn_vpn 2>/dev/null
}

# The block's exceptions for port 53 besides the tunnel's own name servers through the tunnel
# (the upstream resolvers a start lets through while it resolves names); empty without any.
lab_dns_exceptions() {
    lab_table | grep 'th dport 53 accept' | grep -v 'oifname "vorn_vpn0" ip6\? daddr'
}

# The mounts every lab process sees. `ip netns exec` already gives each command a private mount
# namespace (and a /sys of the client's own interfaces); these mounts live and die with it.
lab_mount_script() {
    cat <<EOF
set -e
$(lab_run_mounts)
for tree in ${LAB_EXPOSED[*]}; do mount --bind "\$tree" "$LAB_DIR/tmp\${tree#/tmp}"; done
mount --rbind "$LAB_DIR/tmp" /tmp
mount --bind "$LAB_DIR/etc/hosts" /etc/hosts
mount --bind "$LAB_DIR/etc/resolv.conf" /etc/resolv.conf
# A real resolvectl talks to the machine's own resolver over the system bus, which no namespace
# separates: the lab hides it, and only the lab's fake (if any) can be found.
for real in /usr/bin/resolvectl /usr/sbin/resolvectl; do
    if [ -e "\$real" ]; then mount --bind "$LAB_DIR/etc/not-a-program" "\$real"; fi
done
if [ -n "\$(ls -A "$LAB_DIR/sbin")" ]; then
    mount -t overlay lab-sbin -o lowerdir="$LAB_DIR/sbin:/usr/sbin" /usr/sbin
fi
if [ -d "$LAB_DIR/usr-local" ]; then mount --bind "$LAB_DIR/usr-local" /usr/local; fi
if [ -d "$LAB_DIR/opt" ]; then mount --bind "$LAB_DIR/opt" /opt; fi
if [ -x "$LAB_DIR/real/ip-wrapper" ]; then
    mount --bind "$LAB_DIR/real/ip-wrapper" "$(readlink -f "$(command -v ip)")"
fi
EOF
}

# lab_run CMD...: runs a command on the client machine, with the lab's mounts.
lab_run() {
    ip netns exec "$LAB_CLIENT" bash -c "$(lab_mount_script)"'
unset XDG_RUNTIME_DIR
exec "$@"' lab "$@"
}

# lab_run_background CMD...: lab_run in the background; LAB_LAST_PID is the command's own process
# (every step execs the next), and teardown ends it if it still runs.
lab_run_background() {
    ip netns exec "$LAB_CLIENT" bash -c "$(lab_mount_script)"'
unset XDG_RUNTIME_DIR
exec "$@"' lab "$@" &
    LAB_LAST_PID=$!
    LAB_PIDS+=("$LAB_LAST_PID")
}

# lab_net CMD...: runs a command in the network namespace.
lab_net() {
    ip netns exec "$LAB_NET" "$@"
}

# lab_write_xray_config CLIENT_ID [TUN_ADDRESS...]: the client's /tmp/config.json as the app
# writes it, for the lab's xray: the TUN inbound with the lab's tunnel address (and any others
# given), the VLESS outbound to the lab's server with this client id.
lab_write_xray_config() {
    local id=$1 addresses="\"$LAB_TUN_CIDR\"" address
    shift
    for address in "$@"; do
        addresses+=",\"$address\""
    done
    cat >"$LAB_DIR/tmp/config.json" <<JSON
{"inbounds":[{"tag":"tun-in","protocol":"tun","settings":{"name":"vorn_vpn0","mtu":1500,
"address":[$addresses]}}],
"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"$LAB_SERVER4",
"port":$LAB_SERVER_PORT,"users":[{"id":"$id","encryption":"none"}]}]}}]}
JSON
}

# The oracle for "nothing left behind": every route of both families and the rules, as text.
lab_route_snapshot() {
    ip -n "$LAB_CLIENT" -4 route show table all
    ip -n "$LAB_CLIENT" -6 route show table all
    ip -n "$LAB_CLIENT" rule
    ip -n "$LAB_CLIENT" -6 rule
}
