// The Cheats page: the code field's live classification, the list rows and
// their Actions, and the "Clear Cheats" confirmation.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/pages/tests/pages_fixture.h"

using pagetest::countType;
using pagetest::PageHost;

namespace {

// A PageHost set up with a running game and an active tour, the state most tests here start from.
// The active tour has a side effect: Escape does not close the confirmation while it is on, so a
// test of that key has to switch it off first.
struct CheatsPage : PageHost {
  explicit CheatsPage(ImVec2 size = ImVec2(900, 640)) : PageHost(&UI::Pages::drawCheatsPanel, size) {
    h.ui.currentPanel = AppUI::Cheats;
    h.ui.gameRunning = true;
    h.ui.guiTour.active = true;  // surfaces are recorded
    // The overlay draws the confirmation after the page.
    drawPage = [this] {
      // This hook replaces the plain page function given to the base, which would draw no
      // confirmation. With both calls in one hook, a dialog opened by a click on the page can be
      // found by item() and logged() like the rest.
      UI::Pages::drawCheatsPanel(h.ui);
      UI::Pages::drawCheatModals(h.ui);
    };
    // Drawn once here, so a test has items and text to look at before it changes anything.
    frame();
  }
  // Writes the buffer directly instead of sending key events, then draws a frame so the page
  // classifies the new text. snprintf cuts a code longer than the buffer. This relies on the field
  // not being edited at the time, because an active ImGui text field works on its own copy.
  void type(const char* code) {
    std::snprintf(h.ui.cheats.cheatCodeInput, sizeof h.ui.cheats.cheatCodeInput, "%s", code);
    frame();
  }
  // A missing item gives false, so a true result proves that the item exists and that it is
  // disabled.
  bool disabled(const std::string& label, size_t nth = 0) const {
    const ImGuiTestItemRecord* r = item(label, nth);
    return r && (r->itemFlags & ImGuiItemFlags_Disabled);
  }
  // Vertices of `color` drawn over the code field (its border when the
  // field has one).
  int fieldVertices(UITheme::SemanticColor color) const {
    const ImGuiTestItemRecord* field = item("##code");
    ImGuiWindow* card = windowNamed("CheatCodeEntry");
    // -1 fails the "more than 0" checks as well as the "equal to 0" ones, so a missing field or
    // card cannot pass for an uncoloured border.
    if (!field || !card) return -1;
    ImRect r = field->rect;
    // A border is stroked along the edge, and some of its vertices can fall just outside the
    // item's rectangle.
    r.Expand(2.0f);
    const ImU32 want = ImGui::ColorConvertFloat4ToU32(PlayPages::colorVec(color));
    int n = 0;
    // Counts any vertex of exactly this packed colour in the area, whether it belongs to a border,
    // a fill or text.
    for (const ImDrawVert& v : card->DrawList->VtxBuffer) n += v.col == want && r.Contains(v.pos);
    return n;
  }
};

}  // namespace

TEST(CheatsPage, WithoutAGameOnlyThePrerequisiteCard) {
  CheatsPage page;
  page.h.ui.gameRunning = false;
  // Fields are code, name and enabled. With a cheat in the list, the missing rows below can only
  // be due to the missing game and not to an empty list.
  page.h.ui.cheats.cheatItems = {{"FF0010:05", "", true}};
  page.frame();
  EXPECT_TRUE(page.logged("Enter a cheat code below and choose Add."));
  EXPECT_TRUE(page.surface("cheats-codes"));
  EXPECT_TRUE(page.logged("Load a game to use cheat codes"));
  EXPECT_EQ(page.item("##code"), nullptr);
  EXPECT_EQ(page.item("##toggle"), nullptr);
  EXPECT_EQ(windowNamed("CheatCodeRows"), nullptr);
  // Drawing alone must not send an action.
  EXPECT_TRUE(page.acts.empty());
}

