// The Memory Lab page: the search form, narrowing (with the Value field in
// Unknown Initial State mode), the paged results and the selected address.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/pages/tests/pages_fixture.h"

using pagetest::countType;
using pagetest::PageHost;

namespace {

AppUI::RamSearchResultItem resultRow(int index, uint32_t address, const char* current) {
  AppUI::RamSearchResultItem r;
  r.index = index;
  r.address = address;
  r.region = "68K RAM";
  r.currentDecimal = current;
  r.currentHex = "0x05";
  r.previousDecimal = "4";
  r.previousHex = "0x04";
  r.valueType = "u8";
  return r;
}

struct MemoryLab : PageHost {
  explicit MemoryLab(ImVec2 size = ImVec2(900, 1300)) : PageHost(&UI::Pages::drawMemoryLabPanel, size) {
    // The display holds the whole page, so every row can be clicked.
    SDL_SetWindowSize(h.window, 960, 1400);
    h.ui.currentPanel = AppUI::MemoryLab;
    h.ui.gameRunning = true;
    h.ui.guiTour.active = true;  // surfaces are recorded
    frame();
  }
  // A search of `count` candidates showing `page` with its rows from
  // `first` (fewer than a page when it is the last).
  void results(int count, int page, bool active = true) {
    h.ui.memoryLab.ramSearchActive = active;
    h.ui.memoryLab.ramSearchPage = page;
    h.ui.setRamSearchResultCount(count);
    std::vector<AppUI::RamSearchResultItem> rows;
    const int first = page * UI::kRamSearchPageSize;
    for (int i = first; i < std::min(count, first + UI::kRamSearchPageSize); ++i)
      rows.push_back(resultRow(i, 0xFF0000u + uint32_t(i), std::to_string(i % 256).c_str()));
    h.ui.setRamSearchResults(rows);
    // Cards that fit their content take their height a frame later.
    frame();
    frame();
  }
  bool disabled(const std::string& label, size_t nth = 0) const {
    const ImGuiTestItemRecord* r = item(label, nth);
    return r && (r->itemFlags & ImGuiItemFlags_Disabled);
  }
  // A combo of the setup card (combos record no label).
  const ImGuiTestItemRecord* combo(const char* id) const {
    ImGuiWindow* w = windowNamed("MemorySearchSetup");
    if (!w) return nullptr;
    const ImGuiID table = ImHashStr("MemorySearchSetupFields", 0, w->ID);
    const ImGuiID want = ImHashStr(id, 0, table);
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.id == want) return &r;
    return nullptr;
  }
  // The page slider (it records no label).
  const ImGuiTestItemRecord* slider() const {
    ImGuiWindow* w = windowNamed("MemoryResults", "RamSearch");
    const ImGuiID want = w ? ImHashStr("Page", 0, w->ID) : 0;
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.id == want) return &r;
    return nullptr;
  }
  bool inWindow(const ImGuiTestItemRecord* r, const char* window) const {
    ImGuiWindow* w = windowNamed(window);
    return r && w && w->Rect().Contains(r->rect.GetCenter());
  }
};

}  // namespace

TEST(MemoryLabPage, WithoutAGameOnlyThePrerequisiteCard) {
  MemoryLab page;
  page.h.ui.gameRunning = false;
  page.results(3, 0);
  EXPECT_TRUE(page.logged("Load a ROM to inspect memory"));
  EXPECT_TRUE(page.surface("memory-lab-no-rom"));
  EXPECT_FALSE(page.logged("Search RAM, narrow candidates"));
  EXPECT_EQ(windowNamed("MemorySearchSetup"), nullptr);
  EXPECT_EQ(page.item("FF0000"), nullptr);
  EXPECT_TRUE(page.acts.empty());
}

