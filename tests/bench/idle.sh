#!/bin/bash
# The real monitor at rest on a simulated "ON LINE" (Q1) UPS, panel hidden,
# and what it costs: wake-ups of all its threads, CPU, private memory; then
# how soon a utility failure is a committed event row, the panel shown, and
# the data viewer opening a full month.
#
#   idle.sh [BUILD] [--base BUILD] [--cpu SECONDS] [--long] [--trials N]
#           [--xvfb] [--keep]
#
# BUILD (default build/) is measured; with --base, a second build (an older
# commit, say) runs beside it on a simulator of its own, through the same
# windows, and every figure gets a ratio to it: on a busy machine the two
# suffer alike. --cpu sets the idle CPU window (60 s); --long makes it
# 10 minutes. --trials sets the utility failures (9, at random phases of the
# poll). --xvfb runs on a virtual X server instead of Qt's offscreen
# platform. --keep leaves the work folder (the month files, strace output).
#
# Needs strace (scripts/install-deps.sh), python3 and sqlite3.
set -eu
cd "$(dirname "$0")/../.."
build=build
base=
cpu_window=60
trials=9
xvfb=
keep=
while [ $# -gt 0 ]; do
    case $1 in
    --base) base=$(realpath "${2:?--base needs a build folder}"); shift 2 ;;
    --cpu) cpu_window=${2:?--cpu needs seconds}; shift 2 ;;
    --long) cpu_window=600; shift ;;
    --trials) trials=${2:?--trials needs a number}; shift 2 ;;
    --xvfb) xvfb=1; shift ;;
    --keep) keep=1; shift ;;
    -*) echo "usage: idle.sh [BUILD] [--base BUILD] [--cpu S] [--long] [--trials N] [--xvfb] [--keep]" >&2; exit 2 ;;
    *) build=$1; shift ;;
    esac
done
build=$(realpath "$build")
for tool in strace python3 sqlite3; do
    command -v "$tool" > /dev/null || { echo "idle.sh: needs $tool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/upsmonitor-idle.XXXXXX")
names=(new)
builds=("$build")
if [ -n "$base" ]; then
    names+=(base)
    builds+=("$base")
