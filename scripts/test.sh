#!/bin/sh
# Installs what is needed, builds, and runs every test through CTest: once in
# the plain build, once more under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/). Says how long each half took.
set -eu
cd "$(dirname "$0")/.."
# Most tests wait on real peers (upssim, SMTP, upsd, Xvfb) rather than the
# CPU, so they run two at a time.
jobs=$(nproc 2>/dev/null || echo 2)
./scripts/install-deps.sh

t0=$(date +%s)
./scripts/build.sh
(cd build && ctest --output-on-failure --timeout 600 -j "$jobs" "$@")
t1=$(date +%s)

./scripts/build.sh sanitize
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
LSAN_OPTIONS=suppressions=$(pwd)/tests/sanitizers/lsan.supp:print_suppressions=0 \
  sh -c 'cd build-asan && exec ctest --output-on-failure --timeout 900 -j "$0" "$@"' "$jobs" "$@"
t2=$(date +%s)
echo "plain half: $((t1 - t0)) s; sanitizer half: $((t2 - t1)) s"
