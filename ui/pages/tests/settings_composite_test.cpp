// The composite signal block: the kernel read-out with hand-made taps, the
// switch and its block in the same frame, one picture-tuning Action per
// change with the whole tuning and its uniform block, the custom sliders,
// Reset, the preview strips' layout and the test picture's colours.
#include "ui/pages/settings_composite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "ui/pages/tests/settings_fixture.h"

using settingstest::SettingsHost;

namespace {

constexpr double kH40 = 6711646.875, kH32 = 5369317.5;

struct Composite : SettingsHost {
  Composite(float width = 900)
      : SettingsHost(ImVec2(width, 1500), [this] { UI::Pages::drawVideoTab(h.ui); }) {
    card = "VideoShaderSection";
    frame();  // the section cards take their height a frame late
  }
  bool blockShown() const { return control("##composite_profile") != nullptr; }
  std::vector<AppUI::Action> toggle() {
    return clickAt(control("##composite_signal_switch")->rect.GetCenter());
  }
  // The block's Reset (the header's comes first).
  const ImGuiTestItemRecord* blockReset() const {
    const std::string label = UI::trLabel("Reset to Defaults");
    const ImGuiTestItemRecord* found[2] = {};
    int n = 0;
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.label == label && n < 2) found[n++] = &r;
    return found[1];
  }
  std::vector<AppUI::Action> chooseProfile(const char* label) {
    clickAt(control("##composite_profile")->rect.GetCenter());
    frame();
    const ImGuiWindow* list = windowNamed("##Combo_");
    for (const ImGuiTestItemRecord& r : itemsLabelled(h, UI::trLabel(label)))
      if (list && list->Rect().Contains(r.rect)) return clickAt(r.rect.GetCenter());
    ADD_FAILURE() << "no profile " << label;
    return {};
  }
};

std::string mhz(double hz) {
  char t[32];
  snprintf(t, sizeof t, "%.2f", hz / 1e6);
  return t;
}

}  // namespace

TEST(CompositeReadout, CutoffOfHandMadeTaps) {
  // A flat response never falls to -3 dB: Nyquist, half the dot clock.
  const float flat[] = {1.0f, 0.0f, 0.0f};
  EXPECT_EQ(CompositeControls::cutoffHz(flat, 3, kH40), 3355823.4375);
  EXPECT_EQ(CompositeControls::cutoffHz(flat, 3, kH32), 2684658.75);
  EXPECT_EQ(mhz(CompositeControls::cutoffHz(flat, 3, kH40)), "3.36");
  EXPECT_EQ(mhz(CompositeControls::cutoffHz(flat, 3, kH32)), "2.68");
  // The two-tap average (1/4 1/2 1/4): R(w) = cos^2(w / 2) = 1 / sqrt(2) at
  // w = 2 acos(2^-1/4), so f = acos(2^-1/4) / pi x the dot clock.
  const float average[] = {0.5f, 0.25f};
  for (double clock : {kH40, kH32}) {
    const double analytic = std::acos(std::pow(2.0, -0.25)) / 3.14159265358979323846 * clock;
    EXPECT_NEAR(CompositeControls::cutoffHz(average, 2, clock), analytic, 1000.0) << clock;
  }
  // A chroma-length kernel (four taps) that is also a plain average of
  // seven: sin(7w/2) / (7 sin(w/2)) = 1 / sqrt(2) at w = 0.401136 rad
  // (solved on the side), 428,490 Hz at H40.
  const float seven[] = {1.0f / 7, 1.0f / 7, 1.0f / 7, 1.0f / 7};
  EXPECT_NEAR(CompositeControls::cutoffHz(seven, 4, kH40), 428490.0, 1000.0);
}

TEST(CompositeReadout, ActiveAndAtDefaults) {
  ZozureDidaruTuning t;
  t.compositeLuma = t.compositeChroma = t.compositeCross = 0.001f;
  EXPECT_FALSE(CompositeControls::active(t));
  t.compositeCross = 0.002f;  // crosstalk alone keeps it on
  EXPECT_TRUE(CompositeControls::active(t));
  t = ZozureDidaruTuning();
  t.compositeLuma = t.compositeChroma = 1.0f;
  EXPECT_TRUE(CompositeControls::atDefaults(t));
  t.compositeCustomChromaMHz = 0.4871f;  // the profile's other cut-off counts too
  EXPECT_FALSE(CompositeControls::atDefaults(t));
}

