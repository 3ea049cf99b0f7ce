// The Mega CD tab: every tab's lines from the board's snapshot, with
// the record's packings unpacked and its LED bits read as the board keeps
// them (red in bit 0, green in bit 1).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debugger/panels/panel_support.h"
#include "debugger/panels/tests/panel_fixture.h"

using paneltest::PanelHost;

namespace {

// Feeds hand-made board records to the Mega CD pane and checks the text it draws. A test writes
// `snaps.mcdDebugState`, calls `show()` to open a tab and draw it, then searches the log for
// strings that must or must not be there. The constructor sets the capture kind to `Board` once
// for the host's life. The record stays as it was between draws, so a test that runs several cases
// on one host must reset it before each.
struct Mcd : PanelHost {
  Mcd() : PanelHost(paneltest::drawPaneOf(McdPane::kId), ImVec2(900, 1380)) {
    snaps.mcdCapture = McdDebugCapture::Board;
  }
  // Draws tab `k` (0 Gate Array .. 7 RAM Cart) as the tour opens it.
  void show(int k) {
    // The request flag is up for one frame, which selects the tab, and down for the next, so the
    // log is read from an ordinary draw of the open tab.
    panel.guiTourSubTabRequest = true;
    h.ui.guiTour.guiTourMcdTab = k;
    frame();
    panel.guiTourSubTabRequest = false;
    frame();
  }
};

TEST(DebuggerMegaCdTab, PacketTextIsTenLowNibbles) {
  const uint8_t packet[10] = {0x12, 0x0F, 0xA0, 3, 4, 5, 6, 7, 8, 0xFF};
  // High nibbles are dropped, so 0x12 gives 2, 0xA0 gives 0 and 0xFF gives F. Ten digits and nine
  // separators make the 19 characters, with no trailing space.
  const std::string text = DebuggerPanels::mcdPacketText(packet);
  EXPECT_EQ(text, "2 F 0 3 4 5 6 7 8 F");
  EXPECT_EQ(text.size(), 19u);
}

TEST(DebuggerMegaCdTab, AllZeroRecordDrawsEveryTab) {
  Mcd p;
  // `slugs` and `expected` are both indexed by the tab number passed to `show()`, so their order
  // must follow the tab order.
  const char* slugs[8] = {"debugger-mcd-gate-array", "debugger-mcd-word-ram", "debugger-mcd-cdd",
                          "debugger-mcd-cdc",        "debugger-mcd-asic",     "debugger-mcd-pcm",
                          "debugger-mcd-disc",       "debugger-mcd-ram-cart"};
  const char* expected[8] = {"Sub-CPU: held   PC $000000   LED --",
                             "Owner: SUB",
                             "Drive status: $0   no-disc ",
                             "IFSTAT: ",
                             "GRON: idle",
                             "$0000",
                             "No disc mounted",
                             "No backup RAM cartridge installed"};
  for (int k = 0; k < 8; ++k) {
    p.show(k);
    EXPECT_TRUE(p.surface(slugs[k])) << k;
    EXPECT_TRUE(p.logged(expected[k])) << k << ": " << p.log;
  }
  p.show(0);
  // Nothing after "pending: " on an empty interrupt line.
  EXPECT_NE(p.log.find("pending: \n"), std::string::npos) << p.log;
  p.show(1);
  EXPECT_FALSE(p.logged("Bank map"));
  EXPECT_FALSE(p.logged("WEDGED"));
  // With 1M mode off, the owner line takes the place of the bank map; the record's clear RET bit
  // is what makes the owner SUB above.
  EXPECT_TRUE(p.logged("Mode: 2M (single 256KB)   DMNA 0   RET 0"));
}

TEST(DebuggerMegaCdTab, LinesOfAFilledRecord) {
  struct Case {
    int tab;
    std::function<void(McdBoardDebugState&)> set;
    std::vector<std::string> shown, absent;
  } cases[] = {
      {0,
       [](McdBoardDebugState& m) {
         m.subRunning = true;
         // The PC is cut to 24 bits, so the top byte $12 must not show.
         m.subPc = 0x12345678;
         m.ledBits = 1;
         // Only the low 12 bits count: 0xF123 reads as $123.
         m.stopwatch = 0xF123;
         // Two bytes share this word: the reload value is the low one ($12), the counter the high
         // one ($34).
         m.timerAndCounter = 0x3412;
         // The main side's flags are the high byte, the sub side's the low byte.
         m.commFlags = 0x12AB;
         m.int1Pending = m.int2Pending = m.int3Pending = true;
         m.commandWords[7] = 0xBEEF;
       },
       {"Sub-CPU: running   PC $345678   LED R-", "Stopwatch: $123", "reload $12  counter $34",
        "CFM $12  CFS $AB", "pending: INT1 INT2 INT3", "CMD7", "$BEEF"},
       {}},
      {0, [](McdBoardDebugState& m) { m.ledBits = 2; }, {"LED -G"}, {}},
      {0, [](McdBoardDebugState& m) { m.int3Pending = true; }, {"pending: INT3"}, {"INT1", "INT2"}},
      {1,
       [](McdBoardDebugState& m) {
         m.wordRamOneMeg = true;
         // The sub side gets whichever bank the main side does not hold, so bank 1 for MAIN means
         // bank 0 for SUB.
         m.mainBank = true;
         m.subWedged = true;
       },
       {"Bank map: MAIN bank 1 / SUB bank 0", "SUB is WEDGED"},
       {"Owner:"}},
      {1, [](McdBoardDebugState& m) { m.wordRamRet = true; }, {"Owner: MAIN"}, {"Bank map"}},
      {2,
       [](McdBoardDebugState& m) {
         // The head position is signed; read as unsigned it would print a huge number here and on
         // the disc tab.
         m.headLba = -150;
         // The fader target keeps 11 bits, so 0x0FFF shows as $7FF.
         m.faderTarget = 0x0FFF;
         m.discLoaded = m.trayOpen = m.seeking = true;
         m.driveStatus = 5;
       },
       {"Head: LBA -150", "target $7FF", "Drive status: $5   disc tray-open seeking"},
       {}},
      {3,
       [](McdBoardDebugState& m) {
         // The byte counter keeps 12 bits, so the top nibble F is dropped.
         m.dataByteCount = 0xF001;
         // One 32-bit field holds both values: WA is the upper half and PT the lower.
         m.writeAddressAndBlockPointer = 0x12340056;
         m.dmaArmed = m.cdcDeci = true;
       },
       {"DBC $001", "PT $0056   WA $1234", "IFSTAT: DECI DMA-armed"},
       {}},
      {4,
       [](McdBoardDebugState& m) {
         m.asicBusy = m.asicKickLatched = true;
         m.vDotSize = 0x00E0;
       },
       {"GRON: operation in process (kick latched)", "$64 image V dots", "$00E0"},
       {}},
      {5,
       [](McdBoardDebugState& m) {
         // The address has 11 fraction bits: 0x7FFFFFF >> 11 is $FFFF. On channel 1, 0x7FF is all
         // fraction and must show as zero; rounding up or a shift of 10 would print the $0001
         // listed as absent.
         m.pcmChannels[0].address = 0x7FFFFFF;
         m.pcmChannels[1].address = 0x7FF;
         m.pcmChannels[1].on = true;
       },
       {"$FFFF", "ON"},
       {"$0001"}},
      {6,
       [](McdBoardDebugState& m) {
         // A disc with a track count of zero still gets its summary line, but no track rows.
         m.disc.discPresent = true;
         m.headLba = -150;
       },
       {"Tracks: 0   leadout LBA 0   head LBA -150"},
       {"01", "AUDIO"}},
      {6,
       [](McdBoardDebugState& m) {
         m.disc.discPresent = true;
         // The count limits the rows: the track array goes on past these two entries, yet no row
         // 03 may appear.
         m.disc.trackCount = 2;
         m.disc.tracks[0] = {0, true};
         m.disc.tracks[1] = {1500, false};
       },
       {"01", "DATA", "02", "1500", "AUDIO"},
       {"03"}},
      {7,
       [](McdBoardDebugState& m) {
         m.ramCartInstalled = true;
         // Bytes are shown in units of 1024, so 8192 becomes 8 KB.
         m.ramCartSize = 8192;
       },
       {"Size: 8 KB", "Writes: protected", "Unflushed changes: no"},
       {}},
      {7,
       [](McdBoardDebugState& m) {
         m.ramCartInstalled = m.ramCartWritable = m.ramCartDirty = true;
         m.ramCartSize = 524288;
       },
       {"Size: 512 KB", "Writes: enabled", "Unflushed changes: yes"},
       {}},
  };
  Mcd p;
  for (const Case& c : cases) {
    // Without this reset, fields set by an earlier case would leak in; the INT3 case, for one,
    // would still show INT1 and INT2.
    p.snaps.mcdDebugState = McdBoardDebugState{};
    c.set(p.snaps.mcdDebugState);
    p.show(c.tab);
    for (const std::string& s : c.shown)
      EXPECT_TRUE(p.logged(s)) << "tab " << c.tab << ": " << s << "\n" << p.log;
    for (const std::string& s : c.absent) EXPECT_FALSE(p.logged(s)) << "tab " << c.tab << ": " << s;
  }
  // The contents note is the Word RAM tab's last line.
  p.snaps.mcdDebugState = McdBoardDebugState{};
  // The wedged line is drawn only when this is set, and it gives the note a line that it must come
  // after.
  p.snaps.mcdDebugState.subWedged = true;
  p.show(1);
  const std::string note = "Contents: Memory panel; dot/cell viewer not yet built";
  EXPECT_GT(p.log.find(note), p.log.find("WEDGED")) << p.log;
  // Only the later tabs' labels follow it.
  EXPECT_EQ(p.log.compare(p.log.find(note) + note.size(), 6, " / CDD"), 0) << p.log;
}

}  // namespace
