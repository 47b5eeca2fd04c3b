#!/bin/bash
# The monitor's network server on a simulated UPS: its CPU time for a while
# with no client, then as long again with N clients each asking for
# ups.status once a second (as upsmon does), and the mean round trip of one
# GET VAR. Usage: net_clients.sh <build dir> [seconds] [clients]
set -eu
build=$(realpath "${1:?build dir}")
seconds=${2:-60}
clients=${3:-50}
work=$(mktemp -d)
pids=()
cleanup() { for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir "$work/app"  # a program folder of its own; what the build ships stays there
mkdir -m 700 "$work/rt"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf '[Config]\nUPS Model=BACKUP\nCommunications Port=COM1\nLanguage=English\n[Ports]\nCOM1=%s\n[Network]\nEnabled=1\nListen=127.0.0.1:%s\n' \
  "$work/rt/tty" "$port" > "$work/app/Power.INI"
"$build/tools/upssim/upssim" --model BACKUP --link "$work/rt/tty" < <(sleep infinity) > /dev/null 2>&1 &
pids+=($!)
sleep 1
XDG_RUNTIME_DIR="$work/rt" QT_QPA_PLATFORM=offscreen "$build/app/upsmonitor" --folder "$work/app" > /dev/null 2>&1 &
pid=$!
pids+=($pid)
tck=$(getconf CLK_TCK)
cpu_ms() { read -r -a f < <(sed 's/^.*) //' "/proc/$pid/stat"); echo $(( (f[11] + f[12]) * 1000 / tck )); }
sleep 5

a=$(cpu_ms); sleep "$seconds"; b=$(cpu_ms)
idle=$((b - a))
echo "no client: ${idle} ms CPU in ${seconds} s"

python3 - "$port" "$clients" "$seconds" <<'PY' &
import socket, sys, time
port, n, secs = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
socks = []
for i in range(n):
    # Eight machines' worth of clients per loopback address: the server
    # takes no more from one address.
    s = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.%d" % (i // 8 + 1), 0))
    socks.append((s, s.makefile("rb")))
start = time.monotonic()
rtts = []
while time.monotonic() - start < secs + 2:
    tick = time.monotonic()
    for s, f in socks:
        t = time.monotonic()
        s.sendall(b"GET VAR ups ups.status\n")
        line = f.readline()
        rtts.append(time.monotonic() - t)
        assert line.startswith(b"VAR ups ups.status"), line
    time.sleep(max(0.0, 1.0 - (time.monotonic() - tick)))
print("GET VAR round trip: mean %.0f us over %d requests" % (sum(rtts) / len(rtts) * 1e6, len(rtts)))
PY
pyc=$!
sleep 1
a=$(cpu_ms); sleep "$seconds"; b=$(cpu_ms)
busy=$((b - a))
wait "$pyc"
echo "${clients} clients: ${busy} ms CPU in ${seconds} s"
echo "added by the clients: $((busy - idle)) ms in ${seconds} s = $(awk -v d=$((busy - idle)) -v s="$seconds" 'BEGIN { printf "%.3f", d / (s * 10) }') % of a core"
