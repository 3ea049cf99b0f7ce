// library_bench: the Library's costly reads. Prints the rescan plus first
// System sort of 500 files, a 2 MiB gzip and a ZIP preview, the plain and SMD
// scan throughput on a 4 MiB ROM and, from the plain figure, how long
// selecting a 700 MB disc image stalls the frame that scans it, and one menu
// frame with the recently played rail of 15 cards (null mode).
#include <SDL3/SDL.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imgui.h"
#include "tests/support/archive_writer.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"
#include "ui/app_ui.h"
#include "ui/library_preview.h"
#include "ui/library_scan.h"
#include "ui/null_texture_server.h"
#include "ui/pages/pages.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

namespace {

using zudarodi::test::writeFile;

Bytes rom(size_t size) {
  Bytes r(size);
  for (size_t i = 0; i < size; ++i) r[i] = uint8_t((i * 2654435761u) >> 13);
  std::memcpy(r.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  std::memcpy(r.data() + 0x1F0, "JUE", 3);
  return r;
}

template <class F>
double best(int runs, F f) {
  double least = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    f();
    least = std::min(least, std::chrono::duration<double>(Clock::now() - t).count());
  }
  return least;
}

// The menu at 1280 x 800 on the Home page, with and without the rail drawn
// over the page body: 15 recents, ten with an Auto-state thumbnail (a
// pattern from the loader), three without, two whose files are gone.
void railFrames(const fs::path& dir, const Bytes& header) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "library_bench: SDL_Init failed: %s\n", SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("library_bench", 1280, 800, 0);
  AppUI ui;
  ui.testSeams.fixedDeltaTime = 1.0f / 60.0f;
  ui.recentMedia.recentRomsFolder = dir;  // never the user's own recents
  ui.initNull(window);
  ui.recentMedia.recentRoms.clear();
  ui.menuVisible = true;
  ui.currentPanel = AppUI::Home;
  ui.recentMedia.stateThumbnailLoader = [](const std::string&, uint32_t* pixels) {
    for (int i = 0; i < 320 * 224; ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    return true;
  };
  for (int i = 0; i < 15; ++i) {
    const fs::path rom = dir / ("recent" + std::to_string(i) + ".bin");
    if (i < 13) writeFile(rom, header);
    AppUI::RecentRom e;
    e.path = rom.string();
    e.title = rom.filename().string();
    if (i < 10) {
      e.autoStatePath = (dir / ("recent" + std::to_string(i) + ".ss0")).string();
      writeFile(e.autoStatePath, header);  // read by the loader above, not parsed
    }
    ui.recentMedia.recentRoms.push_back(e);
  }
  bool rail = false;
  ui.testSeams.drawHook = [&] {
    if (!rail) return;
    ImGui::SetNextWindowPos(ImVec2(240, 150));
    ImGui::SetNextWindowSize(ImVec2(1016, 630));
    ImGui::Begin("##bench_rail", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    UI::Pages::drawHomeRecentRail(ui);
    ImGui::End();
  };
  NullTextureServer textures;
  const auto frameUs = [&](bool withRail) {
    rail = withRail;
    const auto frame = [&] {
      ui.newFrame();
      ui.draw();
      ImGui::Render();
      textures.serve(ImGui::GetDrawData());
    };
    for (int i = 0; i < 60; ++i) frame();  // thumbnails read, glyphs baked
    const int frames = 1000;
    const auto t = Clock::now();
    for (int i = 0; i < frames; ++i) frame();
    return 1e6 * std::chrono::duration<double>(Clock::now() - t).count() / frames;
  };
  const double without = frameUs(false);
  const double with = frameUs(true);
  size_t thumbnails = 0;
  for (const auto& [path, preview] : ui.recentMedia.autoStatePreviews)
    thumbnails += preview.texture != nullptr;
  if (thumbnails != 10) std::fprintf(stderr, "library_bench: %zu rail thumbnails, not 10\n", thumbnails);
  std::printf("menu frame on Home: %.0f us; with the rail of 15 cards: %.0f us (the rail %.0f us)\n", without,
              with, with - without);
  ui.shutdown();
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace

int main() {
  const zudarodi::bench::TempFolder scratch("library_bench");
  const fs::path& dir = scratch.path();
  fs::create_directories(dir / "folder");
  const Bytes header = rom(512);
  for (int i = 0; i < 500; ++i) writeFile(dir / "folder" / ("game" + std::to_string(i) + ".bin"), header);
  const double sortMs = 1000.0 * best(5, [&] {
                          AppUI ui;
                          ui.libraryPage.libraryFolder = dir / "folder";
                          ui.libraryPage.librarySortMode = 2;
                          ui.refreshDirectory();
                        });
  std::printf("rescan + System sort, 500 files: %.2f ms\n", sortMs);

  const Bytes big = rom(2u << 20);
  writeFile(dir / "game.md.gz", zudarodi::test::gzip(big, Z_DEFAULT_COMPRESSION));
  zudarodi::test::ZipOptions zipLevel;
  zipLevel.level = Z_DEFAULT_COMPRESSION;
  writeFile(dir / "game.zip", zudarodi::test::zip({{"game.md", big}}, zipLevel));
  LibraryRomPreview::Result r;
  const double gzUs =
      1e6 * best(20, [&] { LibraryRomPreview::readCanonicalCompressedPreview(dir / "game.md.gz", r); });
  const double zipUs =
      1e6 * best(20, [&] { LibraryRomPreview::readCanonicalCompressedPreview(dir / "game.zip", r); });
  std::printf("gzip preview (2 MiB ROM): %.0f us\nZIP preview (2 MiB ROM): %.0f us\n", gzUs, zipUs);

  const Bytes four = rom(4u << 20);
  writeFile(dir / "big.bin", four);
  Bytes smd(512, 0);
  smd.insert(smd.end(), four.begin(), four.end());
  writeFile(dir / "big.smd", smd);
  LibraryRomLocalInfo info;
  const double plain = best(5, [&] { scanRomFile(dir / "big.bin", info); });
  const double smdS = best(5, [&] { scanSmdRomFile(dir / "big.smd", info); });
  const double mb = double(four.size()) / 1e6;
  std::printf("plain scan: %.0f MB/s\nSMD scan: %.0f MB/s\n", mb / plain, mb / smdS);
  std::printf("700 MB disc image selected: about %.1f s in one frame (from the cache-warm plain scan)\n",
              700.0 / (mb / plain));
  railFrames(dir, header);
  return 0;
}
