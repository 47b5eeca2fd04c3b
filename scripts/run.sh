#!/bin/sh
# Installs what is needed, builds, and starts the monitor against a simulated
# UPS on a pseudo-terminal, so readings show without hardware. The session
# has a program folder of its own, build/run/ (its Power.INI, kept from run
# to run, and its logs); build/app/ stays as the build made it.
#
#   run.sh [--from BUILD] [--folder DIR]
#
# --from BUILD starts what is built in BUILD, without installing or building;
# --folder DIR is the session's program folder instead of BUILD/run.
# UPS_MODEL sets the model key (a new Power.INI gets "ON LINE").
set -eu
cd "$(dirname "$0")/.."
build=
folder=
while [ $# -gt 0 ]; do
    case $1 in
    --from) build=${2:?--from needs a build folder}; shift 2 ;;
    --folder) folder=${2:?--folder needs a folder}; shift 2 ;;
    *) echo "usage: run.sh [--from BUILD] [--folder DIR]" >&2; exit 2 ;;
    esac
done
if [ -z "$build" ]; then
    ./scripts/install-deps.sh
    ./scripts/build.sh
    build=build
fi
folder=${folder:-$build/run}
monitor=$build/app/upsmonitor
sim=$build/tools/upssim/upssim
for f in "$monitor" "$sim"; do
    [ -x "$f" ] || { echo "run.sh: $f is not built" >&2; exit 1; }
done
if [ -z "${QT_QPA_PLATFORM:-}${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: no display to show the monitor on: start it in a desktop session" >&2
    echo "(or with QT_QPA_PLATFORM=offscreen, without windows)" >&2
    exit 1
fi

# Power.INI: KEY's value in [SECTION], and KEY=VALUE set there, every other
# line left as it is (line ends included).
ini="$folder/Power.INI"
ini_awk='
    { line = $0; cr = sub(/\r$/, "", line) ? "\r" : "" }
    /^\[/ { if (set && insect && !done) put(); insect = (tolower(line) == tolower("[" sect "]")) }
    function iskey() { return insect && index(tolower(line), tolower(key)) == 1 && substr(line, length(key) + 1) ~ /^[ \t]*=/ }
    function put() { print key "=" val cr; done = 1 }
'
get_key() {
    awk -v sect="$1" -v key="$2" "$ini_awk"'
        iskey() { v = line; sub(/^[^=]*=[ \t]*/, "", v); found = v }
        END { print found }' "$ini"
}
set_key() {
    awk -v sect="$1" -v key="$2" -v val="$3" -v set=1 "$ini_awk"'
        iskey() { if (!done) put(); next }
        { print }
        END { if (!done) { if (!insect) print "[" sect "]" cr; put() } }' "$ini" > "$ini.tmp.$$"
    mv "$ini.tmp.$$" "$ini"
}

rundir=$(mktemp -d "${TMPDIR:-/tmp}/upsmonitor-run.XXXXXX")
link="$rundir/ttyUPS"
monpid=
simpid=
cleanup() {
    [ -z "$monpid" ] || kill -TERM "$monpid" 2>/dev/null || true
    exec 3>&-
    [ -z "$simpid" ] || { kill "$simpid" 2>/dev/null || true; wait "$simpid" 2>/dev/null || true; }
    rm -rf "$rundir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

# A first run gets a configuration that talks to the simulator, shutdown
# switches off. An existing one keeps the user's settings, and the simulator
# plays its UPS Model; only the port is this run's pseudo-terminal.
mkdir -p "$folder"
if [ ! -f "$ini" ]; then
    cat > "$ini" <<INI
[Config]
UPS Model=${UPS_MODEL:-ON LINE}
Communications Port=COM1
Language=English
AC Fail=5
Low Battery=2
Warning Message=1
TurnOff Delay=1
Record UPS Data=1 Minutes
MessageEnable=1
INI
elif [ -n "${UPS_MODEL:-}" ]; then
    set_key Config "UPS Model" "$UPS_MODEL"
fi
set_key Ports COM1 "$link"
model=$(get_key Config "UPS Model")
model=${model:-ON LINE}

# Outside a desktop session there is no runtime folder, which Qt wants and
# complains about: the session gets a private one.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$rundir/runtime"
    XDG_RUNTIME_DIR=$rundir/runtime
    export XDG_RUNTIME_DIR
fi

# The simulator reads state changes on its standard input; a fifo held open
# here keeps it listening. Out of the terminal's reach, Ctrl-C ends the
# monitor first, and the simulator after it.
mkfifo "$rundir/control"
setsid "$sim" --model "$model" --link "$link" < "$rundir/control" > "$rundir/upssim.log" 2>&1 &
simpid=$!
exec 3> "$rundir/control"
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

cat <<EOF
UPS Monitor on a simulated "$model" UPS
  settings   $ini
  logs       $folder/data/ups<year><month>.mdb (events and readings, one file a month)
  simulator  $link; what it receives and sends: $rundir/upssim.log
Change the UPS's state by writing a command to the simulator, e.g.
  echo 'utility fail' > $rundir/control
  utility fail | utility ok       battery low | battery normal
  fault on | fault off            selftest on | selftest off
  output off | output on          shutdown on | shutdown off
  silent on | silent off          wrong | garbage [N] | alert ! | alert \$
  set in|out|load|freq|temp|batt|charge VALUE
(tools/upssim/README.md says what each does). Exit UPS in the monitor's
System menu, or Ctrl-C here, ends the session.
EOF
"$monitor" --folder "$folder" &
monpid=$!
# Ctrl-C or a kill of this script ends the monitor in order, then the script.
trap 'kill -TERM "$monpid" 2>/dev/null || true' INT TERM HUP
status=0
while kill -0 "$monpid" 2>/dev/null; do
    if wait "$monpid"; then status=0; else status=$?; fi
done
monpid=
exit "$status"
