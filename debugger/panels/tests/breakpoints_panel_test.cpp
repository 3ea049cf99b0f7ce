// The breakpoints panel: its four lists, their switches and the inputs
// that add expression and memory breakpoints.
#include <gtest/gtest.h>

#include <cstring>

#include "debugger/panels/tests/panel_fixture.h"

using paneltest::countType;
using paneltest::firstOf;
using paneltest::PanelHost;

namespace {

// Hosts the breakpoints pane alone and gives tests direct access to the M68K snapshot it draws
// from. A test fills the snapshot's lists, calls frame() to redraw, then reads the logged text or
// presses an item. What a press does is judged by the actions it returns, so the rows stay as the
// test wrote them.
struct Breakpoints : PanelHost {
  Breakpoints() : PanelHost(paneltest::drawPaneOf(BreakpointsPane::kId), ImVec2(900, 1300)) {}
  M68KDebugSnapshot& snap() { return snaps.m68kSnapshot; }
};

TEST(DebuggerBreakpointsPanel, EmptyListsAndTheMemoryControls) {
  Breakpoints p;
  size_t nones = 0;
  // The constructor has already drawn, so the log can be read at once. Each search resumes one
  // character past the last hit, and the four empty lists give four hits.
  for (size_t at = p.log.find("None"); at != std::string::npos; at = p.log.find("None", at + 1)) ++nones;
  EXPECT_EQ(nones, 4u) << p.log;
  EXPECT_TRUE(p.find("Add Memory Breakpoint"));
  EXPECT_TRUE(p.find("End (optional)"));
  EXPECT_TRUE(p.surface("debugger-cpu-breakpoints"));
  const std::vector<AppUI::Action> all = p.press("Add Expression Breakpoint");
  ASSERT_TRUE(firstOf(all, AppUI::AddExpressionBreakpoint));
  // An empty input is still sent, with empty text; the button does not hold it back.
  EXPECT_EQ(firstOf(all, AppUI::AddExpressionBreakpoint)->text, "");
}

TEST(DebuggerBreakpointsPanel, RowsSendTheirAddressOrId) {
  Breakpoints p;
  // Item names end in the row's index, while actions carry the address or id. The data keeps the
  // two apart: execute row 1 is address 0x310, expression row 0 is id 5 and raster row 0 is id 9.
  p.snap().executeBreakpoints = {{0x000200, true}, {0x000310, false}};
  p.snap().expressionBreakpoints = {BreakpointManager::makeExpressionBreakpoint(5, "D0 == 1")};
  p.snap().rasterBreakpoints = {{9, {10, 20, 30, 0, 40, 50}, true}};
  p.frame();
  EXPECT_TRUE(p.logged("$000310"));
  EXPECT_TRUE(p.logged("(10,20) ln=30 hc=40 vc=50")) << p.log;
  std::vector<AppUI::Action> all = p.press("##bp_enabled_1");
  ASSERT_TRUE(firstOf(all, AppUI::SetExecuteBreakpointEnabled));
  EXPECT_EQ(firstOf(all, AppUI::SetExecuteBreakpointEnabled)->value, 0x310);
  // The flag is the state asked for, not the current one: row 1 starts disabled, so its click
  // sends true, and the enabled expression row below sends false.
  EXPECT_TRUE(firstOf(all, AppUI::SetExecuteBreakpointEnabled)->flag);
  all = p.press("Remove##bp_remove_0");
  ASSERT_TRUE(firstOf(all, AppUI::RemoveExecuteBreakpoint));
  EXPECT_EQ(firstOf(all, AppUI::RemoveExecuteBreakpoint)->value, 0x200);
  all = p.press("##expr_enabled_0");
  ASSERT_TRUE(firstOf(all, AppUI::SetExpressionBreakpointEnabled));
  EXPECT_EQ(firstOf(all, AppUI::SetExpressionBreakpointEnabled)->value, 5);
  EXPECT_FALSE(firstOf(all, AppUI::SetExpressionBreakpointEnabled)->flag);
  all = p.press("Remove##raster_remove_0");
  ASSERT_TRUE(firstOf(all, AppUI::RemoveRasterBreakpoint));
  EXPECT_EQ(firstOf(all, AppUI::RemoveRasterBreakpoint)->value, 9);
}

TEST(DebuggerBreakpointsPanel, InvalidExpressionsShowTheirTranslatedError) {
  Breakpoints p;
  p.snap().expressionBreakpoints = {BreakpointManager::makeExpressionBreakpoint(1, "FOO"),
                                    BreakpointManager::makeExpressionBreakpoint(2, "")};
  p.frame();
  EXPECT_TRUE(p.logged("FOO (unknown identifier: FOO)")) << p.log;
  // The leading space is what remains in front of the reason when the expression itself is empty.
  EXPECT_TRUE(p.logged(" (empty expression)"));
  pagetest::LanguageScope japanese(UI::Japanese);
  // The breakpoints are not rebuilt after the language switch, so this passes only if the error is
  // translated while drawing.
  p.frame();
  EXPECT_TRUE(p.logged(std::string("FOO (") + UI::tr(UI::Text::UnknownIdentifier) + "FOO)")) << p.log;
  // Without this, a missing translation would return the English key on both sides and the check
  // above would prove nothing.
  EXPECT_STRNE(UI::tr(UI::Text::UnknownIdentifier), UI::Text::UnknownIdentifier);
}

TEST(DebuggerBreakpointsPanel, RegionChoiceReducesTheAddressAndTheAccessTexts) {
  Breakpoints p;
  p.panel.pane<BreakpointsPane>().view.memoryBreakpointAddress = 0x123456;
  p.choose(UI::trLabel(UI::Text::MemoryRegion), "Main RAM");
  EXPECT_EQ(p.panel.pane<BreakpointsPane>().view.memoryBreakpointRegion, MemoryDebugRegion::M68KRam);
  // The address is cut to what the region can hold: 0x123456 keeps 0x3456 in Main RAM, and that
  // becomes 0x56 in CRAM.
  EXPECT_EQ(p.panel.pane<BreakpointsPane>().view.memoryBreakpointAddress, 0x3456u);
  p.choose(UI::trLabel(UI::Text::MemoryRegion), "CRAM");
  EXPECT_EQ(p.panel.pane<BreakpointsPane>().view.memoryBreakpointAddress, 0x56u);

  // The order must match the access index, since texts[access] is the expected text.
  const char* texts[3] = {"write", "read", "readwrite"};
  // The end address travels as typed, in text2; the panel does not turn it into a number here.
  std::strcpy(p.panel.pane<BreakpointsPane>().view.memoryBreakpointEndText, "7F");
  for (int access = 0; access < 3; ++access) {
    p.panel.pane<BreakpointsPane>().view.memoryBreakpointAccessIndex = access;
    const std::vector<AppUI::Action> all = p.press("Add Memory Breakpoint");
    const AppUI::Action* a = firstOf(all, AppUI::AddMemoryBreakpoint);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, texts[access]);
    EXPECT_EQ(a->value, 4);
    // The reduced address is sent, not the 0x123456 first entered.
    EXPECT_EQ(a->value2, 0x56);
    EXPECT_EQ(a->value3, 0);
    EXPECT_EQ(a->text2, "7F");
  }
}

