// ui_bench: the microseconds of one null-mode interface frame with the
// status toast and the performance overlay, of one menu frame (drawer, top
// bar, a page and an open confirmation; the drawer persistent and as an open
// overlay), of one menu frame with the command palette open over 40 entries,
// of one text lookup over every row of the translation table (with a count
// of allocations, which must stay zero), of rebuilding the scaled ImGui
// style, of the Save States, Now Playing, Movies, Settings, Memory Lab and
// Cheats pages, and of the About page (building the licence notices list
// once, then frames scrolled down to the notices with every header closed
// and with the largest one open).
#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/bench_support.h"
#include "ui/app_ui.h"
#include "ui/legal_notices.h"
#include "ui/null_texture_server.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/zozure_didaru_panel.h"

namespace {

using Clock = std::chrono::steady_clock;

void* imguiAlloc(size_t size, void*) {
  AllocationCounter::add();
  return std::malloc(size);
}
void imguiFree(void* p, void*) {
  std::free(p);
}

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main() {
  ImGui::SetAllocatorFunctions(imguiAlloc, imguiFree);
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "ui_bench: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("ui_bench", 960, 672, 0);
  AppUI ui;
  ui.testSeams.fixedDeltaTime = 1.0f / 60.0f;
  ui.initNull(window);
  ui.menuVisible = false;
  ui.gameRunning = true;
  UI::setActiveLanguage(UI::Japanese);
  NullTextureServer textures;
  AppUI::PerformanceStats stats;
  stats.fps = 60;
  stats.frameMs = 16.67f;
  stats.busyMs = 9.0f;
  stats.emuMs = 5.0f;

  const auto frame = [&] {
    ui.setStatus("Console reset");
    ui.newFrame();
    ui.draw();
    ui.drawFPSOverlay(stats, ProfilerMode::Detailed);
    ui.drawStatusOverlay();
    ImGui::Render();
    textures.serve(ImGui::GetDrawData());
  };
  for (int i = 0; i < 120; ++i) {  // glyphs baked, windows sized
    frame();
  }
  const int frames = 2000;
  Clock::time_point t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    frame();
  }
  const double frameUs = microseconds(Clock::now() - t0) / frames;

  // The menu: Now Playing (its header and Resume button) under the
  // console-reset confirmation, in Japanese.
  ui.menuVisible = true;
  ui.currentPanel = AppUI::NowPlaying;
  ui.requestConsoleReset();
  int menuVertices = 0;
  const auto menuFrameUs = [&](int width, int height, bool openOverlay) {
    SDL_SetWindowSize(window, width, height);
    const auto menuFrame = [&] {
      if (openOverlay) {
        ui.nav.navOpenAmount = 1.0f;  // held open as by a pointer over it
      }
      ui.newFrame();
      const AppUI::Action a = ui.draw();
      ImGui::Render();
      menuVertices = ImGui::GetDrawData()->TotalVtxCount;
      textures.serve(ImGui::GetDrawData());
      return a;
    };
    for (int i = 0; i < 120; ++i) {
      menuFrame();
    }
    const Clock::time_point start = Clock::now();
    int actions = 0;
    for (int i = 0; i < frames; ++i) {
      actions += menuFrame().type != 0;
    }
    const double us = microseconds(Clock::now() - start) / frames;
    if (!ui.confirmations.consoleResetModalOpen || actions != 0 || ui.nav.navPersistent == openOverlay) {
      std::fprintf(stderr, "ui_bench: the menu frame did not stay as set up\n");
      std::exit(1);
    }
    return us;
  };
  const double menuUs = menuFrameUs(1280, 800, false);
  const int persistentVertices = menuVertices;
  const double overlayUs = menuFrameUs(899, 672, true);

