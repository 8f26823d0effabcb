# A lab client that runs a real resolver stack: one long-lived mount namespace on the client's
# network namespace, with its own /run (tmpfs), /tmp, and overlays on /etc, /var/lib and /usr whose
# upper layers live in the lab directory, so the programs inside write the machine's usual paths
# (a rename over /etc/resolv.conf works as on a real machine) and nothing outside changes. Every
# command enters that one namespace: two overlay mounts over one upper layer would be undefined.
# Source after lab.sh.
#
#   machine_init TAG static|dhcp [USR_TREE...]  the lab, the network's name servers and counters,
#       and the machine; USR_TREE are unpacked packages laid over /usr (resolver_stacks_fetch.sh)
#   machine_run CMD...       runs CMD on the machine
#   machine_daemon CMD...    the same in the background; lab_teardown ends it (MACHINE_LAST_PID)
#   machine_system_bus       a private system bus at /run/dbus/system_bus_socket
#   machine_resolved         systemd-resolved owning /etc/resolv.conf (its stub), the LAN resolver
#                            as the uplink's server
#   machine_openresolv       openresolv owning the file, with the uplink's record
#   machine_network_manager plain|symlink   NetworkManager on a DHCP uplink, writing the file or
#                            the file it links to
#   machine_reboot           what a reboot clears: daemons, /run, the tunnel, the helper's routes
#                            and the block; /etc and /var/lib stay
#   lan_queries, tunnel_queries   port-53 queries that reached the LAN resolver, or came through
#                            the tunnel to the far end's name server
#   lookup                   the first IPv4 address of $MACHINE_NAME on the machine, or nothing

MACHINE_NAME=probe.lab.test
MACHINE_LAN_ANSWER=198.51.100.1
MACHINE_TUNNEL_ANSWER=198.51.100.2

machine_init() {
    local tag=$1 uplink=$2 lower=/usr tree m
    shift 2
    lab_init "$tag"
    [ "$uplink" = static ] && lab_routes_for v4
    lab_network_services
    lab_tunnel_name_server "$MACHINE_NAME=$MACHINE_TUNNEL_ANSWER" "$LAB_ECHO_NAME=$LAB_ECHO4"
    lab_name_server "$MACHINE_NAME=$MACHINE_LAN_ANSWER"
    lab_net nft -f - <<NFT
table netdev lan_dns {
    counter queries {}
    chain ingress {
        type filter hook ingress device "lab1" priority 0;
        ip daddr $LAB_GATEWAY4 meta l4proto { tcp, udp } th dport 53 counter name "queries"
    }
}
NFT
    for tree in "$@"; do
        lower=$tree:$lower
    done
    m=$LAB_DIR/machine
    mkdir -p "$m"/etc/{upper,work} "$m"/var-lib/{upper,work} "$m"/usr/{upper,work}
    ip netns exec "$LAB_CLIENT" unshare -m --propagation private bash -c "
set -e
mount -t overlay lab-etc -o lowerdir=/etc,upperdir=$m/etc/upper,workdir=$m/etc/work /etc
mount -t overlay lab-var-lib -o lowerdir=/var/lib,upperdir=$m/var-lib/upper,workdir=$m/var-lib/work /var/lib
mount -t overlay lab-usr -o lowerdir=$lower,upperdir=$m/usr/upper,workdir=$m/usr/work /usr
for tree in ${LAB_EXPOSED[*]}; do mount --bind \"\$tree\" \"$LAB_DIR/tmp\${tree#/tmp}\"; done
mount --rbind $LAB_DIR/tmp /tmp
mount -t tmpfs -o mode=755 lab-run /run
touch $m/ready
exec sleep infinity" >>"$LAB_DIR/daemons.log" 2>&1 &
    MACHINE_PID=$!
    LAB_PIDS+=("$MACHINE_PID")
    MACHINE_DAEMONS=()
    local attempt
    for attempt in $(seq 50); do
        [ -e "$m/ready" ] && break
        sleep 0.1
    done
    [ -e "$m/ready" ] || lab_die "the machine's namespace did not come up: $(cat "$LAB_DIR/daemons.log")"
    machine_run mkdir -p /run/dbus /run/systemd
}

machine_run() {
    nsenter -t "$MACHINE_PID" -m -n "$@"
}

machine_daemon() {
    nsenter -t "$MACHINE_PID" -m -n "$@" >>"$LAB_DIR/daemons.log" 2>&1 &
    MACHINE_LAST_PID=$!
    LAB_PIDS+=("$MACHINE_LAST_PID")
    MACHINE_DAEMONS+=("$MACHINE_LAST_PID")
}

# machine_wait SECONDS CMD...: until CMD succeeds on the machine, at most SECONDS.
machine_wait() {
    local tries=$(($1 * 10))
    shift
    while [ "$tries" -gt 0 ]; do
        machine_run "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
        tries=$((tries - 1))
    done
    return 1
}

machine_system_bus() {
    cat >"$LAB_DIR/machine/system-bus.conf" <<'XML'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
XML
    machine_daemon dbus-daemon --nofork --nopidfile --config-file="$LAB_DIR/machine/system-bus.conf"
    machine_wait 5 test -S /run/dbus/system_bus_socket || lab_die "the machine's system bus did not start"
}

