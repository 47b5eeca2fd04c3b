#!/bin/sh
# Installs what is needed, builds, and starts the monitor from build/app/
# against a simulated UPS on a pseudo-terminal, so readings show without
# hardware. UPS_MODEL picks the simulated model key (default "ON LINE").
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

app=build/app
sim=build/tools/upssim/upssim
model=${UPS_MODEL:-ON LINE}
rundir=$(mktemp -d "${TMPDIR:-/tmp}/upsmonitor-run.XXXXXX")
link="$rundir/ttyUPS"

# The simulator reads state changes on its standard input; a fifo held open
# here keeps it listening ("echo 'utility fail' > $rundir/control").
mkfifo "$rundir/control"
"$sim" --model "$model" --link "$link" < "$rundir/control" > "$rundir/upssim.log" 2>&1 &
simpid=$!
exec 3> "$rundir/control"
cleanup() {
    exec 3>&-
    kill "$simpid" 2>/dev/null || true
    wait "$simpid" 2>/dev/null || true
    rm -rf "$rundir"
}
trap cleanup EXIT INT TERM

i=0
while [ ! -L "$link" ]; do
    i=$((i + 1))
    if [ "$i" -gt 100 ] || ! kill -0 "$simpid" 2>/dev/null; then
        echo "run.sh: the UPS simulator did not start:" >&2
        cat "$rundir/upssim.log" >&2
        exit 1
    fi
    sleep 0.1
done

# A first run gets a configuration that talks to the simulator; an existing
# Power.INI is left alone apart from the port mapping, which must point at
# this run's pseudo-terminal. Shutdown switches stay off.
ini="$app/Power.INI"
if [ ! -f "$ini" ]; then
    cat > "$ini" <<INI
[Config]
UPS Model=$model
Communications Port=COM1
Language=English
AC Fail=5
Low Battery=2
Warning Message=1
TurnOff Delay=1
Record UPS Data=1 Minutes
MessageEnable=1
INI
fi
tmp="$ini.tmp.$$"
awk -v link="$link" '
    /^\[/ { if (inports && !done) { print "COM1=" link; done = 1 } inports = (tolower($0) == "[ports]") }
    inports && tolower($0) ~ /^com1[ \t]*=/ { if (!done) { print "COM1=" link; done = 1 } next }
    { print }
    END { if (!done) { if (!inports) print "[Ports]"; print "COM1=" link } }
' "$ini" > "$tmp" && mv "$tmp" "$ini"

echo "Simulated UPS \"$model\" on $link; log: $rundir/upssim.log"
echo "Change its state with e.g.: echo 'utility fail' > $rundir/control"
"$app/upsmonitor"
