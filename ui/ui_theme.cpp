/*
 * Turns a theme's hex colour strings into the palette the interface draws with, and fills Dear
 * ImGui's style from it. applyTheme looks the theme up, parses its fields and writes the Brand
 * colours, the card colour and the packed semantic table, all global state. buttonStyle,
 * applyImGuiStyle and semanticColor read that state when called, so after a theme change the ImGui
 * style must be filled again to show it. surfaceOpacity is multiplied in when styles are built or
 * pushed and is not stored in the palette.
 */
#include "ui/ui_theme.h"

#include <cfloat>
#include <cmath>

namespace UITheme {

namespace Brand {
// Starting values, in use until the first applyTheme overwrites them.
ImVec4 Cyan{0.27f, 0.81f, 0.88f, 1.0f};
ImVec4 CyanSoft{0.55f, 0.89f, 0.94f, 1.0f};
ImVec4 CyanGlow{0.27f, 0.81f, 0.88f, 0.22f};
ImVec4 RoyalBlue{0.10f, 0.30f, 0.95f, 1.0f};
ImVec4 NavyDeep{0.02f, 0.03f, 0.07f, 0.98f};
ImVec4 NavyPanel{0.03f, 0.05f, 0.10f, 0.94f};
ImVec4 TextPrimary{0.96f, 0.98f, 1.0f, 1.0f};
ImVec4 TextMuted{0.52f, 0.60f, 0.74f, 1.0f};
}  // namespace Brand

// Scales the alpha of translucent fills. applyTheme leaves it alone, and a change reaches ImGui's
// style only when applyImGuiStyle runs again.
float surfaceOpacity = 0.85f;
// Thickness in whole pixels, at least 1; applyScaledImGuiStyle recomputes it.
float separatorSize = 1.0f;

namespace {

ImVec4 gNavyCard{0.05f, 0.08f, 0.14f, 0.72f};

constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// Holds the packed colours in a function-local static and returns the array itself by reference,
// so applyTheme can write into it. Entries are indexed by SemanticColor, so the initial values
// must stay in that enum's order.
uint32_t (&mutableSemanticColors())[static_cast<int>(SemanticColor::Count)] {
  static uint32_t colors[static_cast<int>(SemanticColor::Count)] = {
      rgba(0x05, 0x0A, 0x14, 0xFF), rgba(0x0A, 0x13, 0x22, 0xFF), rgba(0x12, 0x1D, 0x30, 0xFF),
      rgba(0x33, 0x52, 0x70, 0xFF), rgba(0xF5, 0xF9, 0xFF, 0xFF), rgba(0xA6, 0xB8, 0xD2, 0xFF),
      rgba(0x70, 0x84, 0x9E, 0xFF), rgba(0x45, 0xCF, 0xE0, 0xFF), rgba(0x8B, 0xE4, 0xEF, 0xFF),
      rgba(0x52, 0xCE, 0x80, 0xFF), rgba(0xF5, 0xB1, 0x4C, 0xFF), rgba(0xF5, 0x56, 0x64, 0xFF),
      rgba(0x2A, 0x7F, 0xD6, 0xFF), rgba(0x8B, 0xE4, 0xEF, 0xFF), rgba(0xF5, 0xB1, 0x4C, 0xFF),
      rgba(0xEB, 0x47, 0x57, 0xFF), rgba(0xFF, 0x5C, 0x6B, 0xFF),
  };
  return colors;
}

// Moves x towards y by p and keeps x's alpha: 0.2 mixed with 1.0 at 0.12 gives 0.296. Hover and
// pressed colours thus stay as translucent as their base.
ImVec4 mixed(const ImVec4& x, const ImVec4& y, float p) {
  return {x.x + (y.x - x.x) * p, x.y + (y.y - x.y) * p, x.z + (y.z - x.z) * p, x.w};
}

ImVec4 withAlpha(const ImVec4& c, float a) {
  return {c.x, c.y, c.z, a};
}

// Decodes one sRGB channel to linear light; luminance weights are only valid on linear values.
float linearise(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Relative luminance of x composited at its alpha x surfaceOpacity over the
// panel colour; "light" above 0.179 (the contrast crossover of black and
// white text).
bool isLight(const ImVec4& x) {
  // At opacity 0.85 an opaque colour counts 85% and the panel 15%. The starting accent then has a
  // luminance of about 0.365, so it is light and its button gets black text.
  const float t = x.w * surfaceOpacity;
  const ImVec4& p = Brand::NavyPanel;
  const float r = linearise(x.x * t + p.x * (1.0f - t));
  const float g = linearise(x.y * t + p.y * (1.0f - t));
  const float b = linearise(x.z * t + p.z * (1.0f - t));
  return 0.2126f * r + 0.7152f * g + 0.0722f * b > 0.179f;
}

const ImVec4 kBlack{0.0f, 0.0f, 0.0f, 1.0f};
const ImVec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace

ImVec4 navyCard() {
  return gNavyCard;
}

// Accepts RRGGBB or RRGGBBAA in either case, with or without one leading '#'. Six digits mean
// opaque: "#45CFE0" gives red 69/255 and alpha 1. On failure out is left untouched, which
// colorOrFallback relies on to try its second string.
bool parseHexColor(const std::string& text, ImVec4& out) {
  std::string s = text;
  if (s.empty()) {
    return false;
  }
  if (s[0] == '#') {
    s.erase(0, 1);
  }
  if (s.size() != 6 && s.size() != 8) {
    return false;
  }
  uint32_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return false;
    }
    // The length check above limits this to eight digits, which exactly fill the 32 bits.
    v = v << 4 | static_cast<uint32_t>(d);
  }
  uint32_t r, g, b, a = 255;
  if (s.size() == 6) {
    r = v >> 16 & 0xFF, g = v >> 8 & 0xFF, b = v & 0xFF;
  } else {
    r = v >> 24 & 0xFF, g = v >> 16 & 0xFF, b = v >> 8 & 0xFF, a = v & 0xFF;
  }
  out = ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
  return true;
}

// Takes the first string that parses; white when neither does.
ImVec4 colorOrFallback(const std::string& value, const std::string& fallback) {
  ImVec4 c;
  if (parseHexColor(value, c) || parseHexColor(fallback, c)) {
    return c;
  }
  return kWhite;
}

// User themes are searched first, so one with a built-in's id replaces it. The result refers into
// one of the two vectors, which must outlive it, and builtIns must not be empty because its first
// entry answers for an unknown id.
const ThemeDefinition& findThemeOrDefault(const std::string& id,
                                          const std::vector<ThemeDefinition>& userThemes,
                                          const std::vector<ThemeDefinition>& builtIns) {
  for (const ThemeDefinition& t : userThemes) {
    if (t.id == id) {
      return t;
    }
  }
  for (const ThemeDefinition& t : builtIns) {
    if (t.id == id) {
      return t;
    }
  }
  return builtIns.front();
}

// Channels are truncated, not rounded: 0.5 becomes 127. Nothing is clamped, so every channel and
// the scaled alpha must lie within 0..1; a larger value would spill into the next channel's bits.
uint32_t vec4ToU32(const ImVec4& c, float alphaFactor) {
  const auto r = static_cast<uint32_t>(c.x * 255.0f);
  const auto g = static_cast<uint32_t>(c.y * 255.0f);
  const auto b = static_cast<uint32_t>(c.z * 255.0f);
  const auto a = static_cast<uint32_t>(alphaFactor * (c.w * 255.0f));
  return r | g << 8 | b << 16 | a << 24;
}

// The reverse of vec4ToU32, with red taken from the low byte.
ImVec4 colorFromU32(uint32_t packed) {
  constexpr float k = 1.0f / 255.0f;
  return {(packed & 0xFF) * k, (packed >> 8 & 0xFF) * k, (packed >> 16 & 0xFF) * k, (packed >> 24) * k};
}

uint32_t semanticColor(SemanticColor color) {
  return mutableSemanticColors()[static_cast<int>(color)];
}

// Each field falls back on its own to the first built-in theme, so a user theme with one bad
// colour keeps the others. The ImGui style is not touched here.
void applyTheme(const std::string& id, const std::vector<ThemeDefinition>& userThemes) {
  // Kept in a local because def and fb may refer into it until the function ends.
  const std::vector<ThemeDefinition> builtIns = defaultThemes();
  const ThemeDefinition& def = findThemeOrDefault(id, userThemes, builtIns);
  const ThemeDefinition& fb = builtIns.front();
  const auto c = [&](std::string ThemeDefinition::*field) { return colorOrFallback(def.*field, fb.*field); };

  Brand::Cyan = c(&ThemeDefinition::accent);
  Brand::CyanSoft = c(&ThemeDefinition::accent_soft);
  Brand::CyanGlow = withAlpha(Brand::Cyan, 0.22f);
  Brand::RoyalBlue = c(&ThemeDefinition::royal_blue);
  Brand::NavyDeep = c(&ThemeDefinition::surface);
  Brand::NavyPanel = c(&ThemeDefinition::panel);
  gNavyCard = c(&ThemeDefinition::card);
  (void)c(&ThemeDefinition::glass);  // stored and saved, but nothing is drawn from it
  Brand::TextPrimary = c(&ThemeDefinition::text);
  Brand::TextMuted = c(&ThemeDefinition::muted);

  auto& t = mutableSemanticColors();
  using S = SemanticColor;
  auto at = [&t](S s) -> uint32_t& { return t[static_cast<int>(s)]; };
  at(S::Surface) = vec4ToU32(Brand::NavyDeep);
  at(S::Panel) = vec4ToU32(Brand::NavyPanel);
  at(S::Card) = vec4ToU32(gNavyCard);
  at(S::Border) = vec4ToU32(c(&ThemeDefinition::border));
  at(S::Text) = vec4ToU32(Brand::TextPrimary);
  at(S::TextMuted) = vec4ToU32(Brand::TextMuted);
  // A tenth of the way from the muted text to the panel colour, then forced opaque whatever alpha
  // the theme's muted colour has. With the starting palette red goes from 0.52 to 0.471, packed as
  // 120.
  at(S::TextDisabled) =
      (vec4ToU32(mixed(Brand::TextMuted, Brand::NavyPanel, 0.1f)) & 0x00FFFFFFu) | 0xFF000000u;
  at(S::Accent) = vec4ToU32(Brand::Cyan);
  at(S::AccentSoft) = vec4ToU32(Brand::CyanSoft);
  at(S::Success) = vec4ToU32(c(&ThemeDefinition::success));
  at(S::Warning) = vec4ToU32(c(&ThemeDefinition::warning));
  at(S::Danger) = vec4ToU32(c(&ThemeDefinition::danger));
  at(S::RoyalBlue) = vec4ToU32(Brand::RoyalBlue);
  // These two copy entries written above, so they must come after AccentSoft and Warning.
  at(S::Highlight) = at(S::AccentSoft);
  at(S::Notice) = at(S::Warning);
  const ImVec4 danger = colorFromU32(at(S::Danger));
  // The alpha byte is carried over as bits, so the float conversion and its truncation cannot
  // alter it in the two derived shades.
  const uint32_t dangerAlpha = at(S::Danger) & 0xFF000000u;
  at(S::DangerHover) = (vec4ToU32(mixed(danger, Brand::TextPrimary, 0.12f)) & 0x00FFFFFFu) | dangerAlpha;
  at(S::DangerActive) = (vec4ToU32(mixed(danger, Brand::TextPrimary, 0.22f)) & 0x00FFFFFFu) | dangerAlpha;
}

// Returns a copy because the built-in list dies with the call. An empty label shows the theme's
// id, and an unknown id gives the first built-in's label.
std::string themeLabel(const std::string& id, const std::vector<ThemeDefinition>& userThemes) {
  const std::vector<ThemeDefinition> builtIns = defaultThemes();
  const ThemeDefinition& def = findThemeOrDefault(id, userThemes, builtIns);
  return def.label.empty() ? def.id : def.label;
}

// Pushes five colours, so the caller must pop five. Only the three fills are faded by
// surfaceOpacity; text and border keep their own alpha. buttonStyle does not apply the opacity, so
// it is not counted twice.
void pushButtonColors(const ButtonStyle& st) {
  const auto faded = [](ImVec4 c) {
    c.w *= surfaceOpacity;
    return c;
  };
  ImGui::PushStyleColor(ImGuiCol_Button, faded(st.button));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, faded(st.hovered));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, faded(st.active));
  ImGui::PushStyleColor(ImGuiCol_Text, st.text);
  ImGui::PushStyleColor(ImGuiCol_Border, st.border);
}

