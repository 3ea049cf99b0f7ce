// The menu's picture block and the comparison divider over the game.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/pages/tests/settings_fixture.h"
#include "ui/ui_theme.h"

using settingstest::SettingsHost;

namespace {

// Runs the pause menu's picture controls and the comparison divider with scripted pointer and key
// input, then checks the UI's fields, the actions sent and what was drawn. PictureBlock draws the
// picture controls alone; Overlay runs the UI's frame with the menu hidden and a game running. The
// tests share one order: set fields or input, run a frame so that the drawing sees them, then read
// the result. Item records belong to a drawn frame, so they are looked up again after the UI
// changes.
struct PictureBlock : SettingsHost {
  bool enabled = true;
  // The lambda reads enabled at each draw, so a test can flip it between frames. Members are
  // initialized after the base class, so the first draw has to wait for the constructor body.
  PictureBlock() : SettingsHost(ImVec2(900, 1400), [this] { h.ui.drawPausePictureControls(enabled); }) {
    card = "SettingsHost";
    frame();
  }
  // The slider of a labelled row (its id lives under the English label).
  const ImGuiTestItemRecord* slider(const char* label) const {
    ImGuiWindow* w = windowNamed(card);
    // Rebuilds the id ImGui makes for "##value" under a pushed label: the window's id seeds the
    // label's hash, and that hash seeds the last one. A row nested under a further id would not be
    // found.
    const ImGuiID id = ImHashStr("##value", 0, ImHashStr(label, 0, w->ID));
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.id == id) return &r;
    return nullptr;
  }
  void openAdvanced() {
    click(UI::trLabel("Advanced"));
    frame();
    // A slider of the section serves as proof that it opened. A failed ASSERT leaves this helper,
    // not the calling test.
    ASSERT_NE(slider("Material/detail"), nullptr);
  }
  // A null record gives false, so EXPECT_TRUE on the result also proves that the item was found.
  bool disabled(const ImGuiTestItemRecord* r) const { return r && (r->itemFlags & ImGuiItemFlags_Disabled); }
  // Ctrl+click turns a slider into a text field holding the keyboard.
  void typeInto(const ImGuiTestItemRecord* r) {
    ptr.pos = r->rect.GetCenter();
    // Ctrl goes down a frame ahead of the press and comes up after it, because ImGui looks at Ctrl
    // in the frame of the click to choose text entry over dragging.
    h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, SDL_KMOD_LCTRL);
    frame();
    ptr.down = true;
    frame();
    ptr.down = false;
    h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
    frame();
  }
  void text(const char* t) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = SDL_GetWindowID(h.window);
    // The event borrows t, which must stay valid until processEvent returns. No frame runs here,
    // so a test can join the text with a pointer press in the same frame.
    e.text.text = t;
    h.ui.processEvent(e);
  }
};

TEST(PictureControls, LookComboShowsTheLookTheGainsMake) {
  const struct {
    ShaderMode mode;
    float luma, chroma, cross;
    const char* shown;  // null: none of the three looks nor Custom
  } cases[] = {{ShaderMode::None, 1.0f, 1.0f, 0.5f, "Custom"},
               {ShaderMode::None, 1.0f, 1.0f, 0.0f, "Composite Signal"},
               {ShaderMode::ZozureDidaru, 0.0f, 0.0f, 0.0f, "ZozureDidaru"},
               {ShaderMode::ZozureDidaru, 0.5f, 0.0f, 0.0f, "Custom"},
               {ShaderMode::Hybrid, 0.0f, 0.0f, 0.0f, "Custom"},
               {ShaderMode::None, 0.0f, 0.0f, 0.0f, nullptr}};
  // A look is the mode together with the three gains. None with 1, 1, 0 is "Composite Signal", but
  // a cross of 0.5 makes it "Custom". With the null row the expected value is false for all three
  // names, and strcmp is not reached.
  for (const auto& c : cases) {
    PictureBlock b;
    b.h.ui.shaderMode = c.mode;
    b.h.ui.tuning.compositeLuma = c.luma;
    b.h.ui.tuning.compositeChroma = c.chroma;
    b.h.ui.tuning.compositeCross = c.cross;
    b.frame();
    for (const char* look : {"Custom", "Composite Signal", "ZozureDidaru"}) {
      EXPECT_EQ(b.logged(look), c.shown && std::strcmp(look, c.shown) == 0) << look << " in " << b.log;
    }
  }
}

