#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, and the locale with a decimal
# comma that the locale tests switch to. Does nothing when they are all present.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libboost-thread-dev libboost-filesystem-dev libboost-system-dev libboost-date-time-dev
  libfreeimage-dev libtiff-dev lib3ds-dev libassimp-dev
  libglu1-mesa-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0
  fonts-dejavu-core fonts-wqy-zenhei fonts-liberation2 fontconfig
  assimp-testmodels libtinyobjloader-dev
  glslang-tools locales
)
comma_locale=de_DE.UTF-8

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# locale -a names the locale in its normalised form (de_DE.utf8).
if ! locale -a 2>/dev/null | grep -qx "${comma_locale%%.*}.utf8"; then
  echo "Generating the locale $comma_locale"
  "${as_root[@]}" localedef -i "${comma_locale%%.*}" -f UTF-8 "$comma_locale"
fi
