#!/bin/bash
# The monitor on a simulated serial UPS while another process holds the
# month file in an exclusive transaction: the utility fails and returns every
# 3 s and a readings row is due every 4 s. Prints the longest gap between two
# queries at the UPS before and during the lock, then what reached the file.
# Usage: locked_month.sh <build dir> [seconds locked]
set -eu
build=$(realpath "${1:?build dir}")
locked=${2:-20}
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"' EXIT
cp -r "$build/app" "$work/app"
mkdir -m 700 "$work/rt"
printf '[Config]\nUPS Model=ON LINE\nCommunications Port=COM1\nLanguage=English\nAC Fail=60\nLow Battery=60\n'\
'Record UPS Data=0.05 Minutes\n[Ports]\nCOM1=%s\n' "$work/rt/tty" > "$work/app/Power.INI"
mkfifo "$work/ctl"
# Each line of the simulator, stamped with the monotonic clock.
stamp='import sys, time
for line in iter(sys.stdin.readline, ""):
    print("%.3f %s" % (time.monotonic(), line), end="", flush=True)'
"$build/tools/upssim/upssim" --model "ON LINE" --link "$work/rt/tty" < "$work/ctl" | python3 -u -c "$stamp" > "$work/sim.out" &
exec 3> "$work/ctl"
sleep 1
XDG_RUNTIME_DIR="$work/rt" QT_QPA_PLATFORM=offscreen "$work/app/upsmonitor" > /dev/null 2> "$work/monitor.err" &
pid=$!
sleep 8
month=$(ls "$work"/app/data/ups2*.mdb)
python3 - "$month" "$locked" > "$work/lock.out" <<'EOF' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
db.execute("BEGIN EXCLUSIVE")
print("%.3f" % time.monotonic(), flush=True)
time.sleep(float(sys.argv[2]))
print("%.3f" % time.monotonic(), flush=True)
db.execute("COMMIT")
EOF
locker=$!
toggles=0
end=$((SECONDS + locked))
while [ "$SECONDS" -lt "$end" ]; do
  sleep 1.5; echo "utility fail" >&3
  sleep 1.5; echo "utility ok" >&3
  toggles=$((toggles + 2))
done
wait "$locker"
sleep 6  # held entries go in when the file is free
kill -TERM "$pid"
wait "$pid" || true
python3 - "$work/sim.out" "$work/lock.out" <<'EOF'
import sys
rx = [float(l.split()[0]) for l in open(sys.argv[1]) if l.split()[1:2] == ["RX"]]
start, end = [float(l) for l in open(sys.argv[2])]
# Gaps from a query at or after a to the next one at or before b.
def gaps(a, b):
    g = [y - x for x, y in zip(rx, rx[1:]) if a <= x and y <= b]
    return "max %.3f s, over 0.6 s: %d of %d" % (max(g), sum(x > 0.6 for x in g), len(g))
print("poll gaps before the lock:          " + gaps(start - 3, start))
print("poll gaps while locked:             " + gaps(start, end))
print("poll gaps as held entries go in:    " + gaps(end - 0.6, end + 3))
EOF
ev=$(sqlite3 "$month" "SELECT count(*) FROM EventRecord WHERE event LIKE '%Utility Power%'")
dup=$(sqlite3 "$month" "SELECT count(*) - count(DISTINCT Etime || event) FROM EventRecord")
rows=$(sqlite3 "$month" "SELECT count(*) FROM DataRecord")
order=$(sqlite3 "$month" "SELECT count(*) FROM DataRecord a JOIN DataRecord b ON b.rowid = a.rowid + 1 WHERE b.Dtime < a.Dtime")
echo "utility changes: $toggles sent, $ev logged (duplicates: $dup); readings rows: $rows, out of order: $order"
sqlite3 "$month" "SELECT max(d) FROM (SELECT strftime('%s', b.Dtime) - strftime('%s', a.Dtime) AS d FROM DataRecord a JOIN DataRecord b ON b.rowid = a.rowid + 1)" |
  sed 's/^/longest step between readings rows (s): /'
grep -c 'locked' "$work/monitor.err" | sed 's/^/lines about the lock on standard error: /'
