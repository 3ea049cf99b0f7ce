// The debugger's view of the 68000 space: observer slots and their stop rule,
// word accesses seen once, and peeks that leave every device as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/genesis.h"
#include "video/vdp.h"

namespace {

struct Access {
  uint32_t address, size;
  bool write;
  bool operator==(const Access&) const = default;
};

struct DebugBus : ::testing::Test {
  Genesis g;
  Bus& bus = g.bus;
  std::vector<Access> seen;
  void SetUp() override {
    // H-int handler that bumps a work-RAM counter on every line.
    std::vector<uint8_t> rom(0x4000, 0);
    const uint8_t vectors[8] = {0x00, 0xFF, 0xFF, 0xF0, 0x00, 0x00, 0x02, 0x00};
    std::copy(vectors, vectors + 8, rom.begin());
    const uint8_t hintVector[4] = {0x00, 0x00, 0x03, 0x00};
    std::copy(hintVector, hintVector + 4, rom.begin() + 0x70);
    const uint8_t program[] = {
        0x41, 0xF9, 0x00, 0xC0, 0x00, 0x04,  // lea 0xC00004, a0
        0x30, 0xBC, 0x80, 0x14,              // move.w #0x8014, (a0): H-int on
        0x30, 0xBC, 0x81, 0x44,              // move.w #0x8144, (a0): display, mode 5
        0x30, 0xBC, 0x8A, 0x00,              // move.w #0x8A00, (a0): every line
        0x46, 0xFC, 0x20, 0x00,              // move.w #0x2000, sr
        0x60, 0xFE,                          // bra.s *
    };
    std::copy(std::begin(program), std::end(program), rom.begin() + 0x200);
    const uint8_t hint[] = {0x52, 0x79, 0x00, 0xFF, 0x00, 0x40, 0x4E, 0x73};  // addq.w #1, 0xFF0040; rte
    std::copy(std::begin(hint), std::end(hint), rom.begin() + 0x300);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(g.loadROMBytes(rom));
    testing::internal::GetCapturedStdout();
  }
  void record(bool stopOnWorkRam = false) {
    bus.setMemoryAccessObserver([this, stopOnWorkRam](uint32_t a, uint32_t n, bool w) {
      seen.push_back({a, n, w});
      return stopOnWorkRam && w && a == 0xFF0040;
    });
  }
};

TEST_F(DebugBus, WatchOnWorkRamStopsTheFrameEarlyWithTheWriteDone) {
  record(true);
  for (int i = 0; i < 4 && !g.breakPending; ++i) g.runFrame();
  ASSERT_TRUE(g.breakPending) << "frames " << g.frameCount;
  EXPECT_LT(g.masterClock, uint64_t(g.frameCount) * 262 * 3420) << "the frame ended before its last line";
  EXPECT_EQ(bus.workRam[0x41], 1) << "the access that stopped it completed";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), Access{0xFF0040, 2, true}), 1)
      << "the rest of the chunk ran without another H-int";

  // Without the stop the frame runs whole and the handler counts every line.
  g.breakPending = false;
  bus.setMemoryAccessObserver(nullptr);
  const int line = g.vdp->lineNumber;
  g.runFrame();
  EXPECT_EQ(g.vdp->lineNumber, 0);
  EXPECT_GT(bus.workRam[0x41], 1) << line;
}

TEST_F(DebugBus, WordAccessesReachTheObserverOnceWithSizeTwo) {
  record();
  bus.read16(0xA10002, 0);
  bus.write16(0xA10008, 0x0040, 0);
  bus.read8(0xA10003, 0);
  bus.read16(0x500000, 0);  // open bus, also two byte reads inside
  const std::vector<Access> expected = {
      {0xA10002, 2, false}, {0xA10008, 2, true}, {0xA10003, 1, false}, {0x500000, 2, false}};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(bus.observersSuppressed);
}

