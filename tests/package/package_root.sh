#!/usr/bin/env bash
# The throw-away root of package_test.sh; runs in a private mount namespace (unshare --mount).
# Mounts a tmpfs on WORK, lays an overlay over a plain bind of / there and works only inside it
# through chroot, so nothing dpkg does reaches this machine's own root.
#
#   package_root.sh WORK DEB
set -euo pipefail
work=${1:?work directory}
deb=${2:?package file}

mount -t tmpfs tmpfs "$work"
mkdir "$work/lower" "$work/upper" "$work/scratch" "$work/root"
# A bind without its submounts: the lower layer is the root file system alone.
mount --bind / "$work/lower"
mount -t overlay overlay \
    -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/scratch" "$work/root"
root=$work/root
[ "$(findmnt -n -o FSTYPE "$root")" = overlay ] || { echo "no overlay at $root" >&2; exit 1; }
mount --bind /dev "$root/dev"
mount -t proc proc "$root/proc"
mount -t tmpfs tmpfs "$root/tmp"
cp "$deb" "$root/tmp/package.deb"

in_root() {
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin "$@"
}
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
# expect_stat PATH "OWNER:GROUP MODE" (mode in octal, as stat prints it)
expect_stat() {
    local actual
    actual=$(in_root stat -c '%U:%G %a' "$1" 2>&1) || true
    [ "$actual" = "$2" ] || fail "$1 is '$actual', expected '$2'"
}

helper=/usr/libexec/vorn_vpn/vorn_vpn-helper
nm_setting=/usr/lib/NetworkManager/conf.d/80-vorn-vpn-unmanaged.conf
check_installed() {
    expect_stat "$helper" "root:vorn-vpn 4750"
    expect_stat /usr/libexec/vorn_vpn "root:root 755"
    expect_stat /usr/lib/vorn_vpn/vorn_vpn "root:root 755"
    expect_stat /usr/lib/vorn_vpn/lib/libapp.so "root:root 644"
    expect_stat /usr/lib/vorn_vpn/lib/libvorn_embedder.so "root:root 644"
    expect_stat /usr/share/applications/com.quendril.vornvpn.desktop "root:root 644"
    expect_stat /usr/share/metainfo/com.quendril.vornvpn.metainfo.xml "root:root 644"
    expect_stat /usr/share/icons/hicolor/scalable/apps/com.quendril.vornvpn.svg "root:root 644"
    expect_stat /usr/share/icons/hicolor/symbolic/apps/com.quendril.vornvpn-symbolic.svg \
        "root:root 644"
    expect_stat "$nm_setting" "root:root 644"
    # NetworkManager itself, reading its configuration where it is installed, leaves the tunnel
    # unmanaged.
    if ! in_root NetworkManager --print-config 2>/dev/null |
        grep -A2 -x '\[device-vorn-vpn0\]' | grep -qx 'managed=0'; then
        fail "NetworkManager does not read $nm_setting as leaving vorn_vpn0 unmanaged"
    fi
    [ "$(in_root readlink -f /usr/bin/vorn_vpn)" = /usr/lib/vorn_vpn/vorn_vpn ] ||
        fail "/usr/bin/vorn_vpn does not lead to the program"
    local gid
    gid=$(in_root getent group vorn-vpn | cut -d: -f3)
    [ -n "$gid" ] && [ "$gid" -lt 1000 ] || fail "vorn-vpn is no system group (gid '$gid')"
    # The program must find its own libraries where it is installed, not in the build tree.
    if in_root ldd /usr/lib/vorn_vpn/vorn_vpn | grep -q 'not found'; then
        fail "the installed program misses libraries: $(in_root ldd /usr/lib/vorn_vpn/vorn_vpn |
            grep 'not found')"
    fi
}

echo "-- install"
in_root dpkg -i /tmp/package.deb
check_installed
echo "-- install again (an upgrade keeps the helper's rights)"
in_root dpkg -i /tmp/package.deb
check_installed
echo "-- remove"
in_root dpkg -r vorn-vpn
in_root test ! -e "$helper" || fail "remove left $helper"
in_root test ! -e "$nm_setting" || fail "remove left $nm_setting"
in_root dpkg-statoverride --list "$helper" >/dev/null && fail "remove left the override of $helper"
echo "-- purge"
in_root dpkg --purge vorn-vpn
# The group stays (postrm says why): a gid given to a new group would inherit xray's capability.
in_root getent group vorn-vpn >/dev/null || fail "purge removed the group vorn-vpn"

# Everything the overlay recorded must be dpkg's own bookkeeping, the kept group, or a file that
# was rewritten to what it was before (caches the triggers rebuilt). groupadd keeps the previous
# /etc/group and /etc/gshadow as backups ending in "-", as on every system.
echo "-- left behind"
bookkeeping='^/(var/lib/dpkg|var/log|var/cache/debconf|tmp|dev|proc)(/|$)|^/etc/g(roup|shadow)-$'
for file in /etc/group /etc/gshadow; do
    if [ -e "$work/upper$file" ] &&
        ! diff -q <(grep -v '^vorn-vpn:' "$work/upper$file") "$work/lower$file" >/dev/null; then
        fail "$file changed beyond the group vorn-vpn"
    fi
done
bookkeeping="$bookkeeping|^/etc/g(roup|shadow)\$"
while IFS= read -r -d '' entry; do
    path=${entry#"$work/upper"}
    [ -n "$path" ] || continue
    [[ $path =~ $bookkeeping ]] && continue
    lower=$work/lower$path
    if [ -c "$entry" ] && [ "$(stat -c %t:%T "$entry")" = 0:0 ]; then
        fail "removed from the root: $path"
    elif [ ! -e "$lower" ] && [ ! -L "$lower" ]; then
        fail "left behind: $path"
    elif [ "$(stat -c '%F %u:%g %a' "$entry")" != "$(stat -c '%F %u:%g %a' "$lower")" ]; then
        fail "changed: $path ($(stat -c '%F %u:%g %a' "$lower") -> $(stat -c '%F %u:%g %a' "$entry"))"
    elif [ -f "$entry" ] && ! cmp -s "$entry" "$lower"; then
        fail "changed content: $path"
    fi
done < <(find "$work/upper" -print0)

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "throw-away root: install, upgrade, remove and purge clean"
