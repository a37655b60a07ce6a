#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-wayland
  libqcustomplot-dev libqcustomplot2.1-qt6 qt6-svg-dev
  libsqlcipher-dev sqlcipher sqlite3
  libgl-dev libxkbcommon-dev
  fonts-liberation fonts-dejavu-core fonts-arphic-uming
  libbenchmark-dev
  libxlsxwriter-dev unzip
  xvfb xdotool x11-utils poppler-utils openbox libx11-dev
  dpkg-dev file lintian
  dbus
  at-spi2-core python3-pyatspi
  mosquitto libmosquitto-dev mosquitto-clients openssl
  postgresql libpq-dev pgbouncer
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
