/*
 * Checks the theme values, the hex colour parser, the button styles and the scaled ImGui style
 * against literal numbers. The current theme and surfaceOpacity are global state shared by the
 * tests in this process, so the starting values are copied into kInitial before any test runs.
 * Tests that apply a theme hold a ThemeGuard, which sets a known theme and opacity when they end.
 * That theme is not the starting state: its danger colour, for one, differs from the initial
 * table, so ValuesBeforeAnyTheme reads only the copy.
 */
#include "ui/ui_theme.h"

#include <gtest/gtest.h>

#include "ui/tests/ui_harness.h"

namespace {

// Read during static initialisation, before any test applies a theme.
struct Initial {
  ImVec4 cyan = UITheme::Brand::Cyan;
  ImVec4 navyDeep = UITheme::Brand::NavyDeep;
  ImVec4 card = UITheme::navyCard();
  ImVec4 textMuted = UITheme::Brand::TextMuted;
  // One entry per semantic slot, 0 to 16. A new slot means raising the 17 here, in the loops and
  // in the expected table.
  uint32_t semantic[17];
  float opacity = UITheme::surfaceOpacity;
  Initial() {
    for (int i = 0; i < 17; ++i) {
      semantic[i] = UITheme::semanticColor(static_cast<UITheme::SemanticColor>(i));
    }
  }
} const kInitial;

// Red goes in the lowest byte and alpha in the highest, as in ImGui's default packing: rgba(0x45,
// 0xCF, 0xE0, 0xFF) is 0xFFE0CF45.
uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return r | g << 8 | b << 16 | a << 24;
}

// Works from the destructor so that the reset also happens when a failed ASSERT returns early from
// the test.
struct ThemeGuard {
  ~ThemeGuard() {
    UITheme::surfaceOpacity = 0.85f;
    UITheme::applyTheme("vozuze_zide", {});
  }
};

void expectColor(const ImVec4& c, float r, float g, float b, float a) {
  EXPECT_FLOAT_EQ(c.x, r);
  EXPECT_FLOAT_EQ(c.y, g);
  EXPECT_FLOAT_EQ(c.z, b);
  EXPECT_FLOAT_EQ(c.w, a);
}

}  // namespace

TEST(Themes, ValuesBeforeAnyTheme) {
  expectColor(kInitial.cyan, 0.27f, 0.81f, 0.88f, 1.0f);
  expectColor(kInitial.navyDeep, 0.02f, 0.03f, 0.07f, 0.98f);
  expectColor(kInitial.card, 0.05f, 0.08f, 0.14f, 0.72f);
  expectColor(kInitial.textMuted, 0.52f, 0.60f, 0.74f, 1.0f);
  EXPECT_EQ(kInitial.opacity, 0.85f);
  // The order is that of the SemanticColor values, since kInitial was filled by casting the index.
  const uint32_t expected[17] = {
      rgba(0x05, 0x0A, 0x14, 0xFF), rgba(0x0A, 0x13, 0x22, 0xFF), rgba(0x12, 0x1D, 0x30, 0xFF),
      rgba(0x33, 0x52, 0x70, 0xFF), rgba(0xF5, 0xF9, 0xFF, 0xFF), rgba(0xA6, 0xB8, 0xD2, 0xFF),
      rgba(0x70, 0x84, 0x9E, 0xFF), rgba(0x45, 0xCF, 0xE0, 0xFF), rgba(0x8B, 0xE4, 0xEF, 0xFF),
      rgba(0x52, 0xCE, 0x80, 0xFF), rgba(0xF5, 0xB1, 0x4C, 0xFF), rgba(0xF5, 0x56, 0x64, 0xFF),
      rgba(0x2A, 0x7F, 0xD6, 0xFF), rgba(0x8B, 0xE4, 0xEF, 0xFF), rgba(0xF5, 0xB1, 0x4C, 0xFF),
      rgba(0xEB, 0x47, 0x57, 0xFF), rgba(0xFF, 0x5C, 0x6B, 0xFF)};
  for (int i = 0; i < 17; ++i) {
    EXPECT_EQ(kInitial.semantic[i], expected[i]) << "slot " << i;
  }
}

