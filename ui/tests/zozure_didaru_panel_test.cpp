// The developer tuning panel, its region capture and the pixel inspector.
#include "ui/zozure_didaru_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imgui_internal.h"
#include "ui/tests/menu_test_support.h"
#include "ui/tests/ui_harness.h"
#include "ui/ui_text.h"

namespace {

// Plays a user at the tuning panel: a hook feeds mouse position and buttons to ImGui each frame,
// and the actions the UI sends are collected. Tests move the mouse, press buttons, draw frames,
// and then read the UI's tuning, the panel's state or those actions. The picture is a rectangle
// with a metadata plane set up by hand, so the source pixel under any mouse position is known.
// Widgets are found in the records of the last frame, so they must have been drawn before they can
// be clicked.
constexpr const char* kPanel = "###ZozureDidaru Tuning";

// The panel over a running game, drawn by the frame; the picture is shown
// at (0, 300) in framebuffer pixels, 2 per source pixel of a 320 x 224
// plane, away from the panel at the top right.
struct Panel {
  UiHarness h;
  // ImGui's own value for a mouse that is nowhere, so nothing is hovered until a test moves it.
  ImVec2 pos{-FLT_MAX, -FLT_MAX};
  bool left = false, right = false;
  float framebufferScale = 1.0f;
  // Filled with a word other than 0, because 0 stands for an unknown source.
  std::vector<uint32_t> plane = std::vector<uint32_t>(320 * 224, 0x0001u);
  std::vector<AppUI::Action> acts;

