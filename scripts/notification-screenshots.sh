#!/bin/sh
# The desktop notifications as a real daemon (dunst) draws them, on a
# virtual screen with a session bus of their own: docs/notifications*.png.
# Usage: scripts/notification-screenshots.sh [build-dir]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
out=$(pwd)/docs
display=:87
Xvfb "$display" -screen 0 1024x600x24 >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display dbus-run-session -- sh -c "
  dunst >/dev/null 2>&1 &
  sleep 1
  UPS_NOTIFY_SCREENSHOT_DIR='$out' QT_QPA_PLATFORM=xcb '$build/tests/tests_protect' --gtest_filter='AlertsScreenshot.*'
  kill \$! 2>/dev/null || true
"
