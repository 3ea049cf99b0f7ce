// The memory view (rows, selection, copy and paste, typing, Inject, its
// search) and the RAM watches.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "debugger/data/debugger_session.h"
#include "debugger/panels/tests/panel_fixture.h"

using paneltest::countType;
using paneltest::firstOf;
using paneltest::PanelHost;

namespace {

// Runs the memory and RAM watch panes against small in-memory regions and checks what they draw,
// keep in their view state and send out as actions. In the `Memory` tests the path is array,
// `capture()`, snapshot, `frame()`, so a changed array byte needs a new capture before the pane
// can see it. The watch fixture skips the capture and fills the watch list and its values by hand.
// Copy and paste go through this one string, which every `Memory` constructor clears, so a test
// must fill it after building its fixture.
std::string gClipboard;

// The arrays stand in for the machine's memories and must live as long as captures are made, since
// `capture()` passes raw pointers to them. VRAM and the 68K bus have no array here, so tests that
// show those regions check controls and addresses, not contents.
struct Memory : PanelHost {
  std::array<uint8_t, 65536> ram{};
  std::array<uint16_t, 64> cram{};
  std::array<uint16_t, 40> vsram{};

  Memory() : PanelHost(paneltest::drawPaneOf(MemoryPane::kId), ImVec2(940, 1380)) {
    ImGuiPlatformIO& io = ImGui::GetPlatformIO();
    // ImGui takes plain function pointers here, so the lambdas can capture nothing; that is why
    // the clipboard string sits at namespace scope.
    io.Platform_SetClipboardTextFn = [](ImGuiContext*, const char* text) { gClipboard = text; };
    io.Platform_GetClipboardTextFn = [](ImGuiContext*) { return gClipboard.c_str(); };
    gClipboard.clear();
    // Each byte equals the low byte of its own address, so expected values can be read off the
    // address: $0108 holds 08. The pattern repeats every 256 bytes.
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = static_cast<uint8_t>(i);
    // Colour words step from 0x0000 to 0x0777 and start again every eight entries.
    for (size_t i = 0; i < cram.size(); ++i) cram[i] = static_cast<uint16_t>(0x0111 * (i % 8));
    snaps.m68kSnapshot.paused = true;
  }
  // The capture the runtime would make for the panel's view.
  void capture() {
    MemoryDebugView::Sources s;
    s.mainRam = ram.data();
    s.cram = cram.data();
    s.vsram = vsram.data();
    // Region, address and row count come from the view as it is now, so a test that changes any of
    // them must capture again. The last argument is the 16 bytes in a row.
    snaps.memorySnapshot = MemoryDebugView::capture(s, panel.pane<MemoryPane>().view.memoryRegion,
                                                    panel.pane<MemoryPane>().view.memoryAddress,
                                                    panel.pane<MemoryPane>().view.memoryRows, 16);
  }
  void show(MemoryDebugRegion region, uint32_t address) {
    panel.pane<MemoryPane>().view.memoryRegion = region;
    // The selection has its own region, and `select()` does not set it, so it is kept in step with
    // the shown region here.
    panel.pane<MemoryPane>().view.memorySelectionRegion = region;
    panel.pane<MemoryPane>().view.memoryAddress = address;
    // Capture comes before the draw; otherwise the frame would show the new region against the
    // snapshot of the old one.
    capture();
    frame();
  }
  size_t bytesShown() const {
    size_t n = 0;
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.label.size() >= 6 && r.label.compare(r.label.size() - 6, 6, "##byte") == 0) ++n;
    return n;
  }
  // The byte cell of `address` (the view's rows are full and in order).
  std::vector<AppUI::Action> clickByte(uint32_t address) {
    // A fresh frame makes the item records match the current view before cells are counted.
    frame();
    // The cell is found by its distance from the first address shown. An address below that wraps
    // to a huge index and ends in the failure at the bottom.
    size_t k = address - panel.pane<MemoryPane>().view.memoryAddress, seen = 0;
    for (const ImGuiTestItemRecord& r : h.items.items) {
      if (r.label.size() < 6 || r.label.compare(r.label.size() - 6, 6, "##byte") != 0) continue;
      if (seen++ != k) continue;
      ptr.pos = r.rect.GetCenter();
      std::vector<AppUI::Action> all;
      // Hover, press and release each get a frame of their own, and actions are gathered after
      // each one, so an action sent on any of the three is returned.
      for (bool down : {false, true, false}) {
        ptr.down = down;
        frame();
        all.insert(all.end(), acts.begin(), acts.end());
      }
      // Returning here also ends the walk over the item records, which the frames just drawn may
      // have replaced.
      return all;
    }
    ADD_FAILURE() << "no byte cell for " << address;
    return {};
  }
  // Key down and key up are drawn in separate frames, and the actions of both are returned.
  std::vector<AppUI::Action> type(SDL_Scancode scancode, SDL_Keycode key) {
    std::vector<AppUI::Action> all;
    h.key(scancode, key, true);
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    h.key(scancode, key, false);
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    return all;
  }
  // The ends may come in either order; the anchor can lie above the cursor.
  void select(uint32_t anchor, uint32_t cursor) {
    panel.pane<MemoryPane>().view.memorySelectionActive = true;
    panel.pane<MemoryPane>().view.memorySelectionAnchor = anchor;
    panel.pane<MemoryPane>().view.memorySelectionCursor = cursor;
  }
};

