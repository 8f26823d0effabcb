#!/usr/bin/env bash
# The helper as it is installed: set-user-ID root, run by an ordinary user. It elevates, routes,
# and never lets the caller's PATH choose what it runs as root.
# Usage: route_helper_setuid.sh PATH_TO_ROUTE_HELPER
set -uo pipefail
here=$(dirname "$0")
. "$here/lab.sh"
. "$here/check.sh"
helper=$1

as_user() {
    lab_run setpriv --reuid=$LAB_UNPRIVILEGED_UID --regid=$LAB_UNPRIVILEGED_UID --clear-groups \
        env PATH="$LAB_DIR/evil:/usr/sbin:/usr/bin:/sbin:/bin" "$@"
}

lab_init setuid
lab_routes_for v4v6
lab_tun
lab_fake_resolvectl
cp "$helper" "$LAB_DIR/helper"
chown root:root "$LAB_DIR/helper"
chmod 4755 "$LAB_DIR/helper"
# Programs the helper runs through the shell, planted first on the caller's PATH.
mkdir -m 755 "$LAB_DIR/evil"
for program in ip head resolvectl sh nft; do
    printf '#!/bin/sh\ntouch %s/marker-%s\n' "$LAB_DIR" "$program" >"$LAB_DIR/evil/$program"
    chmod 755 "$LAB_DIR/evil/$program"
done
before=$(lab_route_snapshot)

output=$(as_user "$LAB_DIR/helper" start "$LAB_SERVER_NAME" 2>&1)
check_eq "setuid start exits 0" 0 $?
check_contains "starts with the caller's ids" "$output" \
    "[helper] real uid=$LAB_UNPRIVILEGED_UID effective uid=0 real gid=$LAB_UNPRIVILEGED_UID"
check_contains "elevates fully" "$output" \
    "[helper] after elevation real uid=0 effective uid=0 real gid=0 effective gid=0"
check_contains "routes through the tunnel" "$(ip -n "$LAB_CLIENT" -4 route show default)" \
    "default dev vorn_vpn0"
check_eq "state file owned by root" "0" "$(stat -c %u "$LAB_DIR$LAB_ROUTE_STATE")"
output=$(as_user "$LAB_DIR/helper" stop "$LAB_SERVER_NAME" 2>&1)
check_eq "setuid stop exits 0" 0 $?
check_eq "routes restored" "$before" "$(lab_route_snapshot)"
check_eq "the caller's programs never ran" "" "$(ls "$LAB_DIR" | grep marker)"

chmod u-s "$LAB_DIR/helper"
output=$(as_user "$LAB_DIR/helper" start "$LAB_SERVER_NAME" 2>&1)
check_eq "without the bit: exit 10" 10 $?
check_eq "without the bit: routes unchanged" "$before" "$(lab_route_snapshot)"
check_true "without the bit: no state file" test ! -e "$LAB_DIR$LAB_ROUTE_STATE"
lab_teardown

check_summary
