#!/usr/bin/env bash
# Two runs of tools/setup.sh started together on one fresh cache: the
# second says that it waits for the first, then finds everything ready; both
# succeed and SDL3 is built once.
#   setup_lock_test.sh SETUP_SH WORK_DIR [real]
# By default the package tools and cmake are stand-ins: apt-get "fetches"
# small source tarballs, and cmake takes a second per step, checking that
# its folders stay whole meanwhile (a run without the lock unpacks and
# builds into them at the same time and fails). This takes seconds (21 on a
# machine under a load of 30).
# With "real", the real tools fetch the Debian source packages and build
# SDL3 (at ZUDARODI_JOBS jobs, 2 by default) into WORK_DIR/cache: minutes
# and a download, so the test run does not do that.
set -euo pipefail
setup="$1" work="$2" mode="${3:-}"
rm -rf "$work"
mkdir -p "$work/bin"
cache="$work/cache"

if [ "$mode" != real ]; then
  # setup.sh looks for the mirror this machine uses in its apt sources.
  if ! grep -qs '/debian/\?\( \|$\)' /etc/apt/sources.list.d/*.sources /etc/apt/sources.list /etc/apt/sources.list.d/*.list; then
    echo "no Debian mirror in the apt sources: skipped"
    exit 77
  fi
  # Every package is installed; pkg-config knows libchdr but no SDL3.
  printf '#!/bin/sh\necho "install ok installed"\n' > "$work/bin/dpkg-query"
  printf '#!/bin/sh\nexit 0\n' > "$work/bin/apt-cache"
  printf '#!/bin/sh\ncase "$*" in *sdl3*) exit 1 ;; esac\nexit 0\n' > "$work/bin/pkg-config"
  # "apt-get source --download-only": the orig tarballs, into the current folder.
  mkdir -p "$work/pkg/imgui-1.92.0/backends" "$work/pkg/SDL3-3.2.10/src/video/yuv2rgb" "$work/pkg/SDL3-3.2.10/src/hidapi"
  touch "$work/pkg/imgui-1.92.0/backends/imgui_impl_sdl3.cpp" "$work/pkg/SDL3-3.2.10/src/video/yuv2rgb/LICENSE" \
    "$work/pkg/SDL3-3.2.10/src/hidapi/LICENSE-bsd.txt" "$work/pkg/SDL3-3.2.10/CMakeLists.txt"
  tar czf "$work/pkg/imgui.tar.gz" -C "$work/pkg" imgui-1.92.0
  tar czf "$work/pkg/sdl3.tar.gz" -C "$work/pkg" SDL3-3.2.10
  cat > "$work/bin/apt-get" <<STANDIN
#!/bin/sh
case "\$*" in
  *" source "*) cp "$work/pkg/imgui.tar.gz" imgui_1.92.0.orig.tar.gz
                cp "$work/pkg/sdl3.tar.gz" libsdl3_3.2.10.orig.tar.gz ;;
esac
exit 0
STANDIN
  # cmake: configure needs the sources, build and install the build folder,
  # before and after a second's work; the install folder is the one
  # configure was given.
  cat > "$work/bin/cmake" <<'STANDIN'
#!/bin/sh
whole() { [ -f "$1" ] || { echo "cmake stand-in: $1 went away" >&2; exit 1; }; }
case "$1" in
  -S) whole "$2/CMakeLists.txt"; sleep 1; whole "$2/CMakeLists.txt"
      mkdir -p "$4"
      for a in "$@"; do case "$a" in -DCMAKE_INSTALL_PREFIX=*) echo "${a#*=}" > "$4/prefix" ;; esac; done ;;
  --build) whole "$2/prefix"; sleep 1; whole "$2/prefix" ;;
  --install) whole "$2/prefix"; mkdir -p "$(cat "$2/prefix")/share/licenses/SDL3" ;;
esac
exit 0
STANDIN
  chmod +x "$work/bin"/*
  export PATH="$work/bin:$PATH"
fi

export ZUDARODI_JOBS="${ZUDARODI_JOBS:-2}"
start=$(date +%s)
ZUDARODI_DEPS_DIR="$cache" bash "$setup" >"$work/first.log" 2>&1 &
first=$!
ZUDARODI_DEPS_DIR="$cache" bash "$setup" >"$work/second.log" 2>&1 &
second=$!
status=0
wait "$first" || status=1
wait "$second" || status=1
took=$(($(date +%s) - start))
fail() {
  echo "$1"
  for run in first second; do echo "--- $run run:"; cat "$work/$run.log"; done
  exit 1
}
[ "$status" -eq 0 ] || fail "a run failed"
builds=$(cat "$work/first.log" "$work/second.log" | grep -c '^\[setup\] building SDL3' || true)
[ "$builds" -eq 1 ] || fail "SDL3 was built $builds times"
grep -qh 'unchanged since the last check' "$work/first.log" "$work/second.log" ||
  fail "the second run did not find everything ready"
# The run that waited said so, naming the lock; the one that built did not.
for run in first second; do
  waited=0
  grep -qF "[setup] another set-up holds $cache/.setup.lock: waiting for it to finish" "$work/$run.log" && waited=1
  built=0
  grep -q '^\[setup\] building SDL3' "$work/$run.log" && built=1
  [ "$waited" -ne "$built" ] || fail "the $run run (built SDL3: $built) said it waited: $waited"
done
[ -f "$cache/setup.stamp" ] && [ -f "$cache/paths.cmake" ] || fail "no stamp or paths file"
echo "ok (${took} s)"