TEST(MemoryLabPage, AFreshPage) {
  MemoryLab page;
  EXPECT_TRUE(page.logged("Search RAM, narrow candidates, and turn discoveries into cheats."));
  EXPECT_TRUE(page.surface("memory-lab-initial"));
  EXPECT_TRUE(page.logged("(x) Known Value ( ) Unknown Initial State"));
  EXPECT_TRUE(page.logged("{ 16-bit }"));  // the log braces a combo's shown choice
  EXPECT_TRUE(page.logged("{ Exact }"));
  EXPECT_NE(page.item("##ram_value"), nullptr);
  EXPECT_NE(page.item("Start Search###Start Search"), nullptr);
  EXPECT_TRUE(page.disabled("Reset Search###Reset Search"));
  EXPECT_NE(windowNamed("MemoryNarrowPending"), nullptr);
  EXPECT_EQ(windowNamed("MemoryNarrowResults"), nullptr);
  EXPECT_TRUE(page.logged("Search results will appear here after an initial search."));
  EXPECT_TRUE(page.logged("0-0 of 0 results"));
  EXPECT_TRUE(page.disabled("Previous##ram_page###Previous##ram_page"));
  EXPECT_TRUE(page.disabled("Next##ram_page###Next##ram_page"));
  EXPECT_NE(windowNamed("MemorySelectionPending"), nullptr);
  // The slider has one page: dragging it across sends nothing.
  const ImGuiTestItemRecord* slider = page.slider();
  ASSERT_NE(slider, nullptr);
  page.ptr.pos = ImVec2(slider->rect.Min.x + 2, slider->rect.GetCenter().y);
  page.frame();
  page.ptr.down = true;
  page.frame();
  page.ptr.pos.x = slider->rect.Max.x - 2;
  page.frame();
  page.ptr.down = false;
  page.frame();
  EXPECT_EQ(page.count(AppUI::RamSearchShowPage), 0);
  EXPECT_EQ(page.h.ui.memoryLab.ramSearchPage, 0);
}

TEST(MemoryLabPage, StartSearchAndCaptureSnapshotSendTheForm) {
  MemoryLab page;
  page.h.ui.memoryLab.ramSearchValueType = 0;
  page.h.ui.memoryLab.ramSearchHeuristic = 3;
  std::strcpy(page.h.ui.memoryLab.ramSearchValueInput, "0x1234");
  auto all = page.click("Start Search###Start Search");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::RamSearchStartKnown);
  EXPECT_EQ(all[0].value, 0);
  EXPECT_EQ(all[0].value2, 3);
  EXPECT_EQ(all[0].text, "0x1234");
  EXPECT_EQ(all[0].text2, "");

  page.click("Unknown Initial State###Unknown Initial State");
  EXPECT_FALSE(page.h.ui.memoryLab.ramSearchKnownValueMode);
  page.frame();
  EXPECT_EQ(page.item("##ram_value"), nullptr);  // no search yet: the field is hidden
  EXPECT_EQ(page.item("Start Search###Start Search"), nullptr);
  EXPECT_TRUE(page.logged("Capture now, then narrow results after the value changes."));
  all = page.click("Capture Snapshot###Capture Snapshot");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::RamSearchStartUnknown);
  EXPECT_EQ(all[0].value, 0);
  EXPECT_EQ(all[0].value2, 0);  // no heuristic for a snapshot
  EXPECT_EQ(all[0].text, "");   // the hidden field's text stays home
  EXPECT_STREQ(page.h.ui.memoryLab.ramSearchValueInput, "0x1234");
}

TEST(MemoryLabPage, CombosShowTheirChoiceAndFallBackOutsideTheirRange) {
  MemoryLab page;
  struct Case {
    int type, heuristic;
    const char *typeText, *heuristicText;
  };
  const Case cases[] = {{5, 1, "32-bit signed", "Boolean / tiny counter"},
                        {9, 7, "16-bit", "Exact"},
                        {-1, 2, "16-bit", "Tolerance +/-1"}};
  for (const Case& c : cases) {
    page.h.ui.memoryLab.ramSearchValueType = c.type;
    page.h.ui.memoryLab.ramSearchHeuristic = c.heuristic;
    page.frame();
    EXPECT_TRUE(page.logged(std::string("{ ") + c.typeText + " }")) << c.type;
    EXPECT_TRUE(page.logged(std::string("{ ") + c.heuristicText + " }")) << c.heuristic;
  }
  // Choosing from the open list.
  page.h.ui.memoryLab.ramSearchValueType = 2;
  page.frame();
  const ImGuiTestItemRecord* type = page.combo("##ram_type");
  ASSERT_NE(type, nullptr);
  pagetest::PageHost& host = page;
  host.ptr.pos = type->rect.GetCenter();
  for (bool down : {false, true, false}) {
    host.ptr.down = down;
    page.frame();
  }
  page.frame();
  const auto all = page.click("8-bit signed###8-bit signed");
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(page.h.ui.memoryLab.ramSearchValueType, 1);
}

