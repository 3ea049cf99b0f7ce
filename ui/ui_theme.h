#pragma once
// The colour engine of the interface: themes resolved into the Brand
// globals, a table of 17 packed semantic colours and the ImGui style, plus
// the decorative drawing routines and the compiled-in assets.
#include <cstdint>
#include <string>
#include <vector>

#include "config/ui_theme_defaults.h"
#include "imgui.h"

struct SDL_Surface;
struct ImRect;

namespace UITheme {

namespace Brand {
extern ImVec4 Cyan;
extern ImVec4 CyanSoft;
extern ImVec4 CyanGlow;
extern ImVec4 RoyalBlue;
extern ImVec4 NavyDeep;
extern ImVec4 NavyPanel;
extern ImVec4 TextPrimary;
extern ImVec4 TextMuted;
}  // namespace Brand

// How see-through the interface's surfaces are over the game (0..1).
extern float surfaceOpacity;
// The interface's own separator thickness, at least 1 (ImGui 1.92.2b's
// style has no separator size of its own).
extern float separatorSize;

enum class SemanticColor : int {
  Surface = 0,
  Panel,
  Card,
  Border,
  Text,
  TextMuted,
  TextDisabled,
  Accent,
  AccentSoft,
  Success,
  Warning,
  Danger,
  RoyalBlue,
  Highlight,
  Notice,
  DangerHover,
  DangerActive,
  Count
};

enum ButtonRole : int { Primary = 0, Secondary = 1, Subtle = 2, Danger = 3, Disabled = 4 };

struct ButtonStyle {
  ImVec4 button;
  ImVec4 hovered;
  ImVec4 active;
  ImVec4 text;
  ImVec4 border;
  float borderSize = 0.0f;
};

// Resolves id among the user's themes, then the built-ins, else the first
// built-in; rewrites the Brand colours and the semantic table.
void applyTheme(const std::string& id, const std::vector<ThemeDefinition>& userThemes);
std::string themeLabel(const std::string& id, const std::vector<ThemeDefinition>& userThemes);

uint32_t semanticColor(SemanticColor color);
// Channels x 255 truncated; alpha = alphaFactor x (a x 255) truncated.
uint32_t vec4ToU32(const ImVec4& c, float alphaFactor = 1.0f);
ImVec4 colorFromU32(uint32_t packed);
ButtonStyle buttonStyle(int role);
// Pushes a button style's five colours: face, hover and press faded by the
// surface opacity, text and border as they are (pop with PopStyleColor(5)).
void pushButtonColors(const ButtonStyle& st);

void applyImGuiStyle(ImGuiStyle& style);
// Rebuilds the style from ImGui's defaults: scaling an already scaled style
// would compound.
void applyScaledImGuiStyle(ImGuiStyle& style, float layoutScale, float userScale);

// Exposed for tests; the Brand table's card colour is internal.
ImVec4 navyCard();
bool parseHexColor(const std::string& text, ImVec4& out);
ImVec4 colorOrFallback(const std::string& value, const std::string& fallback);
const ThemeDefinition& findThemeOrDefault(const std::string& id,
                                          const std::vector<ThemeDefinition>& userThemes,
                                          const std::vector<ThemeDefinition>& builtIns);

// Drawing routines.
void drawSynthwaveGrid(ImDrawList* list, ImVec2 min, ImVec2 max, float thickness, float intensity,
                       double time);
void drawAmbientGlow(ImDrawList* list, ImVec2 min, ImVec2 max, float intensity);
void drawGlassPanel(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, float alpha);
void drawMediaCard(ImDrawList* list, const ImRect& rect, float rounding, bool selected, bool hovered,
                   bool focused);
void tableHeadersRow();

// Compiled-in assets.
struct AssetSpan {
  const unsigned char* data = nullptr;
  size_t size = 0;
};
AssetSpan embeddedUiAsset(const char* name);
SDL_Surface* loadUiBmp(const char* name);
bool loadBmpUserTexture(const char* name, ImTextureData*& texture, int& width, int& height, bool& attempted);

}  // namespace UITheme
