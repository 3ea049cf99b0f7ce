#!/usr/bin/env bash
# The speed figures of two builds side by side: callgrind's instruction
# counts (repeatable on a loaded machine) of every benchmark below, each at a
# fixed small size so that both builds do the same work, then each
# benchmark's own wall-time figures from plain runs as a side note, then the
# desktop program's start-up time and resident memory.
#   tools/speed-figures.sh BUILD_A BUILD_B
# Both builds need the benchmarks, zudarodi-headless, zudarodi and the 32X
# and Mega-CD test programs (a default build with tests). Environment:
#   SPEED_FIGURES_CORES="2 3"  run A on core 2 and B on core 3 at the same
#                              time (default: A, then B, each on the first CPU
#                              this shell may use)
#   SPEED_FIGURES_ONLY=REGEX   only the cases whose names match (a quick try)
#   SPEED_FIGURES_KEEP=DIR     keep every output and callgrind file in DIR (a
#                              folder used before also shows its earlier cases)
# Sizes (about 15 minutes per build on a free core of this machine, most of
# it under callgrind; 23 minutes for both builds at once with the machine's
# load at twice its cores):
#   sh2_bench       each line (step, exact, fast, idle, poll) for 0.05 "s" of
#                   a fixed clock: 50 rounds of 2000 budgets of 227 cycles
#                   (idle and poll a quarter of that)
#   mars_bench      the scheduler's cases for 5 frames after 10 (Fast 32X off,
#                   then on, one count per case), and the slots, loop,
#                   ping-pong, busy-units and DREQ parts whole, their "1.5 s"
#                   loops at 3 rounds of a fixed clock
#   mcd_board_bench projectmd, 60 frames, each row once
#   32X console     zudarodi-headless --frames 60 --bench on the 32X tests'
#                   cartridge (mars_rom_cart) with their boot ROM programs
#                   (console_master, console_slave), Fast 32X off and on
#   free ROMs       zudarodi-headless --frames 120 --bench on each ROM in
#                   ../shared/testdata/roms
#   m68k_bench      5,000,000 instructions in the console's form
#   sound_bench     10 emulated seconds
#   state_bench     its default ROM; the count covers the 20 file-form saves
#                   alone and is printed per save
#   start-up        tools/startup-figures.sh, 3 runs per renderer and language
# Benchmarks that run "for N seconds" run under tools/fixed_clock.c, a clock
# that moves a fixed step per reading, so that they do a fixed amount of
# work; their printed rates then count work, not speed. The "output" column
# compares what both builds printed under that clock (hashes, step counts,
# cycles run): "differs" means different work or different output.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -eq 2 ] || { echo "usage: $0 BUILD_A BUILD_B" >&2; exit 2; }
build_a="$(cd "$1" && pwd)"
build_b="$(cd "$2" && pwd)"
roms="${ZUDARODI_TESTDATA:-$root/../shared/testdata}/roms"
only="${SPEED_FIGURES_ONLY:-}"
command -v valgrind >/dev/null || { echo "valgrind is missing" >&2; exit 2; }