  explicit Panel(int tab = 0) : h(1280, 1024) {
    // The hook keeps a pointer to this Panel, so a Panel must stay where it was built and not be
    // copied or moved.
    h.ui.testSeams.platformFrameHook = [this] {
      ImGuiIO& io = ImGui::GetIO();
      io.AddMousePosEvent(pos.x, pos.y);
      io.AddMouseButtonEvent(0, left);
      io.AddMouseButtonEvent(1, right);
      io.DisplayFramebufferScale = ImVec2(framebufferScale, framebufferScale);
    };
    // Switched on before the first frame, so the records hold the panel's widgets from the start.
    h.recordItems(true);
    h.ui.gameRunning = true;
    // Neither the menu nor the shader is set here; TabRequestSelectsOnceAndPlacesTopRight expects
    // the menu hidden and the ZozureDidaru shader on afterwards.
    ZozureDidaruPanel::of(h.ui).openZozureDidaruPanel(tab);
    // Left, top, width and height: 640 / 320 and 448 / 224 both give 2 pixels per source pixel.
    const float rect[4] = {0.0f, 300.0f, 640.0f, 448.0f};
    std::memcpy(ZozureDidaruPanel::of(h.ui).zozureDidaruPickRect, rect, sizeof rect);
    ZozureDidaruPanel::of(h.ui).zozureDidaruPickSourceWidth = 320;
    ZozureDidaruPanel::of(h.ui).zozureDidaruPickSourceHeight = 224;
    // The panel is given the plane's address, so a word a test changes in place is seen in the
    // next frame. The vector must not be resized.
    ZozureDidaruPanel::of(h.ui).zozureDidaruPickMetadata = plane.data();
    ZozureDidaruPanel::of(h.ui).zozureDidaruPickMetadataWidth = 320;
    ZozureDidaruPanel::of(h.ui).zozureDidaruPickMetadataHeight = 224;
    frame();  // the window takes its size hidden
    frame();
  }
  void frame() {
    // Cleared so that a lookup finds this frame's widgets and not old ones; pointers to earlier
    // records are dead afterwards.
    h.items.items.clear();
    frameCollectingActions(h, acts);
  }
  // The mouse over source pixel (x, y) of the picture (framebuffer scale 1).
  ImVec2 at(int x, int y) const { return ImVec2(2.0f * float(x) + 1.0f, 300.0f + 2.0f * float(y) + 1.0f); }
  // Press, move and release each get a frame of their own, so ImGui sees three separate steps. The
  // release point is given apart from the end of the drag, to allow letting go off the picture.
  void rightDrag(ImVec2 from, ImVec2 to, ImVec2 release) {
    pos = from;
    frame();
    right = true;
    frame();
    pos = to;
    frame();
    pos = release;
    right = false;
    frame();
  }
  ImGuiWindow* window() const { return windowNamed(kPanel); }
  const ImGuiTestItemRecord* item(const char* spec) const { return imguiTestFindItem(h.items, spec); }
  // Hovers for a frame, presses, then releases. Actions of both the press and the release frame
  // are returned, because a widget may act on either.
  std::vector<AppUI::Action> click(const char* spec) {
    const ImGuiTestItemRecord* r = item(spec);
    EXPECT_NE(r, nullptr) << spec;
    std::vector<AppUI::Action> all;
    // The expectation above does not stop the test, so a missing widget ends the click here before
    // the null record is read.
    if (!r) return all;
    // The centre is copied before the next frame clears the record that r points to.
    pos = r->rect.GetCenter();
    frame();
    left = true;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    left = false;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    return all;
  }
};

TEST(TuningPanel, DrawnOnlyOpenOverZozureDidaru) {
  for (ShaderMode mode : {ShaderMode::None, ShaderMode::Hybrid, ShaderMode::ZozureDidaru}) {
    Panel p;
    p.h.ui.shaderMode = mode;
    p.frame();
    // The panel is left open in every case, so the shader alone decides whether it is drawn.
    EXPECT_EQ(p.window() != nullptr, mode == ShaderMode::ZozureDidaru) << int(mode);
  }
  Panel p;
  ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelOpen = false;
  p.frame();
  EXPECT_EQ(p.window(), nullptr);
}

TEST(TuningPanel, TabRequestSelectsOnceAndPlacesTopRight) {
  Panel p(1);
  // The tab asked for on opening is selected and the request is set back to -1, so it cannot hold
  // the user on that tab.
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTab, 1);
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTabRequest, -1);
  EXPECT_FALSE(p.h.ui.menuVisible);
  EXPECT_EQ(p.h.ui.shaderMode, ShaderMode::ZozureDidaru);
  ImGuiWindow* w = p.window();
  ASSERT_NE(w, nullptr);
  const float s = p.h.ui.uiScale;
  // The panel keeps 16 scaled units from the right and top edges.
  EXPECT_NEAR(w->Pos.x + w->Size.x, ImGui::GetIO().DisplaySize.x - 16.0f * s, 1.0f);
  EXPECT_NEAR(w->Pos.y, 16.0f * s, 1.0f);
  // The user's tab stays once the request was served.
  p.click(UI::trLabel("Capture"));
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTab, 0);
  p.frame();
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTab, 0);
  // A request is served by the tab bar on the frame after it is made.
  ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTabRequest = 1;
  p.frame();
  // The request is used up in the first frame; the tab itself is checked after a second, as ImGui
  // applies a selection one frame later.
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTabRequest, -1);
  p.frame();
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTab, 1);
}

