/*
 * Builds the built-in colour themes anew on each call, so a caller can change its list without
 * altering the defaults.
 */
#include "config/ui_theme_defaults.h"

namespace UITheme {

std::vector<ThemeDefinition> defaultThemes() {
  // Values fill ThemeDefinition by position, and since all are strings, reordering its fields
  // would shift colours without a compile error. Eight-digit colours end in alpha: 8C is 140/255,
  // about 55%.
  return {
      {"vozuze_zide", "Vozuze Zide", "#45CFE0", "#8BE4EF", "#2A7FD6", "#0A0E12", "#0B1015", "#11181F",
       "#0D131A", "#232E39", "#E6EDF3", "#9AA6B1", "#5FCE8F", "#E0B15E", "#E25563"},
      {"violet_night", "Violet Night", "#B782FF", "#D2B7FF", "#6F4CFF", "#080712FA", "#120C22F0", "#1A1230B8",
       "#2416468C", "#6D59A0", "#F7F3FF", "#B5A6D6", "#61D792", "#F4C56A", "#FF667E"},
      {"emerald_grid", "Emerald Grid", "#22E6A0", "#89FFD2", "#16A879", "#05100DFA", "#0A1A16F0", "#10261FB8",
       "#1335288C", "#347D67", "#F0FFF9", "#91C8B5", "#5FE08B", "#F2C45A", "#F45F6D"},
      {"crimson_drive", "Crimson Drive", "#FF5570", "#FF9BAC", "#D8274E", "#120507FA", "#220A10F0",
       "#301018B8", "#4214208C", "#8A3A4C", "#FFF5F7", "#D09CA8", "#64D98A", "#F3B45A", "#FF5268"},
  };
}

}  // namespace UITheme
