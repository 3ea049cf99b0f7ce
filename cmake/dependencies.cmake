# System libraries come from Debian; SDL3, Dear ImGui and libchdr come from the
# per-user cache that tools/setup.sh fills (it writes paths.cmake there).
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
zudarodi_ship_notice("zlib — zlib license" LINKS ZLIB::ZLIB)
find_package(Threads REQUIRED)
# CD audio track files: FLAC, Ogg Vorbis and MP3 decoders.
pkg_check_modules(FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(VORBISFILE REQUIRED IMPORTED_TARGET vorbisfile vorbis ogg)
pkg_check_modules(MPG123 REQUIRED IMPORTED_TARGET libmpg123)
zudarodi_ship_notice("FLAC — BSD-3-Clause" LINKS PkgConfig::FLAC)
# libvorbisfile over libvorbis and libogg: the decoder reads the decode's
# granule position from libvorbis. Each has its own notice.
zudarodi_ship_notice("libvorbis — BSD-3-Clause" LINKS PkgConfig::VORBISFILE)
zudarodi_ship_notice("libogg — BSD-3-Clause")
zudarodi_ship_notice("mpg123 — LGPL-2.1" LINKS PkgConfig::MPG123)

# The folder tools/setup.sh filled: $ZUDARODI_DEPS_DIR when set (over a value
# an earlier configure kept, for setup.sh has just filled that one), else
# its default under XDG_CACHE_HOME or HOME.
if(DEFINED ENV{ZUDARODI_DEPS_DIR} AND NOT "$ENV{ZUDARODI_DEPS_DIR}" STREQUAL "")
  set(ZUDARODI_DEPS_DIR "$ENV{ZUDARODI_DEPS_DIR}" CACHE PATH "Cache folder filled by tools/setup.sh" FORCE)
elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(ZUDARODI_DEPS_DIR "$ENV{XDG_CACHE_HOME}/zudarodi" CACHE PATH "Cache folder filled by tools/setup.sh")
else()
  set(ZUDARODI_DEPS_DIR "$ENV{HOME}/.cache/zudarodi" CACHE PATH "Cache folder filled by tools/setup.sh")
endif()
if(EXISTS "${ZUDARODI_DEPS_DIR}/paths.cmake")
  include("${ZUDARODI_DEPS_DIR}/paths.cmake")
endif()

# SDL3: the cache's build when setup made one, else the distribution's.
if(ZUDARODI_SDL3_PREFIX)
  find_package(SDL3 3.2 CONFIG REQUIRED PATHS "${ZUDARODI_SDL3_PREFIX}" NO_DEFAULT_PATH)
else()
  find_package(SDL3 3.2 CONFIG QUIET)
endif()
if(TARGET SDL3::SDL3)
  set(ZUDARODI_HAVE_SDL3 ON)
  # SDL3 compiles in yuv2rgb and hidapi, each under its own notice.
  zudarodi_ship_notice("SDL3 — zlib license" LINKS SDL3::SDL3 SDL3::SDL3-shared)
  zudarodi_ship_notice("SDL3 src/video/yuv2rgb — BSD-3-Clause")
  zudarodi_ship_notice("SDL3 src/hidapi — BSD-3-Clause")
else()
  message(WARNING "SDL3 not found: run tools/setup.sh. The desktop program and its tests are left out.")
endif()

# Dear ImGui is compiled into the project with the backends the program uses.
# Its demo window (imgui_demo.cpp) is left out: nothing here shows it, and it
# was among the slowest files of a cold build.
if(ZUDARODI_IMGUI_DIR AND EXISTS "${ZUDARODI_IMGUI_DIR}/imgui.cpp" AND ZUDARODI_HAVE_SDL3)
  find_package(Vulkan QUIET)
  # The Vulkan renderer compiles against the Vulkan headers and loads the
  # loader at run time.
  zudarodi_ship_notice("Vulkan headers — Apache-2.0")
  add_library(zd_imgui STATIC
    ${ZUDARODI_IMGUI_DIR}/imgui.cpp
    ${ZUDARODI_IMGUI_DIR}/imgui_draw.cpp
    ${ZUDARODI_IMGUI_DIR}/imgui_tables.cpp
    ${ZUDARODI_IMGUI_DIR}/imgui_widgets.cpp
    ${ZUDARODI_IMGUI_DIR}/backends/imgui_impl_sdl3.cpp
    ${ZUDARODI_IMGUI_DIR}/backends/imgui_impl_opengl3.cpp
    ${ZUDARODI_IMGUI_DIR}/backends/imgui_impl_vulkan.cpp
    ${PROJECT_SOURCE_DIR}/cmake/imgui/imgui_test_hooks.cpp)
  target_include_directories(zd_imgui SYSTEM PUBLIC ${ZUDARODI_IMGUI_DIR} ${ZUDARODI_IMGUI_DIR}/backends)
  target_include_directories(zd_imgui PUBLIC ${PROJECT_SOURCE_DIR}/cmake/imgui)
  # Tests find controls through the item hooks (cmake/imgui/imgui_test_hooks.h);
  # ImGui calls them only while a test switches them on.
  target_compile_definitions(zd_imgui PUBLIC IMGUI_ENABLE_TEST_ENGINE)
  # Vulkan is loaded at run time, so the backend takes its functions from us.
  target_compile_definitions(zd_imgui PUBLIC VK_NO_PROTOTYPES IMGUI_IMPL_VULKAN_NO_PROTOTYPES)
  if(Vulkan_FOUND)
    target_include_directories(zd_imgui SYSTEM PUBLIC ${Vulkan_INCLUDE_DIRS})
  endif()
  target_link_libraries(zd_imgui PUBLIC SDL3::SDL3 ${CMAKE_DL_LIBS})
  if(ZUDARODI_SANITIZE)
    # The Vulkan backend keeps ~0 in a VkPresentModeKHR as its "none chosen"
    # mark, a value outside the enum that UBSan stops on when it is loaded.
    target_compile_options(zd_imgui PRIVATE -fno-sanitize=enum)
  endif()
  set(ZUDARODI_HAVE_IMGUI ON)
  zudarodi_ship_notice("Dear ImGui — MIT license" LINKS zd_imgui)
  zudarodi_ship_notice("Dear ImGui imstb_rectpack.h — MIT license")
  zudarodi_ship_notice("Dear ImGui imstb_textedit.h — MIT license")
  zudarodi_ship_notice("Dear ImGui imstb_truetype.h — MIT license")
else()
  message(WARNING "Dear ImGui 1.92 sources not found: run tools/setup.sh.")
endif()

# libchdr: built from the cached source package over the system zlib and zstd
# with its own LZMA decoder, unless the distribution ships it.
pkg_check_modules(ZSTD IMPORTED_TARGET libzstd)
zudarodi_ship_notice("Zstandard — BSD-3-Clause" LINKS PkgConfig::ZSTD)
if(ZUDARODI_LIBCHDR_DIR AND EXISTS "${ZUDARODI_LIBCHDR_DIR}/src/libchdr_chd.c")
  file(GLOB _zd_lzma_sources ${ZUDARODI_LIBCHDR_DIR}/deps/lzma-*/src/*.c)
  file(GLOB _zd_lzma_include LIST_DIRECTORIES true ${ZUDARODI_LIBCHDR_DIR}/deps/lzma-*/include)
  add_library(zd_chdr STATIC
    ${ZUDARODI_LIBCHDR_DIR}/src/libchdr_bitstream.c
    ${ZUDARODI_LIBCHDR_DIR}/src/libchdr_cdrom.c
    ${ZUDARODI_LIBCHDR_DIR}/src/libchdr_chd.c
    ${ZUDARODI_LIBCHDR_DIR}/src/libchdr_flac.c
    ${ZUDARODI_LIBCHDR_DIR}/src/libchdr_huffman.c
    ${_zd_lzma_sources})
  target_compile_definitions(zd_chdr PRIVATE Z7_ST)
  target_include_directories(zd_chdr PRIVATE ${_zd_lzma_include})
  target_include_directories(zd_chdr SYSTEM PUBLIC ${ZUDARODI_LIBCHDR_DIR}/include)
  target_link_libraries(zd_chdr PUBLIC ZLIB::ZLIB PkgConfig::ZSTD)
  if(ZUDARODI_SANITIZE)
    # The library's bit reader and LZMA setup shift into the sign bit and
    # store unaligned words, which UBSan stops on; AddressSanitizer stays.
    target_compile_options(zd_chdr PRIVATE -fno-sanitize=undefined)
  endif()
  set(ZUDARODI_HAVE_CHDR ON)
  zudarodi_ship_notice("libchdr — BSD-3-Clause" LINKS zd_chdr)
  zudarodi_ship_notice("LZMA SDK — public domain")
  zudarodi_ship_notice("libchdr dr_flac.h — public domain or MIT-0")
  zudarodi_ship_notice("libchdr libchdr_chd.c — BSD-3-Clause")
else()
  pkg_check_modules(LIBCHDR IMPORTED_TARGET libchdr)
  if(LIBCHDR_FOUND)
    add_library(zd_chdr INTERFACE)
    target_link_libraries(zd_chdr INTERFACE PkgConfig::LIBCHDR)
    set(ZUDARODI_HAVE_CHDR ON)
    zudarodi_ship_notice("libchdr — BSD-3-Clause" LINKS zd_chdr PkgConfig::LIBCHDR)
    zudarodi_ship_notice("LZMA SDK — public domain")
    zudarodi_ship_notice("libchdr dr_flac.h — public domain or MIT-0")
    zudarodi_ship_notice("libchdr libchdr_chd.c — BSD-3-Clause")
  else()
    message(WARNING "libchdr not found: run tools/setup.sh.")
  endif()
endif()