TEST(MemoryLabPage, PagesOfResults) {
  MemoryLab page;
  page.results(1234, 1);
  EXPECT_TRUE(page.logged("1234 candidate(s)"));
  EXPECT_TRUE(page.logged("501-1000 of 1234 results"));
  EXPECT_FALSE(page.disabled("Previous##ram_page###Previous##ram_page"));
  EXPECT_FALSE(page.disabled("Next##ram_page###Next##ram_page"));
  EXPECT_FALSE(page.surface("memory-lab-initial"));
  EXPECT_TRUE(page.surface("memory-lab-narrowed"));
  auto all = page.click("Previous##ram_page###Previous##ram_page");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::RamSearchShowPage);
  EXPECT_EQ(all[0].value, 0);
  all = page.click("Next##ram_page###Next##ram_page");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].value, 2);
  // Only the rows in view are laid out (ImGui lays out every row while it
  // logs, so this frame draws without the log).
  page.drawPage = [&page] {
    ImGui::LogFinish();
    UI::Pages::drawMemoryLabPanel(page.h.ui);
  };
  page.frame();
  EXPECT_EQ(itemsLabelled(page.h, "FF01F4").size(), 1u);
  EXPECT_LT(page.h.items.items.size(), 150u);  // 500 rows are not all submitted
  page.drawPage = [&page] { UI::Pages::drawMemoryLabPanel(page.h.ui); };

  // The slider sends one Action a frame in which it changes: dragged to
  // its end over several frames, page 3 is asked for once.
  const ImGuiTestItemRecord* slider = page.slider();
  ASSERT_NE(slider, nullptr);
  EXPECT_NEAR(slider->rect.GetWidth(), 160 * page.s(), 1.0f);
  page.ptr.pos = ImVec2(slider->rect.GetCenter().x, slider->rect.GetCenter().y);
  page.frame();
  page.ptr.down = true;
  std::vector<AppUI::Action> drag;
  for (float x : {slider->rect.Max.x - 2, slider->rect.Max.x + 40, slider->rect.Max.x + 80}) {
    page.ptr.pos.x = x;
    page.frame();
    drag.insert(drag.end(), page.acts.begin(), page.acts.end());
    // As the shell answers: the page it was asked for.
    for (const AppUI::Action& a : page.acts) page.h.ui.memoryLab.ramSearchPage = a.value;
  }
  page.ptr.down = false;
  page.frame();
  ASSERT_EQ(countType(drag, AppUI::RamSearchShowPage), 1);
  EXPECT_EQ(drag[0].value, 2);

  page.results(1234, 2);
  EXPECT_TRUE(page.logged("1001-1234 of 1234 results"));
  EXPECT_TRUE(page.disabled("Next##ram_page###Next##ram_page"));
  EXPECT_FALSE(page.disabled("Previous##ram_page###Previous##ram_page"));
}

TEST(MemoryLabPage, AnActiveSearchWithNothingLeft) {
  MemoryLab page;
  page.results(0, 0, true);
  EXPECT_TRUE(page.logged("0 candidate(s)"));
  EXPECT_TRUE(page.logged("No matches remain. Reset or change the search criteria."));
  EXPECT_TRUE(page.logged("0-0 of 0 results"));
  EXPECT_FALSE(page.disabled("Reset Search###Reset Search"));
  EXPECT_TRUE(page.disabled("Next##ram_page###Next##ram_page"));
}

