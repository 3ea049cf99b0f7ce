#!/usr/bin/env bash
# Sets up this machine, builds everything and runs every test. Prints CTest's
# summary and exits non-zero on any failure. Extra arguments go to ctest
# (for example: tools/test.sh -L cpu).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${ZUDARODI_BUILD_DIR:-$root/build}"
# ZUDARODI_JOBS caps the build and test jobs on a machine shared with other builds.
jobs="${ZUDARODI_JOBS:-$(nproc 2>/dev/null || echo 2)}"

"$root/tools/setup.sh"
"$root/tools/configure.sh" "$build" >/dev/null
cmake --build "$build" -j "$jobs"

# Tests write settings, recents and saves under HOME: they get a fresh one in
# the build folder, so a test run never touches the user's own files.
test_home="$build/test-home"
rm -rf "$test_home"
mkdir -p "$test_home"
run=(env HOME="$test_home" ctest --test-dir "$build" -j "$jobs" --output-on-failure "$@")
# Tests that open a window get a virtual display when there is no real one.
# It must not reset when its last client leaves: tests come and go in
# parallel, and a window opened while the server resets is refused ("No
# available video device"; about one open in a hundred under a burst).
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  run=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "${run[@]}")
fi
"${run[@]}"
