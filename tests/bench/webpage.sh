#!/bin/bash
# What the browser page costs: its size, the time to its first byte, and the
# monitor's wake-ups at rest with no browser and with one showing the page
# (headless Chromium where it is installed, its live stream open), and what
# a stream carried meanwhile (read by curl beside it).
#
# usage: tests/bench/webpage.sh [BUILD] [--window SECONDS]
# Needs strace, curl, ss and python3.
set -eu
cd "$(dirname "$0")/../.."
build=build
window=20
while [ $# -gt 0 ]; do
    case $1 in
    --window) window=${2:?}; shift 2 ;;
    *) build=$1; shift ;;
    esac
done
for tool in strace curl ss python3; do
    command -v "$tool" > /dev/null || { echo "webpage.sh: $tool is needed" >&2; exit 1; }
done
build=$(cd "$build" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/webpage-bench.XXXXXX")
simpid=
monpid=
streampid=
browserpid=
cleanup() {
    [ -z "$browserpid" ] || { kill -- -"$browserpid" 2> /dev/null || true; wait "$browserpid" 2> /dev/null || true; }
    [ -z "$streampid" ] || kill "$streampid" 2> /dev/null || true
    [ -z "$monpid" ] || { kill -TERM "$monpid" 2> /dev/null || true; wait "$monpid" 2> /dev/null || true; }
    exec 3>&- 2> /dev/null || true
    [ -z "$simpid" ] || { kill "$simpid" 2> /dev/null || true; wait "$simpid" 2> /dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
link=$work/ttyUPS
mkdir -p "$work/run" && mkdir -m 700 "$work/runtime"
cat > "$work/run/Power.INI" <<INI
[Config]
UPS Model=ON LINE
Communications Port=COM1
Language=English
AC Fail=5
Low Battery=2
Record UPS Data=1 Minutes
[Ports]
COM1=$link
[Metrics]
Enabled=1
Listen=127.0.0.1:$port
INI
mkfifo "$work/control"
"$build/tools/upssim/upssim" --model "ON LINE" --link "$link" < "$work/control" > "$work/upssim.log" 2>&1 &
simpid=$!
exec 3> "$work/control"
for _ in $(seq 100); do [ -L "$link" ] && break; sleep 0.1; done
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=$work/runtime "$build/app/upsmonitor" --folder "$work/run" \
    > "$work/monitor.log" 2>&1 &
monpid=$!
page=http://127.0.0.1:$port
for _ in $(seq 200); do
    curl -s "$page/" | grep -q 'id="r0" class="value">230<' && break
    sleep 0.1
done
sleep 3  # past start-up

size() { curl -s -o /dev/null -w '%{size_download}' "$page/$1"; }
html=$(size "")
svg=$(size chart.svg)

# Time to first byte of the page, 30 fresh connections.
ttfb=$(for _ in $(seq 30); do curl -s -o /dev/null -w '%{time_starttransfer}\n' "$page/"; done |
    sort -n | awk '{ v[NR] = $1 * 1000 } END { printf "%.1f ms median, %.1f ms longest", v[int((NR + 1) / 2)], v[NR] }')

wakeups() {
    strace -f -c -o "$work/wake.strace" \
        -e trace=poll,ppoll,epoll_wait,epoll_pwait,select,pselect6,nanosleep,clock_nanosleep -p "$monpid" 2> /dev/null &
    local tracer=$!
    sleep "$window"
    kill -INT "$tracer" && wait "$tracer" || true
    awk -v w="$window" '$NF == "total" { printf "%.1f", $(NF - 1 - (NF == 6)) / w }' "$work/wake.strace"
}

idle=$(wakeups)
client="curl (no browser installed)"
if command -v chromium > /dev/null; then
    client="headless Chromium"
    setsid chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
        --disable-background-networking --disable-component-update --disable-sync \
        --user-data-dir="$work/chromium" "$page/" > "$work/chromium.log" 2>&1 &
    browserpid=$!
fi
curl -s -N "$page/events" > "$work/stream" &
streampid=$!
sleep 5  # the browser has loaded the page and opened its stream
before=$(wc -c < "$work/stream")
streaming=$(wakeups)
carried=$(($(wc -c < "$work/stream") - before))
# Connections the monitor holds open (the page's stream and curl's).
held=$(ss -Htn state established "( sport = :$port )" | wc -l)

echo "Browser page, ON LINE UPS on the simulator, steady readings, ${window} s windows"
echo "| Figure | Value |"
echo "|---|---|"
echo "| page (with its script and style) + chart | $html + $svg = $((html + svg)) bytes |"
echo "| time to first byte of the page | $ttfb |"
echo "| wake-ups per second, all threads, no browser | $idle |"
echo "| the same with the page open in $client | $streaming |"
echo "| connections held open meanwhile | $held |"
echo "| bytes the stream carried meanwhile | $carried |"