TEST(MemoryLabPage, NarrowingSendsTheComparisonAndHeuristic) {
  MemoryLab page;
  page.h.ui.memoryLab.ramSearchHeuristic = 2;
  std::strcpy(page.h.ui.memoryLab.ramSearchValueInput, "7");
  page.results(12, 0);
  const char* labels[] = {"Changed", "Unchanged", "Increased", "Decreased", "Equal To Value", "Not Equal"};
  for (int mode = 0; mode < 6; ++mode) {
    const std::string label = std::string(labels[mode]) + "###" + labels[mode];
    const auto all = page.click(label);
    ASSERT_EQ(all.size(), 1u) << label;
    EXPECT_EQ(all[0].type, AppUI::RamSearchRefine);
    EXPECT_EQ(all[0].value, mode);
    EXPECT_EQ(all[0].value2, 2);
    EXPECT_EQ(all[0].text, mode >= 4 ? "7" : "") << label;
  }
}

// The two value comparisons compare with the Value field, which Unknown
// Initial State mode hides from the setup card: the narrowing card shows it
// then, so no comparison uses a number the user cannot see.
TEST(MemoryLabPage, UnknownModeShowsTheValueFieldWhereItIsUsed) {
  MemoryLab page;
  page.results(40, 0);
  page.frame();
  EXPECT_EQ(itemsLabelled(page.h, "##ram_value").size(), 1u);
  EXPECT_TRUE(page.inWindow(page.item("##ram_value"), "MemorySearchSetup"));

  page.h.ui.memoryLab.ramSearchKnownValueMode = false;
  std::strcpy(page.h.ui.memoryLab.ramSearchValueInput, "12");
  page.frame();
  ASSERT_EQ(itemsLabelled(page.h, "##ram_value").size(), 1u);
  EXPECT_TRUE(page.inWindow(page.item("##ram_value"), "MemoryNarrowResults"));
  EXPECT_LT(page.item("##ram_value")->rect.Max.y, page.item("Equal To Value###Equal To Value")->rect.Min.y);

  // Typed there, sent by Equal To Value.
  page.click("##ram_value");
  page.h.key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, true);
  page.frame();
  page.h.key(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false);
  page.frame();
  EXPECT_STREQ(page.h.ui.memoryLab.ramSearchValueInput, "1");
  const auto all = page.click("Equal To Value###Equal To Value");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].value, 4);
  EXPECT_EQ(all[0].text, "1");

  // Without a search there is nothing to narrow and no field.
  page.results(0, 0, false);
  EXPECT_EQ(page.item("##ram_value"), nullptr);
}

TEST(MemoryLabPage, ARowClickFillsTheTargetAndTheButtonsSendItsIndex) {
  MemoryLab page(ImVec2(1000, 1300));  // two columns: the card beside the results
  page.results(520, 1);                // indexes 500..519 on this page
  std::strcpy(page.h.ui.memoryLab.ramSearchCheatName, "old name");
  auto all = page.click("FF01F6");  // index 502
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(page.h.ui.memoryLab.ramSearchSelectedIndex, 502);
  ASSERT_TRUE(page.h.ui.memoryLab.ramSearchSelected);
  EXPECT_EQ(page.h.ui.memoryLab.ramSearchSelected->address, 0xFF01F6u);
  EXPECT_STREQ(page.h.ui.memoryLab.ramSearchTargetValue, std::to_string(502 % 256).c_str());
  EXPECT_STREQ(page.h.ui.memoryLab.ramSearchCheatName, "");
  page.frame();
  EXPECT_TRUE(page.surface("memory-lab-selected-address"));
  EXPECT_EQ(windowNamed("MemorySelectionPending"), nullptr);
  EXPECT_TRUE(page.logged("Address: FF01F6    Region: 68K RAM    Type: u8"));
  EXPECT_TRUE(page.logged("Current: 246 (0x05)    Previous: 4 (0x04)"));

  std::strcpy(page.h.ui.memoryLab.ramSearchTargetValue, "5");
  std::strcpy(page.h.ui.memoryLab.ramSearchCheatName, "Lives");
  all = page.click("Freeze As Cheat###Freeze As Cheat");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::RamSearchFreeze);
  EXPECT_EQ(all[0].value, 502);
  EXPECT_EQ(all[0].text, "5");
  EXPECT_EQ(all[0].text2, "Lives");
  all = page.click("Set Once###Set Once");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::RamSearchWriteOnce);
  EXPECT_EQ(all[0].value, 502);
  EXPECT_EQ(all[0].text, "5");
  EXPECT_EQ(all[0].text2, "");
  all = page.click("Refresh###Refresh");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::RamSearchReread);
  EXPECT_EQ(all[0].value, 502);
  EXPECT_EQ(all[0].text, "");

  // Reset Search drops the selection at once, before the shell answers.
  all = page.click("Reset Search###Reset Search");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::RamSearchReset);
  EXPECT_EQ(page.h.ui.memoryLab.ramSearchSelectedIndex, -1);
  EXPECT_FALSE(page.h.ui.memoryLab.ramSearchSelected);
  EXPECT_STREQ(page.h.ui.memoryLab.ramSearchTargetValue, "");
  EXPECT_NE(windowNamed("MemorySelectionPending"), nullptr);
}