  // The command palette open over 40 entries with an empty query, so every
  // frame rebuilds, ranks and lays out all of them: the running game, five
  // recents, the pages, the Settings categories, the actions and cheats.
  ui.confirmations.consoleResetModalOpen = false;
  ui.currentRomTitle = "Bench Game";
  for (int i = 0; i < 5; ++i) {
    AppUI::RecentRom r;
    r.path = "/roms/bench" + std::to_string(i) + ".md";
    r.title = "Recent Game " + std::to_string(i);
    ui.recentMedia.recentRoms.push_back(r);
  }
  for (ui.rebuildCommandPaletteEntries(); ui.palette.commandPaletteEntries.size() < 40;
       ui.rebuildCommandPaletteEntries()) {
    ui.cheats.cheatItems.push_back({"FF00" + std::to_string(10 + ui.cheats.cheatItems.size()) + ":0001",
                                    "Cheat " + std::to_string(ui.cheats.cheatItems.size()), true});
  }
  SDL_SetWindowSize(window, 960, 672);
  ui.palette.paletteKeepMenuOpen = true;
  ui.palette.paletteOpen = ui.palette.paletteFocusQuery = true;
  ui.palette.paletteSelection = 0;
  ui.palette.paletteQuery[0] = '\0';
  const auto paletteFrame = [&] {
    ui.newFrame();
    ui.draw();
    ImGui::Render();
    textures.serve(ImGui::GetDrawData());
  };
  for (int i = 0; i < 120; ++i) {
    paletteFrame();
  }
  t0 = Clock::now();
  for (int i = 0; i < frames; ++i) {
    paletteFrame();
  }
  const double paletteUs = microseconds(Clock::now() - t0) / frames;
  const ImGuiWindow* palette = ImGui::FindWindowByName("##command_palette");
  if (!ui.palette.paletteOpen || ui.palette.commandPaletteEntries.size() != 40 || !palette ||
      !palette->WasActive) {
    std::fprintf(stderr, "ui_bench: the palette did not stay open over 40 entries\n");
    std::exit(1);
  }
  const int paletteVertices = ImGui::GetDrawData()->TotalVtxCount;
  ui.closeCommandPalette();

  const int rounds = 2000;
  const uint64_t allocationsBefore = AllocationCounter::count();
  size_t found = 0;
  t0 = Clock::now();
  for (int r = 0; r < rounds; ++r) {
    for (size_t i = 0; i < UI::kTranslationCount; ++i) {
      found += UI::findTranslation(UI::kTranslations[i].english) != nullptr;
    }
  }
  const double lookupUs =
      microseconds(Clock::now() - t0) / (static_cast<double>(rounds) * UI::kTranslationCount);
  const uint64_t lookupAllocations = AllocationCounter::count() - allocationsBefore;

  const int styles = 2000;
  ImGuiStyle style;
  t0 = Clock::now();
  for (int i = 0; i < styles; ++i) {
    UITheme::applyScaledImGuiStyle(style, 1.0f + (i & 1) * 0.25f, 1.0f);
  }
  const double styleUs = microseconds(Clock::now() - t0) / styles;