TEST(TuningPanel, ResetAlwaysSendsAndKeepsTheDebugMode) {
  Panel p;  // on "Capture", where the bottom row is in view
  // A value other than the default, so that a Reset which also cleared the view would show.
  p.h.ui.pictureTuning.zozureDidaruDebugMode = 25;
  p.frame();
  std::vector<AppUI::Action> acts = p.click("Reset");
  ASSERT_EQ(acts.size(), 1u) << "a Reset that changed nothing still sends";
  EXPECT_EQ(acts[0].type, AppUI::ApplyPictureTuning);
  // The action's value carries the debug view, which stays at 25.
  EXPECT_EQ(acts[0].value, 25);

  AppUI& ui = p.h.ui;
  // Values away from the defaults checked below, in both tuning structs, so that Reset has
  // something to undo.
  ui.tuning.spriteHD = 0.2f;
  ui.tuning.compositeLuma = 0.7f;
  ui.tuning.compositeProfile = 3;
  ui.tuning.compositeCustomLumaMHz = 5.0f;
  ui.pictureTuning.zozureDidaruAlgorithmMode = 4;
  ui.pictureTuning.zozureDidaruAlgorithmStrength = 2.0f;
  ui.pictureTuning.zozureDidaruApplySprites = true;
  ui.pictureTuning.zozureDidaruReconstructionMix = false;
  ui.pictureTuning.zozureDidaruDetectorMethod = 5;
  ui.pictureTuning.zozureDidaruDetectorStrength = 0.1f;
  ui.pictureTuning.zozureDidaruDetectorThreshold = 0.9f;
  acts = p.click("Reset");
  ASSERT_EQ(acts.size(), 1u);
  // Comparing the bytes covers fields not named above too: what was sent equals what the UI now
  // holds, and below, both equal a newly made tuning.
  EXPECT_EQ(std::memcmp(&ui.tuning, &acts[0].tuning, sizeof ui.tuning), 0);
  const ZozureDidaruTuning defaults;
  EXPECT_EQ(std::memcmp(&ui.tuning, &defaults, sizeof defaults), 0);
  EXPECT_EQ(ui.pictureTuning.zozureDidaruAlgorithmMode, 0);
  EXPECT_EQ(ui.pictureTuning.zozureDidaruAlgorithmStrength, 1.0f);
  EXPECT_FALSE(ui.pictureTuning.zozureDidaruApplySprites);
  EXPECT_TRUE(ui.pictureTuning.zozureDidaruReconstructionMix);
  EXPECT_EQ(ui.pictureTuning.zozureDidaruDetectorMethod, 0);
  EXPECT_EQ(ui.pictureTuning.zozureDidaruDetectorStrength, 1.0f);
  EXPECT_EQ(ui.pictureTuning.zozureDidaruDetectorThreshold, 0.35f);
  EXPECT_EQ(ui.pictureTuning.zozureDidaruDebugMode, 25);
}

TEST(TuningPanel, PresetsSetOnlyTheSeventeenFields) {
  Panel p(1);
  AppUI& ui = p.h.ui;
  // Three values outside the presets' fields, set off their defaults; they are checked after the
  // last preset.
  ui.tuning.compositeLuma = 0.4f;
  ui.tuning.compositeChroma = 0.6f;
  ui.pictureTuning.zozureDidaruDetectorStrength = 1.5f;
  p.frame();
  std::vector<AppUI::Action> acts = p.click("Strong");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(ui.tuning.gradientRepair, 1.8f);
  EXPECT_EQ(ui.tuning.edgeProtection, 0.9f);
  EXPECT_EQ(ui.tuning.confidenceKnee, 1.0f);
  p.click("Clean");
  EXPECT_EQ(ui.tuning.materialDetail, 0.45f);
  EXPECT_EQ(ui.tuning.edgeProtection, 1.35f);
  // Pressed after "Clean", so values such as 0.45 and 1.35 have to be brought back to 1.
  p.click("Balanced");
  // Walks the struct as an array from its first preset field, which works only while the 17 floats
  // stand next to each other in this order.
  const float* fields = &ui.tuning.ditherSensitivity;
  for (int i = 0; i < 17; ++i) EXPECT_EQ(fields[i], 1.0f) << "field " << i;
  EXPECT_EQ(ui.tuning.compositeLuma, 0.4f);
  EXPECT_EQ(ui.tuning.compositeChroma, 0.6f);
  EXPECT_EQ(ui.pictureTuning.zozureDidaruDetectorStrength, 1.5f);
}

