#!/usr/bin/env bash
# A player's or packager's build has no tests. This configures such a build
# beside the tested one and checks that every program it makes links the same
# libraries as in the tested build, so that a dependency declared only next
# to the tests (or a program that needs test programs) shows up here and not
# in someone else's build. It configures only: a second build of every
# library would double the test run's time.
#
# It configures with tools/configure.sh, as tools/test.sh does, on a machine
# whose default dependency folder is empty (HOME is a fresh folder): the
# libraries are found only through $ZUDARODI_DEPS_DIR, as when set-up was
# told to fill another folder.
# tests-off-check.sh SOURCE_DIR TESTED_BUILD_DIR OUTPUT_DIR DEPS_DIR [cmake -D options...]
set -euo pipefail
src="$1" tested="$2" out="$3" deps="$4"
shift 4
rm -rf "$out" "$out.home"
mkdir -p "$out.home"
if ! env -u XDG_CACHE_HOME HOME="$out.home" ZUDARODI_DEPS_DIR="$deps" \
  "$src/tools/configure.sh" "$out" -DZUDARODI_TESTS=OFF "$@" >"$out.log" 2>&1; then
  cat "$out.log"
  echo "the build without tests cannot be configured" >&2
  exit 1
fi
if grep -q "run tools/setup.sh" "$out.log"; then
  cat "$out.log"
  echo "the configure did not find the libraries in ZUDARODI_DEPS_DIR ($deps)" >&2
  exit 1
fi
# The libraries on a program's link line (the last command that makes it),
# with the build folder's own path written as BUILD (the program's SDL3
# copied beside it after the link names its folder).
libraries() {
  ninja -C "$1" -t commands "$2" | tail -n 1 | tr ' ' '\n' | grep -E '(\.a|\.so(\.[0-9.]+)?)$|^-l' |
    sed "s#^$(cd "$1" && pwd)/#BUILD/#" || true
}
# Every program of the build without tests (benchmarks come with the tests).
programs=$(ninja -C "$out" -t targets all | sed -n 's/^\([^:]*\): CXX_EXECUTABLE_LINKER.*/\1/p')
status=0
count=0
for program in $programs; do
  count=$((count + 1))
  if ! diff <(libraries "$tested" "$program") <(libraries "$out" "$program") >/dev/null; then
    echo "$program links other libraries without tests:" >&2
    diff <(libraries "$tested" "$program") <(libraries "$out" "$program") >&2 || true
    status=1
  fi
done
if [ "$count" = 0 ]; then
  echo "the build without tests makes no program" >&2
  exit 1
fi
echo "$count programs link as in the tested build"
exit $status
