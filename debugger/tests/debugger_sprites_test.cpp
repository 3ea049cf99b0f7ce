// The sprite and VRAM tools end to end on the real shell with a self-made
// program (roms/sprites.s: 80 sprites, a plane row, patterns by DMA): the
// inspector's visible count against the table the program wrote, a click
// on the SAT canvas selecting that entry and its preview against the game
// frame, a DMA'd pattern traced to its ROM offset from the Map tab, and a
// CRAM colour applied while paused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/input_dispatch.h"
#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "debugger/tests/debugger_test_support.h"
#include "imgui_internal.h"
#include "imgui_test_hooks.h"

namespace {

using debugger_test::DebuggerShell;
using debugger_test::testRom;

// Interface frames of the headless shell drawing one tool in a plain
// window; each returns what the tool's widgets logged. Actions the tool
// pushed go to the shell's handler as the frame loop would send them.
struct ToolFrames {
  DebuggerShell& d;
  ImGuiTestItemLog items;
  ImVec2 mouse{-1, -1};
  explicit ToolFrames(DebuggerShell& shell) : d(shell) {}

  std::string frame(const std::function<void()>& draw, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(960, 1400);
    io.DeltaTime = 1.0f / 60.0f;
    io.AddMousePosEvent(mouse.x, mouse.y);
    io.AddMouseButtonEvent(0, down);
    items.items.clear();
    imguiTestRecordItems(ImGui::GetCurrentContext(), &items);
    ImGui::NewFrame();
    const std::string log = debugger_test::loggedToolWindow(draw);
    ImGui::EndFrame();
    imguiTestRecordItems(ImGui::GetCurrentContext(), nullptr);
    AppUI& ui = *d.app.ui;
    if (ui.pendingAction.type != 0) {
      const AppUI::Action a = ui.pendingAction;
      ui.pendingAction = AppUI::Action();
      handleAppAction(d.app, a);
    }
    while (!ui.actionQueue.empty()) {
      const AppUI::Action a = ui.actionQueue.front();
      ui.actionQueue.pop_front();
      handleAppAction(d.app, a);
    }
    return log;
  }
  void clickAt(ImVec2 at, const std::function<void()>& draw) {
    mouse = at;
    frame(draw);
    frame(draw, true);
    frame(draw);
  }
  bool click(const std::string& item, const std::function<void()>& draw) {
    frame(draw);
    const ImGuiTestItemRecord* r = imguiTestFindItem(items, item);
    if (!r) return false;
    clickAt(r->rect.GetCenter(), draw);
    return true;
  }
};

// The entries the inspector lists without "Show all", decoded by hand from
// the table's bytes: some column and line of the 320 x 224 display, raw X
// other than 0.
size_t visibleByHand(const uint8_t* vram) {
  size_t n = 0;
  for (int i = 0; i < 80; ++i) {
    const uint8_t* e = vram + 0xF800 + 8 * i;
    const int y = ((e[0] << 8 | e[1]) & 0x1FF) - 128, x = ((e[6] << 8 | e[7]) & 0x1FF) - 128;
    const int h = (e[2] & 3) + 1, w = ((e[2] >> 2) & 3) + 1;
    const bool masked = ((e[6] << 8 | e[7]) & 0x1FF) == 0;
    n += !masked && x + 8 * w >= 1 && x < 320 && y + 8 * h >= 1 && y < 224;
  }
  return n;
}

TEST(DebuggerSprites, InspectorCanvasPreviewTraceAndCram) {
  DebuggerShell d(testRom("sprites"));
  AppUI& ui = *d.app.ui;
  DebuggerPanel& panel = d.app.debugger->panel;
  DebuggerSnapshots& snaps = d.app.debugger->snapshots;
  for (int i = 0; i < 3; ++i) {
    runEmulatedFrame(d.app.frameScene());
    captureDebuggerPreview(ui, d.console, d.app.debuggerTargets.pausedPreviewTaken);
  }
  ToolFrames f(d);
  DebuggerWorkspaceViewState& w = panel.debuggerWorkspace;
  w.mode = 2;
  w.allToolsTab = 5;
  d.debugger.syncSnapshots();
  ASSERT_EQ(snaps.vdpAssetsSnapshot.sprites.size(), 80u);

  // The visible count.
  const auto sprites = [&ui] { DebuggerPanel::find(ui)->drawPane(SpritesPane::kId); };
  const size_t visible = visibleByHand(d.console.vdp->vram);
  EXPECT_EQ(visible, 67u);  // 80, less 70-79 below, 60 left of it, 33 and 47 masks
  std::string log = f.frame(sprites);
  EXPECT_NE(log.find("Sprites: " + std::to_string(visible) + " visible / 80 total"), std::string::npos)
      << log;

  // Entry 15 (32 x 32 at (168, 42), palette 3, both flips): a click inside
  // its box, clear of any later entry's, selects it.
  ImGuiWindow* canvas = nullptr;
  for (ImGuiWindow* win : GImGui->Windows)
    if (std::string(win->Name).find("SpritesSatCanvas") != std::string::npos) canvas = win;
  ASSERT_TRUE(canvas);
  const ImVec2 o = canvas->DC.CursorStartPos;
  const float k = 280.0f * ui.uiScale / 320.0f;
  f.clickAt(ImVec2(o.x + 172 * k, o.y + 46 * k), sprites);
  EXPECT_EQ(panel.pane<SpritesPane>().view.selectedSprite, 15);
  d.debugger.syncSnapshots();
  const VDPDebugSpritePreview& preview = snaps.vdpAssetsSnapshot.spritePreview;
  ASSERT_EQ(preview.spriteIndex, 15);
  ASSERT_EQ(preview.width, 32);
  ASSERT_EQ(preview.height, 32);
  // Its opaque pixels are the game frame's there.
  int opaque = 0, differ = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t v = preview.pixels[size_t(y * 32 + x)];
      if (!v) continue;
      ++opaque;
      const VDPDebugColor& c = snaps.vdpAssetsSnapshot.palette[size_t(48 + v)].normal;
      const uint32_t rgb = uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
      differ +=
          (ui.frameSnapshot.frameSnapshotPixels[size_t(42 + y) * 320 + size_t(168 + x)] & 0xFFFFFF) != rgb;
    }
  }
  EXPECT_GT(opaque, 400);
  EXPECT_EQ(differ, 0);

  // Plane A's row 27 holds pattern 2, which the program's one DMA (source
  // ROM $1000) brought in.
  w.allToolsTab = 3;
  panel.pane<VramViewerPane>().view.vramViewerTab = 2;
  panel.pane<VramViewerPane>().view.vramViewerTabRequest = true;
  panel.pane<VramViewerPane>().view.planeMapOriginY = 27;
  const auto vram = [&ui] { DebuggerPanel::find(ui)->drawPane(VramViewerPane::kId); };
  d.debugger.syncSnapshots();
  log = f.frame(vram);
  ASSERT_FALSE(snaps.vdpAssetsSnapshot.planeWindow.cells.empty());
  EXPECT_EQ(snaps.vdpAssetsSnapshot.planeWindow.cells[0].pattern, 2);
  ASSERT_TRUE(f.click("Trace tile source", vram));
  EXPECT_NE(ui.overlay.statusText.find("DMA trace VRAM $0040 -> ROM $001000"), std::string::npos)
      << ui.overlay.statusText;

  // "Apply CRAM color" while paused: the console's CRAM at once, the
  // swatch's entry after the next capture.
  d.send(d.action(AppUI::SetDebuggerPaused, 0, 0, "", "", true));
  ASSERT_TRUE(d.console.paused);
  w.allToolsTab = 4;
  d.debugger.syncSnapshots();
  const auto assets = [&ui] { DebuggerPanel::find(ui)->drawPane(VdpAssetsPane::kId); };
  ASSERT_TRUE(f.click("##palette_swatch#17", assets));
  ASSERT_EQ(panel.pane<VdpAssetsPane>().view.cramEditIndex, 17);
  panel.pane<VdpAssetsPane>().view.cramEditColour[0] = 1.0f;
  panel.pane<VdpAssetsPane>().view.cramEditColour[1] = 0.5f;
  panel.pane<VdpAssetsPane>().view.cramEditColour[2] = 0.0f;
  ASSERT_TRUE(f.click("Apply CRAM color", assets));
  EXPECT_EQ(d.console.vdp->cram[17], 0x008E);
  d.debugger.syncSnapshots();
  EXPECT_EQ(snaps.vdpAssetsSnapshot.palette[17].normal.cramWord, 0x008E);
}

}  // namespace
