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
  xserver-xorg-core xserver-xorg-video-dummy
  imagemagick nlohmann-json3-dev rapidjson-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev locales ca-certificates pci.ids curl sqlite3 fonts-dejavu-core
  libssl-dev libfftw3-dev opencv-data
)

# One query for all of them: the run command starts with this check every time.
# (It fails for a package that dpkg has never heard of, which is then missing.)
installed=" $( (dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true) |
  sed -n 's/^\([^ ]*\) install ok installed$/\1/p' | tr '\n' ' ')"
missing=()
for p in "${packages[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

# A fresh machine often runs its own upgrades at first boot. While another package manager
# holds apt's or dpkg's lock, apt-get fails at once ("Could not get lock"): wait for the lock
# instead, up to this long, and say so.
lock_wait_seconds=300
lock_poll_seconds=5

apt_get() {
  local deadline=$((SECONDS + lock_wait_seconds)) waiting="" status errors
  errors=$(mktemp)
  while :; do
    status=0
    $SUDO apt-get "$@" 2>"$errors" || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'Could not get lock' "$errors" || [ "$SECONDS" -ge "$deadline" ]; then
      cat "$errors" >&2
      rm -f "$errors"
      return "$status"
    fi
    if [ -z "$waiting" ]; then
      waiting=1
      echo "Waiting up to $((lock_wait_seconds / 60)) minutes for another package manager to release its lock:" \
        "$(grep -m1 'Could not get lock' "$errors" | sed 's/^E: //')" >&2
    fi
    sleep "$lock_poll_seconds"
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locales of the locale-independence tests: Turkish (case folding, in UTF-8 and in its
# single-byte code page) and German (decimal comma). Generated only when missing.
present_locales=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-')
for wanted in tr_TR:UTF-8 tr_TR:ISO-8859-9 de_DE:UTF-8; do
  name=${wanted%%:*} charset=${wanted#*:}
  listed=$(echo "$name.$charset" | tr 'A-Z' 'a-z' | tr -d '-')
  if ! grep -qx "$listed" <<<"$present_locales"; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO localedef -i "$name" -f "$charset" "$name.$charset" \
      || locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-' | grep -qx "$listed" \
      || echo "warning: could not generate $name.$charset" >&2
  fi
done
