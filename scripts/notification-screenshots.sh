#!/bin/sh
# The desktop notifications as a real daemon (dunst) draws them, on a
# virtual screen of their own with a session bus of their own:
# docs/notifications*.png.
# Usage: scripts/notification-screenshots.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(pwd)/docs
xvfb-run -a -s "-screen 0 1024x600x24" dbus-run-session -- sh -c "
  dunst >/dev/null 2>&1 &
  daemon=\$!
  sleep 1
  UPS_NOTIFY_SCREENSHOT_DIR='$out' QT_QPA_PLATFORM=xcb '$build/tests/tests_protect' --gtest_filter='AlertsScreenshot.*'
  status=\$?
  kill \$daemon 2>/dev/null || true
  exit \$status
"
