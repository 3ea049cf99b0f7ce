#!/usr/bin/env bash
# Sets up this machine, builds ZudaroDI and runs a ROM (by default a freely
# licensed homebrew game from the shared test data) for ten seconds of
# emulated time without a window, leaving the last picture in build/last-frame.ppm.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZUDARODI_BUILD_DIR:-$root/build}"
rom="${1:-$root/../shared/testdata/roms/miniplanets.bin}"

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target zudarodi-headless
"$build/tools/headless/zudarodi-headless" --rom "$rom" --frames 600 \
  --ppm "$build/last-frame.ppm" --wav "$build/last-run.wav"
echo "picture: $build/last-frame.ppm  sound: $build/last-run.wav"