TEST(CompositeBlock, SwitchOnShowsTheBlockInTheSameFrameAndSendsTheWholeTuning) {
  Composite tab;
  AppUI& ui = tab.h.ui;
  ui.guiTour.active = true;
  ui.pictureTuning.zozureDidaruDebugMode = 5;
  ui.tuning.ditherBlend = 0.25f;  // the rest of the tuning travels too
  tab.frame();
  EXPECT_FALSE(tab.blockShown());
  auto acts = tab.toggle();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_TRUE(tab.blockShown());  // drawn in the frame that sent the Action
  const AppUI::Action& a = acts[0];
  EXPECT_EQ(a.type, AppUI::ApplyPictureTuning);
  EXPECT_EQ(a.value, 5);
  EXPECT_EQ(a.tuning.compositeLuma, 1.0f);
  EXPECT_EQ(a.tuning.compositeChroma, 1.0f);
  EXPECT_EQ(a.tuning.compositeCross, 0.0f);
  EXPECT_EQ(a.tuning.ditherBlend, 0.25f);
  const ZozureDidaruProfileUniforms block = ui.zozureDidaruProfileUniformsForCurrentTuning();
  EXPECT_EQ(std::memcmp(&a.profileUniforms, &block, sizeof block), 0);
  tab.frame();
  EXPECT_TRUE(tab.surface("settings-video-composite"));
  // Profile 0 with the default cut-offs: the block's Reset is greyed out.
  const ImGuiTestItemRecord* reset = tab.blockReset();
  ASSERT_NE(reset, nullptr);
  EXPECT_TRUE(reset->itemFlags & ImGuiItemFlags_Disabled);
  EXPECT_TRUE(tab.clickAt(reset->rect.GetCenter()).empty());
}

TEST(CompositeBlock, SwitchOffZeroesTheGainsAndKeepsTheProfile) {
  Composite tab;
  ZozureDidaruTuning& t = tab.h.ui.tuning;
  t.compositeLuma = 0.5f;
  t.compositeChroma = 0.7f;
  t.compositeCross = 0.2f;
  t.compositeProfile = 3;
  t.compositeCustomLumaMHz = 4.0f;
  tab.frame();
  EXPECT_TRUE(tab.blockShown());
  auto acts = tab.toggle();
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_FALSE(tab.blockShown());
  EXPECT_EQ(acts[0].tuning.compositeLuma + acts[0].tuning.compositeChroma + acts[0].tuning.compositeCross,
            0.0f);
  EXPECT_EQ(acts[0].tuning.compositeProfile, 3);
  EXPECT_EQ(acts[0].tuning.compositeCustomLumaMHz, 4.0f);
  // Crosstalk alone keeps the effect, and the block, on.
  t.compositeCross = 0.002f;
  tab.frame();
  EXPECT_TRUE(tab.blockShown());
}

TEST(CompositeBlock, ProfilesSlidersReadOutAndReset) {
  Composite tab;
  ZozureDidaruTuning& t = tab.h.ui.tuning;
  t.compositeLuma = t.compositeChroma = 1.0f;
  t.compositeCustomLumaMHz = 9.0f;  // only profile 3 reads it, clamped to 6
  tab.frame();
  EXPECT_TRUE(tab.logged("Target: luma 3.20 MHz, chroma 0.49 MHz."));
  EXPECT_EQ(tab.control("##composite_custom_luma"), nullptr);
  // Re-choosing the current profile sends the tuning again.
  for (int i = 0; i < 2; ++i) {
    auto acts = tab.chooseProfile("Consumer TV");
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, AppUI::ApplyPictureTuning);
  }
  auto acts = tab.chooseProfile("Custom");
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].tuning.compositeProfile, 3);
  tab.frame();
  EXPECT_TRUE(tab.logged("Target: luma 6.00 MHz, chroma 0.49 MHz."));
  ASSERT_NE(tab.control("##composite_custom_luma"), nullptr);
  ASSERT_NE(tab.control("##composite_custom_chroma"), nullptr);

  // A drag sends one Action in each frame its value moves, none while it
  // rests.
  const ImRect cross = tab.control("##composite_cross")->rect;
  auto at = [&cross](float f) { return ImVec2(cross.Min.x + f * cross.GetWidth(), cross.GetCenter().y); };
  tab.ptr.pos = at(0.25f);
  tab.frame();
  std::vector<size_t> sent;
  tab.ptr.down = true;
  for (float f : {0.25f, 0.5f, 0.5f, 0.75f}) {
    tab.ptr.pos = at(f);
    tab.frame();
    sent.push_back(tab.acts.size());
  }
  tab.ptr.down = false;
  tab.frame();
  sent.push_back(tab.acts.size());
  EXPECT_EQ(sent, (std::vector<size_t>{1, 1, 0, 1, 0}));
  EXPECT_GT(t.compositeCross, 0.6f);
  tab.ptr.pos = ImVec2(-FLT_MAX, -FLT_MAX);

  // Reset: defaults, the effect stays on, one Action; then greyed out.
  tab.frame();
  acts = tab.clickAt(tab.blockReset()->rect.GetCenter());
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_TRUE(CompositeControls::atDefaults(acts[0].tuning));
  EXPECT_TRUE(CompositeControls::atDefaults(t));
  tab.frame();
  EXPECT_EQ(tab.control("##composite_custom_luma"), nullptr);
  EXPECT_TRUE(tab.blockReset()->itemFlags & ImGuiItemFlags_Disabled);

  // Any other stored profile reads as row 0 with no row selected.
  t.compositeProfile = 9;
  tab.frame();
  EXPECT_TRUE(tab.logged("Target: luma 3.20 MHz"));
  tab.clickAt(tab.control("##composite_profile")->rect.GetCenter());
  tab.frame();
  for (const char* p : {"Consumer TV", "Broadcast / SMPTE 170M", "RF / coax", "Custom"}) {
    auto rows = itemsLabelled(tab.h, UI::trLabel(p));
    ASSERT_EQ(rows.size(), 1u) << p;
    EXPECT_FALSE(rows[0].status & ImGuiItemStatusFlags_Checked) << p;
  }
}

