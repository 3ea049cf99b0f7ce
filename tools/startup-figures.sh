#!/usr/bin/env bash
# Start-up time and resident memory of the desktop program, for OpenGL and
# Vulkan (Mesa's lavapipe), with the English and the Japanese interface,
# under a virtual display:
#   - the wall time from launch to the first emulated frame on screen (the
#     program writes it as a render dump and stays up), and the CPU time the
#     program used by then (all its threads, user and system: less at the
#     mercy of the machine's load than the wall time);
#   - the resident memory then, and after SETTLE seconds of running (the
#     steady figure), split into anonymous and file-backed pages, and the
#     peak (VmHWM), all from /proc/PID/status.
# Each configuration runs RUNS times; the medians are printed.
#   tools/startup-figures.sh [BUILD [RUNS [ROM]]]
# (BUILD defaults to $ZUDARODI_BUILD_DIR or build/, RUNS to 3, ROM to the
# public miniplanets ROM; SETTLE=3 by default.) A figure script, not a test:
# wall times on a shared machine are a side note.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-${ZUDARODI_BUILD_DIR:-$root/build}}" && pwd)"
runs="${2:-3}"
rom="${3:-$root/../shared/testdata/roms/miniplanets.bin}"
settle="${SETTLE:-3}"
exe="$build/app/zudarodi"
[ -x "$exe" ] || { echo "no program at $exe: build the zudarodi target first" >&2; exit 2; }
[ -f "$rom" ] || { echo "no ROM at $rom" >&2; exit 2; }
# A virtual display of our own unless one is given.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$build" "$runs" "$rom"
fi
lavapipe="$(ls /usr/share/vulkan/icd.d/lvp_icd.*.json 2>/dev/null | head -n 1 || true)"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { echo $(($(date +%s%N) / 1000000)); }
ticks="$(getconf CLK_TCK)"
# The CPU time a process has used, in ms (utime + stime of /proc/PID/stat,
# counted after the command name, which ends at the last parenthesis).
cpu_ms() { sed 's/.*) //' "/proc/$1/stat" | awk -v t="$ticks" '{ printf "%d", ($12 + $13) * 1000 / t }'; }
# One field of /proc/PID/status in MB.
field_mb() { awk -v f="$1:" '$1 == f { printf "%.1f", $2 / 1024 }' "/proc/$2/status"; }
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)]; else print "-" }'; }

# One launch: prints "ms cpu_ms rss_first anon_first file_first rss_steady anon_steady file_steady peak".
one_run() {
  local renderer="$1" language="$2" config="$work/config-$1-$2"
  rm -rf "$config"
  mkdir -p "$config"
  printf '[ui]\nlanguage = %s\n' "$language" >"$config/config.ini"
  local extra=()
  if [ "$renderer" = vulkan ]; then
    extra=(VK_DRIVER_FILES="$lavapipe")
    [ "$(nproc)" -gt 1 ] || extra+=(LP_NUM_THREADS=0)
  fi
  local out="$work/out.txt"
  local start
  start="$(now_ms)"
  env SDL_AUDIO_DRIVER=dummy GENESIS_RENDERER="$renderer" GENESIS_RENDER_DUMP="1:$work/first.ppm" \
    GENESIS_RENDER_DUMP_EXIT=0 "${extra[@]}" "$exe" --config-dir "$config" "$rom" >"$out" 2>&1 &
  pid=$!
  local first=""
  for _ in $(seq 1 12000); do
    if grep -q '^Wrote render dump' "$out" 2>/dev/null; then
      first="$(now_ms)"
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  if [ -z "$first" ]; then
    echo "$renderer/$language: no first frame; the program said:" >&2
    tail -n 5 "$out" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    return 1
  fi
  local a b c cpu
  cpu="$(cpu_ms "$pid")"
  a="$(field_mb VmRSS "$pid")" b="$(field_mb RssAnon "$pid")" c="$(field_mb RssFile "$pid")"
  sleep "$settle"
  echo "$((first - start)) $cpu $a $b $c $(field_mb VmRSS "$pid") $(field_mb RssAnon "$pid") $(field_mb RssFile "$pid")" \
    "$(field_mb VmHWM "$pid")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}

echo "start-up figures: $exe (linked $(date -u -r "$exe" '+%F %H:%M UTC'))," \
  "ROM $(basename "$rom"), $runs runs each, medians; MB = MiB"
printf '%-15s %16s | %-24s | %-24s | %8s\n' "" "to frame" "RSS at first frame" "RSS after ${settle} s" "peak"
printf '%-15s %7s %8s | %7s %7s %8s | %7s %7s %8s | %8s\n' renderer/ui ms "CPU ms" total anon file total anon file \
  RSS
for renderer in opengl vulkan; do
  if [ "$renderer" = vulkan ] && [ -z "$lavapipe" ]; then
    echo "vulkan: no lavapipe driver, skipped"
    continue
  fi
  for language in en ja; do
    : >"$work/runs"
    for _ in $(seq 1 "$runs"); do one_run "$renderer" "$language" >>"$work/runs" || true; done
    [ -s "$work/runs" ] || continue
    cols=()
    for i in 1 2 3 4 5 6 7 8 9; do cols+=("$(cut -d' ' -f"$i" "$work/runs" | median)"); done
    printf '%-15s %7s %8s | %7s %7s %8s | %7s %7s %8s | %8s\n' "$renderer/$language" "${cols[@]}"
  done
done
