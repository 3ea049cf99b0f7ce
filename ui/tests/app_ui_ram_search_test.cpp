// The Memory Lab page's setters: the page clamp and the selection kept in
// step with the candidate count and the page's rows.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/app_ui.h"

namespace {

AppUI::RamSearchResultItem row(int index, const char* current) {
  AppUI::RamSearchResultItem r;
  r.index = index;
  r.address = 0xFF0000u + uint32_t(index);
  r.currentDecimal = current;
  return r;
}

void select(AppUI& ui, int index) {
  ui.memoryLab.ramSearchSelectedIndex = index;
  ui.memoryLab.ramSearchSelected = row(index, "old");
  std::strcpy(ui.memoryLab.ramSearchTargetValue, "12");
  std::strcpy(ui.memoryLab.ramSearchCheatName, "lives");
}

bool selectionCleared(const AppUI& ui) {
  return ui.memoryLab.ramSearchSelectedIndex == -1 && !ui.memoryLab.ramSearchSelected &&
         ui.memoryLab.ramSearchTargetValue[0] == '\0' && ui.memoryLab.ramSearchCheatName[0] == '\0';
}

}  // namespace

TEST(AppUIRamSearch, LastPageFollowsTheCountAndPullsThePageBack) {
  // count, page before, page after: the last page is (count - 1) / 500.
  const struct {
    int count, pageBefore, pageAfter;
  } cases[] = {{0, 3, 0}, {1, 0, 0}, {500, 1, 0}, {501, 1, 1}, {501, 2, 1}, {1000, 5, 1}, {1001, 5, 2}};
  for (const auto& c : cases) {
    AppUI ui;
    ui.memoryLab.ramSearchPage = c.pageBefore;
    ui.setRamSearchResultCount(c.count);
    EXPECT_EQ(ui.memoryLab.ramSearchResultCount, c.count);
    EXPECT_EQ(ui.memoryLab.ramSearchPage, c.pageAfter) << "count " << c.count << " page " << c.pageBefore;
  }
}

TEST(AppUIRamSearch, ASelectionBeyondTheCountIsClearedWithBothTexts) {
  AppUI ui;
  select(ui, 4);
  ui.setRamSearchResultCount(5);
  EXPECT_EQ(ui.memoryLab.ramSearchSelectedIndex, 4);
  EXPECT_STREQ(ui.memoryLab.ramSearchTargetValue, "12");
  ui.setRamSearchResultCount(4);
  EXPECT_TRUE(selectionCleared(ui));

  // With no candidates every selection goes.
  select(ui, 0);
  ui.setRamSearchResultCount(0);
  EXPECT_TRUE(selectionCleared(ui));
}

TEST(AppUIRamSearch, TheSelectedRowTakesTheRefreshedTextsOnlyFromItsOwnPage) {
  AppUI ui;
  select(ui, 501);
  ui.setRamSearchResults({row(500, "1"), row(501, "2")});
  ASSERT_EQ(ui.memoryLab.ramSearchResults.size(), 2u);
  ASSERT_TRUE(ui.memoryLab.ramSearchSelected);
  EXPECT_EQ(ui.memoryLab.ramSearchSelected->currentDecimal, "2");

  // Page 0 does not hold row 501: its copy stays.
  ui.setRamSearchResults({row(0, "7")});
  EXPECT_EQ(ui.memoryLab.ramSearchSelected->currentDecimal, "2");
  EXPECT_EQ(ui.memoryLab.ramSearchSelectedIndex, 501);
}