work="${SPEED_FIGURES_KEEP:-}"
if [ -z "$work" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
shim="$work/fixed_clock.so"
cc -O2 -shared -fPIC -o "$shim" "$root/tools/fixed_clock.c" -ldl

for b in "$build_a" "$build_b"; do
  missing=()
  for f in cpu/sh2_bench cpu/m68k_bench machine/sound_bench state/state_bench addons/mars/mars_bench \
    addons/mcd/mcd_board_bench addons/mcd/programs/sub_busy.bin tools/headless/zudarodi-headless app/zudarodi \
    addons/mars/mars_rom_cart.bin addons/mars/mars_sh2_console_master.bin addons/mars/mars_sh2_console_slave.bin; do
    [ -e "$b/$f" ] || missing+=("$f")
  done
  [ ${#missing[@]} -eq 0 ] || { echo "$b lacks: ${missing[*]} (build it with tests)" >&2; exit 2; }
done

# When a build's programs were linked, and where its source tree stands now
# (a tree may have moved on since its build).
source_of() {
  local src
  src="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null)"
  echo "linked $(date -u -r "$1/tools/headless/zudarodi-headless" '+%F %H:%M UTC');" \
    "source ${src:-?}, now at $(git -C "${src:-/nonexistent}" log -1 --format='%h' 2>/dev/null || echo '?')"
}

wanted() { [ -z "$only" ] || [[ "$1" =~ $only ]]; }

# cg NAME [VAR=VALUE...] -- COMMAND...: one callgrind run; writes NAME.ir
# (one count, or one per dump with --dump-after) and NAME.out.
cg() {
  local name="$1" envs=() extra=()
  shift
  while [ "$1" != -- ]; do
    case "$1" in
      --*) extra+=("$1") ;;
      *) envs+=("$1") ;;
    esac
    shift
  done
  shift
  wanted "$name" || return 0
  rm -f "$out/$name".cg*
  env LD_PRELOAD="$shim" "${envs[@]}" valgrind --tool=callgrind --callgrind-out-file="$out/$name.cg" \
    "${extra[@]}" "$@" >"$out/$name.out" 2>"$out/$name.err" || true
  if [ -f "$out/$name.cg.1" ]; then
    # One count per dump, in order (the last part is the program's end).
    local n=1
    : >"$out/$name.ir"
    while [ -f "$out/$name.cg.$n" ]; do
      sed -n 's/^summary: *//p;s/^totals: *//p' "$out/$name.cg.$n" | head -n 1 >>"$out/$name.ir"
      n=$((n + 1))
    done
  else
    sed -n 's/.*Collected : *//p' "$out/$name.err" >"$out/$name.ir"
  fi
  [ -s "$out/$name.ir" ] || echo "failed" >"$out/$name.ir"
}

# Every case of one build; $1 the build, $2 its output folder.
run_build() {
  local b="$1"
  out="$2"
  mkdir -p "$out"
  local mars="$out/mars"
  mkdir -p "$mars/bios"
  cp "$b/addons/mars/mars_sh2_console_master.bin" "$mars/bios/32X_M_BIOS.BIN"
  cp "$b/addons/mars/mars_sh2_console_slave.bin" "$mars/bios/32X_S_BIOS.BIN"
  cp "$b/addons/mars/mars_rom_cart.bin" "$mars/bars.32x"

  for line in step exact fast idle poll; do
    cg "sh2 $line" -- "$b/cpu/sh2_bench" 0.05 "$line"
  done
  for fast in off on; do
    cg "mars scheduler, Fast 32X $fast" MARS_BENCH_FRAMES=5 --dump-after='*::measure(*' -- \
      "$b/addons/mars/mars_bench" scheduler "$fast"
  done
  for part in slots loop pingpong units dreq; do
    cg "mars $part" MARS_BENCH_FRAMES=5 FIXED_CLOCK_STEP=0.5 -- "$b/addons/mars/mars_bench" "$part"
  done
  local row=0
  for name in "plain console" "idle add-on" "sub CPU held in reset" "sub CPU busy" "sub CPU in STOP"; do
    cg "mcd board: $name" -- "$b/addons/mcd/mcd_board_bench" "$roms/projectmd.bin" 60 "$row"
    row=$((row + 1))
  done
  for fast in off on; do
    cg "32X console, Fast 32X $fast" -- "$b/tools/headless/zudarodi-headless" --rom "$mars/bars.32x" \
      --32x-bios-dir "$mars/bios" --fast-32x "$fast" --frames 60 --bench
  done
  for rom in "$roms"/*.bin; do
    cg "ROM $(basename "$rom" .bin)" -- "$b/tools/headless/zudarodi-headless" --rom "$rom" --frames 120 --bench
  done
  cg "m68k console form" -- "$b/cpu/m68k_bench" 5000000 console
  cg "sound" -- "$b/machine/sound_bench" 10
  cg "state file save" --toggle-collect='console_state::saveStateToBuffer(*' -- "$b/state/state_bench"

  # The side notes: each benchmark's own figures from plain runs.
  if wanted "wall"; then
    {
      echo "## sh2_bench 0.5"
      "$b/cpu/sh2_bench" 0.5
      echo "## mars_bench"
      "$b/addons/mars/mars_bench"
      echo "## mcd_board_bench projectmd 300"
      "$b/addons/mcd/mcd_board_bench" "$roms/projectmd.bin" 300 || true
      for fast in off on; do
        echo "## 32X console, Fast 32X $fast, 600 frames"
        "$b/tools/headless/zudarodi-headless" --rom "$mars/bars.32x" --32x-bios-dir "$mars/bios" \
          --fast-32x "$fast" --frames 600 --bench | grep -E '^fps='
      done
      for rom in "$roms"/*.bin; do
        printf '## %-22s ' "$(basename "$rom" .bin)"
        "$b/tools/headless/zudarodi-headless" --rom "$rom" --frames 600 --bench | grep -E '^fps='
      done
      echo "## m68k_bench 5000000"
      "$b/cpu/m68k_bench" 5000000 || true
      echo "## sound_bench 10"
      "$b/machine/sound_bench" 10
      echo "## state_bench"
      "$b/state/state_bench" | grep -v '^Genesis reset'
    } >"$out/wall.txt" 2>&1
  fi
}

cores=(${SPEED_FIGURES_CORES:-})
first_cpu="$(taskset -pc $$ | sed 's/.*: *//;s/[-,].*//')"
start="$(date +%s)"
export shim only root roms
export -f wanted cg run_build
if [ ${#cores[@]} -ge 2 ]; then
  taskset -c "${cores[0]}" bash -c 'run_build "$1" "$2"' _ "$build_a" "$work/a" &
  pid_a=$!
  taskset -c "${cores[1]}" bash -c 'run_build "$1" "$2"' _ "$build_b" "$work/b" &
  pid_b=$!
  wait "$pid_a"
  wait "$pid_b"
else
  cores=("$first_cpu" "$first_cpu")
  taskset -c "$first_cpu" bash -c 'run_build "$1" "$2"' _ "$build_a" "$work/a"
  taskset -c "$first_cpu" bash -c 'run_build "$1" "$2"' _ "$build_b" "$work/b"
fi
# Start-up one build after the other: each opens its own virtual display.
if wanted "start-up"; then
  taskset -c "${cores[0]}" "$root/tools/startup-figures.sh" "$build_a" 3 >"$work/a/startup.txt" 2>&1 || true
  taskset -c "${cores[1]}" "$root/tools/startup-figures.sh" "$build_b" 3 >"$work/b/startup.txt" 2>&1 || true
fi

# ---- the report
fmt() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
echo "A: $build_a ($(source_of "$build_a"))"
echo "B: $build_b ($(source_of "$build_b"))"
echo "callgrind instruction counts (Ir), fixed work per case; B/A below 1 is faster;" \
  "$(($(date +%s) - start)) s in all"
printf '%-52s %16s %16s %7s  %s\n' case A B B/A output
# The labels of a dumped run: the lines it printed, one per dump.
for f in "$work"/a/*.ir; do
  name="$(basename "$f" .ir)"
  [ -f "$work/b/$name.ir" ] || continue
  mapfile -t ir_a <"$f"
  mapfile -t ir_b <"$work/b/$name.ir"
  same=same
  if [[ "$name" == ROM* || "$name" == "32X console"* ]]; then
    cmp -s <(grep '^frames=' "$work/a/$name.out") <(grep '^frames=' "$work/b/$name.out") || same=differs
  elif [[ "$name" == "state file save" ]]; then
    same="-"
  else
    cmp -s "$work/a/$name.out" "$work/b/$name.out" || same=differs
  fi
  labels=()
  if [ ${#ir_a[@]} -gt 1 ]; then
    mapfile -t labels < <(grep -E 'Fast 32X' "$work/a/$name.out" | cut -c1-28 | sed 's/ *$//')
  fi
  for i in "${!ir_a[@]}"; do
    a="${ir_a[$i]}" b="${ir_b[$i]:-}"
    label="$name"
    if [ ${#ir_a[@]} -gt 1 ]; then
      # The last dump is the program's end after the last case: not a case.
      [ "$i" -lt "${#labels[@]}" ] || continue
      label="mars: ${labels[$i]} (Fast 32X ${name##* })"
    fi
    if [ "$name" = "state file save" ] && [[ "$a" =~ ^[0-9]+$ ]] && [[ "$b" =~ ^[0-9]+$ ]]; then
      label="state: one file-form save (count / 20)"
      a=$((a / 20)) b=$((b / 20))
    fi
    ratio="-"
    if [[ "$a" =~ ^[0-9]+$ ]] && [[ "$b" =~ ^[0-9]+$ ]] && [ "$a" -gt 0 ]; then
      ratio="$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')"
      a="$(fmt "$a")" b="$(fmt "$b")"
    fi
    printf '%-52s %16s %16s %7s  %s\n' "$label" "$a" "$b" "$ratio" "$same"
  done
done
for side in a b; do
  name=A
  [ "$side" = b ] && name=B
  if [ -f "$work/$side/wall.txt" ]; then
    echo
    echo "---- side note: wall-time figures of build $name (plain runs, one core, a shared machine)"
    grep -v '^Genesis reset complete' "$work/$side/wall.txt"
  fi
done
for side in a b; do
  name=A
  [ "$side" = b ] && name=B
  if [ -f "$work/$side/startup.txt" ]; then
    echo
    echo "---- start-up, build $name"
    cat "$work/$side/startup.txt"
  fi
done
