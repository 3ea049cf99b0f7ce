#!/usr/bin/env bash
# tools/setup.sh on a cache it checked before: with its stamp current it
# answers at once; with a cached folder gone it looks again (here it then
# stops at the missing sources, for the package tools are stand-ins that
# change nothing and fetch nothing).
#   setup_stamp_test.sh SETUP_SH WORK_DIR
set -euo pipefail
setup="$1" work="$2"
rm -rf "$work"
mkdir -p "$work/cache/src/imgui" "$work/cache/sdl3" "$work/bin"
cache="$work/cache"
printf '# Written by tools/setup.sh\nset(ZUDARODI_IMGUI_DIR "%s")\nset(ZUDARODI_SDL3_PREFIX "%s")\n' \
  "$cache/src/imgui" "$cache/sdl3" > "$cache/paths.cmake"
cat "$setup" | cksum > "$cache/setup.stamp"
touch "$cache/setup.stamp"
# Stand-ins: every package is there, and apt-get fails without touching
# anything.
for tool in dpkg-query apt-get apt-cache pkg-config; do
  printf '#!/bin/sh\n[ "%s" = dpkg-query ] && echo "install ok installed"\n[ "%s" = apt-get ] && exit 1\nexit 0\n' \
    "$tool" "$tool" > "$work/bin/$tool"
  chmod +x "$work/bin/$tool"
done
out="$(PATH="$work/bin:$PATH" ZUDARODI_DEPS_DIR="$cache" bash "$setup" 2>&1)" || {
  echo "current stamp: setup failed:"; echo "$out"; exit 1; }
case "$out" in
  *"unchanged since the last check"*) ;;
  *) echo "current stamp: setup looked again:"; echo "$out"; exit 1 ;;
esac
rmdir "$cache/sdl3"
if out="$(PATH="$work/bin:$PATH" ZUDARODI_DEPS_DIR="$cache" bash "$setup" 2>&1)"; then :; fi
case "$out" in
  *"unchanged since the last check"*) echo "a cached folder is gone, yet setup trusted its stamp:"; echo "$out"; exit 1 ;;
esac
echo "ok"