TEST(DebuggerMemoryPanel, RowsNeverShowTheCapturesWrap) {
  Memory p;
  p.panel.pane<MemoryPane>().view.memoryAddress = 0x1234;
  p.choose(UI::trLabel(UI::Text::MemoryRegion), "CRAM");
  // CRAM is 64 words, or 0x80 bytes, so the old address wraps into it: 0x1234 & 0x7F is 0x34.
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryAddress, 0x34u);
  p.capture();
  p.frame();
  // From 0x34 to the end at 0x80 there are 76 bytes: four full rows and a last one at $0074 with
  // 12. Cells past the end must not be drawn, although 16 rows are asked for.
  EXPECT_EQ(p.bytesShown(), 4 * 16 + 12u);
  EXPECT_TRUE(p.logged("$0074")) << p.log;
  EXPECT_TRUE(p.logged("Region size: $000080"));

  p.show(MemoryDebugRegion::VSRAM, 0x48);
  // VSRAM is 40 words, so it ends at 0x50, 8 bytes after 0x48.
  EXPECT_EQ(p.bytesShown(), 8u);
}

TEST(DebuggerMemoryPanel, SelectionCopiesOnlyCapturedBytes) {
  Memory p;
  p.show(MemoryDebugRegion::M68KRam, 0x0000);
  // The anchor is above the cursor on purpose: the label and the copied bytes must still run from
  // low to high.
  p.select(0x12, 0x10);
  p.frame();
  EXPECT_TRUE(p.logged("Selected $0010 - $0012")) << p.log;
  p.press("Copy hex");
  EXPECT_EQ(gClipboard, "10 11 12");
  p.select(0x10, 0x10);
  p.frame();
  EXPECT_TRUE(p.logged("Selected $0010"));
  // A selection of one byte is shown as a single address, with no range.
  EXPECT_FALSE(p.logged("Selected $0010 -"));

  gClipboard.clear();
  // The rows on screen end at 0xFF. The copy is all or nothing: the captured part, 0xF0 to 0xFF,
  // is not copied by itself, and the clipboard stays empty.
  p.select(0xF0, 0x110);  // past the 16 rows on screen
  p.press("Copy hex");
  EXPECT_EQ(gClipboard, "");
}

