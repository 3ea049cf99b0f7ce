#!/usr/bin/env bash
# Prepares a Debian 12 or 13 machine to build and test ZudaroDI. Idempotent:
# installs only the Debian packages that are missing, and fetches the three
# libraries Debian 12 lacks (SDL3, Dear ImGui 1.92, libchdr) as Debian source
# packages of newer suites into a per-user cache, reusing them on later runs.
set -euo pipefail

cache="${ZUDARODI_DEPS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zudarodi}"
# ZUDARODI_JOBS caps the SDL3 build on a machine shared with other builds.
jobs="${ZUDARODI_JOBS:-$(nproc 2>/dev/null || echo 2)}"

say() { printf '[setup] %s\n' "$*"; }
die() { printf '[setup] error: %s\n' "$*" >&2; exit 1; }

# One run at a time per cache: a second run (two test commands started
# together) waits here for the first, then finds everything ready below,
# instead of unpacking and building into the same folders at once.
mkdir -p "$cache"
exec 9>"$cache/.setup.lock"
if ! flock -n 9; then
  say "another set-up holds $cache/.setup.lock: waiting for it to finish"
  flock 9
fi

# A machine checked before by this very script, whose package set has not
# changed since and whose cached libraries are all still there, needs no
# second look (a run of tools/run.sh then starts in seconds).
stamp="$cache/setup.stamp"
script_sum="$(cat "$0" | cksum)"
stamp_current() {
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$script_sum" ] && [ -f "$cache/paths.cmake" ] || return 1
  [ ! -f /var/lib/dpkg/status ] || [ "$stamp" -nt /var/lib/dpkg/status ] || return 1
  local dir
  for dir in $(sed -n 's/^set([A-Z_0-9]* "\(.*\)")$/\1/p' "$cache/paths.cmake"); do
    [ -d "$dir" ] || return 1
  done
}
if stamp_current; then
  say "ready (dependency cache: $cache; unchanged since the last check)"
  exit 0
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else die "need root to run: $*"; fi
}

packages=(
  g++ cmake ninja-build ccache pkg-config clang-format-14 libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblz4-dev liblzma-dev libzstd-dev libarchive-dev libflac-dev libmpg123-dev
  libvorbis-dev nlohmann-json3-dev libcurl4-openssl-dev libshaderc-dev glslang-tools
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers libgl-dev libegl-dev libgl1-mesa-dri xvfb xauth
  fonts-noto-core fonts-noto-extra fonts-noto-mono fonts-noto-cjk
  binutils-m68k-linux-gnu z80asm binutils-sh4-linux-gnu mame-tools genisoimage 7zip zip
  # Encoders the disc tests use to make their audio track fixtures.
  sox flac vorbis-tools lame
  xz-utils python3 ca-certificates
  # The file dialogs' driver where no desktop portal runs.
  zenity
  # What SDL3 needs for its X11 video, audio and gamepad drivers when built here.
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxfixes-dev libxss-dev
  libxkbcommon-dev libasound2-dev libpulse-dev libudev-dev libdbus-1-dev
)

