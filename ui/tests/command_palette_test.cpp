// The palette's ranking: scores, group order, availability and the limit.
#include "ui/command_palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/ui_text.h"

namespace {

using UI::CommandPalette::rankedIndices;
using UI::CommandPalette::score;
using UI::CommandPalette::SearchItem;

struct LanguageScope {
  explicit LanguageScope(int language) : saved(UI::activeLanguage()) { UI::setActiveLanguage(language); }
  ~LanguageScope() { UI::setActiveLanguage(saved); }
  int saved;
};

TEST(CommandPaletteScore, Cases) {
  LanguageScope english(UI::English);
  struct Case {
    const char* query;
    const char* title;
    const char* keywords;
    int expected;
  };
  const Case cases[] = {
      {"set", "Settings", "preferences options", 400},
      {"SeT", "Settings", "preferences options", 400},
      {"set", "Reset Console", "restart reboot", 300},
      {"F5", "Save States", "save slots snapshots state f5", 200},
      {"svs", "Save States", "save slots snapshots state f5", 100},
      {"svst", "Save States", "save slots snapshots state f5", 0},
      // The trailing space spans the title's end and the keywords' start.
      {"home ", "Home", "dashboard recent resume", 200},
      {"", "Anything", "", 1},
      {"zzz", "Home", "dashboard recent resume", 0},
      // Only ASCII letters fold: an accented capital matches only itself.
      {"\xC3\xA9",
       "\xC3\x89"
       "cole",
       "", 0},
      {"\xC3\x89",
       "\xC3\x89"
       "cole",
       "", 400},
      // Keywords alone never prefix-match.
      {"dash", "Home", "dashboard recent resume", 200},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score(c.query, c.title, c.keywords), c.expected) << '"' << c.query << "\" vs " << c.title;
  }
}

TEST(CommandPaletteScore, JapaneseTitleAndEnglishTitleBothPrefixMatch) {
  LanguageScope japanese(UI::Japanese);
  // "Save States" reads ステートセーブ in Japanese.
  EXPECT_EQ(score("ステートセーブ", "Save States", "save slots snapshots state f5"), 400);
  EXPECT_EQ(score("ステート", "Save States", "save slots snapshots state f5"), 400);
  EXPECT_EQ(score("Save", "Save States", "save slots snapshots state f5"), 400);
  EXPECT_EQ(score("セーブ", "Save States", ""), 300);
  // A game name has no translation: only the name itself matches.
  EXPECT_EQ(score("ステート", "Sonic Demo", ""), 0);
  {
    LanguageScope english(UI::English);
    EXPECT_EQ(score("ステート", "Save States", "save slots snapshots state f5"), 0);
  }
}

TEST(CommandPaletteRank, GroupsThenScoreThenAvailabilityThenOrder) {
  LanguageScope english(UI::English);
  const std::vector<SearchItem> items = {
      {"Actions", "Save State", "snapshot slot f5", true, 0},    // 0
      {"Go to", "Save States", "save slots", false, 1},          // 1
      {"Mystery", "Save Here", "", false, 2},                    // 2: unknown group
      {"Actions", "Save Later", "", false, 3},                   // 3: available, declared later
      {"Games", "Saved Game", "", false, 4},                     // 4
      {"Settings", "Save Directory", "storage save", false, 5},  // 5
      {"Cheats", "Infinite saves", "", false, 6},                // 6: 300, inside
      {"Cheats", "Save all lives", "", false, 7},                // 7: 400
      {"Go to", "Home", "dashboard", false, 8},                  // 8: no match
  };
  EXPECT_EQ(rankedIndices(items, "save", 18), (std::vector<size_t>{4, 1, 5, 7, 6, 3, 0, 2}));
  EXPECT_EQ(rankedIndices(items, "save", 3), (std::vector<size_t>{4, 1, 5}));
  EXPECT_TRUE(rankedIndices(items, "save", 0).empty());
  EXPECT_EQ(rankedIndices(items, "save", 1000).size(), 8u);
  // A group whose best match is stronger comes first, still in one piece:
  // the games hold "s" and "a" only apart.
  const std::vector<SearchItem> loose = {
      {"Games", "Sonic Demo", "sonic.bin recent rom game", false, 0},
      {"Games", "Miniplanets", "miniplanets.bin recent rom game", false, 1},
      {"Go to", "Home", "dashboard recent resume", false, 2},
      {"Go to", "Save States", "save slots", false, 3},
  };
  EXPECT_EQ(rankedIndices(loose, "sa", 18), (std::vector<size_t>{3, 2, 0, 1}));
  // Empty query: everything, by group, availability, order.
  EXPECT_EQ(rankedIndices(items, "", 100), (std::vector<size_t>{4, 1, 8, 5, 6, 7, 3, 0, 2}));
  EXPECT_EQ(UI::CommandPalette::groupRank("Mystery"), 5);
  EXPECT_EQ(UI::CommandPalette::groupRank("actions"), 5);  // exact, case-sensitive
  EXPECT_EQ(UI::CommandPalette::lower("AbZ\xC3\x89"), "abz\xC3\x89");
}

}  // namespace
