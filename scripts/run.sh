#!/bin/sh
# Installs what is needed, builds, and starts the monitor from build/app/.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/app/upsmonitor
