// The status block, the register table and the three listings.
#include <gtest/gtest.h>

#include "debugger/panels/tests/panel_fixture.h"
#include "ui/ui_theme.h"

using paneltest::countType;
using paneltest::firstOf;
using paneltest::PanelHost;

namespace {

// The frame's vertices drawn in `colour`.
size_t accentVertices(ImU32 colour) {
  // The packed colour must match exactly, so a vertex with a different alpha is not counted. The
  // draw data is that of the last rendered frame, so callers draw first.
  size_t n = 0;
  for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists)
    for (const ImDrawVert& v : list->VtxBuffer) n += v.col == colour;
  return n;
}

TEST(DebuggerControlPanel, StopLineAndMaskedPc) {
  PanelHost p(paneltest::drawPaneOf(ControlPane::kId));
  M68KDebugSnapshot& m = p.snaps.m68kSnapshot;
  // The 68000 has a 24-bit address bus, so the top byte is dropped for display: 0x01FF0000 shows
  // as $FF0000.
  m.registers.pc = 0x01FF0000;
  m.registers.sr = 0x2700;
  m.paused = true;
  p.frame();
  EXPECT_TRUE(p.logged("PC $FF0000   SR $2700   paused")) << p.log;
  // A snapshot without a stop reason gets no stop line at all.
  EXPECT_FALSE(p.logged("Stop:"));
  struct Case {
    uint32_t reason, count;
    const char* line;
    bool suffix;
  } cases[] = {{9, 0, "Stop: unknown at $000204", false},
               {3, 0, "Stop: execute breakpoint at $000204", false},
               {2, 1, "Stop: step complete at $000204", true}};
  for (const Case& c : cases) {
    // The stop address is masked like the PC, 0x01000204 to $000204. Reason 9 has no name and
    // falls back to "unknown", and a count of 0 leaves out the instruction suffix.
    m.stop = {static_cast<DebuggerStopReason>(c.reason), 0x01000204, c.count};
    p.frame();
    EXPECT_TRUE(p.logged(c.line)) << p.log;
    EXPECT_EQ(p.logged("instructions)"), c.suffix) << p.log;
  }
}

TEST(DebuggerCPUPanel, SubViewNeverHighlightsAndNeedsAMegaCd) {
  PanelHost p(paneltest::drawPaneOf(CpuRegistersPane::kId));
  p.snaps.m68kSnapshot.registers.d[0] = 0x12345678;
  const ImU32 accent = UITheme::semanticColor(UITheme::SemanticColor::Accent);
  // How many vertices of the frame took the accent colour, with and
  // without the change marks.
  const auto accentWith = [&](bool marks) {
    // Marks every main CPU register as changed, or none. Other items may use the accent colour
    // too, so tests compare the two counts instead of expecting a fixed one.
    p.snaps.m68kRegisterChanged.fill(marks);
    p.frame();
    return accentVertices(accent);
  };
  EXPECT_GT(accentWith(true), accentWith(false));
  EXPECT_TRUE(p.logged("$12345678"));
  EXPECT_TRUE(p.logged("Prefetch hazards (SMC): none")) << p.log;

  // Without a Mega-CD the stored choice still shows the main 68000.
  p.panel.pane<CpuRegistersPane>().view.cpuViewSub = true;
  // The marks still add vertices, which shows that the main CPU's table is being drawn although
  // the stored choice says sub.
  EXPECT_GT(accentWith(true), accentWith(false));
  EXPECT_FALSE(p.find("Main 68K"));
  EXPECT_TRUE(p.find("Pipeline"));
  EXPECT_TRUE(p.logged("$12345678"));

  p.h.ui.mcdPresent = true;
  p.snaps.subM68kSnapshot.cycles = 99;
  // The main CPU's marks are still set here. Equal counts show that they do not leak into the sub
  // view, where they would highlight the wrong registers.
  EXPECT_EQ(accentWith(true), accentWith(false));
  EXPECT_TRUE(p.logged("Sub-CPU cycles: 99")) << p.log;
  EXPECT_FALSE(p.find("Pipeline"));
  p.press("Main 68K");
  // The press changes the stored choice itself, so the main view stays for later frames.
  EXPECT_FALSE(p.panel.pane<CpuRegistersPane>().view.cpuViewSub);
}

