// The RAM search from the Memory Lab page through the real shell: Actions
// 28-35 on the running console, one page of rows in the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app/tests/cheat_test_support.h"
#include "state/cheat_engine.h"

using namespace cheat_test;
using A = AppUI::ActionType;

namespace {

// Dispatches RAM search actions to a shell, then checks the status text, the page of result rows
// and the console's memory. A start action fills the rows and a refine narrows them; reread, write
// once and freeze then name a row by its index in the whole result list, so a test first turns an
// address into an index. The codes below travel as the action's value, and their order carries
// meaning: up to kS8 is one byte wide, up to kS16 two, the rest four.
enum : int32_t { kU8 = 0, kS8 = 1, kU16 = 2, kS16 = 3, kU32 = 4, kS32 = 5 };

// The row of an address on the shown page, or -1.
int rowIndexOf(const AppUI& ui, uint32_t address) {
  // Only the shown page is looked at, so a match on a later page also gives -1. The result is the
  // index in the whole list, which equals the position in this vector only on page 0.
  for (const AppUI::RamSearchResultItem& row : ui.memoryLab.ramSearchResults)
    if (row.address == address) return row.index;
  return -1;
}

// Sets all four selection fields, so that selectionCleared can tell a real clear from fields that
// were never filled. An index with no row on the page leaves ramSearchSelected as it was.
void selectRow(AppUI& ui, int index) {
  ui.memoryLab.ramSearchSelectedIndex = index;
  for (const AppUI::RamSearchResultItem& row : ui.memoryLab.ramSearchResults)
    if (row.index == index) ui.memoryLab.ramSearchSelected = row;
  std::strcpy(ui.memoryLab.ramSearchTargetValue, "9");
  std::strcpy(ui.memoryLab.ramSearchCheatName, "name");
}

// One field left over is enough to fail: the index, the copied row and both text buffers have to
// go together.
bool selectionCleared(const AppUI& ui) {
  return ui.memoryLab.ramSearchSelectedIndex == -1 && !ui.memoryLab.ramSearchSelected &&
         !ui.memoryLab.ramSearchTargetValue[0] && !ui.memoryLab.ramSearchCheatName[0];
}

AppUI::Action known(int32_t type, const std::string& text, int32_t heuristic = 0) {
  AppUI::Action a = act(A::RamSearchStartKnown, type, text);
  a.value2 = heuristic;
  return a;
}

}  // namespace

// Two guards with different texts: reset, write once, freeze and reread ask for a loaded ROM,
// while starting and refining also ask for a visible menu. The inner block ends the shell without
// media before the loaded one is built.
TEST(RamSearchActions, GuardsWithoutMediaOrWithTheMenuHidden) {
  {
    session_test::Shell s;
    selectRow(*s.app.ui, 3);
    s.dispatch(A::RamSearchReset);
    EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before using Memory Lab");
    EXPECT_TRUE(selectionCleared(*s.app.ui));  // cleared before the guard
    for (int type : {int(A::RamSearchWriteOnce), int(A::RamSearchFreeze), int(A::RamSearchReread)}) {
      // Emptied before each action, or the text left by the one before would satisfy the check.
      s.app.ui->overlay.statusText.clear();
      handleAppAction(s.app, act(type, 0, "1"));
      EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before using Memory Lab") << "action " << type;
    }
    handleAppAction(s.app, act(A::RamSearchStartUnknown, kU8));
    EXPECT_EQ(s.app.ui->overlay.statusText, "Open the menu with a ROM loaded to use RAM Search");
  }
  LoadedShell s;
  s.app.ui->menuVisible = false;
  // Walks the numeric action values, so whatever is numbered between the two ends is covered as
  // well.
  for (int type = A::RamSearchStartKnown; type <= A::RamSearchRefine; ++type) {
    s.app.ui->overlay.statusText.clear();
    s.run(act(type, kU8, "1"));
    EXPECT_EQ(s.status(), "Open the menu with a ROM loaded to use RAM Search") << "action " << type;
  }
  EXPECT_FALSE(s.app.console->cheats().search.active);
}

TEST(RamSearchActions, AKnownValueSearchFindsTheWord) {
  LoadedShell s;
  // The game has to run before the search, which looks at memory as it stands at that moment.
  s.frames(2);
  s.run(known(kU16, "0x1234"));
  EXPECT_EQ(s.status(), "RAM search started");
  ASSERT_GE(s.app.ui->memoryLab.ramSearchResultCount, 1);
  const int index = rowIndexOf(*s.app.ui, 0xFF0020);
  ASSERT_GE(index, 0);
  // The index serves as a subscript because a new search shows page 0.
  const AppUI::RamSearchResultItem& row = s.app.ui->memoryLab.ramSearchResults[size_t(index)];
  EXPECT_EQ(row.region, "68K RAM");
  EXPECT_EQ(row.regionKind, 0u);
  EXPECT_EQ(row.valueType, "u16");
  // 0x1234 is 4096 + 512 + 48 + 4 = 4660.
  EXPECT_EQ(row.currentDecimal, "4660");
  EXPECT_EQ(row.currentHex, "0x1234");
  EXPECT_EQ(row.previousHex, "0x1234");  // a fresh search: both equal

  // The leading 12 is not taken on its own: text after the number refuses the whole entry, and the
  // earlier results stay.
  s.run(known(kU16, "12abc"));
  EXPECT_EQ(s.status(), "Enter a valid search value");
  EXPECT_GE(rowIndexOf(*s.app.ui, 0xFF0020), 0);  // the search is untouched
}