TEST(CheatsPage, TheCodeFieldClassifiesAsTyped) {
  using C = UITheme::SemanticColor;
  struct Case {
    const char* code;
    const char* label;  // null: nothing entered
    const char* detail;
  };
  const char* raw = "This code writes a value to writable Genesis memory while enabled.";
  const char* rom = "Patches a 16-bit ROM word in the loaded cartridge image while enabled.";
  const char* freeze = "Freezes a RAM byte or word each frame while enabled.";
  // The table shows how near-identical codes part ways. After FF0000, two digits (01) make a raw
  // freeze and four (0001) a Pro Action Replay code. Among the latter, the address decides: FEFFFE
  // lies in the cartridge and is a ROM patch, FF0000 is RAM and is a freeze. Case and surrounding
  // blanks do not matter, and blanks alone count as nothing entered. 12x4 has an accepted length,
  // so the complaint is about its digits.
  const Case cases[] = {
      {"", nullptr, nullptr},
      {" \t  ", nullptr, nullptr},
      {"FF0000:01", "Raw memory freeze", raw},
      {"  ff0000:01\t", "Raw memory freeze", raw},
      {"ABCD-EFGH", "Game Genie ROM patch", rom},
      {" abcd-efgh ", "Game Genie ROM patch", rom},
      // Game Genie has no I: the raw parser's complaint, not Game Genie's.
      {"ABCD-EFGI", "Invalid code", "Use format FFFFFF:YY, FFFFFF:YYYY, or FFFFFF:XXXXXXXX"},
      {"FEFFFE:0001", "Pro Action Replay ROM patch", rom},
      {"FF0000:0001", "Pro Action Replay RAM freeze", freeze},
      {"ff0000-0063", "Pro Action Replay RAM freeze", freeze},
      // Pro Action Replay refuses a three-digit value too; the raw parser
      // speaks last.
      {"FF0000:123", "Invalid code", "Value must be 2, 4, or 8 hex digits"},
      {"FF0001:12x4", "Invalid code", "Invalid value hex"},
  };
  CheatsPage page;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("code \"") + c.code + "\"");
    page.type(c.code);
    // The null test comes first, since strcmp must not be given a null label.
    const bool valid = c.label && std::strcmp(c.label, "Invalid code") != 0;
    EXPECT_EQ(page.disabled("Add###Add"), !valid);
    EXPECT_EQ(page.surface("cheats-valid-preview"), valid);
    // An empty field is neither valid nor invalid: it records neither surface and shows the
    // general hint instead, though Add is disabled just as for a bad code.
    EXPECT_EQ(page.surface("cheats-invalid-code"), c.label && !valid);
    EXPECT_EQ(page.logged("Supports Game Genie, PAR, and raw RAM freeze codes."), c.label == nullptr);
    if (!c.label) {
      EXPECT_FALSE(page.logged("No code entered"));  // the empty kind's texts stay unseen
      EXPECT_EQ(page.fieldVertices(C::Success), 0);
      EXPECT_EQ(page.fieldVertices(C::Danger), 0);
      // With no label or detail there is nothing further to compare, and the checks below would be
      // handed null pointers.
      continue;
    }
    EXPECT_TRUE(page.logged(c.label));
    EXPECT_TRUE(page.logged(c.detail));
    // The border colour has to agree with the verdict: some vertices in the matching colour and
    // none in the opposite one.
    EXPECT_GT(page.fieldVertices(valid ? C::Success : C::Danger), 0);
    EXPECT_EQ(page.fieldVertices(valid ? C::Danger : C::Success), 0);
  }
}

TEST(CheatsPage, AddSendsTheTextAndEmptiesTheField) {
  CheatsPage page;
  page.type(" ff0000:01 ");
  const auto all = page.click("Add###Add");
  // An ASSERT, because all[0] is read next and must exist.
  ASSERT_EQ(countType(all, AppUI::AddCheat), 1);
  EXPECT_EQ(all[0].text, " ff0000:01 ");  // as typed; the engine parses it
  EXPECT_EQ(all[0].text2, "");
  EXPECT_EQ(all[0].value, 0);
  // The field is emptied by the click itself. The button is checked after one more frame, when the
  // page has classified the empty text.
  EXPECT_STREQ(page.h.ui.cheats.cheatCodeInput, "");
  // Nothing to add now.
  page.frame();
  EXPECT_TRUE(page.disabled("Add###Add"));
}

TEST(CheatsPage, TheAddButtonMovesBelowANarrowField) {
  // The window size is fixed when the page is built, so each width gets a page of its own.
  for (const float width : {900.0f, 240.0f}) {
    CheatsPage page(ImVec2(width, 640));
    page.frame();
    const ImGuiTestItemRecord* field = page.item("##code");
    const ImGuiTestItemRecord* add = page.item("Add###Add");
    ASSERT_TRUE(field && add);
    const float s = page.s();
    // The button keeps its width in both layouts; only its place changes.
    EXPECT_NEAR(add->rect.GetWidth(), 76 * s, 1.0f);
    if (width == 900.0f) {
      // Side by side: equal tops, and a gap of exactly one item spacing between the field's right
      // edge and the button.
      EXPECT_NEAR(add->rect.Min.y, field->rect.Min.y, 1.0f);
      EXPECT_NEAR(field->rect.Max.x + ImGui::GetStyle().ItemSpacing.x, add->rect.Min.x, 1.0f);
    } else {
      EXPECT_GT(add->rect.Min.y, field->rect.Max.y);
      EXPECT_NEAR(field->rect.Min.x, add->rect.Min.x, 1.0f);
    }
  }
}

