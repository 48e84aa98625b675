#!/usr/bin/env bash
# Installs (only) the Debian packages Kinoroll needs to build, run and test.
# Safe to run again: packages already present are skipped.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ninja-build
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libxkbcommon-dev
  libopencv-dev libpng-dev libjpeg-dev
  libarchive-dev qt6-pdf-dev
  libsdl2-dev libsdl2-mixer-dev
  ffmpeg libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  nlohmann-json3-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-noto-cjk fonts-noto-color-emoji fonts-dejavu-core fonts-symbola
  libgtest-dev googletest
  xvfb xauth
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
