// The debug views' vocabulary and the legend window over the game.
#include <gtest/gtest.h>

#include <string>

#include "imgui_internal.h"
#include "ui/tests/menu_test_support.h"
#include "ui/tests/ui_harness.h"
#include "ui/zozure_didaru_debug_views.h"
#include "ui/zozure_didaru_panel.h"

namespace {

// Checks the debug views' names, tuning values and legends as plain lookups, then draws the legend
// over a running game and inspects the result. The drawing tests set the view, the shader and the
// flags in the AppUI, draw a frame, and read the text ImGui logged, the window's placement or its
// vertices. The window is looked up by this name, so the name must match the one the legend gives
// its window.
constexpr const char* kLegend = "##zozuredidaru_debug_legend";

// The harness with the menu hidden over a running game, ZozureDidaru on.
struct Legend {
  // These settings meet the conditions for the legend except for the view itself, which each test
  // chooses through zozureDidaruDebugMode.
  UiHarness h;
  Legend() {
    h.ui.menuVisible = false;
    h.ui.gameRunning = true;
    h.ui.shaderMode = ShaderMode::ZozureDidaru;
  }
  // One frame with the legend drawn where the shell draws it; the text it
  // drew, one line each.
  std::string frame() {
    std::string text;
    h.frame([&] {
      // Logging has to start before the legend is drawn, and the text must be copied before
      // LogFinish, which empties the buffer.
      ImGui::LogToBuffer();
      h.ui.drawZozureDidaruDebugLegend();
      text = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
    });
    return text;
  }
  // Tells whether a window of that name is found; ShownOnlyOverTheGameWithAView uses a new harness
  // for each case, so no window is left from an earlier one.
  bool shown() const { return windowNamed(kLegend) != nullptr; }
};

TEST(DebugViews, LabelsAndTuneValues) {
  EXPECT_STREQ(zozureDidaruDebugModeLabel(0), "Final");
  // Modes run from 0 to 42; the numbers just outside, -1 and 43, must give a label and not read
  // past the table.
  EXPECT_STREQ(zozureDidaruDebugModeLabel(42), "CPU artwork hold");
  EXPECT_STREQ(zozureDidaruDebugModeLabel(-1), "Unknown");
  EXPECT_STREQ(zozureDidaruDebugModeLabel(43), "Unknown");
  // A mode with no tuning value of its own falls back to "Final Mix".
  EXPECT_STREQ(zozureDidaruDebugTuneLabel(39), "Final Mix");
  EXPECT_STREQ(zozureDidaruDebugTuneLabel(0), "Final Mix");

  ZozureDidaruTuning t;
  // Every field gets a different value, so a mode that reads the wrong field gives a wrong number.
  t.ditherSensitivity = 0.1f;
  t.materialDetail = 0.2f;
  t.deposterize = 0.3f;
  t.spriteHD = 0.4f;
  t.gradientRepair = 0.5f;
  t.colorExpansion = 1.7f;
  t.checkerSensitivity = 0.6f;
  t.dotStippleSensitivity = 0.7f;
  t.busyArtworkRejection = 0.8f;
  t.edgeProtection = 0.9f;
  const struct {
    int mode;
    const char* tune;
    float value;
  } cases[] = {{1, "Dither/Ramp", 0.1f},  {2, "Material", 0.2f},      {3, "Hybrid", 0.3f},
               {7, "SpriteHD", 0.4f},     {14, "Hybrid", 0.3f},       {15, "Profile", 1.7f},
               {16, "Checker", 0.6f},     {17, "Dot/Stipple", 0.7f},  {18, "Final Mix", 0.3f},
               {19, "Busy Reject", 0.8f}, {20, "Final Mix", 0.3f},    {25, "Hybrid", 0.3f},
               {28, "Gradient", 0.5f},    {29, "Edge Protect", 0.9f}, {31, "Hybrid", 0.3f},
               {35, "Final Mix", 0.3f},   {38, "Gradient", 0.5f},     {0, "Final Mix", 0.3f},
               {39, "Final Mix", 0.3f},   {42, "Final Mix", 0.3f}};
  for (const auto& c : cases) {
    EXPECT_STREQ(zozureDidaruDebugTuneLabel(c.mode), c.tune) << c.mode;
    // "Hybrid" and "Final Mix" both read deposterize, hence 0.3 for each. Exact comparison works
    // because the value is handed over without arithmetic.
    EXPECT_EQ(zozureDidaruDebugTuneValueForMode(t, c.mode), c.value) << c.mode;
  }
}

// A legend has either rows and no note, or a count of 0 and a note to show in their place.
TEST(DebugViews, LegendsAreRowsOrANote) {
  const struct {
    int mode;
    int rows;
    const char* first;  // the first row's text, or the note
  } cases[] = {{0, 0, "Press J to cycle overlays."},
               {10, 5, "Backdrop"},
               {11, 4, "Palette 0"},
               {12, 3, "Index 0"},
               {13, 3, "Backdrop"},
               {14, 4, "R byte"},
               {15, 3, "Low"},
               {20, 0, "Press J to cycle overlays."},
               {25, 8, "Preserve"},
               {30, 3, "Unknown"},
               {37, 5, "Backdrop"},
               {38, 2, "Unknown/zero"},
               {39, 0, "Neon green: mask >= 0.5 (inverse-halftone veto); dark green: partial; dim: inactive"},
               {41, 0, "Red: changed; green: gap protected; black: unchanged. Dedither must be enabled."}};
  for (const auto& c : cases) {
    const ZozureDidaruLegend l = zozureDidaruDebugLegendForMode(c.mode);
    EXPECT_EQ(l.count, c.rows) << c.mode;
    if (c.rows) {
      ASSERT_NE(l.rows, nullptr);
      EXPECT_EQ(l.note, nullptr) << c.mode;
      EXPECT_STREQ(l.rows[0].text, c.first) << c.mode;
      // Each row must be opaque, since a swatch colour without alpha is drawn as an outline alone.
      for (int i = 0; i < l.count; ++i) EXPECT_EQ(l.rows[i].rgba >> 24, 0xFFu) << c.mode << " row " << i;
    } else {
      EXPECT_STREQ(l.note, c.first) << c.mode;
    }
  }
  // Draw-list order (red in the low byte): "Plane B" is #1EDC50.
  EXPECT_EQ(zozureDidaruDebugLegendForMode(10).rows[1].rgba, IM_COL32(0x1E, 0xDC, 0x50, 0xFF));
  // A light blue: with red and blue swapped it would come out as orange, so this row catches a
  // wrong byte order.
  EXPECT_EQ(zozureDidaruDebugLegendForMode(25).rows[2].rgba, IM_COL32(0x00, 0xA5, 0xFF, 0xFF));
}

TEST(DebugLegend, ShownOnlyOverTheGameWithAView) {
  // The first case shows the legend; each of the others changes one condition and must hide it.
  const struct {
    const char* what;
    int mode;
    ShaderMode shader;
    bool menu, panel, shown;
  } cases[] = {{"view 10", 10, ShaderMode::ZozureDidaru, false, false, true},
               {"final picture", 0, ShaderMode::ZozureDidaru, false, false, false},
               {"no shader", 10, ShaderMode::None, false, false, false},
               {"hybrid", 10, ShaderMode::Hybrid, false, false, false},
               {"menu drawn", 10, ShaderMode::ZozureDidaru, true, false, false},
               {"panel open", 10, ShaderMode::ZozureDidaru, false, true, false}};
  for (const auto& c : cases) {
    Legend l;
    l.h.ui.pictureTuning.zozureDidaruDebugMode = c.mode;
    l.h.ui.shaderMode = c.shader;
    l.h.ui.menuVisible = c.menu;
    // The open panel would draw itself: only its flag matters here.
    ZozureDidaruPanel::of(l.h.ui).zozureDidaruPanelOpen = c.panel;
    // The text is not needed here; the frame is drawn for the window it may create.
    l.frame();
    EXPECT_EQ(l.shown(), c.shown) << c.what;
  }
}

TEST(DebugLegend, LinesForEachKindOfView) {
  // The value line takes three forms: a percentage with its keys, a pointer to the panel's sliders
  // for view 15, and a read-only notice for view 41.
  const struct {
    int mode;
    const char* third;   // the value line
    const char* legend;  // a row or the note
  } cases[] = {{1, "Dither/Ramp 100%  (- / =)", "Press J to cycle overlays."},
               {15, "Use panel route sliders", "Medium"},
               {20, "Final Mix 35%  (- / =)", "Press J to cycle overlays."},
               {41, "Read-only guard diagnostic",
                "Red: changed; green: gap protected; black: unchanged. Dedither must be enabled."}};
  for (const auto& c : cases) {
    Legend l;
    l.h.ui.pictureTuning.zozureDidaruDebugMode = c.mode;
    // Read by "Final Mix", so view 20 shows 35%, while view 1 shows its untouched default of 100%.
    l.h.ui.tuning.deposterize = 0.35f;
    const std::string text = l.frame();
    // The total after the slash is the highest mode, 42, not the number of views.
    const std::string first = "ZozureDidaru Debug " + std::to_string(c.mode) + "/42";
    EXPECT_NE(text.find(first), std::string::npos) << text;
    EXPECT_NE(text.find(zozureDidaruDebugModeLabel(c.mode)), std::string::npos) << text;
    EXPECT_NE(text.find(c.third), std::string::npos) << c.mode << ": " << text;
    EXPECT_NE(text.find(c.legend), std::string::npos) << c.mode << ": " << text;
  }
}

TEST(DebugLegend, PlacedTopRightAndNeverTakesInput) {
  Legend l;
  l.h.ui.pictureTuning.zozureDidaruDebugMode = 25;
  // Two frames, because ImGui fits a window to the content of the frame before, and the right edge
  // can be placed correctly only with the size known.
  l.frame();
  l.frame();
  ImGuiWindow* w = windowNamed(kLegend);
  ASSERT_NE(w, nullptr);
  const float s = l.h.ui.uiScale;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The right edge is measured, not the left, so the margin of 12 scaled units holds for any
  // width.
  EXPECT_NEAR(w->Pos.x + w->Size.x, display.x - 12.0f * s, 0.5f);
  EXPECT_NEAR(w->Pos.y, 12.0f * s, 0.5f);
  // Without these flags the legend could take clicks, key navigation or the focus from the game
  // beneath it.
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoMouseInputs);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoNavInputs);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoNavFocus);
  EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoFocusOnAppearing);
  // The route's eight swatches are filled in their colours.
  int found = 0;
  // Both calls must return the same table, or the pointer would never meet its end.
  for (const ZozureDidaruLegendRow* r = zozureDidaruDebugLegendForMode(25).rows;
       r != zozureDidaruDebugLegendForMode(25).rows + 8; ++r) {
    for (const ImDrawVert& v : w->DrawList->VtxBuffer) {
      if (v.col == r->rgba) {
        ++found;
        // A swatch has several vertices of its colour; leaving at the first counts each row once,
        // so 8 means that every row was found.
        break;
      }
    }
  }
  EXPECT_EQ(found, 8);
}

TEST(DebugLegend, SwatchWithoutAlphaDrawsOnlyItsOutline) {
  UiHarness h;
  h.frame([&] {
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // Vertices from here on belong to the swatch; earlier ones in the shared foreground list are
    // passed over.
    const int before = list->VtxBuffer.Size;
    drawZozureDidaruLegendSwatch(list, ImVec2(10, 10), IM_COL32(10, 20, 30, 0), 1.0f);
    const ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    for (int i = before; i < list->VtxBuffer.Size; ++i) {
      // Comparing without alpha catches a fill in this colour at any opacity.
      EXPECT_NE(list->VtxBuffer[i].col & 0x00FFFFFFu, IM_COL32(10, 20, 30, 0)) << "a fill was drawn";
    }
    EXPECT_GT(list->VtxBuffer.Size, before);
    bool outline = false;
    // One vertex in the border colour is enough, which rules out passing because nothing useful
    // was drawn.
    for (int i = before; i < list->VtxBuffer.Size; ++i) outline |= list->VtxBuffer[i].col == border;
    EXPECT_TRUE(outline);
  });
}

}  // namespace