TEST(DebuggerMemoryPanel, TypedDigitsSendMaskedBytes) {
  struct Case {
    MemoryDebugRegion region;
    uint32_t address;
    // Each case types 7F, and the region decides which bits survive. In CRAM the even byte keeps
    // 0E and the odd one 7F & EE = 6E; the even VSRAM byte keeps the low three bits, 07; Main RAM
    // takes 7F whole.
    const char* sent;
  } cases[] = {{MemoryDebugRegion::CRAM, 0x10, "0E"},
               {MemoryDebugRegion::CRAM, 0x11, "6E"},
               {MemoryDebugRegion::VSRAM, 0x10, "07"},
               {MemoryDebugRegion::M68KRam, 0x10, "7F"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    Memory p;
    p.show(c.region, 0);
    p.clickByte(c.address);
    EXPECT_EQ(p.panel.pane<MemoryPane>().view.memorySelectionCursor, c.address);
    p.type(SDL_SCANCODE_7, SDLK_7);
    // The first digit is only held as the high nibble; no byte can be sent until the second one
    // arrives.
    EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryPendingNibble, 7);
    const std::vector<AppUI::Action> all = p.type(SDL_SCANCODE_F, SDLK_F);
    const AppUI::Action* a = firstOf(all, AppUI::EditMemory);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text, c.sent);
    EXPECT_EQ(a->value, static_cast<int32_t>(c.region));
    EXPECT_EQ(a->value2, static_cast<int32_t>(c.address));
    // The pane only asks for the edit, so the snapshot still holds the byte from before it. The
    // action carries that old value in `text2` beside the new one in `text`.
    std::vector<uint8_t> old = {p.snaps.memorySnapshot.rows[c.address / 16].bytes[c.address % 16]};
    EXPECT_EQ(a->text2, formatMemoryEditHex(old));
    // -1 means no digit is waiting, so the next one typed starts a new byte.
    EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryPendingNibble, -1);
  }
}

TEST(DebuggerMemoryPanel, AClickDropsAPendingDigit) {
  Memory p;
  p.show(MemoryDebugRegion::M68KRam, 0);
  p.clickByte(0x10);
  p.type(SDL_SCANCODE_7, SDLK_7);
  // The 7 typed at 0x10 must not become the high digit of a byte at 0x20, nor be written as half a
  // byte at 0x10.
  std::vector<AppUI::Action> all = p.clickByte(0x20);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryPendingNibble, -1);
  EXPECT_EQ(countType(all, AppUI::EditMemory), 0);
}

TEST(DebuggerMemoryPanel, PasteChecksTheRegionEndAndPreviewsOnceCaptured) {
  Memory p;
  // Twenty bytes, so a paste at a row's middle or near the region's end has to cross a boundary.
  gClipboard = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13";
  p.show(MemoryDebugRegion::M68KRam, 0xFF00);
  // 0xFFF0 plus 20 is 0x10004, four bytes past the end of the 64 KB region. The whole paste is
  // refused instead of being cut or wrapped.
  p.select(0xFFF0, 0xFFF0);
  p.press("Paste hex");
  EXPECT_FALSE(p.panel.pane<MemoryPane>().view.memoryPastePending);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryEditMessage,
            "Paste would cross the end of this memory region.");
  // The message is set while the press is handled, so one more frame is drawn before looking for
  // it in the log.
  p.frame();
  EXPECT_TRUE(p.logged("Error: Paste would cross the end of this memory region.")) << p.log;

  p.show(MemoryDebugRegion::M68KRam, 0x0100);
  // The paste covers 0x108 to 0x11B, which touches the rows at 0x100 and 0x110.
  p.select(0x0108, 0x0108);
  p.panel.pane<MemoryPane>().view.memoryRows = 1;  // the view holds one row: the preview must wait
  p.capture();
  p.press("Paste hex");
  EXPECT_TRUE(p.panel.pane<MemoryPane>().view.memoryPastePending);
  // The pane raises the row count itself so that the next capture covers the target. Until then it
  // has no old bytes to show, and Apply stays disabled.
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRows, 2);
  EXPECT_TRUE(p.logged("Loading snapshot...")) << p.log;
  EXPECT_TRUE(p.disabled("Apply paste"));
  p.capture();  // the runtime's next capture covers both rows
  p.frame();
  // The old bytes equal the low bytes of their addresses, 08 to 1B, which shows the preview starts
  // at the selection and not at the row.
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryPasteBeforeHex,
            "08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B");
  EXPECT_FALSE(p.disabled("Apply paste"));
  const std::vector<AppUI::Action> all = p.press("Apply paste");
  const AppUI::Action* a = firstOf(all, AppUI::EditMemory);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->text, gClipboard);
  EXPECT_EQ(a->value2, 0x108);
  EXPECT_FALSE(p.panel.pane<MemoryPane>().view.memoryPastePending);
  // Applying the paste ends the preview and puts the usual 16 rows back.
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryRows, 16);

  gClipboard = "1G";
  p.select(0x0108, 0x0108);
  p.press("Paste hex");
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memoryEditMessage, "Paste contains a non-hex character");
}

