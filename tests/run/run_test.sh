#!/bin/sh
# The README's two commands in order on one tree: the run command for a
# moment, then tests that start from the build's program folder. The run
# leaves that folder as the build made it, keeps its session in a folder of
# its own, and its terminal shows what a person needs and nothing else.
# Usage: run_test.sh <build dir>
set -eu
build=$(realpath "${1:?build dir}")
src=$(realpath "$(dirname "$0")/../..")
tmp=$(mktemp -d)
run=
cleanup() {
    [ -z "$run" ] || { kill -TERM "$run" 2>/dev/null || true; wait "$run" 2>/dev/null || true; }
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- run.sh said:" >&2; cat "$tmp/out" >&2; exit 1; }
waitfor() {  # seconds, condition
    n=$(($1 * 10)); shift
    while ! eval "$*"; do
        n=$((n - 1)); [ "$n" -gt 0 ] || return 1
        sleep 0.1
    done
}
snapshot() { (cd "$build/app" && find . -printf '%p %y %s %T@ %m\n' | sort); }

snapshot > "$tmp/before"
# The session's folder holds settings of an earlier run: they stay, and only
# the port is this run's.
mkdir -p "$tmp/session"
printf '[Config]\nUPS Model=BACKUP\nCommunications Port=COM1\nLanguage=English\nAC Fail=7\nLow Battery=2\n%s\n%s\n[Ports]\nCOM1=/gone\n' \
    'Warning Message=1' 'Record UPS Data=1 Minutes' > "$tmp/session/Power.INI"
: > "$tmp/out"
# In a process group of its own, as in a terminal of its own.
setsid env -u XDG_RUNTIME_DIR -u PULSE_SERVER sh "$src/scripts/run.sh" --from "$build" --folder "$tmp/session" > "$tmp/out" 2>&1 &
run=$!

waitfor 30 'grep -q "ends the session" "$tmp/out"' || fail "no banner"
simlog=$(sed -n 's/.*what it receives and sends: //p' "$tmp/out")
control=$(sed -n "s/.*echo 'utility fail' > //p" "$tmp/out")
[ -p "$control" ] || fail "the control path $control is not the simulator's fifo"
waitfor 60 '[ "$(grep -c "^TX" "$simlog" 2>/dev/null)" -ge 3 ]' || fail "the monitor does not poll the simulator"
grep -q '^COM1=/tmp/.*/ttyUPS' "$tmp/session/Power.INI" || fail "COM1 not this run's pty: $(cat "$tmp/session/Power.INI")"
grep -q '^AC Fail=7$' "$tmp/session/Power.INI" || fail "the earlier settings were lost"
grep -q 'simulated "BACKUP" UPS' "$tmp/out" || fail "the simulator does not play the configured model"

# Ctrl-C: SIGINT to the whole group (the external kill; the shell's takes no group).
env kill -s INT -- -"$run"
# A bound on the orderly exit; the watchdog takes its sleep with it.
(trap 'kill "$s" 2>/dev/null; exit 0' TERM; sleep 60 & s=$!; wait "$s"; kill -KILL "$run" 2>/dev/null) > /dev/null 2>&1 &
dog=$!
rc=0; wait "$run" || rc=$?; run=
kill "$dog" 2>/dev/null || true
[ "$rc" -eq 0 ] || fail "run.sh ended with $rc on Ctrl-C"
[ ! -e "$(dirname "$simlog")" ] || fail "the run's temporary folder was left behind"

# The terminal: the banner and nothing after it (Qt's and the sound system's
# start-up complaints included).
sed '1,/ends the session/d' "$tmp/out" > "$tmp/after"
[ ! -s "$tmp/after" ] || fail "more than the banner: $(cat "$tmp/after")"
for what in "settings   $tmp/session/Power.INI" "logs       $tmp/session/data/ups<year><month>.mdb" "utility fail | utility ok"; do
    grep -qF "$what" "$tmp/out" || fail "the banner does not say \"$what\""
done
ls "$tmp/session/data"/ups[0-9][0-9][0-9][0-9][0-9][0-9].mdb > /dev/null 2>&1 || fail "no month file in the session's folder"

snapshot > "$tmp/after-app"
diff "$tmp/before" "$tmp/after-app" >&2 || fail "build/app changed"

# Tests that start from the build's program folder, on the same tree.
QT_QPA_PLATFORM=offscreen "$build/tests/tests_shell" \
    --gtest_filter='ExitMenu.ExitUpsFromTheOpenSystemMenuLeavesTheMenuToTheEventLoop' > "$tmp/shell.out" 2>&1 ||
    { cat "$tmp/shell.out" >&2; exit 1; }
QT_QPA_PLATFORM=offscreen "$build/tests/tests_integration" \
    --gtest_filter='ShutdownApp.TerminationSignalDuringTheSequenceDoesNotCutItShort:DesktopDialogs.GeneralSettingsOpensFromThePanelAndOkWritesItsKeys:Paths/DesktopExit.EndsWithCodeZeroAndOneExitEntry/*' \
    > "$tmp/integration.out" 2>&1 ||
    { cat "$tmp/integration.out" >&2; exit 1; }
echo "run.sh left build/app alone; its session in $tmp/session; the tests after it pass"