TEST(PictureControls, PickingALookSetsModeAndGainsAndSendsOneAction) {
  PictureBlock b;
  b.h.ui.shaderMode = ShaderMode::ZozureDidaru;
  b.h.ui.tuning.compositeCross = 0.3f;  // a Custom look
  b.frame();
  b.click("##pause-shader");
  b.frame();
  // ImGui numbers its combo popups after this common part of the name. The list is there to find
  // only once a frame has followed the click.
  const ImGuiWindow* list = windowNamed("##Combo_");
  ASSERT_NE(list, nullptr);
  std::vector<AppUI::Action> acts;
  // The same label may be drawn outside the open list, so a record must lie within the list's
  // rectangle to be clicked. With no match acts stays empty and the size check fails.
  for (const ImGuiTestItemRecord& r : itemsLabelled(b.h, UI::trLabel("Composite Signal")))
    if (list->Rect().Contains(r.rect)) acts = b.clickAt(r.rect.GetCenter());
  EXPECT_EQ(b.h.ui.shaderMode, ShaderMode::None);
  EXPECT_EQ(b.h.ui.tuning.compositeLuma, 1.0f);
  EXPECT_EQ(b.h.ui.tuning.compositeChroma, 1.0f);
  EXPECT_EQ(b.h.ui.tuning.compositeCross, 0.0f);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::SetPauseMenuLook);
  EXPECT_EQ(acts[0].value, 1);
}

TEST(PictureControls, ShaderSlidersNeedZozureDidaruAndEverythingNeedsEnabled) {
  PictureBlock b;
  b.h.ui.shaderMode = ShaderMode::None;
  b.openAdvanced();
  for (const char* s : {"Composite luma fusion", "Composite chroma bleed", "Composite crosstalk"})
    EXPECT_FALSE(b.disabled(b.slider(s))) << s;
  for (const char* s : {"Overall strength", "Dither sensitivity", "Deposterize", "Material/detail"}) {
    ASSERT_NE(b.slider(s), nullptr) << s;
    EXPECT_TRUE(b.disabled(b.slider(s))) << s;
  }
  EXPECT_FALSE(b.disabled(b.control("##pause-scaling")));
  EXPECT_FALSE(b.logged("Preview unavailable"));

  b.enabled = false;
  // Comparison is switched on so that its being off cannot be the reason the position slider is
  // disabled.
  b.h.ui.nowPlaying.pictureCompareEnabled = true;
  b.frame();
  for (const char* id : {"##pause-shader", "##pause-compare-position", "##pause-scaling", "##pause-aspect"})
    EXPECT_TRUE(b.disabled(b.control(id))) << id;
  EXPECT_TRUE(b.disabled(b.slider("Composite luma fusion")));
  EXPECT_TRUE(b.logged("Preview unavailable"));
}

TEST(PictureControls, ScalingAndAspectCombosSendTheirActions) {
  PictureBlock b;
  b.openAdvanced();
  const struct {
    const char* id;
    const char* item;
    int type, value;
  } cases[] = {{"##pause-scaling", "Stretch", AppUI::SetScalingMode, 2},
               {"##pause-aspect", "16:9", AppUI::SetAspectRatio, 2}};
  for (const auto& c : cases) {
    b.click(c.id);
    b.frame();
    const ImGuiWindow* list = windowNamed("##Combo_");
    ASSERT_NE(list, nullptr) << c.id;
    std::vector<AppUI::Action> acts;
    for (const ImGuiTestItemRecord& r : itemsLabelled(b.h, UI::trLabel(c.item)))
      if (list->Rect().Contains(r.rect)) acts = b.clickAt(r.rect.GetCenter());
    ASSERT_EQ(acts.size(), 1u) << c.id;
    EXPECT_EQ(acts[0].type, c.type);
    EXPECT_EQ(acts[0].value, c.value);
  }
  // A pick must change the UI's own copies besides sending the action. Checking after the loop
  // also shows that the second pick left the first one's value alone.
  EXPECT_EQ(b.h.ui.videoCopies.scalingMode, ScalingMode::Stretch);
  EXPECT_EQ(b.h.ui.videoCopies.aspectRatio, AspectRatio::SixteenNine);
}

