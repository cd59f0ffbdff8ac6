#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what kvqor needs to build and test, from Debian packages only.
# Idempotent: packages already present are not touched. Runs as root, or through sudo.
#
# Usage: scripts/setup.sh [--bench]
#   --bench  also what only the benchmarks use: avr-gcc, so the ELF reader is measured on the
#            toolchain's own output (the tests read checked-in files made by it).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  srecord libelf-dev
  ser2net
  iproute2 nftables
  libsqlite3-dev nlohmann-json3-dev libssl-dev
  postgresql-15 libpq-dev
  xvfb xauth
  fonts-dejavu-core
  dpkg-dev file desktop-file-utils
  lintian
)
case "${1:-}" in
  --bench) packages+=(gcc-avr) ;;
  "") ;;
  *) echo "usage: scripts/setup.sh [--bench]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "setup: need root or sudo to install: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