TEST(DebuggerBreakpointsPanel, MemoryRowsDescribeTheirRange) {
  Breakpoints p;
  // One real range and two single addresses. Equal start and end print as one address, with four
  // digits for Main RAM and six for the 68K bus. The last row is disabled so that its click sends
  // true.
  p.snap().memoryBreakpoints = {
      {3, MemoryDebugRegion::M68KRam, 0x1000, 0x10FF, MemoryBreakpointAccess::Write, true},
      {4, MemoryDebugRegion::M68KBus, 0xFF0000, 0xFF0000, MemoryBreakpointAccess::Read, true},
      {5, MemoryDebugRegion::M68KRam, 0x0010, 0x0010, MemoryBreakpointAccess::ReadWrite, false},
  };
  p.frame();
  EXPECT_TRUE(p.logged("Main RAM $1000..$10FF Write")) << p.log;
  EXPECT_TRUE(p.logged("68K $FF0000 Read"));
  EXPECT_TRUE(p.logged("Main RAM $0010 Read/Write"));
  EXPECT_TRUE(p.logged("id 4"));
  const std::vector<AppUI::Action> all = p.press("##membp_enabled_2");
  ASSERT_TRUE(firstOf(all, AppUI::SetMemoryBreakpointEnabled));
  EXPECT_EQ(firstOf(all, AppUI::SetMemoryBreakpointEnabled)->value, 5);
  EXPECT_TRUE(firstOf(all, AppUI::SetMemoryBreakpointEnabled)->flag);
}

}  // namespace