// Built from the current palette at each call, so a stored result goes stale when the theme
// changes.
ButtonStyle buttonStyle(int role) {
  ButtonStyle s;
  const ImVec4 border = colorFromU32(semanticColor(SemanticColor::Border));
  switch (role) {
    case Primary: {
      const bool light = isLight(Brand::Cyan);
      // A pressed primary button goes back to the plain accent; only hovering may change its fill.
      s.button = s.active = Brand::Cyan;
      s.text = light ? kBlack : kWhite;
      // Hovering never flips the text's contrast.
      s.hovered = light == isLight(Brand::CyanSoft) ? Brand::CyanSoft : Brand::Cyan;
      s.border = withAlpha(Brand::CyanSoft, Brand::CyanSoft.w * 0.7f);
      s.borderSize = 0.0f;
      return s;
    }
    case Danger: {
      const ImVec4 d = colorFromU32(semanticColor(SemanticColor::Danger));
      const bool light = isLight(d);
      s.button = d;
      s.text = light ? kBlack : kWhite;
      // A light danger colour shifts towards the theme's text and a dark one towards its surface.
      // In a dark theme both move away from the label, black or white, so contrast grows on hover
      // and press.
      const ImVec4& target = light ? Brand::TextPrimary : Brand::NavyDeep;
      s.hovered = mixed(d, target, 0.12f);
      s.active = mixed(d, target, 0.22f);
      s.border = withAlpha(d, d.w * 0.55f);
      s.borderSize = 1.0f;
      return s;
    }
    case Disabled:
      // One fill for all three states, so the button does not react to the pointer.
      s.button = s.hovered = s.active = gNavyCard;
      s.text = colorFromU32(semanticColor(SemanticColor::TextDisabled));
      s.border = border;
      s.borderSize = 1.0f;
      return s;
    default: {  // Secondary, Subtle, and any other value as Secondary
      // Subtle buttons rest on the panel colour, the others on the card; hover and press tint that
      // base 12% and 22% towards the accent.
      const ImVec4 base = role == Subtle ? Brand::NavyPanel : gNavyCard;
      s.button = base;
      s.hovered = mixed(base, Brand::Cyan, 0.12f);
      s.active = mixed(base, Brand::Cyan, 0.22f);
      s.text = Brand::TextPrimary;
      s.border = border;
      s.borderSize = 1.0f;
      return s;
    }
  }
}

