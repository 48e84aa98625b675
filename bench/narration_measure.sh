#!/usr/bin/env bash
# Measures where recorded narration lands (bench/narration_bench.cpp), on an idle machine
# and with two busy processes running. Needs PulseAudio (apt-get install pulseaudio
# pulseaudio-utils); the test suite does not. Starts the server when none runs, adds a
# null sink "krnull" as the default output and its monitor as the default input, and
# removes the sink again at the end.
#   bench/narration_measure.sh [build dir] [runs]
set -euo pipefail
build=${1:-build}
runs=${2:-10}
bench="$build/bench/narration_bench"

if ! pactl info >/dev/null 2>&1; then
  # As root the server refuses to start without being told it is meant.
  pulseaudio --start --exit-idle-time=-1 2>/dev/null || pulseaudio -D --system=false --exit-idle-time=-1
fi
module=$(pactl load-module module-null-sink sink_name=krnull)
hogs=()
cleanup() {
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  pactl unload-module "$module" 2>/dev/null || true
}
trap cleanup EXIT
pactl set-default-sink krnull
pactl set-default-source krnull.monitor

run() {
  echo "== $1 — $(uptime)"
  SDL_AUDIODRIVER=pulseaudio QT_QPA_PLATFORM=offscreen "$bench" --source krnull.monitor --runs "$runs"
}

run "idle"
for _ in 1 2; do
  sh -c 'while :; do :; done' &
  hogs+=($!)
done
run "two busy processes"