TEST(MemoryLabPage, ASelectionShowsFromItsCopyOrItsPageElseThePendingCard) {
  MemoryLab page;
  page.results(520, 0);
  // Index 3 on the page, no copy.
  page.h.ui.memoryLab.ramSearchSelectedIndex = 3;
  page.frame();
  EXPECT_TRUE(page.logged("Address: FF0003"));
  // Index 510 is on another page and has no copy: pending.
  page.h.ui.memoryLab.ramSearchSelectedIndex = 510;
  page.frame();
  EXPECT_NE(windowNamed("MemorySelectionPending"), nullptr);
  // A copy wins over the page.
  page.h.ui.memoryLab.ramSearchSelected = resultRow(510, 0xFF1234, "9");
  page.frame();
  EXPECT_TRUE(page.logged("Address: FF1234"));
  // The tour's selection-only view draws that card alone.
  page.h.ui.memoryLab.memoryLabSelectionOnly = true;
  page.frame();
  EXPECT_TRUE(page.logged("Address: FF1234"));
  EXPECT_EQ(windowNamed("MemorySearchSetup"), nullptr);
  EXPECT_EQ(windowNamed("MemoryResults"), nullptr);
}

TEST(MemoryLabPage, LayoutThresholds) {
  // Two columns from 920 wide, else stacked with the inspect card last.
  for (const float width : {920.0f, 919.0f}) {
    MemoryLab page(ImVec2(width, 1400));
    page.frame();
    ImGuiWindow* setup = windowNamed("MemorySearchSetup");
    ImGuiWindow* results = windowNamed("MemoryResults");
    ImGuiWindow* pending = windowNamed("MemorySelectionPending");
    ASSERT_TRUE(setup && results && pending);
    if (width == 920.0f) {
      EXPECT_GT(pending->Pos.x, setup->Pos.x + setup->Size.x);
      EXPECT_NEAR(pending->Pos.y, setup->Pos.y, 1.0f);
    } else {
      EXPECT_NEAR(pending->Pos.x, setup->Pos.x, 1.0f);
      EXPECT_GE(pending->Pos.y, results->Pos.y + results->Size.y);
      EXPECT_GE(results->Size.y, 300 * page.s() - 0.5f);
    }
  }
  // The setup and target fields two to a line from 480 of card content
  // (the cards' padding is 16 each side).
  for (const float content : {480.0f, 479.0f}) {
    MemoryLab page(ImVec2(content + 32.0f, 1400));
    const float s = page.s();
    ASSERT_EQ(s, 1.0f);
    page.results(3, 0);
    page.h.ui.memoryLab.ramSearchSelectedIndex = 1;
    page.frame();
    const ImGuiTestItemRecord* type = page.combo("##ram_type");
    const ImGuiTestItemRecord* heuristic = page.combo("##ram_heuristic");
    const ImGuiTestItemRecord* target = page.item("##ram_target_value");
    const ImGuiTestItemRecord* name = page.item("##ram_target_name");
    ASSERT_TRUE(type && heuristic && target && name);
    const bool two = content == 480.0f;
    EXPECT_EQ(std::abs(type->rect.Min.y - heuristic->rect.Min.y) < 1.0f, two);
    EXPECT_EQ(std::abs(target->rect.Min.y - name->rect.Min.y) < 1.0f, two);
  }
  // Freeze As Cheat beside Set Once from W + 170 + spacing of content.
  for (const float less : {0.0f, 1.0f}) {
    MemoryLab page;
    const float content = 132.0f + 170.0f + ImGui::GetStyle().ItemSpacing.x - less;
    page.size = ImVec2(content + 32.0f, 900);
    page.results(3, 0);
    page.h.ui.memoryLab.ramSearchSelectedIndex = 1;
    page.h.ui.memoryLab.memoryLabSelectionOnly = true;
    page.frame();
    const ImGuiTestItemRecord* once = page.item("Set Once###Set Once");
    const ImGuiTestItemRecord* freeze = page.item("Freeze As Cheat###Freeze As Cheat");
    ASSERT_TRUE(once && freeze);
    EXPECT_NEAR(once->rect.GetWidth(), 132.0f, 0.5f);
    EXPECT_NEAR(freeze->rect.GetWidth(), 170.0f, 0.5f);
    EXPECT_EQ(std::abs(once->rect.Min.y - freeze->rect.Min.y) < 1.0f, less == 0.0f) << content;
  }
}