TEST(CompositeBlock, TwoSlidersChangedInOneFrameSendOneAction) {
  Composite tab;
  ZozureDidaruTuning& t = tab.h.ui.tuning;
  t.compositeLuma = t.compositeChroma = 1.0f;
  t.compositeProfile = 3;  // the custom cut-off sliders, drawn above crosstalk
  tab.frame();
  const ImGuiTestItemRecord* lumaItem = tab.control("##composite_custom_luma");
  const ImGuiTestItemRecord* crossItem = tab.control("##composite_cross");
  ASSERT_NE(lumaItem, nullptr);
  ASSERT_NE(crossItem, nullptr);
  const ImRect luma = lumaItem->rect, cross = crossItem->rect;
  // Ctrl+click turns the luma slider into a text field, which keeps the
  // keyboard; the pointer then rests over crosstalk at three quarters.
  tab.ptr.pos = luma.GetCenter();
  tab.h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true, SDL_KMOD_LCTRL);
  tab.frame();
  tab.ptr.down = true;
  tab.frame();
  tab.ptr.down = false;
  tab.h.key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
  tab.frame();
  tab.ptr.pos = ImVec2(cross.Min.x + 0.75f * cross.GetWidth(), cross.GetCenter().y);
  tab.frame();
  ASSERT_EQ(t.compositeCustomLumaMHz, 3.2f);
  ASSERT_EQ(t.compositeCross, 0.0f);
  // One frame: a digit typed into the field, which takes it and then loses
  // the keyboard to a press on crosstalk, which moves that slider too.
  SDL_Event e{};
  e.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = SDL_GetWindowID(tab.h.window);
  e.text.text = "5";
  tab.h.ui.processEvent(e);  // the text is copied during the call
  tab.ptr.down = true;
  tab.frame();
  EXPECT_EQ(t.compositeCustomLumaMHz, 5.0f);
  EXPECT_NEAR(t.compositeCross, 0.75f, 0.05f);
  ASSERT_EQ(tab.acts.size(), 1u);
  EXPECT_EQ(tab.acts[0].type, AppUI::ApplyPictureTuning);
  EXPECT_EQ(tab.acts[0].tuning.compositeCustomLumaMHz, 5.0f);
  EXPECT_EQ(tab.acts[0].tuning.compositeCross, t.compositeCross);
  tab.ptr.down = false;
  tab.frame();
  EXPECT_TRUE(tab.acts.empty());
}

TEST(CompositePreview, StripsSideBySideFrom190PointsElseStacked) {
  for (float s : {1.0f, 1.5f}) {
    SCOPED_TRACE(s);
    // 600s wide: two strips of (600 - 8) / 2 = 296s, images 0.58 x 296 =
    // 171.7s capped at 138s.
    CompositeControls::PreviewLayout l = CompositeControls::previewLayout(600 * s, s);
    EXPECT_FLOAT_EQ(l.stripWidth, 296 * s);
    EXPECT_FLOAT_EQ(l.imageHeight, 138 * s);
    EXPECT_FLOAT_EQ(l.secondOffset.x, 304 * s);
    EXPECT_FLOAT_EQ(l.secondOffset.y, 0);
    EXPECT_FLOAT_EQ(l.reserved.y, (18 + 138) * s);
    // Exactly 190s: still side by side, 91s strips with the 72s floor.
    l = CompositeControls::previewLayout(190 * s, s);
    EXPECT_FLOAT_EQ(l.stripWidth, 91 * s);
    EXPECT_FLOAT_EQ(l.imageHeight, 72 * s);
    // Below: each strip the whole width, the second 8s under the first.
    l = CompositeControls::previewLayout(189 * s, s);
    EXPECT_FLOAT_EQ(l.stripWidth, 189 * s);
    EXPECT_NEAR(l.imageHeight, 0.58f * 189 * s, 1e-3f);
    EXPECT_FLOAT_EQ(l.secondOffset.x, 0);
    EXPECT_NEAR(l.secondOffset.y, (18 + 0.58f * 189 + 8) * s, 1e-3f);
    EXPECT_NEAR(l.reserved.y, (2 * (18 + 0.58f * 189) + 8) * s, 1e-3f);
  }
}