TEST(DebuggerMemoryPanel, BreakpointButtonsAndInjectAddresses) {
  Memory p;
  p.show(MemoryDebugRegion::VRAM, 0xC000);
  std::vector<AppUI::Action> all = p.press("Add write breakpoint at address");
  const AppUI::Action* a = firstOf(all, AppUI::AddMemoryBreakpoint);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->value, 3);
  EXPECT_EQ(a->value2, 0xC000);
  EXPECT_EQ(a->text, "write");
  EXPECT_EQ(a->text2, "");
  // The text is the button that opens the inject controls, which VRAM does not offer.
  EXPECT_FALSE(p.find("Inject"));  // only the 68K bus and Main RAM

  p.show(MemoryDebugRegion::M68KRam, 0x0100);
  // This opens the controls; the button that sends the code is the one with the `##assembly`
  // suffix, pressed below.
  p.press("Inject");
  std::strcpy(p.panel.pane<MemoryPane>().view.injectText, "NOP");
  all = p.press("Inject##assembly");
  a = firstOf(all, AppUI::InjectAssembly);
  ASSERT_TRUE(a);
  // Main RAM offsets are turned into bus addresses by adding 0xFF0000, so 0x0100 becomes 0xFF0100.
  // The bus region, checked below, is sent unchanged.
  EXPECT_EQ(a->value, 0xFF0100);
  EXPECT_EQ(a->text, "NOP");
  p.show(MemoryDebugRegion::M68KBus, 0x000200);
  all = p.press("Inject##assembly");
  ASSERT_TRUE(firstOf(all, AppUI::InjectAssembly));
  EXPECT_EQ(firstOf(all, AppUI::InjectAssembly)->value, 0x200);
}

TEST(DebuggerMemoryPanel, SearchOverTheRowsOnScreen) {
  Memory p;
  p.show(MemoryDebugRegion::M68KRam, 0);
  // No byte can hold 0x100, so the search starts and is active but finds nothing, and no result is
  // selected.
  p.panel.pane<MemoryPane>().view.memorySearchValue = 0x100;
  p.press("Start Search");
  EXPECT_TRUE(p.panel.pane<MemoryPane>().view.memorySearchActive);
  EXPECT_TRUE(p.panel.pane<MemoryPane>().view.memorySearchResults.empty());
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memorySearchSelected, -1);

  p.panel.pane<MemoryPane>().view.memorySearchUnknownInitial = true;
  p.press("Start Search");
  // With an unknown starting value every captured byte is a candidate: 16 rows of 16. The first
  // one becomes the selection.
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memorySearchResults.size(), 256u);
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memorySearchSelected, 0);

  // Increased twice: both times against the values at Start Search.
  p.panel.pane<MemoryPane>().view.memorySearchCompare = DebuggerRamSearchCompare::Increased;
  // Only this byte rises above its start value, 5 to 50, so one result is left.
  p.ram[5] = 50;
  p.capture();
  p.press("Refine");
  ASSERT_EQ(p.panel.pane<MemoryPane>().view.memorySearchResults.size(), 1u);
  p.ram[5] = 6;  // still above its start value 5
  // Address 6 was dropped by the first Refine, yet it comes back now that it has gone from 6 to 7.
  // Each Refine therefore filters the full set from Start Search, not the results of the last one.
  p.ram[6] = 7;
  p.capture();
  p.press("Refine");
  ASSERT_EQ(p.panel.pane<MemoryPane>().view.memorySearchResults.size(), 2u);
  // The remembered value is the 5 from the start, not the 50 seen at the first Refine; against 50,
  // the present 6 would count as a decrease.
  EXPECT_EQ(p.panel.pane<MemoryPane>().view.memorySearchResults[0].previous, 5u);

  // The watch is made from the selected result, here the first one, at address 5.
  p.press("Add Watch From Result");
  ASSERT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatches.size(), 1u);
  EXPECT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatches[0].address, 5u);
  EXPECT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatches[0].region, MemoryDebugRegion::M68KRam);
  p.press("Clear");
  EXPECT_FALSE(p.panel.pane<MemoryPane>().view.memorySearchActive);
  EXPECT_TRUE(p.panel.pane<MemoryPane>().view.memorySearchResults.empty());
}

