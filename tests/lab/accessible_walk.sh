#!/usr/bin/env bash
# The walk a screen-reader user makes, with the built app as users run it: `vorn_vpn` on a
# virtual display with the accessibility bus, against the demo service, on a lab machine with
# the product installed (the route helper and a stand-in xray). accessible_walk.py drives it
# from outside through accessible names and key presses alone, from the access-code dialog to a
# connection and back; afterwards the machine's routes are as they were.
# Usage: LAB_TOOLS=DIR accessible_walk.sh ROUTE_HELPER VORN_VPN DEMO_SERVICE WITH_SECRET_SERVICE
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lab.sh"
. "$here/check.sh"
helper=$1 app=$2 demo=$3 with_secret_service=$4
code=WALK01

lab_init walk
lab_routes_for v4
lab_network_services
# The tunnel check's echo page is known by name only behind the tunnel, and the helper writes
# /etc/resolv.conf itself (no systemd-resolved here): the walk's connect passes only when its
# lookups go through the tunnel.
lab_tunnel_name_server probe.lab.test="$LAB_ECHO4" "$LAB_ECHO_NAME=$LAB_ECHO4"
lab_name_server probe.lab.test="$LAB_ECHO4"
lab_install_product "$helper"
before=$(lab_route_snapshot)

# One user with an access code, one server: the lab's VPN server, reached through the stand-in
# xray's tunnel.
cat >"$LAB_DIR/seed.json" <<SEED
{
  "users": [{"id": 1, "uuid": "aa11bb22-cc33-4d44-8e55-ff6677889900", "name": "Walk User",
             "email": "walk@lab.test", "password": "walk-password", "code": "$code",
             "active": true, "is_admin": false, "plan_id": 1, "subscription": "active"}],
  "servers": [{"id": 1, "name": "Lab", "host": "$LAB_SERVER4", "port": $LAB_SERVER_PORT,
               "type": "tcp", "country": "Lab", "flag": "🏳", "security": "",
               "encryption": "none", "available": true, "public": true}],
  "plans": [{"id": 1, "key": "free", "name": "Free", "price_cents": 0, "currency": "usd",
             "interval": "month", "active": true}],
  "devices": [],
  "audit_logs": [],
  "subscription_history": []
}
SEED

cat >"$LAB_DIR/walk-session.sh" <<'SESSION'
# Runs inside the lab's client, on the virtual display, in a private D-Bus session.
set -u
unset NO_AT_BRIDGE
"$DEMO" --data "$LAB_DIR/seed.json" --listen 127.0.0.1:0 >"$LAB_DIR/demo.out" 2>"$LAB_DIR/demo.log" &
demo_pid=$!
for _ in $(seq 100); do
    url=$(head -n 1 "$LAB_DIR/demo.out" 2>/dev/null)
    [ -n "$url" ] && break
    sleep 0.1
done
[ -n "$url" ] || { echo "the demo service did not start" >&2; kill "$demo_pid"; exit 1; }
VORN_VPN_API_BASE_URL=$url VORN_VPN_PROBE_HOST=probe.lab.test VORN_VPN_IP_ECHO_URL=$LAB_ECHO_URL \
    "$APP" >"$LAB_DIR/app.log" 2>&1 &
app_pid=$!
/usr/bin/python3 "$WALK" com.quendril.vornvpn "$CODE"
status=$?
kill "$app_pid"
wait "$app_pid"
kill "$demo_pid"
wait "$demo_pid"
exit "$status"
SESSION

failure_screen=${WALK_FAILURE_SCREEN:-$PWD/accessible_walk_failure.png}
rm -f "$failure_screen"
lab_run env LAB_DIR="$LAB_DIR" LAB_ECHO_URL="$LAB_ECHO_NAME_URL" DEMO="$demo" APP="$app" \
    WALK="$here/accessible_walk.py" CODE="$code" WALK_FAILURE_SCREEN="$LAB_DIR/failure.png" \
    xvfb-run -a -s "-screen 0 1280x900x24" "$with_secret_service" --unlocked \
    bash "$LAB_DIR/walk-session.sh"
status=$?
check_eq "the walk goes from the code dialog to connected and back" 0 "$status"
if [ "$status" -ne 0 ]; then
    cp "$LAB_DIR/failure.png" "$failure_screen" 2>/dev/null && echo "the screen at the failure: $failure_screen"
    echo "the app's output:"
    tail -n 40 "$LAB_DIR/app.log"
fi
check_eq "the routes are as before the walk" "$before" "$(lab_route_snapshot)"
lab_teardown
check_summary