TEST(PictureControls, TwoSlidersInOneFrameSendOneActionWithTheWholeBlock) {
  PictureBlock b;
  b.h.ui.shaderMode = ShaderMode::ZozureDidaru;
  b.openAdvanced();
  // The rectangle is copied because typeInto runs frames, after which the record may no longer be
  // valid.
  const ImRect blend = b.slider("Dither blend")->rect;
  b.typeInto(b.slider("Overall strength"));
  b.ptr.pos = ImVec2(blend.Min.x + 0.75f * blend.GetWidth(), blend.GetCenter().y);
  b.frame();
  // The typed "2" must not have been applied yet, or the check below would not show that both
  // edits landed in one frame.
  ASSERT_EQ(b.h.ui.pictureTuning.zozureDidaruAlgorithmStrength, 1.0f);
  // One frame: "2" typed into the strength field, which then loses the
  // keyboard to a press on "Dither blend" (0..2) at three quarters.
  b.text("2");
  b.ptr.down = true;
  b.frame();
  EXPECT_EQ(b.h.ui.pictureTuning.zozureDidaruAlgorithmStrength, 2.0f);
  // Three quarters of 0..2 is 1.5. The tolerance allows for ImGui's slider travel being a little
  // shorter than its rectangle.
  EXPECT_NEAR(b.h.ui.tuning.ditherBlend, 1.5f, 0.05f);
  ASSERT_EQ(b.acts.size(), 1u);
  const AppUI::Action& a = b.acts[0];
  EXPECT_EQ(a.type, AppUI::ApplyPictureTuning);
  EXPECT_EQ(a.tuning.ditherBlend, b.h.ui.tuning.ditherBlend);
  // Rebuilt from the tuning after both edits, so an action carrying only one of them would differ.
  const ZozureDidaruProfileUniforms block = b.h.ui.zozureDidaruProfileUniformsForCurrentTuning();
  EXPECT_EQ(std::memcmp(&a.profileUniforms, &block, sizeof block), 0);
  EXPECT_EQ(a.profileUniforms.uAlgorithmControls.y, 2.0f);
  b.ptr.down = false;
  b.frame();
}

TEST(PictureControls, RawSideShownAsPercentStoresAFraction) {
  PictureBlock b;
  b.h.ui.nowPlaying.pictureCompareEnabled = true;
  b.h.ui.nowPlaying.pictureCompareAvailable = false;
  b.frame();
  EXPECT_TRUE(b.logged("Preview unavailable"));
  b.typeInto(b.control("##pause-compare-position"));
  // Ctrl+click selects the old number, so the text replaces it; Return then commits it. The field
  // works in percent: 37 is stored as 37 / 100 = 0.37.
  b.text("37");
  b.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  b.frame();
  b.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  b.frame();
  EXPECT_FLOAT_EQ(b.h.ui.nowPlaying.pictureCompareSplit, 0.37f);
}

// The comparison overlay over the running game, drawn by the frame.
struct Overlay {
  // Declared before ptr, so it is built first and destroyed last; ptr is attached to it.
  UiHarness h;
  ScriptedPointer ptr;
  explicit Overlay(int width = 960) : h(width, 672) {
    ptr.attach(h);
    h.recordItems(true);
    h.ui.menuVisible = false;
    h.ui.gameRunning = true;
    h.ui.nowPlaying.pictureCompareEnabled = true;
    h.frame();
  }
  ImGuiWindow* window() const { return windowNamed("##picture-comparison"); }
};

