#!/bin/sh
# `cmake --install` into a temporary prefix puts every file in its place, and
# the installed program keeps its files in the user's folders.
# Usage: install_test.sh BUILD_DIR
set -eu
build=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/upsmonitor-install.XXXXXX")
pid=""
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install"; }

for f in bin/upsmonitor \
    share/upsmonitor/data/ups.mdb share/upsmonitor/CHIMES.WAV share/upsmonitor/CHORD.WAV share/upsmonitor/start.wav \
    share/upsmonitor/help/en/index.html share/upsmonitor/help/zh/index.html \
    share/upsmonitor/help/en/install.html share/upsmonitor/help/zh/install.html \
    share/applications/upsmonitor.desktop etc/xdg/autostart/upsmonitor.desktop \
    share/icons/hicolor/scalable/apps/upsmonitor.svg \
    lib/udev/rules.d/60-upsmonitor-hid.rules lib/systemd/system/upsmonitor.service lib/sysusers.d/upsmonitor.conf \
    share/man/man1/upsmonitor.1.gz share/doc/upsmonitor/README.md \
    share/doc/upsmonitor/examples/shut.exe share/doc/upsmonitor/examples/CLOSENT.exe \
    share/doc/upsmonitor/examples/50-upsmonitor-poweroff.rules; do
    [ -f "$prefix/$f" ] || fail "not installed: $f"
done
[ -z "$(find "$prefix/share/upsmonitor/help" -type f ! -name '*.html' ! -name '*.css' ! -name '*.png')" ] ||
    fail "the help folder holds files that are not the manual"
for px in 16 22 24 32 48 64 128 256; do
    png=$prefix/share/icons/hicolor/${px}x${px}/apps/upsmonitor.png
    file "$png" | grep -q "PNG image data, $px x $px" || fail "icon ${px}x${px}: $(file "$png")"
done
for helper in shut.exe CLOSENT.exe; do
    h=$prefix/share/doc/upsmonitor/examples/$helper
    [ -x "$h" ] && sh -n "$h" || fail "example $helper is not an executable script"
done
grep -q 'systemctl poweroff' "$prefix/share/doc/upsmonitor/examples/shut.exe" || fail "shut.exe does not power off"
# Nothing is installed active: no helper in a program folder, the unit not enabled.
[ -z "$(find "$prefix" -name '*.wants')" ] || fail "a unit is enabled"

for d in "$prefix/share/applications/upsmonitor.desktop" "$prefix/etc/xdg/autostart/upsmonitor.desktop"; do
    out=$(desktop-file-validate "$d" 2>&1) || fail "desktop-file-validate $d: $out"
    [ -z "$out" ] || fail "desktop-file-validate $d: $out"
done
grep -qx "ExecStart=$prefix/bin/upsmonitor --folder /var/lib/upsmonitor" "$prefix/lib/systemd/system/upsmonitor.service" ||
    fail "the unit does not start the installed program"
grep -qx 'Environment=QT_QPA_PLATFORM=offscreen' "$prefix/lib/systemd/system/upsmonitor.service" || fail "unit: no offscreen"
if command -v systemd-analyze >/dev/null 2>&1; then
    out=$(systemd-analyze verify --man=no "$prefix/lib/systemd/system/upsmonitor.service" 2>&1 | grep -v -e 'Command .* is not executable' -e 'not found' || true)
    [ -z "$out" ] || echo "note: systemd-analyze: $out" >&2
