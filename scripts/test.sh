#!/bin/sh
# Installs what is needed, builds, and runs every test through CTest.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
cd build
ctest --output-on-failure --timeout 600 "$@"
