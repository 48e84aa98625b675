#!/usr/bin/env bash
# Builds and runs the project-file fuzz target (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer). Not part of ./test.sh.
#   fuzz/run.sh build            configure and build in build-fuzz/
#   fuzz/run.sh run [SECONDS]    fuzz for that long (default 1800), one process, niced
#   fuzz/run.sh repro FILE...    run the target once on the given inputs
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${KINOROLL_FUZZ_BUILD:-$root/build-fuzz}"
work="$build/fuzz-work"
export KINOROLL_FUZZ_DIR="$work/media"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1"

# Small media beside the fuzzed project, named as the seeds name them.
make_media() {
  mkdir -p "$KINOROLL_FUZZ_DIR" "$work/corpus"
  local m="$KINOROLL_FUZZ_DIR"
  [ -f "$m/seed.png" ] || ffmpeg -v error -y -f lavfi -i testsrc=size=96x64 -frames:v 1 "$m/seed.png"
  [ -f "$m/seed.mp4" ] || ffmpeg -v error -y -f lavfi -i testsrc=size=96x64:rate=10 -t 2 -pix_fmt yuv420p "$m/seed.mp4"
  [ -f "$m/seed.wav" ] || ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=2 "$m/seed.wav"
}

case "${1:-run}" in
  build)
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKINOROLL_SANITIZE=ON -DKINOROLL_FUZZ=ON -DKINOROLL_TESTS=OFF -DKINOROLL_BENCH=OFF \
      ${KINOROLL_CMAKE_ARGS:-}
    cmake --build "$build" -j2 --target project_fuzz
    ;;
  run)
    make_media
    nice -n 19 "$build/fuzz/project_fuzz" "$work/corpus" "$here/seeds" \
      -dict="$here/project.dict" -max_total_time="${2:-1800}" -max_len=8192 -timeout=60 \
      -rss_limit_mb=3072 -artifact_prefix="$work/" -print_final_stats=1
    ;;
  repro)
    shift
    make_media
    "$build/fuzz/project_fuzz" "$@"
    ;;
esac
