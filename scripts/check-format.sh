#!/bin/sh
# Checks every C++ source against .clang-format with clang-format-14 and
# prints what would change. Exits 1 when a file is not in the style; run
# "scripts/check-format.sh --fix" to rewrite them in place.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
files=$(find src tests tools -name '*.cpp' -o -name '*.h' | sort)
if [ "${1:-}" = "--fix" ]; then
  echo "$files" | xargs clang-format-14 -i
  exit 0
fi
echo "$files" | xargs clang-format-14 --dry-run --Werror
