#!/bin/sh
# Configures and builds into build/; the program folder is build/app/.
# With "sanitize": the same tree under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/ (no benchmarks). Warnings are
# errors in both.
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" = "sanitize" ]; then
  # -O1 and line tables only, as the sanitizers advise: a third less
  # compile time, and the reports still name file and line.
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DUPS_SANITIZE=address,undefined -DUPS_BUILD_BENCHMARKS=OFF -DUPS_WERROR=ON >/dev/null
  cmake --build build-asan
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DUPS_WERROR=ON >/dev/null
  cmake --build build
fi
