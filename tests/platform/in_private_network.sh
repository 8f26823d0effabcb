#!/bin/sh
# Runs a test program alone in private user, network and mount namespaces: it sees only its own
# loopback interface, and a resolv.conf whose name server is 127.0.0.1, where the test itself
# decides whether anything answers. Nothing of the machine's own network or DNS is touched, and
# everything disappears with the program.
set -eu
exec unshare --user --map-root-user --net --mount sh -eu -c '
  ip link set lo up
  conf=$(mktemp)
  trap "rm -f \"$conf\"" EXIT
  printf "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n" > "$conf"
  mount --bind "$conf" /etc/resolv.conf
  "$@"
' in_private_network "$@"