// One slider is changed by typing and the other by the mouse in the same frame; both changes must
// travel in a single action.
TEST(TuningPanel, TwoSlidersInOneFrameSendOneAction) {
  Panel p(1);
  p.frame();
  // "Overall strength" and "Dither blend" (0..2), the first and third rows.
  const ImGuiTestItemRecord* strength = p.item("##value#0");
  const ImGuiTestItemRecord* blendItem = p.item("##value#2");
  ASSERT_NE(strength, nullptr);
  ASSERT_NE(blendItem, nullptr);
  // Copied, because the record is cleared by the next frame.
  const ImRect blend = blendItem->rect;
  // Ctrl+click makes the strength a text field that keeps the keyboard.
  p.pos = strength->rect.GetCenter();
  // Ctrl must already be down in the frame of the click, or the slider would jump to the mouse and
  // not open for typing.
  p.h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, SDL_KMOD_LCTRL);
  p.frame();
  p.left = true;
  p.frame();
  p.left = false;
  p.h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  p.frame();
  // Three quarters along a range of 0 to 2 is 1.5; the tolerance below allows for the width of the
  // slider's grab.
  p.pos = ImVec2(blend.Min.x + 0.75f * blend.GetWidth(), blend.GetCenter().y);
  p.frame();
  SDL_Event e{};
  e.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = SDL_GetWindowID(p.h.window);
  e.text.text = "2";
  // The text is queued now and the button pressed before the next frame is drawn, so both changes
  // reach that one frame.
  p.h.ui.processEvent(e);
  p.left = true;
  p.frame();
  EXPECT_EQ(p.h.ui.pictureTuning.zozureDidaruAlgorithmStrength, 2.0f);
  EXPECT_NEAR(p.h.ui.tuning.ditherBlend, 1.5f, 0.05f);
  ASSERT_EQ(p.acts.size(), 1u);
  EXPECT_EQ(p.acts[0].type, AppUI::ApplyPictureTuning);
  // The uniforms carry the typed strength too, so they were built after both changes.
  EXPECT_EQ(p.acts[0].profileUniforms.uAlgorithmControls.y, 2.0f);
  p.left = false;
  p.frame();
}

TEST(TuningPanel, OverlayListsFortyTwoViewsWithoutEighteen) {
  Panel p;
  p.click(UI::trLabel("Overlay"));
  p.frame();
  const ImGuiWindow* list = windowNamed("##Combo_");
  ASSERT_NE(list, nullptr);
  // Rows scrolled out of view are recorded too, without their labels: each
  // row lives in the id scope of its mode.
  int rows = 0;
  for (int mode = 0; mode <= 42; ++mode) {
    // Repeats ImGui's hash for an integer pushed as an ID inside the list, which finds a row even
    // when its label was not recorded.
    const ImGuiID scope = ImHashData(&mode, sizeof mode, list->ID);
    bool found = false;
    for (const ImGuiTestItemRecord& r : p.h.items.items) found |= r.window == list->ID && r.scope == scope;
    // 18 is a valid mode without a row in the list: 43 modes from 0 to 42 less this one leave 42
    // rows.
    EXPECT_EQ(found, mode != 18) << mode;
    rows += found;
  }
  EXPECT_EQ(rows, 42);
  // Choosing "Sprite mask" sets mode 5 and sends it.
  std::vector<AppUI::Action> acts;
  for (const ImGuiTestItemRecord& r : p.h.items.items) {
    if (r.window == list->ID && r.label == "Sprite mask") {
      p.pos = r.rect.GetCenter();
      p.frame();
      p.left = true;
      p.frame();
      acts = p.acts;
      p.left = false;
      p.frame();
      acts.insert(acts.end(), p.acts.begin(), p.acts.end());
    }
  }
  EXPECT_EQ(p.h.ui.pictureTuning.zozureDidaruDebugMode, 5);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].value, 5);
}

TEST(RegionCapture, EitherDragDirectionGivesTheSameRegion) {
  const struct {
    const char* what;
    int x0, y0, x1, y1;
  } cases[] = {{"down-right", 10, 20, 50, 40}, {"up-left", 50, 40, 10, 20}};
  for (const auto& c : cases) {
    Panel p;
    p.rightDrag(p.at(c.x0, c.y0), p.at(c.x1, c.y1), p.at(c.x1, c.y1));
    EXPECT_TRUE(ZozureDidaruPanel::of(p.h.ui).sampleRegionValid) << c.what;
    // The stored corners may be in either order; this call turns them into a top-left point and a
    // size.
    const ZozureDidaruPanel::SampleRegion r = ZozureDidaruPanel::of(p.h.ui).normalisedSampleRegion(320, 224);
    EXPECT_EQ(r.x, 10) << c.what;
    EXPECT_EQ(r.y, 20) << c.what;
    // Both end pixels belong to the region: 50 - 10 + 1 = 41 wide and 40 - 20 + 1 = 21 high.
    EXPECT_EQ(r.w, 41) << c.what;
    EXPECT_EQ(r.h, 21) << c.what;
    EXPECT_EQ(p.h.ui.overlay.statusText, "ZozureDidaru sample region 10,20 41x21") << c.what;
  }
}

