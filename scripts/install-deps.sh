#!/bin/sh
# Installs the Debian 12 packages the monitor needs to build, run and test.
set -eu
PKGS="build-essential cmake ninja-build pkg-config
qt6-base-dev qt6-serialport-dev qt6-multimedia-dev libgl-dev
libsqlite3-dev sqlite3 libhidapi-dev libcurl4-openssl-dev qtkeychain-qt6-dev
libgtest-dev libgmock-dev libbenchmark-dev
fonts-wqy-microhei fonts-dejavu-core xvfb trayer xdotool x11-utils openbox
python3-aiosmtpd python3-dbusmock dunst openssl nut-client nut-server libnss3-tools
qt6-httpserver-dev qt6-websockets-dev libmosquitto-dev mosquitto mosquitto-clients prometheus desktop-file-utils file dpkg-dev groff-base dbus-daemon strace
chromium chromium-driver
clang-format-14 clang-tidy-14"
missing=""
for p in $PKGS; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