TEST(RamSearchActions, UnknownThenIncreasedKeepsTheCounterAndFreezingHoldsIt) {
  LoadedShell s;
  s.frames(2);
  s.run(act(A::RamSearchStartUnknown, kU8));
  EXPECT_EQ(s.status(), "Initial RAM snapshot captured");
  EXPECT_TRUE(s.app.ui->memoryLab.ramSearchActive);  // the page shows the narrowing card
  // Every byte of work RAM and Z80 RAM at least; one page of rows.
  EXPECT_GE(s.app.ui->memoryLab.ramSearchResultCount, 0x10000 + 0x2000);
  // The count covers all candidates, at least 65536 + 8192 = 73728, but only the first 500 become
  // rows.
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchResults.size(), 500u);
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchPage, 0);

  // The counter must move between the snapshot and the refine, or it would not count as increased.
  s.frames(1);
  // Modes 0-3 never read the text, not even a broken one.
  s.run(act(A::RamSearchRefine, 2, "not a number"));
  EXPECT_EQ(s.status(), "RAM search refined");
  // With at most 500 results everything fits on page 0, so the lookup below cannot miss the
  // counter on a later page.
  ASSERT_LE(s.app.ui->memoryLab.ramSearchResultCount, 500);
  const int index = rowIndexOf(*s.app.ui, 0xFF0010);
  ASSERT_GE(index, 0);

  // Reread after a frame: the row shows the value read, the old one before it.
  const uint8_t before = s.ram(0xFF0010);
  s.frames(1);
  s.run(act(A::RamSearchReread, index));
  EXPECT_EQ(s.status(), "Search result refreshed");
  const AppUI::RamSearchResultItem& row = s.app.ui->memoryLab.ramSearchResults[size_t(index)];
  EXPECT_EQ(row.previousDecimal, std::to_string(before));
  // The cast wraps like the byte in memory: 255 is followed by 0, not 256.
  EXPECT_EQ(row.currentDecimal, std::to_string(uint8_t(before + 1)));

  // Freezing without a name.
  s.run(act(A::RamSearchFreeze, index, "7"));
  EXPECT_EQ(s.status(), "Freeze cheat created");
  ASSERT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);
  // An empty name is replaced by one made of the address and the type; the 7 becomes two hex
  // digits in the code.
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].description, "RAM FF0010 (u8)");
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].code, "FF0010:07");
  // The counter rose by one in the single frame above, so a 7 after each of these frames shows
  // that the freeze is applied again and again.
  for (int i = 0; i < 3; ++i) {
    s.frames(1);
    EXPECT_EQ(s.ram(0xFF0010), 7) << "frame " << i;
  }

  // Stale and negative indexes.
  const int count = s.app.ui->memoryLab.ramSearchResultCount;
  // The count is one past the last valid index, the nearest stale value.
  s.run(act(A::RamSearchReread, count));
  EXPECT_EQ(s.status(), "Search result not found");
  s.run(act(A::RamSearchWriteOnce, -1, "1"));
  EXPECT_EQ(s.status(), "Search result not found");
  // Freeze answers a negative index with a text of its own, unlike write once; an index past the
  // end gets the common one.
  s.run(act(A::RamSearchFreeze, -1, "1"));
  EXPECT_EQ(s.status(), "Failed to create cheat");
  s.run(act(A::RamSearchFreeze, count, "1"));
  EXPECT_EQ(s.status(), "Search result not found");

  // Mode 4 does read the text, so here a broken number is refused.
  s.run(act(A::RamSearchRefine, 4, "x"));
  EXPECT_EQ(s.status(), "Enter a valid comparison value");
  s.run(act(A::RamSearchReset));
  EXPECT_EQ(s.status(), "RAM search reset");
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchResultCount, 0);
  EXPECT_TRUE(s.app.ui->memoryLab.ramSearchResults.empty());
  EXPECT_FALSE(s.app.ui->memoryLab.ramSearchActive);
  s.run(act(A::RamSearchRefine, 0));
  EXPECT_EQ(s.status(), "RAM search is not active");
}

