#!/usr/bin/env bash
# Makes the pictures the README shows, from the program itself: a screenshot of the editor
# with the demo project open (under a private Xvfb display) and a strip of frames of the
# demo's video. Writes docs/editor.png and docs/demo-frames.png.
# Needs: a built kinoroll (default build/kinoroll), Xvfb, ffmpeg (with x11grab).
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${1:-build/kinoroll}"
OUT=docs
mkdir -p "$OUT"
WORK="$(mktemp -d)"
XVFB_PID=""
EDITOR_PID=""
cleanup() {
  [ -n "$EDITOR_PID" ] && kill "$EDITOR_PID" 2>/dev/null || true
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

PROJECT="$("$BIN" --demo "$WORK/demo")"

# A strip of four moments: camera work, the arrow, focus lines, shake.
frames=()
for t in 2 6.5 13 15; do
  "$BIN" --frame "$PROJECT" --time "$t" --scale 0.25 --waveform --output "$WORK/frame-$t.png"
  frames+=(-i "$WORK/frame-$t.png")
done
ffmpeg -loglevel error -y "${frames[@]}" -filter_complex "hstack=inputs=4" "$OUT/demo-frames.png"

# The editor in a private X server of its default window size.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
(cd "$WORK" && DISPLAY=":$n" QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy exec "$OLDPWD/$BIN" "$PROJECT") >"$WORK/editor.log" 2>&1 &
EDITOR_PID=$!
grab() { ffmpeg -loglevel error -y -f x11grab -video_size 1400x900 -i ":$n" -frames:v 1 "$@"; }
# Until the window shows (an empty screen compresses to almost nothing), then a moment
# for the project to open and the preview to draw.
for _ in $(seq 120); do
  grab "$WORK/probe.png"
  [ "$(stat -c %s "$WORK/probe.png")" -gt 20000 ] && break
  sleep 0.5
done
sleep 3
grab -vf "scale=700:-1:flags=area" "$OUT/editor.png"
echo "wrote $OUT/editor.png and $OUT/demo-frames.png"
