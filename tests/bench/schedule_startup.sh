#!/bin/bash
# Time from the monitor's start to its first poll cycle with a long task list:
# 1001 daily tasks in a Power.INI padded to about 1 MB (or the size given).
# Usage: schedule_startup.sh <build dir> [bytes]
set -eu
build=$(realpath "${1:?build dir}")
bytes=${2:-1000000}
work=$(mktemp -d)
trap 'kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/app"  # a program folder of its own; what the build ships stays there
mkdir -m 700 "$work/rt"
ini="$work/app/Power.INI"
printf '[Config]\nUPS Model=VESPERA\nCommunications Port=USB\nLanguage=English\n[Schedule]\n' > "$ini"
for i in $(seq 0 1000); do printf 'Task%d=D B 23:59:58 2000-1-1\n' "$i"; done >> "$ini"
# Comment lines bring the file to its size without adding keys.
lines=$(( (bytes - $(stat -c %s "$ini")) / 100 ))
[ "$lines" -gt 0 ] && yes ";$(printf '%098d' 0)" | head -n "$lines" >> "$ini"
echo "Power.INI: $(stat -c %s "$ini") bytes"
dump="$work/state"
start=$(date +%s%N)
UPS_STATE_DUMP="$dump" XDG_RUNTIME_DIR="$work/rt" QT_QPA_PLATFORM=offscreen "$build/app/upsmonitor-probe" --folder "$work/app" > /dev/null 2>&1 &
pid=$!
while [ ! -e "$dump" ]; do
  [ -d "/proc/$pid" ] || { echo "monitor exited early"; exit 1; }
  sleep 0.01
done
echo "first poll after $(( ($(date +%s%N) - start) / 1000000 )) ms"