TEST(DebuggerCPUPanel, HazardRowsAreMasked) {
  PanelHost p(paneltest::drawPaneOf(CpuRegistersPane::kId));
  // The first address has a bit above the 24-bit range and must lose it; 0xFF00FE already fits and
  // must come out unchanged.
  p.snaps.m68kSnapshot.prefetchHazards.push_back({0x01FF0102, 2, 0xFF0100, 0, 0xFF00FE, 0});
  p.frame();
  EXPECT_FALSE(p.logged("none"));
  EXPECT_TRUE(p.logged("$FF0102")) << p.log;
  EXPECT_TRUE(p.logged("$FF00FE"));
}

// Builds one listing row. The strings and words are taken by value and moved in, and the label and
// target default to empty for rows that have neither.
M68KDisassemblyLine line68k(uint32_t address, std::vector<uint16_t> words, std::string text,
                            std::string label = "", std::string target = "") {
  M68KDisassemblyLine l;
  l.address = address;
  l.words = std::move(words);
  l.text = std::move(text);
  l.label = std::move(label);
  l.targetLabel = std::move(target);
  return l;
}

TEST(DebuggerListing, FollowPcAnchorsAndReturns) {
  PanelHost p(paneltest::drawPaneOf(M68kListingPane::kId));
  p.snaps.m68kSnapshot.registers.pc = 0x000200;
  p.snaps.m68kSnapshot.lines = {line68k(0x200, {0x6000, 0x000E}, "BRA $000210", "main", "loop+$00A")};
  p.frame();
  EXPECT_TRUE(p.logged("6000 000E")) << p.log;
  // The row's own label follows the instruction in angle brackets, and the label of the branch
  // target comes after the semicolon.
  EXPECT_TRUE(p.logged("BRA $000210  <main> ; loop+$00A")) << p.log;
  p.press("Follow PC");
  EXPECT_FALSE(p.panel.pane<M68kListingPane>().view.m68kFollowPc);
  // Leaving follow mode takes the current PC as the anchor, so the listing stays where it was.
  EXPECT_EQ(p.panel.pane<M68kListingPane>().view.m68kAnchorAddress, 0x200u);
  // Moving the anchor away shows that returning sets it back to the PC as well as turning follow
  // mode on.
  p.panel.pane<M68kListingPane>().view.m68kAnchorAddress = 0x400;
  p.press("Return to PC");
  EXPECT_TRUE(p.panel.pane<M68kListingPane>().view.m68kFollowPc);
  EXPECT_EQ(p.panel.pane<M68kListingPane>().view.m68kAnchorAddress, 0x200u);
}

