#!/bin/bash
# The monitor on a simulated serial UPS whose device then goes away: samples
# the monitor's CPU time while the device stays away, then brings it back and
# says whether polling resumed. Usage: serial_gone.sh <build dir> [seconds away]
set -eu
build=$(realpath "${1:?build dir}")
away=${2:-60}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/app"  # a program folder of its own; what the build ships stays there
mkdir -m 700 "$work/rt"
printf '[Config]\nUPS Model=ON LINE\nCommunications Port=COM1\nLanguage=English\nAC Fail=60\n[Ports]\nCOM1=%s\n' \
  "$work/rt/tty" > "$work/app/Power.INI"
sim() { "$build/tools/upssim/upssim" --model "ON LINE" --link "$work/rt/tty" > "$work/sim$1.out" & }
cpu_ms() { read -r -a f < <(sed 's/^.*) //' "/proc/$1/stat"); echo $(( (f[11] + f[12]) * 1000 / $(getconf CLK_TCK) )); }
sim 1
sleep 1
XDG_RUNTIME_DIR="$work/rt" QT_QPA_PLATFORM=offscreen "$build/app/upsmonitor" --folder "$work/app" > /dev/null 2>&1 &
pid=$!
sleep 8
kill %1
sleep 5  # the link is declared lost
start=$(cpu_ms "$pid")
sleep "$away"
used=$(( $(cpu_ms "$pid") - start ))
echo "device away ${away}s: cpu_ms=$used ($(awk "BEGIN{printf \"%.2f\", $used / ($away * 10)}")% of a core)"
sim 2
sleep 8
echo "queries to the returned device: $(grep -c '^RX' "$work/sim2.out" || true)"
kill -TERM "$pid"
wait "$pid"
