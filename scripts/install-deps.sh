#!/usr/bin/env bash
# Installs every Debian package the build, the program and the tests need, and the lab page's
# chart library from npm at the version pinned in src/web/page/package-lock.json.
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
  dbus libdbus-1-dev
  at-spi2-core python3-pyatspi
  mosquitto libmosquitto-dev mosquitto-clients openssl
  postgresql libpq-dev pgbouncer
  qt6-httpserver-dev qt6-websockets-dev
  chromium chromium-driver python3-selenium
)
# npm from Debian unless one is installed already (another Node.js distribution, say).
if ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's npm packages, exactly as locked (checked against the lock's hashes), again only
# when the lock changed since the last install.
page="$(dirname "$0")/../src/web/page"
if [ ! -f "$page/node_modules/.package-lock.json" ] ||
   ! cmp -s <(grep -v '"name"' "$page/package-lock.json" | grep integrity) \
            <(grep integrity "$page/node_modules/.package-lock.json"); then
  (cd "$page" && npm ci --no-audit --no-fund --ignore-scripts)
fi
