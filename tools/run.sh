#!/usr/bin/env bash
# Sets up this machine, builds ZudaroDI and opens the desktop program's
# window. Arguments go to the program (a ROM path, options; see
# `build/app/zudarodi --help`); without any the project's own demo program
# (tools/demo/demo.s, assembled during the build) is named.
#
# tools/run.sh --headless [ROM] runs the ROM for ten seconds of emulated time
# without a window instead, leaving the last picture in build/last-frame.ppm
# and the sound in build/last-run.wav. Without a display (neither DISPLAY nor
# WAYLAND_DISPLAY set) the run says so and does the same.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZUDARODI_BUILD_DIR:-$root/build}"

"$root/tools/setup.sh"
# A configured build folder configures itself again when a CMake file
# changes; configuring it anew each time only costs time.
if [ ! -f "$build/build.ninja" ]; then
  "$root/tools/configure.sh" "$build" >/dev/null
fi
cmake --build "$build" -j "${ZUDARODI_JOBS:-$(nproc 2>/dev/null || echo 2)}" --target zudarodi zudarodi-headless zudarodi-demo
demo="$build/tools/demo/zudarodi-demo.bin"

headless=false
if [ "${1:-}" = "--headless" ]; then
  shift
  headless=true
elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY and WAYLAND_DISPLAY are unset): running headless instead of opening a window."
  headless=true
fi

if $headless; then
  # The ROM is the last argument that is not an option.
  rom="$demo"
  for arg in "$@"; do
    case "$arg" in -*) ;; *) rom="$arg" ;; esac
  done
  "$build/tools/headless/zudarodi-headless" --rom "$rom" --frames 600 \
    --ppm "$build/last-frame.ppm" --wav "$build/last-run.wav"
  echo "picture: $build/last-frame.ppm  sound: $build/last-run.wav"
  exit 0
fi

if [ "$#" -eq 0 ]; then
  set -- "$demo"
fi
exec "$build/app/zudarodi" "$@"
