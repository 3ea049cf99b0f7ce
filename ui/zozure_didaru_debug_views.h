#pragma once
// The words around the presentation shader's diagnostic views: each debug
// mode's label, the tuning value it is tied to with that value's short
// label, and the colour legend that explains a view. English texts; the
// interface translates them when it draws them.
#include <cstdint>

#include "imgui.h"
#include "vision/zozure_didaru_tuning.h"

constexpr int kZozureDidaruLastDebugMode = 42;

struct ZozureDidaruLegendRow {
  uint32_t rgba;  // IM_COL32 order: red in the low byte, alpha 255
  const char* text;
};

// Either rows (count > 0, no note) or a note (count 0).
struct ZozureDidaruLegend {
  const ZozureDidaruLegendRow* rows = nullptr;
  int count = 0;
  const char* note = nullptr;
};

// Modes 0..42; "Unknown" for any other value.
const char* zozureDidaruDebugModeLabel(int mode);
// Modes 1..38; "Final Mix" for any other.
const char* zozureDidaruDebugTuneLabel(int mode);
// The tuning value the legend window shows for a mode (mode 15: the largest
// of its five route values); modes without one give deposterize.
float zozureDidaruDebugTuneValueForMode(const ZozureDidaruTuning& tuning, int mode);
ZozureDidaruLegend zozureDidaruDebugLegendForMode(int mode);

// One legend swatch of 12 s at `at`: filled unless the colour's alpha is 0,
// outlined in the theme's border colour.
void drawZozureDidaruLegendSwatch(ImDrawList* list, ImVec2 at, uint32_t rgba, float s);