TEST(CheatsPage, RowsShowTheirKindAndSendTheirIndex) {
  CheatsPage page;
  // One row of each kind, worked out from the code alone: two value digits for raw, the dashed
  // letter form for Game Genie, four digits for Pro Action Replay. The first row has no name.
  page.h.ui.cheats.cheatItems = {
      {"FF0010:05", "", true}, {"ABCD-EFGH", "Lives", false}, {"FF0000:0063", "Ammo", true}};
  page.frame();
  EXPECT_TRUE(page.surface("cheats-populated"));
  EXPECT_FALSE(page.logged("Enter a code and choose Add to create your first cheat."));
  // An unnamed row shows its code as its title and again beside its kind.
  const size_t first = page.log.find("FF0010:05");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(page.log.find("FF0010:05", first + 1), std::string::npos);
  EXPECT_TRUE(page.logged("Raw RAM  FF0010:05"));
  EXPECT_TRUE(page.logged("Lives"));
  EXPECT_TRUE(page.logged("Game Genie  ABCD-EFGH"));
  EXPECT_TRUE(page.logged("Pro Action Replay  FF0000:0063"));
  // Rows 0 and 2 are on, row 1 off.
  const size_t off = page.log.find("OFF");
  ASSERT_NE(off, std::string::npos);
  // Exactly one "OFF" in the whole log, and it comes after the title of row 1, so it cannot belong
  // to row 0.
  EXPECT_EQ(page.log.find("OFF", off + 1), std::string::npos);
  EXPECT_GT(off, page.log.find("Lives"));

  // Geometry: the switch 12 in, "X" 34 wide ending 10 before the row's end.
  const float s = page.s();
  const ImGuiTestItemRecord* toggle = page.item("##toggle", 1);
  const ImGuiTestItemRecord* remove = page.item("X", 1);
  ASSERT_TRUE(toggle && remove);
  EXPECT_NEAR(remove->rect.GetWidth(), 34 * s, 1.0f);
  EXPECT_NEAR(toggle->rect.GetCenter().y, remove->rect.GetCenter().y, 1.0f);

  auto all = page.click("##toggle", 1);
  ASSERT_EQ(countType(all, AppUI::ToggleCheat), 1);
  EXPECT_EQ(all[0].value, 1);
  EXPECT_FALSE(all[0].flag);
  // The page only reports the click and leaves the list as it was, so index 2 still means the
  // third row in the removal below.
  EXPECT_FALSE(page.h.ui.cheats.cheatItems[1].enabled);  // the shell rebuilds the list
  all = page.click("X", 2);
  ASSERT_EQ(countType(all, AppUI::RemoveCheat), 1);
  EXPECT_EQ(all[0].value, 2);
  for (const auto& [label, type] :
       {std::pair{"Load###Load", AppUI::LoadCheatFile}, std::pair{"Save###Save", AppUI::SaveCheatFile}}) {
    all = page.click(label);
    // Compares the full count, so a file button that sent a second action of another type would
    // fail too.
    ASSERT_EQ(all.size(), 1u) << label;
    EXPECT_EQ(all[0].type, type);
  }
}

TEST(CheatsPage, TheMasterSwitchNeedsAnEnabledRow) {
  struct Case {
    bool rowEnabled, master;
    bool switchDisabled, warning;
  };
  // The switch depends on the rows alone: it is disabled while none is enabled, whatever the
  // master setting. The warning needs both an enabled row and the master off, which is the last
  // case.
  const Case cases[] = {{false, true, true, false},
                        {false, false, true, false},
                        {true, true, false, false},
                        {true, false, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.rowEnabled << " master " << c.master);
    CheatsPage page;
    // The first row is off in every case, so the second decides whether any row is enabled.
    page.h.ui.cheats.cheatItems = {{"FF0010:05", "A", false}, {"FF0012:05", "B", c.rowEnabled}};
    page.h.ui.cheats.cheatsEnabled = c.master;
    page.frame();
    EXPECT_EQ(page.disabled("Enable cheats###Enable cheats"), c.switchDisabled);
    EXPECT_EQ(page.logged("Cheats are disabled. Enable cheats to use these selections."), c.warning);
    const auto all = page.click("Enable cheats###Enable cheats");
    EXPECT_EQ(countType(all, AppUI::SetCheatsEnabled), c.switchDisabled ? 0 : 1);
    if (!c.switchDisabled) {
      // The action carries the state being asked for, the opposite of the current one: with the
      // master off, a click sends true.
      EXPECT_EQ(all[0].flag, !c.master);
    }
  }
}