machine_resolved() {
    machine_system_bus
    machine_run sh -c 'grep -q "^systemd-resolve:" /etc/passwd ||
        { echo "systemd-resolve:x:991:991:systemd Resolver:/:/usr/sbin/nologin" >>/etc/passwd
          echo "systemd-resolve:x:991:" >>/etc/group; }'
    machine_daemon /usr/lib/systemd/systemd-resolved
    machine_wait 10 resolvectl status || lab_die "systemd-resolved did not answer: $(cat "$LAB_DIR/daemons.log")"
    # What NetworkManager or networkd would tell it about the uplink.
    machine_run resolvectl dns lab0 "$LAB_GATEWAY4"
    machine_run ln -sfn /run/systemd/resolve/stub-resolv.conf /etc/resolv.conf
}

machine_openresolv() {
    machine_run rm -f /etc/resolv.conf
    printf 'nameserver %s\n' "$LAB_GATEWAY4" | machine_run resolvconf -a lab0
}

# NetworkManager gets the uplink by DHCP from dnsmasq on the network side, leases of 2 minutes so
# that a renewal comes within a minute.
machine_network_manager() {
    local form=$1
    lab_daemon "$LAB_NET" dnsmasq --no-daemon --conf-file=/dev/null --port=0 --user=root \
        --interface=lab1 --bind-interfaces --dhcp-authoritative --log-dhcp --log-facility=- \
        --dhcp-range=192.0.2.100,192.0.2.150,2m --dhcp-option=option:router,"$LAB_GATEWAY4" \
        --dhcp-option=option:dns-server,"$LAB_GATEWAY4" \
        --dhcp-leasefile="$LAB_DIR/dnsmasq.leases" --pid-file="$LAB_DIR/dnsmasq.pid"
    machine_system_bus
    machine_run sh -c 'rm -rf /etc/NetworkManager/conf.d /etc/NetworkManager/system-connections
        mkdir -p /etc/NetworkManager/conf.d /etc/NetworkManager/system-connections'
    machine_run tee /etc/NetworkManager/NetworkManager.conf >/dev/null <<'CONF'
[main]
plugins=keyfile
auth-polkit=false
no-auto-default=*
dhcp=internal

[keyfile]
unmanaged-devices=interface-name:vorn_vpn0
CONF
    machine_run tee /etc/NetworkManager/system-connections/lab0.nmconnection >/dev/null <<'CONF'
[connection]
id=lab0
type=ethernet
interface-name=lab0

[ipv4]
method=auto

[ipv6]
method=ignore
CONF
    machine_run chmod 600 /etc/NetworkManager/system-connections/lab0.nmconnection
    if [ "$form" = symlink ]; then
        machine_run ln -sfn /run/NetworkManager/resolv.conf /etc/resolv.conf
    else
        machine_run sh -c 'rm -f /etc/resolv.conf && : >/etc/resolv.conf'
    fi
    # A read-only /sys keeps it from waiting for udev.
    machine_daemon sh -c 'mount -o remount,ro /sys && exec NetworkManager --no-daemon'
    machine_wait 10 nmcli general status || lab_die "NetworkManager did not start: $(cat "$LAB_DIR/daemons.log")"
    machine_run nmcli device set lab0 managed yes
    machine_wait 20 grep -q "^nameserver $LAB_GATEWAY4" /etc/resolv.conf ||
        lab_die "NetworkManager wrote no resolv.conf: $(machine_run nmcli device; cat "$LAB_DIR/daemons.log")"
    machine_wait 10 sh -c 'ip -4 route show default | grep -q lab0' || lab_die "no DHCP default route"
}

machine_reboot() {
    local pid
    for pid in "${MACHINE_DAEMONS[@]}"; do
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    MACHINE_DAEMONS=()
    ip netns exec "$LAB_CLIENT" nft flush ruleset
    ip -n "$LAB_CLIENT" route del "$LAB_SERVER4/32" 2>/dev/null
    ip -n "$LAB_CLIENT" route replace default via "$LAB_GATEWAY4" dev lab0
    machine_run sh -c 'umount -l /run && mount -t tmpfs -o mode=755 lab-run /run && mkdir -p /run/dbus /run/systemd'
}

lan_queries() {
    lab_net nft list counter netdev lan_dns queries | awk '$1 == "packets" { print $2 }'
}

tunnel_queries() {
    lab_net nft list counter ip lab_tunnel_dns queries | awk '$1 == "packets" { print $2 }'
}

lookup() {
    machine_run getent ahostsv4 "$MACHINE_NAME" | awk 'NR == 1 { print $1 }'
}

# What /etc/resolv.conf is, for a byte-exact comparison: the entry's type, mode and owner, a
# link's own target, and the bytes the resolver reads.
resolv_conf_identity() {
    machine_run sh -c 'stat -c "%F %a %u:%g" /etc/resolv.conf
        [ -L /etc/resolv.conf ] && echo "-> $(readlink /etc/resolv.conf)"
        od -An -c /etc/resolv.conf'
}
