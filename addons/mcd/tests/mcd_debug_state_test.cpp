// The board's debugger snapshot: what it reports and that taking it changes
// nothing, even in the middle of a host-port transfer or a DMA.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "state/state_mcd.h"

namespace {

std::unique_ptr<MegaCdHardware> debugBoard() {
  auto b = std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
  b->resetBoard(0);
  return b;
}

// Writes the board's save state into a string; equal strings mean that nothing the state records
// has changed.
std::string record(const MegaCdHardware& b) {
  std::ostringstream os;
  mcd_state::write(os, b);
  return os.str();
}

bool allZero(const void* p, size_t n) {
  const auto* bytes = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

TEST(McdBoardDebugState, EmptyPartsWithoutDiscOrCartridge) {
  auto b = debugBoard();
  b->gate.sres = true;
  b->gate.sbrq = false;
  b->gate.ledr = true;
  b->gate.command[3] = 0x1234;
  b->cdd.hock = true;
  // Sector 0 lies at 00:02:00, so 150 comes off here and the snapshot adds it again: 9079 + 150 =
  // 9229 = 2 * 4500 + 3 * 75 + 4.
  b->cdd.currentSector = 4500 * 2 + 75 * 3 + 4 - 150;  // 02:03:04
  const McdBoardDebugState s = b->boardDebugState();
  const MegaCdDiscDebugState empty;
  EXPECT_FALSE(s.disc.discPresent);
  EXPECT_EQ(s.disc.trackCount, 0u);
  EXPECT_EQ(s.disc.leadOutLba, 0u);
  for (const auto& t : s.disc.tracks) EXPECT_TRUE(t.startLba == 0 && !t.dataTrack);
  // Looks at a default-built struct and not at the snapshot: its track table must start out as
  // zero bytes.
  EXPECT_TRUE(allZero(&empty.tracks, sizeof empty.tracks));
  EXPECT_FALSE(s.ramCartInstalled);
  EXPECT_EQ(s.ramCartSize, 0u);
  EXPECT_FALSE(s.ramCartWritable);
  EXPECT_FALSE(s.ramCartDirty);
  EXPECT_TRUE(s.subRunning);
  EXPECT_EQ(s.ledBits, 1);
  EXPECT_EQ(s.commandWords[3], 0x1234);
  EXPECT_EQ(s.driveControl & 4, 4);
  EXPECT_EQ(s.headMinute, 2);
  EXPECT_EQ(s.headSecond, 3);
  EXPECT_EQ(s.headFrame, 4);
  EXPECT_EQ(s.resetControl & 3, 1);

  // The first snapshot is a value taken before the cartridge went in, so it takes a second one to
  // see it.
  b->ramCart = std::make_unique<McdRamCart>(16384);
  b->ramCart->writeEnable = 1;
  const McdBoardDebugState withCart = b->boardDebugState();
  EXPECT_TRUE(withCart.ramCartInstalled);
  EXPECT_EQ(withCart.ramCartSize, 16384u);
  EXPECT_TRUE(withCart.ramCartWritable);
}

// A disc of 100 one-sector tracks reports its first 99.
TEST(McdBoardDebugState, TrackCountStopsAt99) {
  // Declared before the board and so destroyed after it, which keeps the raw pointer in cdd valid.
  McdDisc disc;
  disc.tracks.resize(100);
  for (uint32_t i = 0; i < 100; ++i) {
    disc.tracks[i].number = i + 1;
    disc.tracks[i].start = i;
    disc.tracks[i].type = i == 0 ? McdTrackType::Mode1 : McdTrackType::Audio;
  }
  disc.totalSectors = 100;
  disc.loaded = true;
  auto b = debugBoard();
  b->cdd.disc = &disc;  // mounted by hand: the stem reader would read sectors
  const McdBoardDebugState s = b->boardDebugState();
  EXPECT_TRUE(s.disc.discPresent);
  EXPECT_EQ(s.disc.trackCount, 99u);
  // The lead-out still comes from the disc's full total of 100, not from the 99 reported tracks.
  EXPECT_EQ(s.disc.leadOutLba, 100u);
  EXPECT_TRUE(s.disc.tracks[0].dataTrack);
  EXPECT_FALSE(s.disc.tracks[1].dataTrack);
  EXPECT_EQ(s.disc.tracks[98].startLba, 98u);
  b->cdd.disc = nullptr;
}

// Mid host-port transfer and mid DMA, the board's record is the same after a
// snapshot as before it.
TEST(McdBoardDebugState, SnapshotChangesNothing) {
  // A register write takes two steps in this order: the index goes to 0xFF8005, then the value to
  // 0xFF8006.
  auto reg = [](MegaCdHardware& b, uint8_t index, uint8_t value) {
    b.subWrite8(0xFF8005, index);
    b.subWrite16(0xFF8006, value);
  };
  // Destination 3 is read through the host port and 5 is a DMA, so the two passes stop in
  // different kinds of transfer.
  for (const uint8_t destination : {3, 5}) {
    SCOPED_TRACE(int(destination));
    auto b = debugBoard();
    for (uint32_t i = 0; i < McdCdc::kBufferSize; ++i) b->cdc.bufferRam[i] = uint8_t(i * 7);
    b->subWrite16(0xFF8004, uint16_t(destination << 8));
    reg(*b, 1, 0x02);  // DOUTEN
    reg(*b, 2, 0xFF);  // DBC: 256 bytes
    reg(*b, 3, 0x00);
    reg(*b, 4, 0x00);
    reg(*b, 5, 0x00);
    reg(*b, 6, 0);                                 // DTTRG
    if (destination == 3) b->subRead16(0xFF8008);  // one word taken
    b->advanceToMasterClock(2000);                 // some DMA words moved
    // If the transfer had already ended, or never begun, the comparison below would pass without
    // showing anything.
    ASSERT_TRUE(destination == 3 ? b->cdc.dtbsy && b->cdc.dsr : b->cdc.transferActive);
    const std::string before = record(*b);
    const McdBoardDebugState s = b->boardDebugState();
    EXPECT_EQ(s.cdcDestination, destination);
    EXPECT_EQ(s.dmaArmed, destination == 5);
    // On a mismatch EXPECT_EQ would print both binary records, which EXPECT_TRUE does not.
    EXPECT_TRUE(record(*b) == before);
  }
}

}  // namespace