missing=()
for p in "${packages[@]}"; do
  [[ "$p" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# apt-get ARGS..., quiet. Another package install (an unattended upgrade, a
# second terminal) may hold the package lock: then the wait is said and apt
# waits for the lock, up to ten minutes, instead of failing at once.
apt_quiet() {
  local err status=0
  err="$(mktemp)"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get "$@" >/dev/null 2>"$err" || status=$?
  if [ "$status" -ne 0 ] && grep -q "Could not get lock" "$err"; then
    say "another package install holds the package lock: waiting for it to finish (up to 10 minutes)"
    status=0
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" >/dev/null 2>"$err" ||
      status=$?
  fi
  cat "$err" >&2
  rm -f "$err"
  return "$status"
}
apt_updated=0
if [ "${#missing[@]}" -gt 0 ]; then
  say "installing: ${missing[*]}"
  apt_quiet update -qq || die "apt-get update failed"
  apt_updated=1
  apt_quiet install -y -qq "${missing[@]}" || die "apt-get install failed for: ${missing[*]}"
fi

# Where the distribution itself has the library, use it.
candidate() { apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ {print $2}'; }
system_install() {
  local pkg="$1" min="$2" ver
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" && return 0
  ver="$(candidate "$pkg")"
  [ -n "$ver" ] && [ "$ver" != "(none)" ] || return 1
  dpkg --compare-versions "$ver" ge "$min" || return 1
  say "installing $pkg $ver from the distribution"
  apt_quiet install -y -qq "$pkg"
}
system_install libsdl3-dev 3.2 || true
system_install libchdr-dev 0.0~git20240929 || true

need_sdl3=1; need_chdr=1
pkg-config --atleast-version=3.2 sdl3 2>/dev/null && need_sdl3=0
pkg-config --exists libchdr 2>/dev/null && need_chdr=0

mkdir -p "$cache"
paths="$cache/paths.cmake"
src="$cache/src"
stamp_ok() { [ -f "$1/.zudarodi-ok" ]; }

imgui_dir="$(ls -d "$src"/imgui-1.92* 2>/dev/null | head -n 1 || true)"
chdr_dir="$(ls -d "$src"/libchdr-* 2>/dev/null | head -n 1 || true)"
sdl3_src="$(ls -d "$src"/SDL3-3.* 2>/dev/null | head -n 1 || true)"
fetch=()
{ [ -n "$imgui_dir" ] && stamp_ok "$imgui_dir"; } || fetch+=("imgui/sid")
if [ "$need_chdr" -eq 1 ]; then { [ -n "$chdr_dir" ] && stamp_ok "$chdr_dir"; } || fetch+=("libchdr/trixie"); fi
sdl3_prefix=""
if [ "$need_sdl3" -eq 1 ]; then
  sdl3_prefix="$(ls -d "$cache"/sdl3-3.* 2>/dev/null | head -n 1 || true)"
  { [ -n "$sdl3_prefix" ] && stamp_ok "$sdl3_prefix"; } || { sdl3_prefix=""; fetch+=("libsdl3/trixie"); }
fi

if [ "${#fetch[@]}" -gt 0 ]; then
  # A private apt configuration: its own source list, lists and archives in
  # the cache, reusing the mirror this machine already uses. The system's apt
  # setup is never changed.
  mirror=""
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    mirror="$(awk '/^URIs:/ {for (i = 2; i <= NF; i++) if ($i ~ /\/debian\/?$/) {print $i; exit}}' "$f")"
    [ -n "$mirror" ] && break
  done
  if [ -z "$mirror" ]; then
    mirror="$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^(https?|file|ftp):/ && $i ~ /\/debian\/?$/) {print $i; exit}}' | head -n 1)"
  fi
  [ -n "$mirror" ] || die "no Debian mirror found in /etc/apt sources (needed for: ${fetch[*]})"
  apt_dir="$cache/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src"
  printf 'deb-src %s trixie main\ndeb-src %s sid main\n' "$mirror" "$mirror" > "$apt_dir/sources.list"
  apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
            -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache"
            -o "APT::Sandbox::User=root" -o "Debug::NoLocking=1")
  say "fetching Debian source packages: ${fetch[*]}"
  apt-get "${apt_opts[@]}" -qq update || die "apt-get update of the private source list failed ($mirror)"
  # Judge success by the files: the mirror may lack a Debian patch tarball
  # that we do not need, which makes apt-get source exit non-zero.
  ( cd "$src" && apt-get "${apt_opts[@]}" -qq source --download-only "${fetch[@]}" ) >"$apt_dir/source.log" 2>&1 || true
  for item in "${fetch[@]}"; do
    name="${item%%/*}"
    orig="$(ls -t "$src"/"${name}"_*.orig.tar.* 2>/dev/null | head -n 1 || true)"
    [ -n "$orig" ] || { cat "$apt_dir/source.log" >&2; die "source package $name could not be downloaded"; }
    top="$(tar tf "$orig" | sed -n '1s,/.*,,p')"
    rm -rf "${src:?}/$top"
    tar xf "$orig" -C "$src" || die "could not unpack $orig"
    touch "$src/$top/.zudarodi-ok"
    rm -f "$orig"
  done
  rm -f "$src"/*.dsc "$src"/*.debian.tar.*
  imgui_dir="$(ls -d "$src"/imgui-1.92* 2>/dev/null | head -n 1 || true)"
  chdr_dir="$(ls -d "$src"/libchdr-* 2>/dev/null | head -n 1 || true)"
  sdl3_src="$(ls -d "$src"/SDL3-3.* 2>/dev/null | head -n 1 || true)"
fi

[ -n "$imgui_dir" ] && [ -f "$imgui_dir/backends/imgui_impl_sdl3.cpp" ] || die "imgui 1.92 sources with backends are missing"
if [ "$need_chdr" -eq 1 ]; then
  [ -n "$chdr_dir" ] && [ -f "$chdr_dir/src/libchdr_chd.c" ] || die "libchdr sources are missing"
fi

if [ "$need_sdl3" -eq 1 ] && [ -z "$sdl3_prefix" ]; then
  [ -n "$sdl3_src" ] || die "libsdl3 sources are missing"
  version="$(basename "$sdl3_src" | sed 's/^SDL3-//')"
  sdl3_prefix="$cache/sdl3-$version"
  say "building SDL3 $version into $sdl3_prefix"
  rm -rf "$cache/sdl3-build" "$sdl3_prefix"
  cmake -S "$sdl3_src" -B "$cache/sdl3-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$sdl3_prefix" -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF \
    -DSDL_EXAMPLES=OFF -DSDL_INSTALL_TESTS=OFF -DSDL_WAYLAND=OFF -DSDL_RPATH=ON \
    >"$cache/sdl3-build.log" 2>&1 || { tail -n 30 "$cache/sdl3-build.log" >&2; die "SDL3 configure failed"; }
  cmake --build "$cache/sdl3-build" -j "$jobs" >>"$cache/sdl3-build.log" 2>&1 &&
    cmake --install "$cache/sdl3-build" >>"$cache/sdl3-build.log" 2>&1 ||
    { tail -n 30 "$cache/sdl3-build.log" >&2; die "SDL3 build failed"; }
  # The licence files of the code SDL3 compiles in from elsewhere go beside
  # its own, for tools/notices/assemble.py, before the sources are dropped.
  cp "$sdl3_src/src/video/yuv2rgb/LICENSE" "$sdl3_prefix/share/licenses/SDL3/yuv2rgb-LICENSE"
  cp "$sdl3_src/src/hidapi/LICENSE-bsd.txt" "$sdl3_prefix/share/licenses/SDL3/hidapi-LICENSE-bsd.txt"
  rm -rf "$cache/sdl3-build" "$sdl3_src"
  touch "$sdl3_prefix/.zudarodi-ok"
fi

{
  echo "# Written by tools/setup.sh"
  echo "set(ZUDARODI_IMGUI_DIR \"$imgui_dir\")"
  [ "$need_chdr" -eq 1 ] && echo "set(ZUDARODI_LIBCHDR_DIR \"$chdr_dir\")"
  [ "$need_sdl3" -eq 1 ] && echo "set(ZUDARODI_SDL3_PREFIX \"$sdl3_prefix\")"
} > "$paths.tmp" && mv "$paths.tmp" "$paths"
printf '%s\n' "$script_sum" > "$stamp.tmp" && mv "$stamp.tmp" "$stamp"
say "ready (dependency cache: $cache)"
