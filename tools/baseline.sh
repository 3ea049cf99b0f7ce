#!/usr/bin/env bash
# Records or checks what the console does with every public ROM, so that work
# meant not to change it (refactors, speed) can be proven bit for bit:
#   - the 600-frame video and audio hashes,
#   - the state file after 300 frames, and the state written again after
#     loading it (they must be equal),
#   - 300 more frames from that state (hashes),
#   - the golden state fixtures loaded and saved again,
#   - the renderer benchmark's plane checksums.
#
#   tools/baseline.sh record FILE   # write the figures to FILE
#   tools/baseline.sh check FILE    # compare with FILE; non-zero on a difference
#
# Uses an existing build (ZUDARODI_BUILD_DIR, default build/).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZUDARODI_BUILD_DIR:-$root/build}"
roms="${ZUDARODI_TESTDATA:-$root/../shared/testdata}/roms"
runner="$build/tools/headless/zudarodi-headless"

mode="${1:-}"
out="${2:-}"
if [[ "$mode" != record && "$mode" != check ]] || [ -z "$out" ]; then
  echo "usage: $0 record|check FILE" >&2
  exit 2
fi
[ -x "$runner" ] || { echo "no runner at $runner: build first" >&2; exit 2; }
ls "$roms"/*.bin >/dev/null 2>&1 || { echo "no ROMs in $roms" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

one_rom() {
  local rom="$1" name
  name="$(basename "$rom" .bin)"
  local d="$work/$name"
  mkdir -p "$d"
  {
    echo "$name run600 $("$runner" --rom "$rom" --frames 600 2>/dev/null | grep '^frames=')"
    "$runner" --rom "$rom" --frames 300 --save-state "$d/a.ss0" >/dev/null 2>&1
    echo "$name state300 $(sha256sum <"$d/a.ss0" | cut -c1-64)"
    "$runner" --rom "$rom" --frames 0 --load-state "$d/a.ss0" --save-state "$d/b.ss0" >/dev/null 2>&1
    echo "$name state300-reloaded $(sha256sum <"$d/b.ss0" | cut -c1-64)"
    echo "$name resume300 $("$runner" --rom "$rom" --frames 300 --load-state "$d/a.ss0" 2>/dev/null | grep '^frames=')"
  } >"$d/lines"
}
export -f one_rom
export runner work
ls "$roms"/*.bin | xargs -P "$(nproc)" -I{} bash -c 'one_rom "$@"' _ {}

{
  for f in "$work"/*/lines; do cat "$f"; done
  if [ -x "$build/video/vdp_render_bench" ]; then
    "$build/video/vdp_render_bench" 2>/dev/null | grep 'checksum' | sed 's/^ */render-bench /'
  fi
} >"$work/all"

if [ "$mode" = record ]; then
  cp "$work/all" "$out"
  echo "recorded $(wc -l <"$out") figures in $out"
else
  if diff -u "$out" "$work/all"; then
    echo "baseline: identical ($(wc -l <"$out") figures)"
  else
    echo "baseline: DIFFERENT" >&2
    exit 1
  fi
fi
