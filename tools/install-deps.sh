#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need.
# Does nothing when every package is already present, so it is cheap to call before each build.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libxml2-dev libboost-dev
  libglib2.0-dev libgtk-3-dev libcairo2-dev libpango1.0-dev libpng-dev
  fontconfig fonts-liberation
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps libxtst-dev
  clang-16 libclang-rt-16-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
