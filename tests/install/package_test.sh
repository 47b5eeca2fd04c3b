#!/bin/sh
# The Debian package made from the build: its files, its dependencies and its
# maintainer scripts. Nothing is installed on this machine.
# Usage: package_test.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/upsmonitor-package.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/*.deb)
[ -f "$deb" ] || fail "no package"

dpkg-deb -c "$deb" | awk '{print $NF}' >"$tmp/contents"
for f in ./usr/bin/upsmonitor ./usr/share/upsmonitor/data/ups.mdb ./usr/share/upsmonitor/start.wav \
    ./usr/share/upsmonitor/help/en/install.html \
    ./usr/share/applications/upsmonitor.desktop ./etc/xdg/autostart/upsmonitor.desktop \
    ./usr/share/icons/hicolor/scalable/apps/upsmonitor.svg ./usr/share/icons/hicolor/16x16/apps/upsmonitor.png \
    ./usr/share/icons/hicolor/256x256/apps/upsmonitor.png ./usr/lib/udev/rules.d/60-upsmonitor-hid.rules \
    ./usr/lib/systemd/system/upsmonitor.service ./usr/lib/sysusers.d/upsmonitor.conf \
    ./usr/share/man/man1/upsmonitor.1.gz ./usr/share/doc/upsmonitor/examples/shut.exe; do
    grep -qx "$f" "$tmp/contents" || { cat "$tmp/contents"; fail "not in the package: $f"; }
done
bad=$(grep -v -e '^\./usr/' -e '^\./etc/$' -e '^\./etc/xdg/' -e '^\./$' -e '^\./usr$' "$tmp/contents" || true)
[ -z "$bad" ] || fail "files outside /usr and /etc/xdg: $bad"

dpkg-deb -I "$deb" >"$tmp/info"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[ -n "$depends" ] || fail "empty Depends"
for lib in libqt6widgets6 libqt6serialport6 libsqlite3-0 libhidapi-hidraw0 libc6; do
    echo "$depends" | grep -q "$lib" || fail "Depends lacks $lib"
done
[ "$(dpkg-deb -f "$deb" Package)" = upsmonitor ] || fail "package name"

mkdir "$tmp/control" "$tmp/root"
dpkg-deb -e "$deb" "$tmp/control"
for s in postinst prerm postrm; do
    [ -x "$tmp/control/$s" ] || fail "maintainer script $s missing or not executable"
    sh -n "$tmp/control/$s" || fail "maintainer script $s does not parse"
done
grep -qx /etc/xdg/autostart/upsmonitor.desktop "$tmp/control/conffiles" || fail "autostart entry is not a conffile"
grep -q 'systemctl enable' "$tmp/control/postinst" && fail "postinst enables the service"

dpkg-deb -x "$deb" "$tmp/root"
grep -qx 'ExecStart=/usr/bin/upsmonitor --folder /var/lib/upsmonitor' "$tmp/root/usr/lib/systemd/system/upsmonitor.service" ||
    fail "the unit does not start /usr/bin/upsmonitor"
for d in "$tmp/root/usr/share/applications/upsmonitor.desktop" "$tmp/root/etc/xdg/autostart/upsmonitor.desktop"; do
    out=$(desktop-file-validate "$d" 2>&1) || fail "desktop-file-validate $d: $out"
    [ -z "$out" ] || fail "desktop-file-validate $d: $out"
done
"$tmp/root/usr/bin/upsmonitor" --version | grep -q '^upsmonitor ' || fail "the packaged program does not run"
echo "package test passed: $(basename "$deb")"
