#!/usr/bin/env bash
# Installs the Debian packages the client, its tools and its tests need.
# Idempotent: does nothing when every package is present.
set -euo pipefail

packages=(
  cmake g++ make ccache pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5opengl5-dev libqt5sql5-sqlite libqt5xml5 libqt5dbus5
  libpoco-dev zlib1g-dev
  ocl-icd-opencl-dev ocl-icd-libopencl1 opencl-headers pocl-opencl-icd clinfo
  xvfb xauth libgl1-mesa-dri libgl-dev libglx-dev mesa-utils
  libx11-dev libxext-dev libxrandr-dev libxss-dev libxtst-dev x11-utils x11-xserver-utils openbox
  imagemagick nlohmann-json3-dev rapidjson-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev locales ca-certificates pci.ids curl sqlite3 fonts-dejavu-core
  libssl-dev libfftw3-dev opencv-data
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A comma-decimal locale for the locale-independence tests.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "warning: could not generate de_DE.UTF-8" >&2
fi
