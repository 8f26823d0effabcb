#!/usr/bin/env bash
# The engine keeps the tunnel's DNS while another program rewrites /etc/resolv.conf, on a machine
# where the route helper writes the file itself (no systemd-resolved, resolvconf or
# NetworkManager owns it) and a rename replaces the file as on a real one (the lab's machine has
# an overlay on /etc, not a bind-mounted file). The program is the host's channel as the app
# drives it; a writer renames a file of its own over /etc/resolv.conf, as NetworkManager or a
# DHCP hook does at a renewal, once and then in a loop.
# Usage: LAB_TOOLS=DIR engine_dns_watch.sh ROUTE_HELPER ENGINE_CHANNEL_CLIENT
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/resolver_machine.sh"
. "$here/check.sh"
helper=$(readlink -f "$1")
client=$(readlink -f "$2")
lab_tools_required

machine_init dns-watch static
# The product: the helper where the setup puts it (in the machine's /usr), xray beside the program.
machine_run install -D -o root -g root -m 4755 "$helper" /usr/local/libexec/vorn_vpn/vorn_vpn-helper
mkdir -p "$LAB_DIR/bin"
install -m 755 "$client" "$LAB_DIR/bin/engine_channel_client"
install -m 755 "$LAB_TOOLS/lab_fake_xray" "$LAB_DIR/bin/xray"
machine_run sh -c "rm -f /etc/resolv.conf
    printf 'nameserver %s\noptions timeout:1 attempts:1\n' $LAB_GATEWAY4 >/etc/resolv.conf"
before=$(resolv_conf_identity)
check_eq "the LAN answers before connecting" "$MACHINE_LAN_ANSWER" "$(lookup)"

# As NetworkManager writes it: a new file renamed over the old one.
foreign_rewrite() {
    machine_run sh -c "printf 'nameserver %s\n' $LAB_GATEWAY4 >/etc/resolv.conf.foreign &&
        mv /etc/resolv.conf.foreign /etc/resolv.conf"
}
tunnels_file() {
    machine_wait "$1" grep -q "^nameserver 1.1.1.1" /etc/resolv.conf
}
reasserts() {
    cat "$LAB_DIR"/tmp/vorn_vpn-*/vorn_vpn_runner_native_linux.log 2>/dev/null |
        grep -c 'ReassertDns() called'
}

machine_daemon env VORN_VPN_IP_ECHO_URL="$LAB_ECHO_NAME_URL" "$LAB_DIR/bin/engine_channel_client" \
    "$LAB_SERVER4" start checkLinuxTunnel wait=25000 stop
session=$MACHINE_LAST_PID
check_true "the session writes the file itself" \
    machine_wait 20 grep -qx dns_mode=direct "$LAB_ROUTE_STATE"
check_true "the session's file is in place" tunnels_file 20

foreign_rewrite
check_true "a file renamed over ours is replaced by the tunnel's again" tunnels_file 3
check_eq "the name resolves behind the tunnel again" "$MACHINE_TUNNEL_ANSWER" "$(lookup)"

# A writer that never stops: within any five seconds the engine asks at most ten times, and the
# file it leaves is the tunnel's.
sleep 1
start_count=$(reasserts)
started=$(date +%s%N)
for _ in $(seq 30); do
    foreign_rewrite
    sleep 0.1
done
sleep 0.5
loop_count=$(($(reasserts) - start_count))
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "# $loop_count requests for 30 rewrites in $elapsed_ms ms"
if [ "$elapsed_ms" -lt 5000 ]; then
    check_true "at most ten requests within five seconds ($loop_count)" test "$loop_count" -le 10
fi
check_true "the rewrites were followed ($loop_count requests)" test "$loop_count" -ge 2
check_true "after the writer stopped the file is the tunnel's" tunnels_file 8

wait "$session"
check_eq "the program's session ended cleanly" 0 $?
check_eq "/etc/resolv.conf back byte for byte" "$before" "$(resolv_conf_identity)"
check_eq "the name resolves from the LAN again" "$MACHINE_LAN_ANSWER" "$(lookup)"
lab_teardown
check_summary
