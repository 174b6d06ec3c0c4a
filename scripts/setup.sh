#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache python3
  qt6-base-dev qt6-base-dev-tools qt6-charts-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev qtkeychain-qt6-dev
  libcurl4-openssl-dev libssl-dev libcpp-httplib-dev libboost-dev libsqlite3-dev libsodium-dev libpq-dev postgresql
  libgtest-dev libgmock-dev libbenchmark-dev
  curl fonts-dejavu-core gnome-keyring dbus dbus-x11 libsecret-tools
  xvfb openbox x11-utils libxcb1-dev
  dpkg-dev fakeroot file librsvg2-bin desktop-file-utils appstream systemd lintian man-db
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