TEST(Themes, ParseHexColor) {
  struct Case {
    const char* text;
    bool ok;
    float r = 0, g = 0, b = 0, a = 0;
  };
  // At most one leading # is accepted, then exactly 6 or 8 digits in either case. Without an alpha
  // pair the colour is opaque; with 80 it is 128 / 255, about 0.5.
  const Case cases[] = {
      {"#45CFE0", true, 0x45 / 255.0f, 0xCF / 255.0f, 0xE0 / 255.0f, 1.0f},
      {"45cfe0", true, 0x45 / 255.0f, 0xCF / 255.0f, 0xE0 / 255.0f, 1.0f},
      {"#45CFE080", true, 0x45 / 255.0f, 0xCF / 255.0f, 0xE0 / 255.0f, 128 / 255.0f},
      {"##45CFE0", false},
      {"#45CFE", false},
      {"#45CFE0A", false},
      {" #45CFE0", false},
      {"#45CFG0", false},
      {"", false},
      {"#", false},
  };
  for (const Case& c : cases) {
    // 9 lies outside the 0 to 1 range, so a component the parser left unwritten would fail the
    // comparison.
    ImVec4 out(9, 9, 9, 9);
    ASSERT_EQ(UITheme::parseHexColor(c.text, out), c.ok) << '"' << c.text << '"';
    if (c.ok) {
      expectColor(out, c.r, c.g, c.b, c.a);
    }
  }
  // With both texts malformed the result is opaque white.
  expectColor(UITheme::colorOrFallback("bad", "also bad"), 1, 1, 1, 1);
}

TEST(Themes, UnknownIdAndMalformedUserFieldsFallBackToVozuzeZide) {
  ThemeGuard guard;
  EXPECT_EQ(UITheme::themeLabel("no_such_theme", {}), "Vozuze Zide");
  UITheme::applyTheme("no_such_theme", {});
  EXPECT_EQ(UITheme::semanticColor(UITheme::SemanticColor::Accent), rgba(0x45, 0xCF, 0xE0, 0xFF));

  std::vector<UITheme::ThemeDefinition> user = UITheme::defaultThemes();
  UITheme::ThemeDefinition violet = user[1];
  // The position in defaultThemes is assumed, so a reordered list stops the test here.
  ASSERT_EQ(violet.id, "violet_night");
  violet.accent = "#12345";  // malformed: vozuze_zide's accent, not the built-in violet one
  violet.danger = "";
  violet.success = "#010203";
  // A user theme wins over the built-in one with the same id. Fallback then works field by field:
  // the valid success and the untouched soft accent are still taken from the user's theme.
  UITheme::applyTheme("violet_night", {violet});
  EXPECT_EQ(UITheme::semanticColor(UITheme::SemanticColor::Accent), rgba(0x45, 0xCF, 0xE0, 0xFF));
  EXPECT_EQ(UITheme::semanticColor(UITheme::SemanticColor::Danger), rgba(0xE2, 0x55, 0x63, 0xFF));
  EXPECT_EQ(UITheme::semanticColor(UITheme::SemanticColor::Success), rgba(0x01, 0x02, 0x03, 0xFF));
  EXPECT_EQ(UITheme::semanticColor(UITheme::SemanticColor::AccentSoft), rgba(0xD2, 0xB7, 0xFF, 0xFF));
}

