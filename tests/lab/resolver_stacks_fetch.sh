#!/usr/bin/env bash
# Unpacks the resolver stacks that the lab runs for real but that must never be installed on the
# machine (each would take over its /etc/resolv.conf): systemd-resolved, at the version of the
# machine's systemd (it uses systemd's private library), and openresolv. Debian's archive has
# both; `apt-get download` fetches them into DEST, `dpkg-deb -x` unpacks them, and each is laid out
# as a tree to put over /usr inside the lab: DEST/resolved-usr, DEST/openresolv-usr.
# Usage: resolver_stacks_fetch.sh DEST
set -euo pipefail
dest=$1
systemd_version=$(dpkg-query -W -f='${Version}' systemd 2>/dev/null) ||
    { echo "resolver stacks: systemd is not installed (dpkg-query -W systemd)" >&2; exit 1; }
stamp="systemd-resolved=$systemd_version openresolv"
if [ -f "$dest/stamp" ] && [ "$(cat "$dest/stamp")" = "$stamp" ]; then
    exit 0
fi
rm -rf "$dest"
mkdir -p "$dest/debs"
# apt drops its rights to the _apt user for downloads; the build tree may not be open to it.
chmod 777 "$dest/debs"
download() {
    (cd "$dest/debs" && apt-get download -q "systemd-resolved=$systemd_version" openresolv) >&2
}
# A machine whose package lists were never fetched (or were cleaned) knows no package to download.
if ! download && ! { [ "$(id -u)" -eq 0 ] && apt-get update -qq >&2 && download; }; then
    cat >&2 <<TEXT
resolver stacks: could not download systemd-resolved=$systemd_version and openresolv from
Debian's archive. The DNS lab tests run the real programs, unpacked into the build tree (never
installed). Make Debian's archive reachable (apt-get update), or bring systemd to the version the
archive has (apt-get install systemd), and run the tests again.
TEXT
    exit 1
fi
for package in systemd-resolved openresolv; do
    dpkg-deb -x "$dest"/debs/"$package"_*.deb "$dest/unpacked-$package"
done
# Debian 12 has merged /usr: /sbin and /lib lead into it.
mkdir -p "$dest/resolved-usr/bin" "$dest/resolved-usr/lib/systemd" "$dest/openresolv-usr/sbin" \
    "$dest/openresolv-usr/lib"
cp -a "$dest/unpacked-systemd-resolved/usr/bin/resolvectl" "$dest/resolved-usr/bin/"
cp -a "$dest/unpacked-systemd-resolved/lib/systemd/systemd-resolved" "$dest/resolved-usr/lib/systemd/"
cp -a "$dest/unpacked-openresolv/sbin/resolvconf" "$dest/openresolv-usr/sbin/"
cp -a "$dest/unpacked-openresolv/lib/resolvconf" "$dest/openresolv-usr/lib/"
echo "$stamp" >"$dest/stamp"
