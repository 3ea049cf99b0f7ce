#!/usr/bin/env bash
# Sets up this machine, builds ZudaroDI and runs a ROM for ten seconds of
# emulated time without a window, leaving the last picture in
# build/last-frame.ppm and the sound in build/last-run.wav. Without an
# argument it runs the project's own demo program (tools/demo/demo.s),
# assembled during the build.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZUDARODI_BUILD_DIR:-$root/build}"

"$root/tools/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target zudarodi-headless zudarodi-demo
rom="${1:-$build/tools/demo/zudarodi-demo.bin}"
"$build/tools/headless/zudarodi-headless" --rom "$rom" --frames 600 \
  --ppm "$build/last-frame.ppm" --wav "$build/last-run.wav"
echo "picture: $build/last-frame.ppm  sound: $build/last-run.wav"