TEST(ComparisonOverlay, DraggedPastEitherEdgeAndKeptOnTheDisplay) {
  Overlay o;
  o.h.frame();
  ImGuiWindow* w = o.window();
  ASSERT_NE(w, nullptr);
  const float s = o.h.ui.uiScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  EXPECT_NEAR(w->Size.x, 12.0f * s, 0.01f);
  EXPECT_NEAR(w->Size.y, display.y, 0.01f);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoBackground);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoBringToFrontOnFocus);
  // The line in the brand cyan.
  bool cyan = false;
  for (const ImDrawVert& v : w->DrawList->VtxBuffer)
    cyan |= v.col == ImGui::GetColorU32(UITheme::Brand::Cyan);
  EXPECT_TRUE(cyan);
  const ImGuiTestItemRecord* handle = imguiTestFindItem(o.h.items, "##picture-divider");
  ASSERT_NE(handle, nullptr);
  o.ptr.pos = handle->rect.GetCenter();
  o.h.frame();
  o.ptr.down = true;
  o.h.frame();
  o.ptr.pos.x = -40.0f;
  o.h.frame();
  EXPECT_EQ(o.h.ui.nowPlaying.pictureCompareSplit, 0.0f);
  // The split changes in the drag's own frame; the window's place is checked a frame later, when
  // it has been drawn from the new split.
  o.h.frame();
  EXPECT_GE(o.window()->Pos.x, 0.0f);
  // The button is still held, so this is the same drag carried from one edge past the other.
  o.ptr.pos.x = display.x + 40.0f;
  o.h.frame();
  o.h.frame();
  EXPECT_EQ(o.h.ui.nowPlaying.pictureCompareSplit, 1.0f);
  EXPECT_LE(o.window()->Pos.x + o.window()->Size.x, display.x + 0.01f);
}

TEST(ComparisonOverlay, NarrowDisplayMakesTheHandleTheWholeWidth) {
  Overlay o(2);
  ASSERT_EQ(ImGui::GetIO().DisplaySize.x, 2.0f);
  o.h.frame();
  ImGuiWindow* w = o.window();
  ASSERT_NE(w, nullptr);
  // Guards the premise: the display is narrower than the usual handle. At a scale of 1, keeping 12
  // pixels inside 2 would put the rightmost start at 2 - 12 = -10, so the width itself has to
  // shrink.
  ASSERT_LT(2.0f, 12.0f * o.h.ui.uiScale);
  EXPECT_EQ(w->Pos.x, 0.0f);
  EXPECT_EQ(w->Size.x, 2.0f);
}

TEST(ComparisonOverlay, HiddenWithoutAGameOrComparisonAndUnderEveryBlocker) {
  struct Case {
    const char* what;
    std::function<void(AppUI&)> set;
  };
  const std::vector<Case> cases = {
      {"no game", [](AppUI& ui) { ui.gameRunning = false; }},
      {"comparison off", [](AppUI& ui) { ui.nowPlaying.pictureCompareEnabled = false; }},
      {"comparison unavailable", [](AppUI& ui) { ui.nowPlaying.pictureCompareAvailable = false; }},
      {"update consent", [](AppUI& ui) { ui.showUpdateConsent = true; }},
      {"welcome", [](AppUI& ui) { ui.showWelcome = true; }},
      {"binding capture",
       [](AppUI& ui) { ui.controls.bindingCapture.mode = AppUI::BindingCaptureMode::PlayerAny; }},
      {"clear cheats", [](AppUI& ui) { ui.cheats.clearCheatsModalOpen = true; }},
      {"reset bindings", [](AppUI& ui) { ui.controls.showResetBindingsModal = true; }},
      {"settings restart", [](AppUI& ui) { ui.settingsPage.settingsRestartModalOpen = true; }},
      {"autosave delete", [](AppUI& ui) { ui.settingsPage.autosaveDeleteOpen = true; }},
      {"console reset", [](AppUI& ui) { ui.confirmations.consoleResetModalOpen = true; }},
      {"overwrite", [](AppUI& ui) { ui.confirmations.overwriteModalOpen = true; }},
      {"session leave", [](AppUI& ui) { ui.confirmations.sessionLeaveModalOpen = true; }},
      {"palette", [](AppUI& ui) { ui.palette.paletteOpen = true; }},
  };
  for (const Case& c : cases) {
    Overlay o;
    // Each case has a fresh overlay that is seen to show first, so its absence a frame later comes
    // from the one field just set.
    ASSERT_NE(o.window(), nullptr) << c.what;
    c.set(o.h.ui);
    o.h.frame();
    EXPECT_EQ(o.window(), nullptr) << c.what;
  }
  // Any ImGui popup.
  Overlay o;
  // OpenPopup is called in one frame only; the next hook then begins the popup to keep it open.
  // EndPopup may be called only when BeginPopup returned true.
  o.h.ui.testSeams.drawHook = [] { ImGui::OpenPopup("test-popup"); };
  o.h.frame();
  o.h.ui.testSeams.drawHook = [] {
    if (ImGui::BeginPopup("test-popup")) ImGui::EndPopup();
  };
  o.h.frame();
  EXPECT_EQ(o.window(), nullptr);
}

}  // namespace