TEST(RamSearchActions, PagesAreClampedBothWays) {
  LoadedShell s;
  s.run(act(A::RamSearchStartUnknown, kU8));
  const int count = s.app.ui->memoryLab.ramSearchResultCount;
  // Taking one off first keeps an exact multiple from adding an empty page: 1000 results give 999
  // / 500 = 1. With 73728 results the last page is 147 and holds 228 rows.
  const int lastPage = (count - 1) / 500;
  s.run(act(A::RamSearchShowPage, 1));
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchPage, 1);
  // Row indexes run on across pages instead of starting again at 0.
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchResults.front().index, 500);
  s.run(act(A::RamSearchShowPage, -3));
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchPage, 0);
  s.run(act(A::RamSearchShowPage, lastPage + 5));
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchPage, lastPage);
  EXPECT_EQ(int(s.app.ui->memoryLab.ramSearchResults.size()), count - lastPage * 500);
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchResults.back().index, count - 1);

  // A new search starts on page 0 with the selection cleared.
  selectRow(*s.app.ui, lastPage * 500);
  // Started while the last page is shown, so page 0 afterwards can only come from the new search.
  s.run(known(kU8, "0"));
  EXPECT_EQ(s.app.ui->memoryLab.ramSearchPage, 0);
  EXPECT_TRUE(selectionCleared(*s.app.ui));
}

// Typed numbers fitted to the search's type, written once at 0xFF0020.
TEST(RamSearchActions, WriteOnceFitsTheTypedNumberToTheType) {
  LoadedShell s;
  // A leading 0 means octal, so "010" is 8, and spaces around a number are accepted. 200 is
  // refused for kS8 and 32768 for kS16, yet kS32 takes 4294967295 as the bits 0xFFFFFFFF.
  const struct {
    int32_t type;
    const char* text;
    bool accepted;
    uint32_t written;  // big-endian bytes from 0xFF0020
  } cases[] = {
      {kU8, "0x1F", true, 0x1F},
      {kU8, "010", true, 8},
      {kU8, " 255 ", true, 0xFF},
      {kU8, "256", false, 0},
      {kU8, "-1", false, 0},
      {kS8, "-1", true, 0xFF},
      {kS8, "-128", true, 0x80},
      {kS8, "200", false, 0},
      {kU16, "65535", true, 0xFFFF},
      {kU16, "-1", false, 0},
      {kS16, "-2", true, 0xFFFE},
      {kS16, "32768", false, 0},
      {kU32, "-1", false, 0},
      {kU32, "4294967295", true, 0xFFFFFFFF},
      {kS32, "4294967295", true, 0xFFFFFFFF},
      {kS32, "-2147483648", true, 0x80000000},
      {kU8, "12abc", false, 0},
      {kU8, "", false, 0},
      {kS32, "4294967296", false, 0},
  };
  for (const auto& c : cases) {
    // Puts known bytes back before each case, so an accepted write cannot leak into the next. High
    // byte first, the address reads 0x11, 0x1122 or 0x11223344 depending on the width.
    s.app.console->cheats().writeValueOnce(0xFF0020, Cheats::CheatValueType::U32, 0x11223344);
    // A known search at 0xFF0020's own value keeps it as a candidate.
    s.run(known(c.type, c.type <= kS8 ? "0x11" : c.type <= kS16 ? "0x1122" : "0x11223344"));
    const int index = rowIndexOf(*s.app.ui, 0xFF0020);
    ASSERT_GE(index, 0) << c.text;
    s.run(act(A::RamSearchWriteOnce, index, c.text));
    uint32_t now = 0;
    const uint32_t width = c.type <= kS8 ? 1 : c.type <= kS16 ? 2 : 4;
    // Joins the bytes high one first: 0xFF then 0xFE gives 0xFFFE for the kS16 case.
    for (uint32_t i = 0; i < width; ++i) now = now << 8 | s.ram(0xFF0020 + i);
    if (c.accepted) {
      EXPECT_EQ(s.status(), "Memory updated") << c.text;
      EXPECT_EQ(now, c.written) << "type " << c.type << " text " << c.text;
      // The row still shows the stored value, not the written one.
      EXPECT_EQ(s.app.ui->memoryLab.ramSearchResults[size_t(index)].currentHex, width == 1   ? "0x11"
                                                                                : width == 2 ? "0x1122"
                                                                                             : "0x11223344");
    } else {
      EXPECT_EQ(s.status(), "Enter a valid value for the selected type") << c.text;
      // A refused number must leave every byte of the value as it was.
      EXPECT_EQ(now, width == 1 ? 0x11u : width == 2 ? 0x1122u : 0x11223344u) << c.text;
    }
  }

  // A frozen s8 value is its low 8 bits, in the code too.
  s.run(known(kS8, "0x11"));
  // The last case of the table was refused, so 0x11 is still in memory and the search before this
  // line finds the address.
  s.run(act(A::RamSearchFreeze, rowIndexOf(*s.app.ui, 0xFF0020), "-1", "minus one"));
  EXPECT_EQ(s.status(), "Freeze cheat created");
  ASSERT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].code, "FF0020:FF");
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].description, "minus one");
}
