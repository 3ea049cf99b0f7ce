// debugger_panels_bench: the microseconds of one null-mode interface frame
// with the debugger's panels floating over the game, in Japanese: the Code /
// ROM workspace (24 listing rows, 16 memory rows, 20 breakpoints, 10
// watches), the Visual / Core workspace (a 320 x 224 frame, the inspector
// with its writer rows, 32 recent writes), and All Tools' VRAM atlas at
// scales 1 and 4, its Sprites tab and its Mega CD tab.
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "debugger/data/breakpoint_manager.h"
#include "debugger/panels/debugger_panel.h"
#include "imgui.h"
#include "ui/app_ui.h"
#include "ui/null_texture_server.h"
#include "ui/ui_text.h"

namespace {

using Clock = std::chrono::steady_clock;

double microseconds(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

}  // namespace

int main() {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
  if (!SDL_Init(SDL_INIT_VIDEO)) {
    std::fprintf(stderr, "debugger_panels_bench: SDL_Init failed: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("debugger_panels_bench", 960, 672, 0);
  AppUI ui;
  ui.testSeams.fixedDeltaTime = 1.0f / 60.0f;
  ui.initNull(window);
  ui.gameRunning = true;
  UI::setActiveLanguage(UI::Japanese);
  NullTextureServer textures;
  // What the runtime would capture; the bench fills it.
  DebuggerSnapshots snaps;
  DebuggerPanel& panel = DebuggerPanel::attach(ui, snaps);
  const int frames = 2000;

  // The debugger's Code / ROM workspace floating over the game: 24
  // listing rows, 16 memory rows, 20 breakpoints and 10 watches.
  ui.menuVisible = false;
  ui.debuggerVisible = true;
  panel.debuggerWorkspace.mode = 1;
  panel.debuggerWorkspace.codeDetailsTab = 1;
  SDL_SetWindowSize(window, 1280, 800);
  M68KDebugSnapshot& m = snaps.m68kSnapshot;
  m.paused = true;
  m.registers.pc = 0x000200;
  for (uint32_t i = 0; i < 24; ++i) {
    M68KDisassemblyLine line;
    line.address = 0x200 + i * 4;
    line.words = {0x4EB9, 0x0000};
    line.text = "JSR $000400";
    line.label = i % 4 == 0 ? "routine" : "";
    line.targetLabel = "sub+$010";
    m.lines.push_back(line);
  }
  for (uint32_t i = 0; i < 5; ++i) {
    m.executeBreakpoints.push_back({0x300 + i * 2, i % 2 == 0});
    m.expressionBreakpoints.push_back(BreakpointManager::makeExpressionBreakpoint(i + 1, "D0 == 500"));
    m.rasterBreakpoints.push_back({i + 1, {10, int32_t(i), int32_t(i), 0, 0, 0}, true});
    m.memoryBreakpoints.push_back(
        {i + 1, MemoryDebugRegion::M68KRam, 0x1000 + i, 0x10FF, MemoryBreakpointAccess::Write, true});
  }
  std::vector<uint8_t> ram(65536);
  for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 7);
  MemoryDebugView::Sources sources;
  sources.mainRam = ram.data();
  panel.pane<MemoryPane>().view.memoryRegion = panel.pane<MemoryPane>().view.memorySelectionRegion =
      MemoryDebugRegion::M68KRam;
  snaps.memorySnapshot = MemoryDebugView::capture(sources, MemoryDebugRegion::M68KRam, 0, 16, 16);
  for (uint32_t i = 0; i < 10; ++i) {
    panel.pane<RamWatchesPane>().view.ramWatches.push_back({MemoryDebugRegion::M68KRam, 0x100 + i * 2,
                                                            DebuggerRamWatchType::S16, true,
                                                            "watch " + std::to_string(i)});
    snaps.ramWatchValues.push_back({0, 0xFFFE});
  }
  const auto debuggerFrame = [&] {
    ui.newFrame();
    ui.draw();
    ImGui::Render();
    textures.serve(ImGui::GetDrawData());
  };
  for (int i = 0; i < 120; ++i) debuggerFrame();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < frames; ++i) debuggerFrame();
  std::printf(
      "Debugger, Code / ROM with 24 listing rows, 16 memory rows, 20 breakpoints, 10 watches: %.1f us\n",
      microseconds(Clock::now() - start) / frames);

  // The Visual / Core workspace: a 320 x 224 frame (80 x 56 blocks), a
  // selected sprite pixel with its four writer rows, 32 recent writes.
  panel.debuggerWorkspace.mode = 0;
  ui.frameSnapshot.frameSnapshotWidth = 320;
  ui.frameSnapshot.frameSnapshotHeight = 224;
  ui.frameSnapshot.frameSnapshotPixels.resize(320 * 224);
  for (size_t i = 0; i < ui.frameSnapshot.frameSnapshotPixels.size(); ++i)
    ui.frameSnapshot.frameSnapshotPixels[i] = uint32_t(i * 2654435761u);
  VDPDebugStatusSnapshot& v = snaps.vdpStatusSnapshot;
  v.activeWidth = 320;
  v.activeHeight = 224;
  for (int i = 0; i < 32; ++i) {
    VDPDebugMemoryWriteEvent w;
    w.region = MemoryDebugRegion::VRAM;
    w.address = 0x100 + i * 2;
    w.byteCount = 2;
    w.origin = i % 2 ? VDPDebugMemoryWriteOrigin::M68KData : VDPDebugMemoryWriteOrigin::M68KDMA;
    w.hasPc = i % 2;
    w.hasDmaSource = !(i % 2);
    v.recentWrites.push_back(w);
  }
  panel.pane<PreviewPane>().view.selectedPixelValid = true;
  panel.pane<PreviewPane>().view.selectedDisplayX = 100;
  panel.pane<PreviewPane>().view.selectedDisplayY = 50;
  VDPDebugPixelProvenance& p = snaps.selectedPixelProvenance;
  p.valid = 1;
  p.displayX = 100;
  p.displayY = 50;
  p.source = 4;
  p.tileInfoValid = 1;
  p.plane.planeValid = 1;
  p.sprite.spriteValid = 1;
  p.sprite.satIndex = 3;
  snaps.selectedPixelWriters.valid = true;
  for (VDPDebugWriterTraceSlot* slot :
       {&snaps.selectedPixelWriters.palette, &snaps.selectedPixelWriters.pattern,
        &snaps.selectedPixelWriters.nametable, &snaps.selectedPixelWriters.spriteTable}) {
    slot->found = true;
    slot->event = v.recentWrites[1];
  }
  for (int i = 0; i < 120; ++i) debuggerFrame();
  const Clock::time_point visualStart = Clock::now();
  for (int i = 0; i < frames; ++i) debuggerFrame();
  std::printf(
      "Debugger, Visual / Core with a 320x224 frame (80x56 blocks), the inspector, 32 writes: %.1f us\n",
      microseconds(Clock::now() - visualStart) / frames);

  // All Tools: the VRAM atlas (one rectangle per pixel of the rows in
  // view) at scales 1 and 4, the Sprites tab with 80 boxes and the list,
  // and the Mega CD Gate Array tab.
  panel.debuggerWorkspace.mode = 2;
  panel.pane<PreviewPane>().view.selectedPixelValid = false;
  snaps.vdpAssetsSnapshot.palette = VDPDebugTools::capturePalette(nullptr);
  for (size_t i = 0; i < snaps.vdpAssetsSnapshot.patternPixels.size(); ++i)
    snaps.vdpAssetsSnapshot.patternPixels[i] = uint8_t((i * 7) & 15);
  for (uint32_t i = 0; i < 80; ++i) {
    VDPDebugSpriteEntry e;
    e.index = i;
    e.x = int16_t(8 + 32 * (i % 10));
    e.y = int16_t(8 + 28 * (i / 10));
    e.widthCells = uint8_t(1 + i % 4);
    e.heightCells = uint8_t(1 + (i / 4) % 4);
    e.rawX = uint16_t(e.x + 128);
    snaps.vdpAssetsSnapshot.sprites.push_back(e);
  }
  const auto toolFrames = [&](int tab, const char* what) {
    panel.debuggerWorkspace.allToolsTab = tab;
    panel.viewState.allToolsTabRequest = 1;
    panel.pane<VramViewerPane>().view.vramViewerTab = 0;
    panel.pane<VramViewerPane>().view.vramViewerTabRequest = true;
    for (int i = 0; i < 120; ++i) debuggerFrame();
    const int vertices = ImGui::GetDrawData()->TotalVtxCount;
    const Clock::time_point t = Clock::now();
    for (int i = 0; i < frames; ++i) debuggerFrame();
    std::printf("Debugger, All Tools %s: %.1f us (%d vertices)\n", what,
                microseconds(Clock::now() - t) / frames, vertices);
  };
  panel.pane<VramViewerPane>().view.vramAtlasScale = 1;
  toolFrames(3, "VRAM Tiles, atlas scale 1");
  panel.pane<VramViewerPane>().view.vramAtlasScale = 4;
  toolFrames(3, "VRAM Tiles, atlas scale 4");
  toolFrames(5, "Sprites, 80 boxes and the list");
  ui.mcdPresent = true;
  toolFrames(6, "Mega CD Gate Array");
  ui.mcdPresent = false;
  ui.debuggerVisible = false;

  ui.shutdown();
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
