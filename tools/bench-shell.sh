#!/usr/bin/env bash
# Times the desktop program's whole loop (emulation, hand-over, upload,
# draw, interface, present) unpaced under a virtual display: the ROM runs to
# frame 1800 on OpenGL and on Vulkan (Mesa's lavapipe) at the default
# 960 x 672 window, and the program's loop report prints emulated frames per
# second and the average of each performance figure.
#   tools/bench-shell.sh [ROM [PROGRAM OPTIONS...]]
# (default: the public miniplanets ROM; options such as
# "--shader zozure_didaru" go to the program).
# On one core (core 0) unless the caller already narrowed the CPUs, e.g.
#   taskset -c 0,1 tools/bench-shell.sh
# runs the program, the display and the software rasteriser on cores 0 and 1.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZUDARODI_BUILD_DIR:-$root/build}"
rom="${1:-$root/../shared/testdata/roms/miniplanets.bin}"
options=("${@:2}")
exe="$build/app/zudarodi"
[ -x "$exe" ] || { echo "build $exe first (cmake --build build --target zudarodi)" >&2; exit 1; }
[ -f "$rom" ] || { echo "no ROM at $rom" >&2; exit 1; }
lavapipe="$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The caller's CPUs when it narrowed them, else core 0 alone.
cpus=0
if [ "$(nproc)" -lt "$(nproc --all)" ]; then
  cpus="$(taskset -pc $$ | sed 's/.*: *//')"
fi
count="$(taskset -c "$cpus" nproc)"
echo "CPUs: $cpus ($count)"
# The detailed profile fills the per-chip figures.
printf '[video]\nshow_fps = true\nprofiler_mode = detailed\n' >"$work/config.ini"

for renderer in opengl vulkan; do
  extra=()
  if [ "$renderer" = vulkan ]; then
    [ -n "$lavapipe" ] || { echo "vulkan: no lavapipe driver, skipped"; continue; }
    extra=(VK_DRIVER_FILES="$lavapipe")
    # On one core the rasteriser runs in the drawing thread; otherwise it
    # keeps one thread per CPU it may use.
    [ "$count" -gt 1 ] || extra+=(LP_NUM_THREADS=0)
  fi
  echo "== $renderer"
  env SDL_AUDIO_DRIVER=dummy GENESIS_RENDERER=$renderer ZUDARODI_LOOP_REPORT=1 \
    GENESIS_RENDER_DUMP="1800:$work/last.ppm" "${extra[@]}" \
    taskset -c "$cpus" xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$exe" --config-dir "$work" --no-frame-limiter "${options[@]}" "$rom" 2>&1 | grep -E '^\[LOOP\]|Active renderer' || true
done