// Watches and their values are parallel lists matched by index, so `add()` pushes to both; adding
// to one alone would put later rows beside the wrong value.
struct Watches : PanelHost {
  Watches() : PanelHost(paneltest::drawPaneOf(RamWatchesPane::kId)) {}
  void add(MemoryDebugRegion region, uint32_t address, DebuggerRamWatchType type, std::string name,
           bool enabled, MemorySnapshotTypedValue value) {
    panel.pane<RamWatchesPane>().view.ramWatches.push_back({region, address, type, enabled, std::move(name)});
    snaps.ramWatchValues.push_back(value);
  }
};

TEST(DebuggerRamWatches, RowsShowRegionAddressWidthAndValue) {
  Watches p;
  // 0xFFFE is read through the watch's type: as S16 it must show as -2, not 65534.
  p.add(MemoryDebugRegion::M68KRam, 0x1234, DebuggerRamWatchType::S16, "lives", true, {0, 0xFFFE});
  p.add(MemoryDebugRegion::M68KBus, 0xFF0000, DebuggerRamWatchType::U8, "bus", true, {0, 3});
  p.add(MemoryDebugRegion::VRAM, 0x10, DebuggerRamWatchType::U32, "off", false, {1, 0});
  p.frame();
  EXPECT_TRUE(p.logged("$1234")) << p.log;
  EXPECT_TRUE(p.logged("-2"));
  EXPECT_TRUE(p.logged("$FF0000"));
  // A disabled watch keeps its row, and its name is marked.
  EXPECT_TRUE(p.logged("off (disabled)"));
  EXPECT_TRUE(p.logged("32"));
  // The rename control belongs to a selected row, and none has been picked yet.
  EXPECT_FALSE(p.find("Rename"));
}

TEST(DebuggerRamWatches, RemoveKeepsTheValuesAlignedAndRenameCutsAt63) {
  Watches p;
  p.add(MemoryDebugRegion::M68KRam, 1, DebuggerRamWatchType::U8, "one", true, {0, 11});
  p.add(MemoryDebugRegion::M68KRam, 2, DebuggerRamWatchType::U8, std::string(70, 'x'), true, {0, 22});
  p.add(MemoryDebugRegion::M68KRam, 3, DebuggerRamWatchType::U8, "three", true, {0, 33});
  p.frame();
  // The row's label carries the full 70-character name; only the copy in the rename field is cut,
  // to 63 characters and the terminator.
  p.press(std::string(70, 'x') + "###watch_row");
  EXPECT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatchSelected, 1);
  EXPECT_EQ(std::string(p.panel.pane<RamWatchesPane>().view.ramWatchRenameBuffer), std::string(63, 'x'));
  p.press("Apply Name");
  // Applying the untouched field therefore shortens the stored name to what the field could hold.
  EXPECT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatches[1].name, std::string(63, 'x'));
  p.press("Toggle Enabled");
  EXPECT_FALSE(p.panel.pane<RamWatchesPane>().view.ramWatches[1].enabled);
  p.press("Remove Watch");
  ASSERT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatches.size(), 2u);
  // The selection is cleared on removal; index 1 would otherwise now point at "three", which moved
  // down into the gap.
  EXPECT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatchSelected, -1);
  EXPECT_EQ(p.panel.pane<RamWatchesPane>().view.ramWatches[1].name, "three");
  // Until the runtime captures again, each row shows the value captured
  // for its own watch; then the new capture's values are taken as they are.
  const auto shownAfterThree = [&p] {
    p.frame();
    // Looks only at the 40 characters from the name on, so a number in another row cannot satisfy
    // the check.
    const size_t row = p.log.find("three");
    return row == std::string::npos ? std::string() : p.log.substr(row, 40);
  };
  // The snapshot still holds 11, 22, 33. Taking values by the new index would give "three" the
  // removed watch's 22.
  EXPECT_NE(shownAfterThree().find("33"), std::string::npos) << p.log;
  EXPECT_FALSE(p.logged("22"));
  p.snaps.ramWatchValues = {{0, 11}, {0, 44}};
  // The counter goes up with the new values, since it marks them as a new capture already laid out
  // for the two remaining watches.
  ++p.snaps.ramWatchCaptures;
  EXPECT_NE(shownAfterThree().find("44"), std::string::npos) << p.log;
}