TEST(CompositePreview, TestPictureColours) {
  const std::vector<ZozureDidaruPreviewPixel>& p = CompositeControls::previewSource();
  ASSERT_EQ(p.size(), 80u * 45u);
  EXPECT_EQ(&p, &CompositeControls::previewSource());  // built once
  const struct {
    int x, y;
    float r, g, b;
    const char* what;
  } cases[] = {
      {0, 0, 0.04f, 0.16f, 0.38f, "sky, band 0"},
      {54, 12, 0.04f + 0.24f * 0.25f, 0.16f + 0.40f * 0.25f, 0.38f + 0.32f * 0.25f, "sky, band 2"},
      {0, 29, 0.15f, 0.25f, 0.27f, "near ridge on the last ridge row"},
      {0, 30, 0.07f, 0.22f, 0.14f, "ground"},
      {79, 44, 0.07f, 0.22f, 0.14f, "ground"},
      {47, 20, 0.08f, 0.18f, 0.24f, "far ridge"},
      {47, 26, 0.15f, 0.25f, 0.27f, "near ridge"},
      {7, 7, 0.95f, 0.12f, 0.15f, "red bar"},
      {23, 11, 0.98f, 0.78f, 0.16f, "yellow bar"},
      {25, 9, 0.13f, 0.72f, 0.34f, "green bar"},
      {41, 11, 0.10f, 0.55f, 0.90f, "blue bar"},
      {7, 25, 0.05f, 0.14f, 0.34f, "mesh, x + y even"},
      {8, 25, 0.88f, 0.23f, 0.42f, "mesh, x + y odd"},
      {18, 38, 0.05f, 0.14f, 0.34f, "mesh beside the block"},
      {56, 7, 0.92f, 0.93f, 0.88f, "checker cell (0, 0)"},
      {59, 7, 0.08f, 0.09f, 0.14f, "checker cell (1, 0)"},
      {69, 21, 0.92f, 0.93f, 0.88f, "checker cell (4, 4)"},
      {40, 28, 0.94f, 0.92f, 0.76f, "light stripe"},
      {57, 40, 0.94f, 0.92f, 0.76f, "last light stripe"},
      {40, 29, 0.10f, 0.12f, 0.16f, "dark stripe"},
      {19, 28, 0.88f, 0.26f, 0.42f, "block"},
      {29, 39, 0.88f, 0.26f, 0.42f, "block below the mesh"},
      {22, 31, 0.98f, 0.94f, 0.62f, "highlight"},
      {25, 33, 0.98f, 0.94f, 0.62f, "highlight corner"},
  };
  for (const auto& c : cases) {
    const ZozureDidaruPreviewPixel& px = p[size_t(c.y) * 80 + size_t(c.x)];
    EXPECT_NEAR(px.r, c.r, 1e-6f) << c.what;
    EXPECT_NEAR(px.g, c.g, 1e-6f) << c.what;
    EXPECT_NEAR(px.b, c.b, 1e-6f) << c.what;
  }
  for (const ZozureDidaruPreviewPixel& px : p) ASSERT_EQ(px.a, 1.0f);
}

TEST(CompositePreview, CellColoursClampAndDrawANonFiniteChannelAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(CompositeControls::cellColour({0.5f, 1.5f, -0.2f, 1.0f}), IM_COL32(128, 255, 0, 255));
  // lround of a NaN is unspecified: such a channel draws as 0 (a NaN gain no
  // longer reaches the cells, but the drawer does not rely on it).
  EXPECT_EQ(CompositeControls::cellColour({nan, 0.25f, inf, 1.0f}), IM_COL32(0, 64, 0, 255));
  EXPECT_EQ(CompositeControls::cellColour({0.5f, 0.5f, 0.5f, nan}) & IM_COL32_A_MASK, 0u) << "not drawn";
}
