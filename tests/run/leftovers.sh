#!/bin/sh
# Run after the tests of one build tree: fails when a UPS program they
# started (it carries UPS_TEST_TREE=<that tree> in its environment) still
# runs, and ends whatever of theirs is left, so it slows nothing run later.
# Other trees' tests, on the same machine at the same time, carry their own
# tree and are left alone.
set -u
mark="UPS_TEST_TREE=$1"

left() {
    for env in /proc/[0-9]*/environ; do
        pid=${env#/proc/}
        pid=${pid%/environ}
        [ "$pid" = "$$" ] && continue
        { tr '\0' '\n' <"$env"; } 2>/dev/null | grep -qxF "$mark" && echo "$pid"
    done
    return 0
}

# Processes ended at a test's end may take a moment to go.
tries=0
pids=$(left)
while [ -n "$pids" ] && [ $tries -lt 30 ]; do
    sleep 0.5
    tries=$((tries + 1))
    pids=$(left)
done
[ -z "$pids" ] && exit 0
# The UPS programs fail the run; anything else (a session bus that D-Bus
# started on its own for a monitor without one) is said and ended too.
rc=0
for pid in $pids; do
    cmd=$({ tr '\0' ' ' </proc/"$pid"/cmdline; } 2>/dev/null)
    echo "left running by the tests: $pid $cmd(in $(readlink /proc/"$pid"/cwd 2>/dev/null))"
    case "${cmd%% *}" in
    */upsmon | */upsd | */dummy-ups | */upssim | */upsmonitor | */upsmonitor-probe) rc=1 ;;
    esac
    kill -KILL "$pid" 2>/dev/null
done
exit $rc