TEST(Themes, DerivedSlotsAndButtonContrast) {
  ThemeGuard guard;
  // Worked for red: 154 x 0.9 + 11 x 0.1 = 139.7, stored as 0x8B = 139, so the mix is cut down,
  // not rounded.
  UITheme::applyTheme("vozuze_zide", {});
  // muted #9AA6B1 mixed 10 % toward panel #0B1015.
  EXPECT_EQ(UITheme::semanticColor(UITheme::SemanticColor::TextDisabled), rgba(0x8B, 0x97, 0xA1, 0xFF));
  const ImVec4 black(0, 0, 0, 1), white(1, 1, 1, 1);
  for (const UITheme::ThemeDefinition& t : UITheme::defaultThemes()) {
    UITheme::applyTheme(t.id, {});
    const UITheme::ButtonStyle primary = UITheme::buttonStyle(UITheme::Primary);
    expectColor(primary.text, 0, 0, 0, 1);
    // The Brand colours follow the applied theme, so CyanSoft is the current theme's soft accent
    // whatever its hue.
    expectColor(primary.hovered, UITheme::Brand::CyanSoft.x, UITheme::Brand::CyanSoft.y,
                UITheme::Brand::CyanSoft.z, UITheme::Brand::CyanSoft.w);
    const ImVec4 dangerText = UITheme::buttonStyle(UITheme::Danger).text;
    const ImVec4 want = t.id == "vozuze_zide" ? white : black;
    EXPECT_EQ(dangerText.x, want.x) << t.id;
    // 7 is not a known role and must give the Secondary style, byte for byte.
    const UITheme::ButtonStyle seven = UITheme::buttonStyle(7),
                               secondary = UITheme::buttonStyle(UITheme::Secondary);
    EXPECT_EQ(std::memcmp(&seven, &secondary, sizeof seven), 0);
  }
  // A dark accent with a light soft accent keeps the accent on hover and
  // white text.
  UITheme::ThemeDefinition dark = UITheme::defaultThemes()[0];
  dark.id = "dark";
  dark.accent = "#202040";
  dark.accent_soft = "#F0F0FF";
  UITheme::applyTheme("dark", {dark});
  const UITheme::ButtonStyle p = UITheme::buttonStyle(UITheme::Primary);
  // White text would vanish on a #F0F0FF hover, which is why the hover colour cannot simply be the
  // soft accent here.
  expectColor(p.text, 1, 1, 1, 1);
  expectColor(p.hovered, UITheme::Brand::Cyan.x, UITheme::Brand::Cyan.y, UITheme::Brand::Cyan.z, 1);
}

TEST(Themes, StyleAtOpacityZeroAndAtHalfLayoutScale) {
  // Declared before the harness, so it is destroyed after it.
  ThemeGuard guard;
  UiHarness h;
  UITheme::applyTheme("vozuze_zide", {});
  UITheme::surfaceOpacity = 0.0f;
  ImGuiStyle style;
  UITheme::applyScaledImGuiStyle(style, 1.0f, 1.0f);
  // Surface colours are scaled by the opacity and vanish at 0, while text, check marks and popups
  // below stay opaque and readable.
  for (int c : {ImGuiCol_WindowBg, ImGuiCol_ChildBg, ImGuiCol_FrameBg, ImGuiCol_Button, ImGuiCol_TitleBg}) {
    EXPECT_EQ(style.Colors[c].w, 0.0f) << ImGui::GetStyleColorName(c);
  }
  for (int c : {ImGuiCol_Text, ImGuiCol_CheckMark, ImGuiCol_PopupBg}) {
    EXPECT_EQ(style.Colors[c].w, 1.0f) << ImGui::GetStyleColorName(c);
  }
  UITheme::surfaceOpacity = 0.85f;
  UITheme::applyScaledImGuiStyle(style, 0.5f, 1.0f);
  // ImGui multiplies the two, so only their product is fixed, not how the scale is split between
  // them.
  EXPECT_FLOAT_EQ(style.FontSizeBase * style.FontScaleMain, 6.5f);
  EXPECT_EQ(style.FramePadding.y, 9.0f);  // ceil((24 - 6) / 2), above the scaled 4.75
  EXPECT_EQ(UITheme::separatorSize, 1.0f);
  // Rebuilt from scratch: a second call does not compound the scaling.
  UITheme::applyScaledImGuiStyle(style, 1.5f, 1.0f);
  const float once = style.WindowPadding.x;
  UITheme::applyScaledImGuiStyle(style, 1.5f, 1.0f);
  EXPECT_EQ(style.WindowPadding.x, once);
  // 24 is 16 x 1.5. Compounding would have made the second result 36, and a remainder of the
  // earlier 0.5 pass would have shown in the first.
  EXPECT_EQ(once, 24.0f);
}