TEST(RegionCapture, ReleaseOffThePictureKeepsTheLastPointAndAClickIsOnePixel) {
  Panel p;
  // (900, 200) is right of and above the picture, so the last point over it, (30, 40), closes the
  // region: 30 - 5 + 1 = 26 by 40 - 6 + 1 = 35.
  p.rightDrag(p.at(5, 6), p.at(30, 40), ImVec2(900, 200));
  ZozureDidaruPanel::SampleRegion r = ZozureDidaruPanel::of(p.h.ui).normalisedSampleRegion(320, 224);
  EXPECT_EQ(r.w, 26);
  EXPECT_EQ(r.h, 35);
  EXPECT_TRUE(ZozureDidaruPanel::of(p.h.ui).sampleRegionValid);
  // A press and release on the same pixel still gives a region, 1 by 1, and replaces the earlier
  // one.
  p.rightDrag(p.at(7, 8), p.at(7, 8), p.at(7, 8));
  r = ZozureDidaruPanel::of(p.h.ui).normalisedSampleRegion(320, 224);
  EXPECT_EQ(r.x, 7);
  EXPECT_EQ(r.y, 8);
  EXPECT_EQ(r.w, 1);
  EXPECT_EQ(r.h, 1);
}

TEST(RegionCapture, OutlineEdgesFallOnSourcePixelBoundaries) {
  Panel p;
  p.rightDrag(p.at(10, 20), p.at(14, 22), p.at(14, 22));
  // 2 framebuffer pixels a source pixel: columns 10..14 are x 20..30,
  // rows 20..22 are y 340..346.
  float minX = FLT_MAX, maxX = -FLT_MAX, minY = FLT_MAX, maxY = -FLT_MAX;
  for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer) {
    // Picks out the region by its translucent colour; other shapes in the foreground list would
    // spoil the extremes.
    if (v.col != IM_COL32(255, 198, 60, 32)) continue;
    minX = std::min(minX, v.pos.x), maxX = std::max(maxX, v.pos.x);
    minY = std::min(minY, v.pos.y), maxY = std::max(maxY, v.pos.y);
  }
  EXPECT_FLOAT_EQ(minX, 20.0f);
  // The far edge lies behind the last column: (14 + 1) x 2 = 30. In the same way the bottom is 300
  // + (22 + 1) x 2 = 346.
  EXPECT_FLOAT_EQ(maxX, 30.0f);
  EXPECT_FLOAT_EQ(minY, 340.0f);
  EXPECT_FLOAT_EQ(maxY, 346.0f);
}

TEST(RegionCapture, EmptyPickContextReadsNothingAndAReleaseClearsTheRegion) {
  Panel p;
  // The rectangle and sizes stay valid; the missing plane alone must make the pick context count
  // as empty.
  ZozureDidaruPanel::of(p.h.ui).zozureDidaruPickMetadata = nullptr;
  ZozureDidaruPanel::of(p.h.ui).pickPixelEnabled = true;
  p.rightDrag(p.at(1, 1), p.at(3, 3), p.at(3, 3));
  // A whole drag and release happened, yet without a pixel under the mouse no region may be left
  // marked valid.
  EXPECT_FALSE(ZozureDidaruPanel::of(p.h.ui).sampleRegionValid);
  EXPECT_FALSE(ZozureDidaruPanel::of(p.h.ui).hoverPixel.valid);
}

