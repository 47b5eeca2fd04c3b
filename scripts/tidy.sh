#!/bin/sh
# Runs clang-tidy-14 (.clang-tidy) on the C++ sources under src/ that changed
# since BASE (default: the newest commit's parent), or on every source with
# --all. Needs the compile commands of a configured
# tree: BUILD (default build/). Bug-prone and slow constructs fail the run;
# unnamed numbers outside gui/ are reported as warnings.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD:-build}
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json: configure the tree first" >&2
  exit 2
fi
if [ "${1:-}" = "--all" ]; then
  files=$(find src -name '*.cpp' | sort)
else
  base=${1:-$(git rev-parse HEAD~1 2>/dev/null || true)}
  if [ -z "$base" ]; then
    echo "tidy: no base commit to compare with: nothing checked"
    exit 0
  fi
  files=$(git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' | sort)
fi
[ -n "$files" ] || { echo "tidy: no changed sources"; exit 0; }
status=0
for f in $files; do
  case "$f" in
  */gui/*) extra="--checks=-readability-magic-numbers" ;;
  *) extra="" ;;
  esac
  # The compiler's own warnings are gcc's to judge (-Werror there).
  # shellcheck disable=SC2086
  clang-tidy-14 -p "$build" --quiet --extra-arg=-Wno-error $extra "$f" 2>/dev/null || status=1
done
exit $status