TEST(CheatsPage, ClearAsksFirstWithTheCountAtDrawingTime) {
  CheatsPage page;
  page.frame();
  EXPECT_TRUE(page.surface("cheats-empty"));
  EXPECT_TRUE(page.logged("Enter a code and choose Add to create your first cheat."));
  EXPECT_TRUE(page.disabled("Clear###Clear"));
  // A click on the disabled button must not open the dialog.
  page.click("Clear###Clear");
  EXPECT_FALSE(page.h.ui.cheats.clearCheatsModalOpen);

  page.h.ui.cheats.cheatItems = {{"FF0010:05", "", true}, {"FF0012:05", "", true}};
  auto all = page.click("Clear###Clear");
  // Opening the dialog is a matter for the interface alone; nothing is sent until the answer.
  EXPECT_TRUE(all.empty());
  ASSERT_TRUE(page.h.ui.cheats.clearCheatsModalOpen);
  EXPECT_TRUE(page.surface("cheats-clear"));
  EXPECT_TRUE(page.logged("Remove all 2 cheats? This cannot be undone."));
  // The count follows the list while the dialog is up.
  page.h.ui.cheats.cheatItems.push_back({"FF0014:05", "", true});
  page.frame();
  EXPECT_TRUE(page.logged("Remove all 3 cheats? This cannot be undone."));
  // Cancel holds the default focus: Return answers it.
  const ImGuiTestItemRecord* cancel = page.item("Cancel###Cancel");
  const ImGuiTestItemRecord* clearAll = page.item("Clear All###Clear All");
  ASSERT_TRUE(cancel && clearAll);
  // NavId is the item ImGui's keyboard navigation is on, so Return would press Cancel and not the
  // button that removes everything.
  EXPECT_EQ(GImGui->NavId, cancel->id);
  EXPECT_NEAR(cancel->rect.GetWidth(), clearAll->rect.GetWidth(), 0.5f);
  EXPECT_LE(cancel->rect.GetWidth(), 132 * page.s() + 0.5f);

  all = page.click("Cancel###Cancel");
  EXPECT_TRUE(all.empty());
  EXPECT_FALSE(page.h.ui.cheats.clearCheatsModalOpen);

  page.click("Clear###Clear");
  // Press and release each get a frame. Without the release, the second call would find the key
  // still held and ImGui would see no new press.
  auto escape = [&] {
    page.h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
    page.frame();
    page.h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    page.frame();
  };
  // A screenshot tour's staged modal stays open whatever key comes in.
  escape();
  EXPECT_TRUE(page.h.ui.cheats.clearCheatsModalOpen);
  page.h.ui.guiTour.active = false;
  escape();
  EXPECT_FALSE(page.h.ui.cheats.clearCheatsModalOpen);
  // Neither Cancel nor Escape may have sent the removal.
  EXPECT_EQ(page.count(AppUI::ClearCheats), 0);

  // Escape closed the dialog, so it has to be opened again before "Clear All" exists to be
  // clicked.
  page.click("Clear###Clear");
  all = page.click("Clear All###Clear All");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::ClearCheats);
  EXPECT_FALSE(page.h.ui.cheats.clearCheatsModalOpen);
}

TEST(CheatsPage, JapaneseTranslatesTheTextsButNotTheCodes) {
  pagetest::LanguageScope japanese(UI::Japanese);
  CheatsPage page;
  page.h.ui.cheats.cheatItems = {{"ABCD-EFGH", "", true}};
  page.type("FF0000:123");
  EXPECT_TRUE(page.logged(UI::tr("Value must be 2, 4, or 8 hex digits")));
  // Guards the check above: if the text had no translation and tr() gave back the English, that
  // check would pass without proving anything.
  EXPECT_NE(std::string(UI::tr("Value must be 2, 4, or 8 hex digits")),
            "Value must be 2, 4, or 8 hex digits");
  EXPECT_TRUE(page.logged(UI::tr("Invalid code")));
  EXPECT_TRUE(page.logged(std::string(UI::tr("Game Genie")) + "  ABCD-EFGH"));
  // The part after ### fixes the ImGui id and stays English, while the visible part before it is
  // translated. Looking up the full label proves that both hold.
  EXPECT_NE(page.item(std::string(UI::tr("Add")) + "###Add"), nullptr);
}
