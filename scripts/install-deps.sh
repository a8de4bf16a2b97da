#!/usr/bin/env bash
# Installs what the build, the tests and the demo need. Idempotent: apt-get update
# runs only when a package is missing.
set -euo pipefail
pkgs=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libqt6dbus6 libqt6opengl6-dev
  qt6-base-private-dev
  libgl-dev libxkbcommon-dev
  iproute2 procps dbus-daemon
  libblocksruntime-dev
  fonts-dejavu-core
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
