#!/usr/bin/env bash
# scripts/run as a newcomer meets it (from the finished build): it starts the demo service,
# prints the demo sign-ins, opens the window against the service, and stops the service when
# the window goes. Runs under Xvfb in a private D-Bus session with a keyring of its own.
#   run_script_smoke.sh REPOSITORY
set -euo pipefail
root=$1
out=$(mktemp)
run_pid=

fail() {
  echo "FAIL: $*" >&2
  echo "--- scripts/run said:" >&2
  cat "$out" >&2
  exit 1
}
cleanup() {
  if [[ -n $run_pid ]] && kill -0 "$run_pid" 2>/dev/null; then
    kill -TERM "$run_pid"
    wait "$run_pid" 2>/dev/null || true
  fi
  rm -f "$out"
}
trap cleanup EXIT
trap 'exit 143' TERM

# Waits up to $1 tenths of a second for the command after it to succeed.
within() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

"$root/scripts/run" --no-build >"$out" 2>&1 &
run_pid=$!

within 300 grep -q '^Demo service: ' "$out" || fail "no demo service announced"
url=$(sed -n 's/^Demo service: //p' "$out")
[[ $url == http://127.0.0.1:* ]] || fail "the demo service is not on loopback: $url"
grep -q 'user: .*access code 482913, or e-mail demo@example.com with password demo-password' \
  "$out" || fail "no user sign-in printed"
grep -q 'administrator: .*access code 730264, or e-mail admin@example.com' "$out" ||
  fail "no administrator sign-in printed"
curl -sf "$url/api/vpn/servers" | grep -q '"Demo Local"' || fail "the demo service has no servers"

app_of_run() { ps -o pid=,comm= --ppid "$run_pid" | awk '$2 == "vorn_vpn" { print $1 }'; }
within 300 test -n "$(app_of_run)" || fail "the program did not start"
app_pid=$(app_of_run)
within 600 bash -c 'xwininfo -root -tree | grep -qF "\"vorn_vpn\""' || fail "no window came up"

# Closing the window ends the program; the demo service goes with it.
kill -TERM "$app_pid"
within 100 bash -c "! kill -0 $run_pid 2>/dev/null" || fail "scripts/run outlived the window"
run_pid=
if curl -s --max-time 2 "$url/api/plans" >/dev/null; then
  fail "the demo service still answers after the window closed"
fi
echo "scripts/run smoke: ok"