// Writes unscaled sizes and the current palette into style. Run it after applyTheme, and scale
// only afterwards, as applyScaledImGuiStyle does.
void applyImGuiStyle(ImGuiStyle& style) {
  style.DisabledAlpha = 0.6f;
  style.WindowPadding = ImVec2(16, 16);
  style.WindowRounding = 8;
  style.WindowBorderSize = 0;
  style.WindowTitleAlign = ImVec2(0.02f, 0.5f);
  style.WindowMenuButtonPosition = ImGuiDir_Right;
  style.ChildRounding = 8;
  style.ChildBorderSize = 0;
  style.PopupRounding = 8;
  style.PopupBorderSize = 1;
  style.FramePadding = ImVec2(12, 9.5f);
  style.FrameRounding = 8;
  // Framed controls (check boxes, radio buttons, fields, combos) sit on
  // cards of their own fill: without an edge an unticked box is invisible
  // on the dark themes.
  style.FrameBorderSize = 1;
  style.ItemSpacing = ImVec2(8, 8);
  style.ItemInnerSpacing = ImVec2(8, 8);
  style.CellPadding = ImVec2(10, 6);
  style.IndentSpacing = 20;
  style.ScrollbarSize = 12;
  style.ScrollbarRounding = 8;
  style.GrabRounding = 8;
  style.TabRounding = 8;
  style.TabBorderSize = 0;
  style.ButtonTextAlign = ImVec2(0.5f, 0.5f);
  style.SelectableTextAlign = ImVec2(0.0f, 0.5f);
  style.SeparatorTextBorderSize = 1;
  style.SeparatorTextPadding = ImVec2(16, 6);
  // Delayed-hover tooltips never open; plain-hover tooltips are unaffected.
  style.HoverDelayShort = FLT_MAX;
  style.HoverDelayNormal = FLT_MAX;

  const float S = surfaceOpacity;
  const ImVec4 card = gNavyCard;
  const ImVec4& surface = Brand::NavyDeep;
  const ImVec4& panel = Brand::NavyPanel;
  // The theme's own alpha times the opacity: the starting card's 0.72 at 0.85 becomes 0.612.
  const ImVec4 cardAtS = withAlpha(card, card.w * S);
  const ImVec4 surfaceAtS = withAlpha(surface, surface.w * S);
  const ImVec4 panelAtS = withAlpha(panel, panel.w * S);
  const ImVec4 cardHover = withAlpha(mixed(card, Brand::Cyan, 0.12f), card.w * S);
  const ImVec4 cardPress = withAlpha(mixed(card, Brand::Cyan, 0.22f), card.w * S);
  const ImVec4 border = colorFromU32(semanticColor(SemanticColor::Border));
  const ImVec4 soft = colorFromU32(semanticColor(SemanticColor::AccentSoft));
  const ImVec4& cyan = Brand::Cyan;
  ImVec4* c = style.Colors;

  c[ImGuiCol_Text] = c[ImGuiCol_InputTextCursor] = Brand::TextPrimary;
  // ImGui's disabled text takes the muted colour, not the semantic TextDisabled that disabled
  // buttons use.
  c[ImGuiCol_TextDisabled] = Brand::TextMuted;
  c[ImGuiCol_WindowBg] = c[ImGuiCol_TitleBgCollapsed] = c[ImGuiCol_TabDimmed] = surfaceAtS;
  c[ImGuiCol_ChildBg] = c[ImGuiCol_FrameBg] = c[ImGuiCol_TitleBgActive] = c[ImGuiCol_Button] =
      c[ImGuiCol_Header] = c[ImGuiCol_TabDimmedSelected] = c[ImGuiCol_TableHeaderBg] = cardAtS;
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_HeaderHovered] =
      c[ImGuiCol_TabHovered] = cardHover;
  c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = c[ImGuiCol_TabSelected] =
      cardPress;
  // Pop-ups are opaque whatever the theme's alpha or surfaceOpacity, so what lies beneath does not
  // show through their text.
  c[ImGuiCol_PopupBg] = withAlpha(panel, 1.0f);
  c[ImGuiCol_TitleBg] = c[ImGuiCol_MenuBarBg] = c[ImGuiCol_Tab] = panelAtS;
  // Alpha 0 draws nothing, so the window behind shows through scrollbar tracks and plain table
  // rows.
  c[ImGuiCol_ScrollbarBg] = c[ImGuiCol_TableRowBg] = withAlpha(panel, 0.0f);
  c[ImGuiCol_TableRowBgAlt] = withAlpha(panel, panel.w * S * 0.5f);
  // The frames' edge (and the pop-ups'): the muted text at a strength that
  // stands out from a card by at least 3:1 in every built-in theme, where
  // the theme's border colour (#232E39 on #11181F) hardly shows.
  c[ImGuiCol_Border] = withAlpha(Brand::TextMuted, Brand::TextMuted.w * 0.65f);
  c[ImGuiCol_Separator] = c[ImGuiCol_TableBorderStrong] = c[ImGuiCol_TreeLines] = border;
  c[ImGuiCol_BorderShadow] = withAlpha(border, 0.0f);
  c[ImGuiCol_TableBorderLight] = withAlpha(border, border.w * 0.5f);
  c[ImGuiCol_ScrollbarGrab] = withAlpha(Brand::TextMuted, Brand::TextMuted.w * 0.55f);
  c[ImGuiCol_ScrollbarGrabHovered] = withAlpha(Brand::TextPrimary, Brand::TextPrimary.w * 0.6f);
  c[ImGuiCol_ScrollbarGrabActive] = c[ImGuiCol_CheckMark] = c[ImGuiCol_SliderGrabActive] =
      c[ImGuiCol_SeparatorHovered] = c[ImGuiCol_TabSelectedOverline] = c[ImGuiCol_PlotLines] = cyan;
  c[ImGuiCol_SliderGrab] = c[ImGuiCol_SeparatorActive] = c[ImGuiCol_PlotLinesHovered] = c[ImGuiCol_TextLink] =
      Brand::CyanSoft;
  c[ImGuiCol_TabDimmedSelectedOverline] = c[ImGuiCol_DragDropTarget] = c[ImGuiCol_NavCursor] =
      c[ImGuiCol_NavWindowingHighlight] = soft;
  c[ImGuiCol_ResizeGrip] = withAlpha(cyan, cyan.w * 0.08f);
  c[ImGuiCol_ResizeGripHovered] = withAlpha(cyan, cyan.w * 0.3f);
  c[ImGuiCol_ResizeGripActive] = withAlpha(cyan, cyan.w * 0.5f);
  c[ImGuiCol_TextSelectedBg] = withAlpha(cyan, cyan.w * 0.25f * S);
  c[ImGuiCol_PlotHistogram] = colorFromU32(semanticColor(SemanticColor::RoyalBlue));
  c[ImGuiCol_PlotHistogramHovered] = colorFromU32(semanticColor(SemanticColor::Warning));
  c[ImGuiCol_NavWindowingDimBg] = withAlpha(surface, surface.w * S * 0.5f);
  // With the starting surface this is 0.98 * 0.85 * 0.72, about 0.6, so the window behind a modal
  // stays visible but dimmed.
  c[ImGuiCol_ModalWindowDimBg] = withAlpha(surface, surface.w * S * 0.72f);
  // 1.92.2b has no DockingPreview, DockingEmptyBg, DragDropTargetBg or
  // UnsavedMarker colours.
}

