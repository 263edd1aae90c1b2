#!/usr/bin/env bash
# Installs every Debian package that the build, the program, the tests and the benchmarks need.
# Does nothing when they are all present. Works as root or through sudo.
set -euo pipefail

packages=(
  # build
  cmake g++ ninja-build make pkg-config
  # GUI, SQL, printing
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-translations-l10n qt6-qpa-plugins libgl-dev
  # libraries of the program
  libzip-dev zlib1g-dev libjpeg62-turbo-dev libsane-dev libsqlite3-dev
  # tests and independent checks
  libgtest-dev libgmock-dev pxlib-dev unzip zip nettle-dev libgcrypt20-dev libgmp-dev
  poppler-utils fonts-dejavu-core fonts-liberation2 sane-utils libsane1 xauth
  # benchmarks
  libbenchmark-dev
  # windows under the xcb platform on a virtual X server (captions as a window manager sees them)
  xvfb libxcb1-dev
)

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
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