fi
declare -A mon sim
xpid=
cleanup() {
    for n in "${names[@]}"; do
        [ -z "${mon[$n]:-}" ] || kill -TERM "${mon[$n]}" 2> /dev/null || true
    done
    for n in "${names[@]}"; do
        [ -z "${mon[$n]:-}" ] || wait "${mon[$n]}" 2> /dev/null || true
        [ -z "${sim[$n]:-}" ] || { kill "${sim[$n]}" 2> /dev/null || true; wait "${sim[$n]}" 2> /dev/null || true; }
    done
    [ -z "$xpid" ] || { kill "$xpid" 2> /dev/null || true; wait "$xpid" 2> /dev/null || true; }
    if [ -n "$keep" ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP

mkdir -m 700 "$work/rt"
export XDG_RUNTIME_DIR=$work/rt
if [ -n "$xvfb" ]; then
    exec 5< <(Xvfb -displayfd 1 -nolisten tcp -screen 0 1280x1024x24 2> /dev/null & echo "pid $!"; wait)
    read -r _ xpid <&5
    read -r dpy <&5
    export DISPLAY=:$dpy
    unset QT_QPA_PLATFORM
else
    export QT_QPA_PLATFORM=offscreen
fi

# One program folder per build, laid out as the build ships it, on a
# simulator of its own. Shutdown waits an hour on battery: no trial gets near.
# Events bring up the panel (MessageEnable): the trials leave it shown.
start() {
    local n=$1 b=$2 d=$work/$1
    mkdir -p "$d/app/data"
    cp "$b/app/upsmonitor" "$b/app/CHIMES.WAV" "$b/app/CHORD.WAV" "$b/app/start.wav" "$d/app/"
    cp "$b/app/data/ups.mdb" "$d/app/data/"
    cp -r "$b/app/help" "$d/app/" 2> /dev/null || true
    # Pages of a file just written count as private and dirty where it is
    # mapped until they reach the disk: the program's own would add a megabyte.
    sync "$d/app/upsmonitor"
    printf '[Config]\r\nUPS Model=ON LINE\r\nCommunications Port=COM1\r\nLanguage=English\r\nAC Fail=60\r\nLow Battery=60\r\nRecord UPS Data=1 Minutes\r\nMessageEnable=1\r\n[Ports]\r\nCOM1=%s\r\n' \
        "$d/tty" > "$d/app/Power.INI"
    mkfifo "$d/control"
    "$b/tools/upssim/upssim" --model "ON LINE" --link "$d/tty" < "$d/control" > "$d/sim.out" 2>&1 &
    sim[$n]=$!
    # Held open for the whole run: the simulator keeps reading.
    eval "exec {fd_$n}> \"\$d/control\""
    local i=0
    while [ ! -L "$d/tty" ]; do
        i=$((i + 1))
        [ "$i" -lt 100 ] || { echo "idle.sh: the simulator did not start" >&2; cat "$d/sim.out" >&2; exit 1; }
        sleep 0.1
    done
    (cd "$d/app" && exec ./upsmonitor --folder "$d/app") > "$d/monitor.out" 2>&1 &
    mon[$n]=$!
}
for i in "${!names[@]}"; do
    start "${names[$i]}" "${builds[$i]}"
done
# Start-up, the first readings and the start cue are over.
sleep 10
for n in "${names[@]}"; do
    kill -0 "${mon[$n]}" 2> /dev/null || { echo "idle.sh: the $n monitor ended:" >&2; cat "$work/$n/monitor.out" >&2; exit 1; }
done

# CPU time of every thread in nanoseconds (the scheduler's account: clock
# ticks would be too coarse for a program that runs a few ms a minute).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
pct() { awk -v a="$1" -v b="$2" -v w="$3" 'BEGIN { printf "%.3f", (b - a) / 1e9 / w * 100 }'; }
declare -A fig
# One line of the table: the figure per build and, with a base, the ratio.
row() {
    local label=$1 key=$2 line
    line=$(printf '%-46s %12s' "$label" "${fig[new,$key]}")
    if [ -n "$base" ]; then
        line+=$(printf ' %12s %8s' "${fig[base,$key]}" \
            "$(awk -v a="${fig[new,$key]}" -v b="${fig[base,$key]}" 'BEGIN { if (b + 0 == 0) print "-"; else printf "%.2f", a / b }')")
    fi
    echo "$line"
}
header() {
    if [ -n "$base" ]; then printf '%-46s %12s %12s %8s\n' "" "new" "base" "new/base"; fi
}

# Wake-ups: every wait (poll, select, sleep) of every thread, counted by
# strace over 20 s. A poll that finds work at once counts too; the
# voluntary context switches (measured with the CPU, untraced) count only
# the sleeps that ended, lock waits included.
wake_window=20
ctxsw() { cat /proc/"$1"/task/*/status 2> /dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }
declare -A tracer cs0
for n in "${names[@]}"; do
    strace -f -c -o "$work/$n/wake.strace" -e trace=poll,ppoll,epoll_wait,epoll_pwait,select,pselect6,nanosleep,clock_nanosleep -p "${mon[$n]}" 2> /dev/null &
    tracer[$n]=$!
done
sleep 1  # attached to every thread
sleep "$wake_window"
for n in "${names[@]}"; do kill -INT "${tracer[$n]}"; done
for n in "${names[@]}"; do
    wait "${tracer[$n]}" 2> /dev/null || true
    # The total line of the summary: calls (and errors, when there are any).
    fig[$n,wake]=$(awk -v w="$((wake_window + 1))" '$NF == "total" { printf "%.1f", $(NF - 1 - (NF == 6)) / w }' "$work/$n/wake.strace")
    fig[$n,polls]=$(awk -v w="$((wake_window + 1))" '$NF ~ /^(poll|ppoll)$/ { c += $4 } END { printf "%.1f", c / w }' "$work/$n/wake.strace")
    fig[$n,threads]=$(ls "/proc/${mon[$n]}/task" | wc -l)
done

# Idle CPU and context switches over the window (no tracer attached), and
# memory at its end.
declare -A t0
for n in "${names[@]}"; do t0[$n]=$(cpu_ns "${mon[$n]}"); cs0[$n]=$(ctxsw "${mon[$n]}"); done
sleep "$cpu_window"
for n in "${names[@]}"; do
    fig[$n,ctx]=$(awk -v a="${cs0[$n]}" -v b="$(ctxsw "${mon[$n]}")" -v w="$cpu_window" 'BEGIN { printf "%.1f", (b - a) / w }')
    fig[$n,cpu]=$(pct "${t0[$n]}" "$(cpu_ns "${mon[$n]}")" "$cpu_window")
    fig[$n,dirty]=$(awk '/^Private_Dirty/ { printf "%.1f", $2 / 1024 }' "/proc/${mon[$n]}/smaps_rollup")
    # Where the private pages are: the heap, and the shared objects' own
    # (relocated) data.
    fig[$n,heap]=$(awk '/^[0-9a-f]+-/ { name = $6 } /^Private_Dirty/ && name == "[heap]" { s += $2 } END { printf "%.1f", s / 1024 }' "/proc/${mon[$n]}/smaps")
    fig[$n,sodirty]=$(awk '/^[0-9a-f]+-/ { name = $6 } /^Private_Dirty/ && name ~ /\.so/ { s += $2 } END { printf "%.1f", s / 1024 }' "/proc/${mon[$n]}/smaps")
    fig[$n,pss]=$(awk '/^Pss:/ { printf "%.1f", $2 / 1024 }' "/proc/${mon[$n]}/smaps_rollup")
    fig[$n,rss]=$(awk '/^Rss/ { printf "%.1f", $2 / 1024 }' "/proc/${mon[$n]}/smaps_rollup")
    # What is mapped, for the record: every shared object by name.
    awk '$6 ~ /\.so/ { print $6 }' "/proc/${mon[$n]}/maps" | sort -u > "$work/$n/libraries"
    fig[$n,libs]=$(wc -l < "$work/$n/libraries")
done

# A utility failure at a random phase of the poll, until its event row is
# committed to the month file. The file is never opened while the monitor
# may write it: a change of its stamp is copied and the copy read.
python3 - "$work" "$trials" "${names[@]}" > "$work/latency" << 'PY' || { echo "idle.sh: the trials failed" >&2; cat "$work/latency" >&2; exit 1; }
import glob, os, random, shutil, sqlite3, statistics, sys, tempfile, time

work = sys.argv[1]
trials = int(sys.argv[2])
names = sys.argv[3:]
tmp = tempfile.mkdtemp(dir=work)

class Unit:
    def __init__(self, name):
        self.name = name
        self.control = open(f"{work}/{name}/control", "w")
        self.data = f"{work}/{name}/app/data"
        self.times = []

    def month(self):
        files = sorted(glob.glob(self.data + "/ups[0-9][0-9][0-9][0-9]*.mdb"))
        return files[-1] if files else None

    # A commit ends when the rollback journal goes: the stamp covers both.
    def stamp(self):
        f = self.month()
        if not f:
            return None
        s = os.stat(f)
        j = os.path.exists(f + "-journal")
        return (f, s.st_mtime_ns, s.st_size, j)

    def rows(self):
        f = self.month()
        copy = f"{tmp}/{self.name}.mdb"
        shutil.copyfile(f, copy)
        try:
            with sqlite3.connect(copy) as db:
                return db.execute("SELECT count(*), max(event) FROM EventRecord").fetchone()
        except sqlite3.Error:
            return None

    def say(self, line):
        self.control.write(line + "\n")
        self.control.flush()

units = [Unit(n) for n in names]

def wait_row(before, t0, bound=15.0):
    """Seconds from t0 until each unit's event count passes `before`."""
    done = {}
    stamps = {u.name: u.stamp() for u in units}
    while len(done) < len(units):
        now = time.monotonic()
        if now - t0 > bound:
            raise SystemExit(f"no event row within {bound} s: {sorted(set(names) - set(done))}")
        for u in units:
            if u.name in done:
                continue
            s = u.stamp()
            if s != stamps[u.name]:
                stamps[u.name] = s
                r = u.rows()
                if r and r[0] > before[u.name]:
                    done[u.name] = now - t0
        time.sleep(0.002)
    return done

for k in range(trials):
    time.sleep(1.0 + random.uniform(0, 1.0))
    before = {u.name: (u.rows() or (0,))[0] for u in units}
    t0 = time.monotonic()
    for u in units:
        u.say("utility fail")
    got = wait_row(before, t0)
    for u in units:
        u.times.append(got[u.name])
    time.sleep(1.5)
    before = {u.name: (u.rows() or (0,))[0] for u in units}
    t0 = time.monotonic()
    for u in units:
        u.say("utility ok")
    wait_row(before, t0)
for u in units:
    print(u.name, "%.3f" % statistics.median(u.times), " ".join("%.2f" % t for t in u.times))
PY
while read -r n median all; do
    fig[$n,latency]=$median
    fig[$n,trials]=$all
done < "$work/latency"

# Each failure brought the panel up: shown, what does it cost?
sleep 3
for n in "${names[@]}"; do t0[$n]=$(cpu_ns "${mon[$n]}"); cs0[$n]=$(ctxsw "${mon[$n]}"); done
sleep "$wake_window"
for n in "${names[@]}"; do
    fig[$n,shown]=$(pct "${t0[$n]}" "$(cpu_ns "${mon[$n]}")" "$wake_window")
    fig[$n,shownctx]=$(awk -v a="${cs0[$n]}" -v b="$(ctxsw "${mon[$n]}")" -v w="$wake_window" 'BEGIN { printf "%.1f", (b - a) / w }')
done

# The data viewer on a full month, first frame (the benchmark of the build),
# while the monitors keep running beside it.
for i in "${!names[@]}"; do
    n=${names[$i]}
    fig[$n,viewer]=-
    bench=${builds[$i]}/tests/ups_bench
    if [ -x "$bench" ]; then
        fig[$n,viewer]=$("$bench" --benchmark_filter='OpenDataViewerList' --benchmark_repetitions=5 \
            --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null |
            awk -F, '$1 ~ /_median"?$/ { printf "%.0f", $3 }')
    fi
done

echo "Q1 UPS on the simulator, $([ -n "$xvfb" ] && echo "Xvfb" || echo "offscreen"), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
header
row "wake-ups per second, all threads (poll calls)" wake
row "  of which poll/ppoll" polls
row "  sleeps ended per second (context switches)" ctx
row "threads" threads
row "CPU, ${cpu_window} s hidden (% of a core)" cpu
row "Private_Dirty (MB)" dirty
row "  of which heap" heap
row "  of which shared objects' data" sodirty
row "Pss (MB)" pss
row "Rss (MB)" rss
row "shared objects mapped" libs
row "utility fails -> event row, median of $trials (s)" latency
row "panel shown: CPU (% of a core, ${wake_window} s)" shown
row "panel shown: context switches per second" shownctx
row "data viewer, full month, to first frame (ms)" viewer
for n in "${names[@]}"; do echo "trials $n: ${fig[$n,trials]}"; done