void applyScaledImGuiStyle(ImGuiStyle& style, float layoutScale, float userScale) {
  // Starts from a fresh style because ScaleAllSizes multiplies in place; without this, sizes would
  // grow or shrink further at each call.
  style = ImGuiStyle();
  applyImGuiStyle(style);
  // ImGui multiplies the base size by FontScaleMain, so text ends up at 13 * userScale *
  // layoutScale pixels, the same product the sizes are scaled by.
  style.FontSizeBase = 13.0f * userScale;
  style.FontScaleMain = layoutScale;
  style.FontScaleDpi = 1.0f;
  // Must precede the padding minimum, which is in final pixels. At layout scale 0.5 and user scale
  // 1 the 6.5 pixel font floors to 6, so the padding rises to (24 - 6) / 2 = 9 and the widget is 6
  // + 9 + 9 = 24 high.
  style.ScaleAllSizes(layoutScale * userScale);
  // A framed widget is never shorter than 24 pixels.
  style.FramePadding.y = std::max(
      style.FramePadding.y, std::ceil((24.0f - std::floor(style.FontSizeBase * style.FontScaleMain)) * 0.5f));
  // Floored to whole pixels: scales 1.75 and 1.35 give 2.36, so 2, while 0.5 is raised to 1 to
  // keep the line from vanishing.
  separatorSize = std::max(std::floor(1.0f * layoutScale * userScale), 1.0f);
}

}  // namespace UITheme
