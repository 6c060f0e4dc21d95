#!/usr/bin/env bash
# Installs with apt-get whatever of the build's dependencies is missing, and
# nothing when all are present. Runs apt-get update only when something is
# missing.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ clang lld ccache pkgconf python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libprotobuf-dev protobuf-compiler nlohmann-json3-dev
  libyuv-dev
  g++-aarch64-linux-gnu qemu-user
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