TEST(PixelInspector, FramebufferScaleFindsThePixelAndABelowOneScaleCountsAsOne) {
  const struct {
    float scale;
    int x, y;
  } cases[] = {{2.0f, 100, 50}, {0.5f, 50, 25}, {1.0f, 50, 25}};
  // At scale 2 the mouse at 100.5 is framebuffer pixel 201, which is source column 100. At 0.5 the
  // scale is raised to 1, so 100.5 / 2 gives column 50, as it does at scale 1.
  for (const auto& c : cases) {
    Panel p;
    p.framebufferScale = c.scale;
    // The picture 640 x 448 framebuffer pixels at (0, 0) over 320 x 224.
    const float rect[4] = {0.0f, 0.0f, 640.0f, 448.0f};
    std::memcpy(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPickRect, rect, sizeof rect);
    p.pos = ImVec2(100.5f, 50.5f);
    ZozureDidaruPanel::PictureHit hit;
    // Asked during the frame, when ImGui already has this frame's mouse position and scale.
    p.h.ui.testSeams.drawHook = [&] { hit = ZozureDidaruPanel::of(p.h.ui).pictureHitUnderMouse(); };
    p.h.frame();
    EXPECT_TRUE(hit.over) << c.scale;
    EXPECT_EQ(hit.x, c.x) << c.scale;
    EXPECT_EQ(hit.y, c.y) << c.scale;
  }
}

TEST(PixelInspector, WordsDecodeAndAPickReportsIt) {
  // In 0xA206 the top digit A is index 10, the next digit palette 2, and the last digit 6 = 4 + 2
  // gives priority 1 and source 2. The 0x0400 bit means Mars and sets the other fields to 0,
  // whatever the rest of the word holds. A word of 0 has no source, -1.
  const struct {
    uint32_t word;
    int source, priority, palette, index;
    const char* status;
  } cases[] = {{0x0000u, -1, 0, 0, 0, "Source: unknown for current frame"},
               {0x0400u | 0x3F07u, 4, 0, 0, 0, "Picked Mars P0 pal0 idx0"},
               {0xA206u, 2, 1, 2, 10, "Picked Plane A / Window P1 pal2 idx10"},
               {0x0003u, 3, 0, 0, 0, "Picked Sprite P0 pal0 idx0"}};
  for (const auto& c : cases) {
    const ZozureDidaruPanel::MetadataPixel d = ZozureDidaruPanel::decodeMetadataWord(c.word, 1, 2);
    EXPECT_EQ(d.source, c.source) << std::hex << c.word;
    EXPECT_EQ(d.priority, c.priority) << std::hex << c.word;
    EXPECT_EQ(d.palette, c.palette) << std::hex << c.word;
    EXPECT_EQ(d.colorIndex, c.index) << std::hex << c.word;

    Panel p;
    ZozureDidaruPanel::of(p.h.ui).pickPixelEnabled = true;
    // The plane is stored row by row: column 12 of row 7 is index 2252.
    p.plane[size_t(7) * 320 + 12] = c.word;
    p.pos = p.at(12, 7);
    // A frame with the mouse at rest fills the hover pixel; the press after it turns that pixel
    // into the pick.
    p.frame();
    EXPECT_TRUE(ZozureDidaruPanel::of(p.h.ui).hoverPixel.valid);
    EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).hoverPixel.word, c.word);
    p.left = true;
    p.frame();
    // The status appears in the frame of the press, before the button is let go.
    EXPECT_EQ(p.h.ui.overlay.statusText, c.status);
    EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).pickedPixel.x, 12);
    EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).pickedPixel.y, 7);
    p.left = false;
    p.frame();
    // The pick opens the "ZozureDidaru" tab, whose Metadata line shows it.
    EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).zozureDidaruPanelTab, 1);
    const std::string line = ZozureDidaruPanel::of(p.h.ui).metadataInspectorLine();
    // rfind with position 0 tests the start of the line, since what follows the coordinates
    // differs from word to word.
    EXPECT_EQ(line.rfind(c.word ? "Picked: 12,7 " : "Source: unknown for current frame", 0), 0u) << line;
  }
}