// The comparison buttons wrap inside a narrow card instead of running past
// its edge (the left column of the two-column page at its narrowest, a
// stacked page in a small window at a large interface scale); a row that
// fits stays one row.
TEST(MemoryLabPage, NarrowingButtonsStayInsideTheirCard) {
  const char* labels[] = {
      "Changed###Changed",     "Unchanged###Unchanged",           "Increased###Increased",
      "Decreased###Decreased", "Equal To Value###Equal To Value", "Not Equal###Not Equal"};
  const struct {
    float width;
    bool oneRow;  // the four previous-value comparisons side by side
  } cases[] = {{920.0f, false}, {919.0f, true}, {420.0f, false}, {300.0f, false}};
  for (const auto& c : cases) {
    MemoryLab page(ImVec2(c.width, 1400));
    page.results(12, 0);
    ImGuiWindow* card = windowNamed("MemoryNarrowResults");
    ASSERT_TRUE(card) << c.width;
    for (const char* label : labels) {
      const ImGuiTestItemRecord* button = page.item(label);
      ASSERT_TRUE(button) << label << " at " << c.width;
      EXPECT_LE(button->rect.Max.x, card->InnerRect.Max.x + 0.5f) << label << " at " << c.width;
      EXPECT_GE(button->rect.Min.x, card->InnerRect.Min.x - 0.5f) << label << " at " << c.width;
    }
    const float top = page.item(labels[0])->rect.Min.y;
    EXPECT_EQ(std::abs(page.item(labels[3])->rect.Min.y - top) < 1.0f, c.oneRow) << c.width;
  }
}

TEST(MemoryLabPage, JapaneseTranslatesLabelsAndRowTexts) {
  pagetest::LanguageScope japanese(UI::Japanese);
  MemoryLab page;
  page.results(3, 0);
  page.h.ui.memoryLab.ramSearchSelectedIndex = 0;
  page.frame();
  for (const char* english : {"Narrow Results", "Candidate Results", "Selected Address"}) {
    EXPECT_NE(std::string(UI::tr(english)), english);
    EXPECT_TRUE(page.logged(UI::tr(english))) << english;
  }
  // The range keeps its numbers; the region is translated, the type is not.
  char range[96];
  std::snprintf(range, sizeof range, UI::tr("%d-%d of %d results"), 1, 3, 3);
  EXPECT_TRUE(page.logged(range));
  EXPECT_NE(page.item(std::string(UI::tr("Freeze As Cheat")) + "###Freeze As Cheat"), nullptr);
  char address[160];
  std::snprintf(address, sizeof address, UI::tr("Address: %s    Region: %s    Type: %s"), "FF0000",
                UI::tr("68K RAM"), "u8");
  EXPECT_TRUE(page.logged(address));
}
