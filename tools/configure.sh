#!/usr/bin/env bash
# Configures a build folder the way tools/test.sh and tools/run.sh build it.
#   tools/configure.sh BUILD_DIR [cmake options...]
# The dependency cache is the one tools/setup.sh fills: $ZUDARODI_DEPS_DIR
# when set, else ~/.cache/zudarodi (or under $XDG_CACHE_HOME).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$1"
shift
# CI keeps no build to debug: line tables (file and line in a backtrace) are
# all the debug information its libraries get too, which spares about a
# fifth of their compile time. The code is the same either way; elsewhere
# the libraries keep full debug information.
debug=-g
if [ "${CI:-}" = true ]; then
  debug=-g1
fi
exec cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $debug -DNDEBUG" "$@"
