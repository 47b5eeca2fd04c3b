#!/bin/sh
# Checks every include under src/ against the layering table in the README
# ("Source layout"). A folder may include itself and the folders its row
# names; a gui/ subfolder also what its folder may, the gui/ of those
# folders, and the shared widget helpers in src/gui/. Window-free code
# includes no gui/. Prints each include against the table as
# file:line: and exits 1 when there is any.
set -eu
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$root"
find src -name '*.h' -o -name '*.cpp' | sort | xargs awk '
FNR == 1 && !loaded {
    loaded = 1
    while ((getline line < "README.md") > 0) {
        if (line ~ /^## /)
            inside = (line == "## Source layout")
        if (!inside || line !~ /^\| `/)
            continue
        n = split(line, cell, "|")
        folder = cell[2]; gsub(/[` ]/, "", folder)
        known[folder] = 1; rows++
        uses = cell[3]; gsub(/[` ]/, "", uses)
        m = split(uses, may, ",")
        for (i = 1; i <= m; i++)
            if (may[i] != "" && may[i] != "—")
                allowed[folder, may[i]] = 1
    }
    if (rows == 0) {
        print "README.md: no layering table under \"## Source layout\""
        bad = 1
        exit 1
    }
}
FNR == 1 {
    split(FILENAME, p, "/")
    from = p[2]
    fromGui = (p[3] == "gui" || from == "gui")
    if (!(from in known)) {
        print FILENAME ": folder src/" from "/ is not in the layering table"
        bad = 1
    }
}
/^#include "/ {
    target = $0
    sub(/^#include "/, "", target); sub(/".*/, "", target)
    n = split(target, q, "/")
    if (n < 2 || !(q[1] in known))
        next
    to = q[1]
    toGui = (q[2] == "gui" || to == "gui")
    ok = (to == from || (from, to) in allowed)
    if (fromGui)
        ok = ok || to == "gui"
    else if (toGui)
        ok = 0
    if (!ok) {
        print FILENAME ":" FNR ": includes " target ", against the layering table (README, Source layout)"
        bad = 1
    }
}
END { exit bad }
' || exit 1