// A name of 40 x U+00E9 (80 bytes) once came into the 64-byte Rename field
// cut inside its 32nd character; "Apply Name" stored the broken bytes and
// every later session save failed. The field now holds 31 whole
// characters, and whatever bytes it holds are stored as valid UTF-8.
TEST(DebuggerRamWatches, RenameNeverStoresABrokenCharacter) {
  std::string eacute40;
  for (int i = 0; i < 40; ++i) eacute40 += "\xC3\xA9";
  Watches p;
  p.add(MemoryDebugRegion::M68KRam, 1, DebuggerRamWatchType::U8, eacute40, true, {0, 11});
  p.frame();
  p.press(eacute40 + "###watch_row");
  // A reference, so the checks below see the names as each press leaves them.
  const RamWatchesView& view = p.panel.pane<RamWatchesPane>().view;
  // The field has 63 usable bytes and each character takes two: 31 of them fill 62, and the last
  // byte is left unused instead of holding half a character.
  EXPECT_EQ(std::string(view.ramWatchRenameBuffer), eacute40.substr(0, 62));
  p.press("Apply Name");
  EXPECT_EQ(view.ramWatches[0].name, eacute40.substr(0, 62));
  DebuggerSessionState session;
  session.ramWatches = view.ramWatches;
  // Serializing is the step that rejects a broken name, so the stored list is passed through it as
  // a session save would do.
  EXPECT_NO_THROW(serializeDebuggerSession(session));

  // Bytes in the field that are not UTF-8 (a cut character) are stored with
  // U+FFFD in their place.
  std::strcpy(p.panel.pane<RamWatchesPane>().view.ramWatchRenameBuffer, "hp \xC3");
  p.press("Apply Name");
  // The lone lead byte C3 becomes EF BF BD, the UTF-8 form of U+FFFD, while the valid text before
  // it is kept.
  EXPECT_EQ(view.ramWatches[0].name, "hp \xEF\xBF\xBD");
}

// The watch list is capped as the breakpoint lists are: at the cap both
// adds are refused with a status, and the list stays as it was.
TEST(DebuggerMemoryPanel, AFullWatchListRefusesTheAdd) {
  Memory p;
  p.show(MemoryDebugRegion::M68KRam, 0x10);
  std::vector<DebuggerRamWatchEntry>& watches = p.panel.pane<RamWatchesPane>().view.ramWatches;
  // One short of the cap, so the first add must still succeed without a status, and only the
  // following ones are refused.
  watches.assign(kMaxDebuggerRamWatches - 1,
                 {MemoryDebugRegion::M68KRam, 0, DebuggerRamWatchType::U8, true, "w"});
  p.h.ui.overlay.statusText.clear();
  p.press("Add Watch At Address");
  ASSERT_EQ(watches.size(), kMaxDebuggerRamWatches);
  EXPECT_EQ(watches.back().name, "Main RAM $0010");
  EXPECT_TRUE(p.h.ui.overlay.statusText.empty());
  // The rows on screen run from 0x10 to 0x10F, where 0x20 occurs once. That single result is
  // needed so that the second add button has something to add.
  p.panel.pane<MemoryPane>().view.memorySearchValue = 0x20;
  p.press("Start Search");
  ASSERT_EQ(p.panel.pane<MemoryPane>().view.memorySearchResults.size(), 1u);
  for (const char* add : {"Add Watch At Address", "Add Watch From Result"}) {
    // The status is cleared before each press, so the second button cannot pass on the message
    // left by the first.
    p.h.ui.overlay.statusText.clear();
    p.press(add);
    EXPECT_EQ(watches.size(), kMaxDebuggerRamWatches) << add;
    EXPECT_EQ(p.h.ui.overlay.statusText,
              "RAM watches are full (at most " + std::to_string(kMaxDebuggerRamWatches) + ")")
        << add;
  }
}

}  // namespace