TEST_F(DebugBus, Z80RamAccessesReachTheZ80ObserverOnlyWhileOneIsInstalled) {
  std::vector<Access> z80Seen;
  bus.z80Ram[0x1234] = 0x5A;
  EXPECT_EQ(bus.z80Read(0x3234), 0x5A) << "mirror, nothing watching";
  bus.setZ80MemoryAccessObserver([&](uint16_t a, uint32_t n, bool w) {
    z80Seen.push_back({a, n, w});
    return false;
  });
  EXPECT_EQ(bus.z80Read(0x3234), 0x5A);
  bus.z80Write(0x1235, 0x66);
  const std::vector<Access> expected = {{0x1234, 1, false}, {0x1235, 1, true}};
  EXPECT_EQ(z80Seen, expected);
  EXPECT_EQ(bus.z80Ram[0x1235], 0x66);
}

TEST_F(DebugBus, ClearingObserversKeepsTheDmaSourceObserver) {
  record();
  bus.setZ80MemoryAccessObserver([](uint16_t, uint32_t, bool) { return false; });
  bus.dmaSourceReadObserver = [](uint32_t, uint32_t) {};
  bus.clearAllMemoryAccessObservers();
  EXPECT_FALSE(bus.memoryAccessObserver);
  EXPECT_FALSE(bus.z80MemoryAccessObserver);
  EXPECT_TRUE(bus.dmaSourceReadObserver);
}

TEST_F(DebugBus, PeeksLeaveDevicesAsTheyWere) {
  record();
  // Z80 RAM through the 68000 window while the Z80 owns its bus.
  bus.z80Ram[0x0123] = 0x5A;
  ASSERT_FALSE(bus.z80BusGranted);
  EXPECT_EQ(bus.read8(0xA00123, 0), 0xFF) << "a real read sees nothing";
  EXPECT_EQ(bus.debugPeek8(0xA00123), 0x5A);
  EXPECT_EQ(bus.debugPeek8(0xA08123), 0x5A) << "mirror";
  EXPECT_EQ(bus.debugPeek16(0xA00123), 0x5A5A);

  // YM2612 status, VDP control, pad port: a peek reads 0xFF and touches nothing.
  g.ym2612.heldStatus = 0x80;
  g.vdp->ports.controlPending = true;
  bus.write8(0xA10009, 0x40, 0);
  bus.write8(0xA10003, 0x00, 0);
  const uint8_t phase = bus.ports.sixButtonPhase[0];
  const uint8_t th = bus.ports.lastTh[0];
  seen.clear();
  for (uint32_t a : {0xA04000u, 0xA04001u, 0xC00004u, 0xC00005u, 0xA10003u, 0xA10001u, 0xA130F1u, 0xA14000u})
    EXPECT_EQ(bus.debugPeek8(a), 0xFF) << std::hex << a;
  EXPECT_EQ(bus.debugPeek16(0xC00004), 0xFFFF);
  EXPECT_EQ(g.ym2612.heldStatus, 0x80);
  EXPECT_TRUE(g.vdp->ports.controlPending);
  EXPECT_EQ(bus.ports.sixButtonPhase[0], phase);
  EXPECT_EQ(bus.ports.lastTh[0], th);
  EXPECT_TRUE(seen.empty()) << "peeks call no observer";

  // Work RAM and ROM words and longs.
  bus.workRam[0xFFFE] = 0x12;
  bus.workRam[0xFFFF] = 0x34;
  bus.workRam[0x0000] = 0x56;
  bus.workRam[0x0001] = 0x78;
  EXPECT_EQ(bus.debugPeek16(0xFFFFFE), 0x1234);
  EXPECT_EQ(bus.debugPeek32(0xFFFFFE), 0x123400FFu) << "the second word wraps to the ROM at 0";
  EXPECT_EQ(bus.debugPeek32(0x000000), 0x00FFFFF0u);
  EXPECT_EQ(bus.debugPeek32(0xE00000), 0x5678'0000u | bus.debugPeek16(0xFF0002)) << "work RAM mirror";
}

TEST_F(DebugBus, ArbitrationPeekTakesTheUndrivenBitsFromOpenBus) {
  const uint8_t openHigh = uint8_t(bus.openBusWord() >> 8);
  EXPECT_EQ(bus.debugPeek8(0xA11100), uint8_t((openHigh & 0xFE) | 1)) << "Z80 holds its bus";
  EXPECT_EQ(bus.debugPeek8(0xA11101), uint8_t(bus.openBusWord()));
  EXPECT_EQ(bus.debugPeek8(0xC00018), openHigh);
}

}  // namespace