fi
warn=$(gzip -dc "$prefix/share/man/man1/upsmonitor.1.gz" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warn" ] || fail "man page: $warn"

# The installed program: its command line, without a display.
app=$prefix/bin/upsmonitor
home=$tmp/home
mkdir -p "$home"
"$app" --version | grep -q '^upsmonitor [0-9]' || fail "--version"
"$app" --help | grep -q -- '--folder DIR' || fail "--help"
rc=0
"$app" --bogus 2>/dev/null || rc=$?
[ "$rc" -eq 2 ] || fail "an unknown option ends with 2, got $rc"

# Started with the session while the system service watches the UPS: it
# follows the service over the network (a home of its own: it starts).
grep -qx 'Exec=upsmonitor --autostart' "$prefix/etc/xdg/autostart/upsmonitor.desktop" || fail "autostart Exec"
mkdir "$tmp/fakebin" "$tmp/home2"
mkdir -m 700 "$tmp/run2"
printf '#!/bin/sh\n[ "$*" = "is-active --quiet upsmonitor.service" ]\n' >"$tmp/fakebin/systemctl"
chmod +x "$tmp/fakebin/systemctl"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME PATH="$tmp/fakebin:$PATH" HOME="$tmp/home2" XDG_RUNTIME_DIR="$tmp/run2" \
    QT_QPA_PLATFORM=offscreen "$app" --autostart >/dev/null 2>"$tmp/err2" &
pid=$!
i=0
until ls "$tmp/home2/.local/share/upsmonitor/data" 2>/dev/null | grep -qv '^ups\.mdb$'; do
    i=$((i + 1))
    [ "$i" -lt 600 ] || { kill "$pid"; cat "$tmp/err2"; fail "--autostart beside the service did not start"; }
    sleep 0.1
done
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
[ "$rc" -eq 0 ] && grep -q 'following it over the network' "$tmp/err2" ||
    { cat "$tmp/err2"; fail "--autostart beside the service ($rc)"; }

env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" "$app" --paths >"$tmp/paths"
for want in "installed" "$home/.config/upsmonitor/Power.INI" "$home/.local/share/upsmonitor/data" \
    "$prefix/share/upsmonitor"; do
    grep -qF "$want" "$tmp/paths" || { cat "$tmp/paths"; fail "--paths does not say $want"; }
done
[ ! -e "$home/.config" ] || fail "--paths created folders"
XDG_CONFIG_HOME=$tmp/cfg XDG_DATA_HOME=$tmp/dat HOME="$home" "$app" --paths >"$tmp/paths"
grep -qF "$tmp/cfg/upsmonitor/Power.INI" "$tmp/paths" && grep -qF "$tmp/dat/upsmonitor/data" "$tmp/paths" ||
    { cat "$tmp/paths"; fail "--paths ignores XDG_CONFIG_HOME/XDG_DATA_HOME"; }

# First start: the folders are made, the template copied, the start logged;
# SIGTERM ends it in order.
mkdir -m 700 "$tmp/run"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen \
    "$app" >"$tmp/out" 2>"$tmp/err" &
pid=$!
data=$home/.local/share/upsmonitor/data
i=0
until ls "$data" 2>/dev/null | grep -qv '^ups\.mdb$'; do
    i=$((i + 1))
    [ "$i" -le 300 ] && kill -0 "$pid" 2>/dev/null || { cat "$tmp/err"; fail "no month file in $data"; }
    sleep 0.1
done
cmp -s "$data/ups.mdb" "$prefix/share/upsmonitor/data/ups.mdb" || fail "template not copied"
[ "$(stat -c %a "$home/.config/upsmonitor")" = 700 ] || fail "config folder is not the user's alone"
[ -e "$home/.config/upsmonitor/.upsmonitor.lock" ] || fail "no instance lock in the config folder"
grep -q '^Language=' "$home/.config/upsmonitor/Power.INI" || fail "the first start wrote no complete Power.INI"
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || { cat "$tmp/err"; fail "SIGTERM exit status $rc"; }
month=$(ls "$data" | grep -v '^ups\.mdb$' | head -n 1)
events=$(sqlite3 -readonly "$data/$month" 'SELECT count(*) FROM EventRecord')
[ "$events" -eq 2 ] || fail "start and exit not both logged ($events events)"
# Service mode: --folder as the unit runs it, no display; the message box
# goes to standard error (the journal) as one line and waits for nobody.
rm "$home/.config/upsmonitor/Power.INI"
state=$tmp/state
mkdir -p "$state"
printf '[Config]\nCommunications Port=COM1\nLanguage=English\n[Ports]\nCOM1=%s\n' "$tmp/no-such-tty" >"$state/Power.INI"
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$home" XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen \
    "$app" --folder "$state" >"$tmp/out" 2>"$tmp/err" &
pid=$!
i=0
until ls "$state/data" 2>/dev/null | grep -qv '^ups\.mdb$'; do
    i=$((i + 1))
    [ "$i" -le 300 ] && kill -0 "$pid" 2>/dev/null || { cat "$tmp/err"; fail "service mode: no month file in $state/data"; }
    sleep 0.1
done
cmp -s "$state/data/ups.mdb" "$prefix/share/upsmonitor/data/ups.mdb" || fail "service mode: template not copied"
grep -q 'Communications Port Error!' "$tmp/err" || { cat "$tmp/err"; fail "service mode: the message box is not on standard error"; }
kill -TERM "$pid"
rc=0
wait "$pid" || rc=$?
pid=""
[ "$rc" -eq 0 ] || { cat "$tmp/err"; fail "service mode: SIGTERM exit status $rc"; }
[ ! -e "$home/.config/upsmonitor/Power.INI" ] || fail "service mode wrote into the user's folder"
echo "install test passed"