TEST(DebuggerListing, RowMenuCopiesAndAddsBreakpoints) {
  PanelHost p(paneltest::drawPaneOf(M68kListingPane::kId));
  // The clipboard hook is a plain function pointer, so its lambda cannot capture; a static local
  // can be used without capturing.
  static std::string clipboard;
  ImGuiPlatformIO& io = ImGui::GetPlatformIO();
  io.Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) { clipboard = text; };
  p.snaps.m68kSnapshot.registers.pc = 0x000A00;
  p.snaps.m68kSnapshot.lines = {line68k(0xA00, {0x4E71}, "NOP"), line68k(0xA02, {0x4E75}, "RTS")};
  // Passing true opens the row's menu, and the next press picks from it. Picking an item ends that
  // menu, so it is opened again before each choice.
  p.press("$000A02##address", true);
  p.press("Copy address");
  // The copied address has no dollar sign, unlike the label on the row.
  EXPECT_EQ(clipboard, "000A02");
  p.press("$000A00##address", true);
  p.press("Copy instruction");
  EXPECT_EQ(clipboard, "NOP");
  p.press("$000A02##address", true);
  const std::vector<AppUI::Action> all = p.press("Add Execute Breakpoint");
  ASSERT_TRUE(firstOf(all, AppUI::AddExecuteBreakpoint));
  EXPECT_EQ(firstOf(all, AppUI::AddExecuteBreakpoint)->value, 0xA02);
  p.press("$000A02##address", true);
  p.press("Open in Memory");
  // One menu item changes several things: the workspace goes to All Tools, its tab to the memory
  // pane, and that pane to the 68K bus at the row's address. The layout is also flagged as
  // changed.
  EXPECT_EQ(p.panel.debuggerWorkspace.mode, 2);
  EXPECT_EQ(p.panel.debuggerWorkspace.allToolsTab, 2);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRegion, MemoryDebugRegion::M68KBus);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryAddress, 0xA02u);
  EXPECT_TRUE(p.panel.viewState.debuggerLayoutChanged);
}

TEST(DebuggerListing, AnEmptyListingStillAddsAPcBreakpoint) {
  PanelHost p(paneltest::drawPaneOf(M68kListingPane::kId));
  // With no rows to pick from, the address has to come from the PC register, masked from
  // 0x01000300 to 0x300.
  p.snaps.m68kSnapshot.registers.pc = 0x01000300;
  const std::vector<AppUI::Action> all = p.press("Add PC Breakpoint");
  ASSERT_TRUE(firstOf(all, AppUI::AddExecuteBreakpoint));
  EXPECT_EQ(firstOf(all, AppUI::AddExecuteBreakpoint)->value, 0x300);
  EXPECT_EQ(firstOf(all, AppUI::AddExecuteBreakpoint)->value2, 0);
  EXPECT_TRUE(firstOf(all, AppUI::AddExecuteBreakpoint)->text.empty());
}

TEST(DebuggerListing, Z80RowsShowTheir68KAddresses) {
  PanelHost p(paneltest::drawPaneOf(Z80ListingPane::kId));
  Z80DebugSnapshot& z = p.snaps.z80Snapshot;
  z.state.pc = 0x0100;
  // A Z80 bank is 32 KB, so the base is the bank times 0x8000: 0x1FF * 0x8000 = 0xFF8000.
  z.bank = 0x1FF;
  z.bankBase = 0xFF8000;
  Z80DisassemblyLine operand;
  operand.address = 0x0100;
  operand.bytes = {0x3A, 0x00, 0x80};
  operand.text = "LD A,($8000)";
  operand.operandHas68kAddress = true;
  // The operand $8000 is the first byte of the banked window, so it maps to the bank base itself.
  operand.operand68kAddress = 0xFF8000;
  Z80DisassemblyLine plain;
  plain.address = 0x0103;
  plain.bytes = {0x00};
  plain.text = "NOP";
  Z80DisassemblyLine banked;
  banked.address = 0x8000;
  banked.has68kAddress = true;
  // Deliberately not the bank base: the row must show the address stored in its line, not one
  // worked out again from the bank.
  banked.m68kAddress = 0x012000;
  banked.bytes = {0x00};
  banked.text = "NOP";
  z.lines = {operand, plain, banked};
  p.frame();
  EXPECT_TRUE(p.logged("Z80 PC $0100   Bank $1FF   Base 68K $FF8000")) << p.log;
  EXPECT_TRUE(p.logged("operand $FF8000")) << p.log;
  EXPECT_TRUE(p.logged("LD A,($8000)  ; 68K $FF8000"));
  EXPECT_TRUE(p.logged("3A 00 80"));
  // A row with neither its own nor an operand address in 68K space shows a dash.
  EXPECT_TRUE(p.logged("-"));
  EXPECT_TRUE(p.logged("$012000"));
}

}  // namespace
