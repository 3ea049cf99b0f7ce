#!/usr/bin/env bash
# However ctest is started, the tests get a HOME in the build folder: a canary
# test run with the build's own top-level test set-up and a stand-in player
# HOME must make its folder in the build's test HOME and nothing in the
# player's. A test program started by hand, outside ctest, must leave the
# player's HOME alone too.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/suite" "$work/player-home"
# The top-level test file's set-up lines (everything but its folders), then
# the canary.
grep -v '^subdirs(' "$build/CTestTestfile.cmake" >"$work/suite/CTestTestfile.cmake"
canary="zudarodi-test-home-canary-$$"
printf 'add_test(canary sh -c "mkdir -p \\"$HOME/%s\\"")\n' "$canary" >>"$work/suite/CTestTestfile.cmake"
HOME="$work/player-home" ctest --test-dir "$work/suite" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
if [ -n "$(ls -A "$work/player-home")" ]; then
  echo "a test wrote into the player's HOME:"; ls -A "$work/player-home"; exit 1
fi
[ -d "$build/test-home/$canary" ] || { echo "the canary did not run under $build/test-home"; exit 1; }
rmdir "$build/test-home/$canary"
# A test that makes the configuration folder, run by hand (a build without
# the interface has no such program).
program="$build/ui/pages_tests"
[ -x "$program" ] || { echo "no $program: the by-hand run is not checked"; exit 0; }
HOME="$work/player-home" "$program" --gtest_filter=AboutPage.StorageRowsShowTheResolvedFolders \
  >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; exit 1; }
if [ -n "$(ls -A "$work/player-home")" ]; then
  echo "a test program run by hand wrote into the player's HOME:"; ls -A "$work/player-home"; exit 1
fi
