#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, skipping those already present.
# Runs as root, or through sudo when it is available.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev
  libopencv-dev libopenmesh-dev libeigen3-dev libgsl-dev libtrilinos-sacado-dev
  libcrypto++-dev nlohmann-json3-dev libtinyxml2-dev zlib1g-dev libjpeg-dev
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri
  xvfb xauth xdotool libgtest-dev libgmock-dev libbenchmark-dev libassimp-dev
  clang libclang-rt-14-dev fonts-dejavu-core locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

run() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

echo "Installing: ${missing[*]}"
run env DEBIAN_FRONTEND=noninteractive apt-get update -q
run env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
