#!/usr/bin/env bash
# The whole connect flow on a lab machine: the product installed as the one-time setup installs
# it, a name server for the internet check's probe host, and the app logic under test in a
# private Secret Service on the client, whose session bus stands in for the system bus too (the
# sleep test's fake logind runs there). The machine has no systemd-resolved: the helper writes
# /etc/resolv.conf itself, and the tunnel check's echo page is known by name only behind the
# tunnel, so every connect proves that its lookups went through it.
# Usage: LAB_TOOLS=DIR full_flow.sh ROUTE_HELPER FULL_FLOW_TEST WITH_SECRET_SERVICE
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1 flow_test=$2 with_secret_service=$3

lab_init flow
lab_routes_for v4
lab_network_services
lab_tunnel_name_server probe.lab.test="$LAB_ECHO4" "$LAB_ECHO_NAME=$LAB_ECHO4"
lab_name_server probe.lab.test="$LAB_ECHO4"
lab_install_product "$helper"
check_eq "the helper writes the file itself on this machine" "dns_mode=direct" \
    "$(lab_run /usr/local/libexec/vorn_vpn/vorn_vpn-helper dns-mode 2>/dev/null)"

lab_run env LAB_NET="$LAB_NET" LAB_SERVER4="$LAB_SERVER4" VORN_VPN_IP_ECHO_URL="$LAB_ECHO_NAME_URL" \
    DISPLAY= WAYLAND_DISPLAY= "$with_secret_service" --unlocked \
    sh -c 'DBUS_SYSTEM_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS exec "$0"' "$flow_test"
check_eq "the full flow passes in the lab" 0 $?
lab_teardown
check_summary