  // The play pages at 1280x800 in Japanese: Save States with ten
  // thumbnails, and Now Playing on each of its three groups.
  ui.confirmations.consoleResetModalOpen = false;
  ui.confirmations.pendingResetAction.reset();
  ui.nav.navOpenAmount = 0.0f;
  SDL_SetWindowSize(window, 1280, 800);
  std::vector<uint32_t> pixels(size_t(320) * 224);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  for (int slot = 0; slot <= 9; ++slot) ui.setSlotInfo(slot, true, pixels.data(), "Dec 13, 2026 11:00", "");
  ui.latestSlot = 4;
  ui.frameSnapshot.frameSnapshotWidth = 320;
  ui.frameSnapshot.frameSnapshotHeight = 224;
  ui.frameSnapshot.frameSnapshotTexture = ui.createFramebufferTexture(pixels.data(), 320, 224);
  ui.cheats.cheatItems = {{"FFFF01:0009", "Lives", true}, {"ABCD-EF01", "", false}};
  ui.systemCopies.audioAvailable = true;
  // The page window, scrolled to its end before each frame when asked.
  auto pageBody = [] {
    for (ImGuiWindow* w : GImGui->Windows) {
      if (w->Active && std::strstr(w->Name, "##content_page_body")) return w;
    }
    return static_cast<ImGuiWindow*>(nullptr);
  };
  const auto pageFrameUs = [&](int panel, int group, bool scrollToEnd = false) {
    ui.currentPanel = panel;
    ui.nowPlaying.selectedPauseGroup = group;
    ui.nowPlaying.forcePauseGroupSelection = true;
    const auto pageFrame = [&] {
      if (ImGuiWindow* body = scrollToEnd ? pageBody() : nullptr) ImGui::SetScrollY(body, body->ScrollMax.y);
      ui.menuVisible = true;
      ui.newFrame();
      const AppUI::Action a = ui.draw();
      ImGui::Render();
      textures.serve(ImGui::GetDrawData());
      return a;
    };
    for (int i = 0; i < 120; ++i) pageFrame();
    int actions = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < frames; ++i) actions += pageFrame().type != 0;
    const double us = microseconds(Clock::now() - start) / frames;
    if (actions != 0 || ui.currentPanel != panel ||
        (panel == AppUI::NowPlaying && ui.nowPlaying.selectedPauseGroup != group)) {
      std::fprintf(stderr, "ui_bench: the page frame did not stay as set up\n");
      std::exit(1);
    }
    return us;
  };
  const double statesUs = pageFrameUs(AppUI::SaveStates, 0);
  double groupUs[3];
  for (int g = 0; g < 3; ++g) groupUs[g] = pageFrameUs(AppUI::NowPlaying, g);
  // The Movies page with three cards, and with a thousand (only the rows in
  // view are drawn).
  std::vector<AppUI::MovieItem> movies;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "2026-12-13-" + std::to_string(i) + ".gmovie";
    movies.push_back({"/movies/game/" + name, name, "0:05", "300", "11", "Dec 13, 2026 11:00", "NTSC"});
  }
  ui.setMovies(std::vector<AppUI::MovieItem>(movies.begin(), movies.begin() + 3));
  ui.movies.selectedMovieIndex = 1;
  const double moviesUs = pageFrameUs(AppUI::Movies, 0);
  ui.setMovies(movies);
  const double thousandMoviesUs = pageFrameUs(AppUI::Movies, 0);

  // The Settings page's Video tab, plain and with the composite block open
  // on the custom profile (its sliders, the kernel read-out, 3,600 preview
  // samples and up to 7,200 cells), in a window tall enough to show it all.
  SDL_SetWindowSize(window, 1280, 1600);
  ui.settingsPage.selectedSettingsCategory = 0;
  const double videoTabUs = pageFrameUs(AppUI::Settings, 0);
  const int videoTabVertices = ImGui::GetDrawData()->TotalVtxCount;
  ui.tuning.compositeLuma = ui.tuning.compositeChroma = 1.0f;
  ui.tuning.compositeProfile = 3;
  const double compositeUs = pageFrameUs(AppUI::Settings, 0);
  const int compositeVertices = ImGui::GetDrawData()->TotalVtxCount;

  // The other Settings tabs, in the same tall window; the Paths tab looks at its
  // folders every frame (a 32X folder with both files, the chip image).
  double settingsUs[5] = {};
  {
    const zudarodi::bench::TempFolder benchFolders("zudarodi-ui-bench");
    std::filesystem::create_directories(benchFolders / "mars");
    std::filesystem::create_directories(benchFolders / "cartridge");
    for (const char* name : {"mars/32X_M_BIOS.BIN", "mars/32X_S_BIOS.BIN", "cartridge/sk2chip.bin"}) {
      std::FILE* f = std::fopen((benchFolders / name).string().c_str(), "wb");
      if (f) std::fclose(f);
    }
    ui.pathCopies.storageSettings.root = (benchFolders / "data").string();
    ui.pathCopies.marsBiosDir = (benchFolders / "mars").string();
    ui.pathCopies.cartridgeHardwareDir = (benchFolders / "cartridge").string();
    for (int category = 1; category < 5; ++category) {
      ui.settingsPage.selectedSettingsCategory = category;
      settingsUs[category] = pageFrameUs(AppUI::Settings, 0);
    }
  }

  // The Controls page on each category, with two conflicts (a key on two
  // hotkeys, a pad button on a player button and a hotkey), at 1280x800.
  SDL_SetWindowSize(window, 1280, 800);
  input::InputBindings benchBindings;
  benchBindings.loadDefaults();
  benchBindings.hotkeyKeyboard[7] = benchBindings.hotkeyKeyboard[8];
  benchBindings.hotkeyController[7] = benchBindings.controllerButtons[0][4];
  ui.inputBindings = &benchBindings;
  double controlsUs[5];
  for (int c = 0; c < 5; ++c) {
    ui.controls.controlsCategory = c;
    controlsUs[c] = pageFrameUs(AppUI::Controls, 0);
  }
  ui.inputBindings = nullptr;

  // The About page at 1280x800 in Japanese, its region held at the end so
  // the notices card is drawn: first the list's one build, then frames.
  const Clock::time_point buildStart = Clock::now();
  const std::vector<UI::About::LegalNotice>& notices = UI::About::legalNotices();
  const double noticesBuildUs = microseconds(Clock::now() - buildStart);
  const double aboutClosedUs = pageFrameUs(AppUI::About, 0, true);
  // Open the largest notice's header as a click would: its open state in
  // the notices card's storage, under the id scope of its position.
  int largest = 0;
  for (int i = 0; i < static_cast<int>(notices.size()); ++i) {
    if (notices[size_t(i)].body.size() > notices[size_t(largest)].body.size()) largest = i;
  }
  ImGuiWindow* legalCard = nullptr;
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && std::strstr(w->Name, "AboutLegalNotices")) legalCard = w;
  }
  if (!legalCard || notices.empty()) {
    std::fprintf(stderr, "ui_bench: the notices card was not drawn\n");
    return 1;
  }
  const std::string largestTitle(notices[size_t(largest)].title);
  const ImGuiID scope = ImHashData(&largest, sizeof largest, legalCard->ID);
  legalCard->StateStorage.SetInt(ImHashStr(largestTitle.c_str(), 0, scope), 1);
  const double aboutOpenUs = pageFrameUs(AppUI::About, 0, true);
  if (legalCard->ContentSize.y < 2000.0f) {
    std::fprintf(stderr, "ui_bench: the largest notice did not open\n");
    return 1;
  }

  std::printf("null-mode frame with toast and performance overlay: %.1f us\n", frameUs);
  std::printf("menu frame, persistent drawer, page and confirmation at 1280x800: %.1f us (%d vertices)\n",
              menuUs, persistentVertices);
  std::printf("menu frame, open overlay drawer, page and confirmation at 899x672: %.1f us (%d vertices)\n",
              overlayUs, menuVertices);
  std::printf("menu frame, command palette open over 40 entries at 960x672: %.1f us (%d vertices)\n",
              paletteUs, paletteVertices);
  std::printf("findTranslation over %zu rows: %.3f us per lookup, %llu allocations in %zu lookups\n",
              UI::kTranslationCount, lookupUs, static_cast<unsigned long long>(lookupAllocations), found);
  std::printf("applyScaledImGuiStyle: %.2f us\n", styleUs);
  std::printf("Save States page, ten thumbnails, at 1280x800: %.1f us\n", statesUs);
  std::printf("Now Playing page at 1280x800: States %.1f us, Tools %.1f us, Leave %.1f us\n", groupUs[0],
              groupUs[1], groupUs[2]);
  std::printf(
      "Settings Video tab at 1280x1600: %.1f us (%d vertices); with the composite block open: %.1f us "
      "(%d vertices)\n",
      videoTabUs, videoTabVertices, compositeUs, compositeVertices);
  std::printf("Movies page at 1280x800: three movies %.1f us, a thousand movies %.1f us\n", moviesUs,
              thousandMoviesUs);
  std::printf(
      "Controls page at 1280x800 with two conflicts: Player 1 %.1f us, Player 2 %.1f us, Hotkeys %.1f us, "
      "Pointer %.1f us, Input Behavior %.1f us\n",
      controlsUs[0], controlsUs[1], controlsUs[2], controlsUs[3], controlsUs[4]);
  std::printf("Settings page at 1280x1600: Audio %.1f us, Paths %.1f us, System %.1f us, GUI %.1f us\n",
              settingsUs[1], settingsUs[2], settingsUs[3], settingsUs[4]);
  std::printf("licence notices list, first build: %.1f us (%zu notices, %zu bytes)\n", noticesBuildUs,
              notices.size(), UI::About::kEmbeddedThirdPartyNotices.size());
  std::printf(
      "About page at 1280x800, notices card in view: every header closed %.1f us, \"%s\" open "
      "(%zu bytes) %.1f us\n",
      aboutClosedUs, largestTitle.c_str(), notices[size_t(largest)].body.size(), aboutOpenUs);

  // The tools pages at 1280x800 in Japanese: the Memory Lab showing a full
  // page of 500 rows (the list clipper lays out those in view) with one
  // selected, and the Cheats page with 100 codes of the three kinds, each
  // row's code classified every frame.
  {
    std::vector<AppUI::RamSearchResultItem> rows(UI::kRamSearchPageSize);
    for (int i = 0; i < UI::kRamSearchPageSize; ++i) {
      AppUI::RamSearchResultItem& r = rows[size_t(i)];
      r.index = UI::kRamSearchPageSize + i;
      r.address = 0xFF0000u + uint32_t(i) * 2u;
      r.region = "68K RAM";
      r.currentDecimal = std::to_string(i * 7);
      r.currentHex = "0x" + std::to_string(1000 + i);
      r.previousDecimal = std::to_string(i * 7 - 1);
      r.previousHex = r.currentHex;
      r.valueType = "u16";
    }
    ui.memoryLab.ramSearchActive = true;
    ui.memoryLab.ramSearchPage = 1;
    ui.setRamSearchResultCount(1234);
    ui.setRamSearchResults(rows);
    ui.memoryLab.ramSearchSelectedIndex = rows[3].index;
    ui.memoryLab.ramSearchSelected = rows[3];
    const double labUs = pageFrameUs(AppUI::MemoryLab, 0);
    ui.cheats.cheatItems.clear();
    for (int i = 0; i < 100; ++i) {
      char code[16];
      if (i % 3 == 0)
        std::snprintf(code, sizeof code, "FF%04X:%02X", 0x100 + i * 2, i);
      else if (i % 3 == 1)
        std::snprintf(code, sizeof code, "%06X:%04X", 0x1000 + i * 2, i);
      else
        std::snprintf(code, sizeof code, "ABCD-%04d", 1000 + i);
      ui.cheats.cheatItems.push_back({code, i % 2 ? "Cheat " + std::to_string(i) : "", i % 4 != 0});
    }
    std::snprintf(ui.cheats.cheatCodeInput, sizeof ui.cheats.cheatCodeInput, "FF0010:05");
    const double cheatsUs = pageFrameUs(AppUI::Cheats, 0);
    std::printf("Memory Lab, 500 result rows and a selection, at 1280x800: %.1f us\n", labUs);
    std::printf("Cheats page, 100 codes, at 1280x800: %.1f us\n", cheatsUs);
  }
  {
    // The presentation shader's windows over the game at 960x672: the
    // tuning panel on each tab (the pick context a 320 x 224 plane), the
    // legend of the route view, and the menu's picture block with its
    // Advanced sliders open on the Now Playing page.
    SDL_SetWindowSize(window, 960, 672);
    std::vector<uint32_t> plane(320 * 224, 0x2101u);
    ZozureDidaruPanel::of(ui).zozureDidaruPickRect[2] = 960.0f;
    ZozureDidaruPanel::of(ui).zozureDidaruPickRect[3] = 672.0f;
    ZozureDidaruPanel::of(ui).zozureDidaruPickSourceWidth =
        ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataWidth = 320;
    ZozureDidaruPanel::of(ui).zozureDidaruPickSourceHeight =
        ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataHeight = 224;
    ZozureDidaruPanel::of(ui).zozureDidaruPickMetadata = plane.data();
    ZozureDidaruPanel::of(ui).pickPixelEnabled = true;
    const auto timed = [&](const std::function<void()>& after) {
      const auto one = [&] {
        ui.newFrame();
        ui.draw();
        after();
        ImGui::Render();
        textures.serve(ImGui::GetDrawData());
      };
      for (int i = 0; i < 120; ++i) one();
      const Clock::time_point start = Clock::now();
      for (int i = 0; i < frames; ++i) one();
      return microseconds(Clock::now() - start) / frames;
    };
    double panelUs[2];
    for (int tab = 0; tab < 2; ++tab) {
      ZozureDidaruPanel::of(ui).openZozureDidaruPanel(tab);
      panelUs[tab] = timed([] {});
      if (ZozureDidaruPanel::of(ui).zozureDidaruPanelTab != tab) {
        std::fprintf(stderr, "ui_bench: the tuning panel did not stay on its tab\n");
        std::exit(1);
      }
    }
    ZozureDidaruPanel::of(ui).zozureDidaruPanelOpen = false;
    ui.pictureTuning.zozureDidaruDebugMode = 25;
    const double legendUs = timed([&] { ui.drawZozureDidaruDebugLegend(); });
    ui.pictureTuning.zozureDidaruDebugMode = 0;
    ui.nowPlaying.pictureAdvancedOpenRequest = true;
    ui.nowPlaying.pictureCompareEnabled = true;
    ui.setVisible(true);
    ui.currentPanel = AppUI::NowPlaying;
    ui.nowPlaying.selectedPauseGroup = 1;
    ui.nowPlaying.forcePauseGroupSelection = true;
    const double pictureUs = timed([] {});
    std::printf("tuning panel over the game at 960x672: Capture %.1f us, ZozureDidaru %.1f us\n", panelUs[0],
                panelUs[1]);
    std::printf("debug legend (route view) over the game: %.1f us\n", legendUs);
    std::printf("Now Playing Tools with the picture block's Advanced sliders at 960x672: %.1f us\n",
                pictureUs);
  }
  ui.shutdown();
  SDL_DestroyWindow(window);
  SDL_Quit();
  return lookupAllocations == 0 ? 0 : 1;
}
