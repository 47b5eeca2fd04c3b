#!/bin/bash
# The monitor set to USB with no UPS attached: samples its CPU time and RSS
# every 20 s for a few minutes. Usage: usb_idle.sh <build dir> [samples]
set -eu
build=$(realpath "${1:?build dir}")
samples=${2:-12}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/app"  # a program folder of its own; what the build ships stays there
mkdir -m 700 "$work/rt"
printf '[Config]\r\nUPS Model=VESPERA\r\nCommunications Port=USB\r\nLanguage=English\r\n' > "$work/app/Power.INI"
XDG_RUNTIME_DIR="$work/rt" QT_QPA_PLATFORM=offscreen "$build/app/upsmonitor" --folder "$work/app" > /dev/null 2>&1 &
pid=$!
tck=$(getconf CLK_TCK)
for i in $(seq 1 "$samples"); do
  sleep 20
  [ -d "/proc/$pid" ] || { echo "monitor exited early"; exit 1; }
  read -r -a f < <(sed 's/^.*) //' "/proc/$pid/stat")
  ms=$(( (f[11] + f[12]) * 1000 / tck ))
  rss=$(awk '/VmRSS/{print $2}' "/proc/$pid/status")
  echo "t=$((i * 20))s cpu_ms=$ms rss_kB=$rss"
done
kill -TERM "$pid"
wait "$pid"
