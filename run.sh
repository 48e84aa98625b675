#!/usr/bin/env bash
# Installs what is missing, builds in Release and starts the editor.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target kinoroll
exec ./build/kinoroll "$@"
