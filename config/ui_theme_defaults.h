#pragma once
// The colour themes the settings record keeps. Colours are #RRGGBB or
// #RRGGBBAA texts, validated only when the interface applies a theme.
#include <string>
#include <vector>

namespace UITheme {

struct ThemeDefinition {
  std::string id;
  std::string label;
  std::string accent;
  std::string accent_soft;
  std::string royal_blue;
  std::string surface;
  std::string panel;
  std::string card;
  std::string glass;
  std::string border;
  std::string text;
  std::string muted;
  std::string success;
  std::string warning;
  std::string danger;

  bool operator==(const ThemeDefinition&) const = default;
};

// The four built-in themes, in menu order.
std::vector<ThemeDefinition> defaultThemes();

}  // namespace UITheme