TEST(CaptureTab, SaveSendsTheRegionTheIndicesAndTheNotes) {
  Panel p;
  const ImGuiTestItemRecord* save = p.item("Save Problem Sample");
  ASSERT_NE(save, nullptr);
  // Without a region there is nothing to save, so the button starts disabled.
  EXPECT_TRUE(save->itemFlags & ImGuiItemFlags_Disabled);
  // Dragged up and left on purpose: the action must carry the ordered corner (20, 10) and a size
  // of 30 - 10 + 1 = 21 each way.
  p.rightDrag(p.at(40, 30), p.at(20, 10), p.at(20, 10));
  ZozureDidaruPanel::of(p.h.ui).sampleProblemType = 2;
  ZozureDidaruPanel::of(p.h.ui).sampleRole = 1;
  ZozureDidaruPanel::of(p.h.ui).sampleScope = 3;
  std::strcpy(ZozureDidaruPanel::of(p.h.ui).sampleNotes, "dots over the sea");
  // Draws the panel once more with the region, notes and indices in place before the click looks
  // the button up again.
  p.frame();
  const std::vector<AppUI::Action> acts = p.click("Save Problem Sample");
  ASSERT_EQ(acts.size(), 1u);
  const AppUI::Action& a = acts[0];
  EXPECT_EQ(a.type, AppUI::SaveZozureDidaruSample);
  EXPECT_EQ(a.sampleX, 20);
  EXPECT_EQ(a.sampleY, 10);
  EXPECT_EQ(a.sampleWidth, 21);
  EXPECT_EQ(a.sampleHeight, 21);
  EXPECT_EQ(a.sampleProblem, 2);
  EXPECT_EQ(a.sampleRole, 1);
  EXPECT_EQ(a.sampleScope, 3);
  EXPECT_EQ(a.text5, "dots over the sea");
}

// Each number goes through all three label functions, which end at different values. For the
// problem, a number below 0 gives the first label and one past the end gives "Other"; role and
// scope go back to their first label in both directions.
TEST(CaptureTab, OutOfRangeIndicesShowTheirFallbacks) {
  const struct {
    int value;
    const char *problem, *role, *scope;
  } cases[] = {{0, "Checkerboard", "Target", "Selected rectangle"},
               {1, "Lattice", "Guard", "Complete background in region"},
               {4, "Broad color bands", "Target", "Full frame with region"},
               {8, "Other", "Target", "Selected rectangle"},
               {12, "Other", "Target", "Selected rectangle"},
               {-1, "Checkerboard", "Target", "Selected rectangle"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(ZozureDidaruPanel::sampleProblemTypeLabel(c.value), c.problem) << c.value;
    EXPECT_STREQ(ZozureDidaruPanel::sampleRoleLabel(c.value), c.role) << c.value;
    EXPECT_STREQ(ZozureDidaruPanel::sampleScopeLabel(c.value), c.scope) << c.value;
  }
}

// The line is chosen in steps: a hint while the switch is off, another while nothing is hovered,
// then the hovered pixel, and a picked pixel before that.
TEST(PixelInspector, MetadataLineFollowsPickHoverAndTheSwitch) {
  Panel p;
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).metadataInspectorLine(), "Enable Pick Pixel to inspect metadata.");
  ZozureDidaruPanel::of(p.h.ui).pickPixelEnabled = true;
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).metadataInspectorLine(), "Hover over the game image.");
  // 0x5101 reads as index 5, palette 1, and a last digit of 1: source 1 with priority 0.
  ZozureDidaruPanel::of(p.h.ui).hoverPixel = ZozureDidaruPanel::decodeMetadataWord(0x5101u, 3, 4);
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).metadataInspectorLine(), "Hover: 3,4 Plane B P0 pal1 idx5");
  ZozureDidaruPanel::of(p.h.ui).hoverPixel = ZozureDidaruPanel::decodeMetadataWord(0, 3, 4);
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).metadataInspectorLine(), "Source: unknown for current frame");
  // The hover pixel still holds the unknown word, so the line shows that a pick wins. 0x0004 is
  // source 0, the backdrop, with priority 1.
  ZozureDidaruPanel::of(p.h.ui).pickedPixel = ZozureDidaruPanel::decodeMetadataWord(0x0004u, 9, 8);
  EXPECT_EQ(ZozureDidaruPanel::of(p.h.ui).metadataInspectorLine(), "Picked: 9,8 Backdrop P1 pal0 idx0");
}

}  // namespace
