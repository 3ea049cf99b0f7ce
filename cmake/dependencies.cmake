# System libraries come from Debian; SDL3, Dear ImGui and libchdr come from the
# per-user cache that tools/setup.sh fills (it writes paths.cmake there).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_zd_cache_default "$ENV{XDG_CACHE_HOME}/zudarodi")
else()
  set(_zd_cache_default "$ENV{HOME}/.cache/zudarodi")
endif()
set(ZUDARODI_DEPS_DIR "${_zd_cache_default}" CACHE PATH "Cache folder filled by tools/setup.sh")
if(EXISTS "${ZUDARODI_DEPS_DIR}/paths.cmake")
  include("${ZUDARODI_DEPS_DIR}/paths.cmake")
endif()
