#!/usr/bin/env bash
# Builds the Debian package with scripts/package, lints it, validates its desktop entry and
# AppStream metadata, then installs, upgrades, removes and purges it in a throw-away Debian root:
# a copy-on-write overlay of this machine's own root inside a private mount namespace, so dpkg and
# the maintainer scripts run for real while every write lands in a tmpfs that vanishes with the
# namespace. The oracle for "nothing left behind" is the overlay's upper layer after the purge.
#
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

source_dir=${1:?source directory}
build_dir=${2:?build directory}
[ "$(id -u)" -eq 0 ] || { echo "package test: needs root (dpkg, chroot, mounts)" >&2; exit 1; }

work=$(mktemp -d /tmp/vorn-package-XXXXXX)
inner=
cleanup() {
    if [ -n "$inner" ]; then
        kill "$inner" 2>/dev/null || true
        wait "$inner" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

deb=$(VORN_BUILD_DIR=$build_dir "$source_dir/scripts/package" | tail -n 1)
echo "package: $deb"

echo "== lintian"
lintian --fail-on error "$deb"

echo "== desktop entry and AppStream metadata"
mkdir "$work/contents"
dpkg-deb -x "$deb" "$work/contents"
desktop-file-validate "$work/contents/usr/share/applications/com.quendril.vornvpn.desktop"
appstreamcli validate --no-net --explain \
    "$work/contents/usr/share/metainfo/com.quendril.vornvpn.metainfo.xml"

echo "== install and purge in a throw-away root"
# A network namespace of its own too: the prerm runs the route helper, which must never reach this
# machine's routes or rules.
unshare --mount --net --propagation private bash "$(dirname "$0")/package_root.sh" "$work" "$deb" &
inner=$!
wait "$inner"
inner=
echo "package test: passed"
