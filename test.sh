#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR="${KINOROLL_BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${KINOROLL_BUILD_TYPE:-Release}" ${KINOROLL_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
# Used only by sanitizer builds (-DKINOROLL_SANITIZE=ON).
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 900
