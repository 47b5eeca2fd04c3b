#!/bin/sh
# Run after the tests of one build tree: fails when a process they started
# (it carries UPS_TEST_TREE=<that tree> in its environment) still runs, and
# ends it, so it slows nothing that runs later. Other trees' tests, on the
# same machine at the same time, carry their own tree and are left alone.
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
for pid in $pids; do
    echo "left running by the tests: $pid $(tr '\0' ' ' </proc/"$pid"/cmdline 2>/dev/null)" \
        "(in $(readlink /proc/"$pid"/cwd 2>/dev/null))"
    kill -KILL "$pid" 2>/dev/null
done
exit 1
