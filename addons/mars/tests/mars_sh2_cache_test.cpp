#include <gtest/gtest.h>

#include "addons/mars/tests/mars_sh2_fixture.h"

namespace {

using mars_test::Board;
using mars_test::coreOf;
using Memo = Sh7604CacheMemoEntry;

constexpr uint8_t kCe = 0x01, kId = 0x02, kOd = 0x04, kTw = 0x08;

// Lines 1 KiB apart share a set: set 16 here.
constexpr uint32_t lineOfSet16(uint32_t n) {
  return 0x06000100 + n * 0x400;
}

int wayHolding(const ThirtyTwoXHardware& m, uint32_t a, bool master = true) {
  const auto& meta = m.onChip[coreOf(master)].cacheMetadata;
  const uint32_t set = (a >> 4) & 63;
  for (int w = 0; w < 4; ++w)
    if ((meta.valid[set] >> w & 1) && meta.tags[set][w] == (a & 0x1FFFFC00)) return w;
  return -1;
}

TEST(MarsSh2Cache, CeClearNeitherAllocatesNorUpdates) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  m.sdram[0x100] = 0x11;
  EXPECT_EQ(h.readMemory8(0x06000100), 0x11);
  EXPECT_EQ(h.readMemory32(0x06000100) >> 24, 0x11u);
  EXPECT_EQ(h.fetchInstruction16(0x06000100) >> 8, 0x11);
  h.writeMemory8(0x06000100, 0x22);
  for (uint32_t set = 0; set < 64; ++set) EXPECT_EQ(m.onChip[0].cacheMetadata.valid[set], 0) << set;
  EXPECT_TRUE(std::all_of(m.onChip[0].cacheData.begin(), m.onChip[0].cacheData.end(),
                          [](uint8_t v) { return v == 0; }));
  EXPECT_EQ(m.sdram[0x100], 0x22);
}

TEST(MarsSh2Cache, OdForbidsDataFillsButNotInstructionFills) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe | kOd);
  m.sdram[0x200] = 0x12, m.sdram[0x201] = 0x34;
  b.extra() = 0;
  EXPECT_EQ(h.readMemory8(0x06000200), 0x12);
  EXPECT_EQ(b.extra(), 12u);  // charged as an uncached read
  EXPECT_EQ(wayHolding(m, 0x06000200), -1);
  b.extra() = 0;
  EXPECT_EQ(h.readMemory16(0x06000200), 0x1234);
  EXPECT_EQ(b.extra(), 24u);  // the second byte makes its own attempt
  b.extra() = 0;
  h.readMemory32(0x06000200);
  EXPECT_EQ(b.extra(), 48u);
  b.extra() = 0;
  EXPECT_EQ(h.fetchInstruction16(0x06000200), 0x1234);
  EXPECT_EQ(b.extra(), 12u);  // the line fill
  EXPECT_EQ(wayHolding(m, 0x06000200), 3);

  b.setCcr(true, kCe | kId);
  b.extra() = 0;
  EXPECT_EQ(h.fetchInstruction16(0x06000300), 0);
  EXPECT_EQ(wayHolding(m, 0x06000300), -1);
  h.readMemory16(0x06000300);
  EXPECT_NE(wayHolding(m, 0x06000300), -1);
}

TEST(MarsSh2Cache, TwoWayModeFillsWays2And3AndKeepsWays0And1AsRam) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe | kTw);
  for (uint32_t i = 0; i < 0x800; i += 2) h.writeMemory16(0xC0000000 + i, static_cast<uint16_t>(i * 7 + 1));
  for (uint32_t i = 0; i < 0x1000; ++i) m.sdram[i] = static_cast<uint8_t>(i + 3);
  // Five lines of set 16, then one line of every set.
  for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(h.readMemory8(lineOfSet16(n)), m.sdram[lineOfSet16(n) & 0xFFFF]);
  for (uint32_t a = 0x06000000; a < 0x06000400; a += 16) h.readMemory32(a);
  for (uint32_t set = 0; set < 64; ++set) EXPECT_EQ(m.onChip[0].cacheMetadata.valid[set] & 3, 0) << set;
  EXPECT_EQ(m.onChip[0].cacheMetadata.valid[16], 0x0C);
  for (uint32_t i = 0; i < 0x800; i += 2)
    ASSERT_EQ(h.readMemory16(0xC0000000 + i), static_cast<uint16_t>(i * 7 + 1)) << i;
}

TEST(MarsSh2Cache, CcrWritePurgesAndKeepsOnlyItsBits) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe);
  h.readMemory32(0x06000040);
  ASSERT_NE(wayHolding(m, 0x06000040), -1);
  h.writeMemory8(0xFFFFFE92, 0x10);
  EXPECT_EQ(h.readMemory8(0xFFFFFE92), 0x00);
  EXPECT_EQ(wayHolding(m, 0x06000040), -1);
  EXPECT_EQ(m.onChip[0].cacheMetadata.lru[4], 0);
  h.writeMemory8(0xFFFFFE92, 0xF1);
  EXPECT_EQ(h.readMemory8(0xFFFFFE92), 0xC1);
  EXPECT_EQ(h.readMemory16(0xFFFFFE92), 0xC100);
  EXPECT_EQ(m.slaveHost.readMemory8(0xFFFFFE92), 0);  // each core has its own
}

TEST(MarsSh2Cache, AddressArrayReadsAndWritesTheSelectedWay) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe | 0x80);  // way 2
  // Tag $06000400 with the valid bit (address bit 2) and LRU $15 for set 3.
  h.writeMemory32(0x60000434 | 0x06000000, 0x15 << 4);
  EXPECT_EQ(m.onChip[0].cacheMetadata.tags[3][2], 0x06000400u);
  EXPECT_EQ(m.onChip[0].cacheMetadata.valid[3], 0x04);
  EXPECT_EQ(h.readMemory32(0x60000030), 0x06000400u | 0x15 << 4 | 2);
  // Bit 2 clear: the way is invalid and reads back without the valid bit.
  h.writeMemory32(0x66000430, 0x15 << 4);
  EXPECT_EQ(m.onChip[0].cacheMetadata.valid[3], 0);
  EXPECT_EQ(h.readMemory32(0x60000030), 0x06000400u | 0x15 << 4);
}

TEST(MarsSh2Cache, AssociativePurgeClearsOnlyTheWayHoldingTheLine) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe);
  for (uint32_t n = 0; n < 4; ++n) h.readMemory8(lineOfSet16(n));
  ASSERT_EQ(m.onChip[0].cacheMetadata.valid[16], 0x0F);
  ASSERT_EQ(wayHolding(m, lineOfSet16(0)), 3);
  h.writeMemory32(0x40000000 | lineOfSet16(0), 0);
  EXPECT_EQ(m.onChip[0].cacheMetadata.valid[16], 0x07);
  // The memo forgot it too: the next read misses and fills again.
  b.extra() = 0;
  h.readMemory8(lineOfSet16(0));
  EXPECT_EQ(b.extra(), 12u);
}

TEST(MarsSh2Cache, CpuWritesUpdateCachedLinesDmaWritesDoNot) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe);
  EXPECT_EQ(h.readMemory16(0x06000080), 0);
  h.writeMemory16(0x06000080, 0xBEEF);
  EXPECT_EQ(h.readMemory16(0x06000080), 0xBEEF);
  m.writeSh2DmaWord(0x06000082, 0x1234, ThirtyTwoXHardware::kMaster);
  EXPECT_EQ(m.sdram[0x82], 0x12);
  EXPECT_EQ(h.readMemory16(0x06000082), 0);  // the line keeps the old bytes
  EXPECT_EQ(h.readMemory16(0x26000082), 0x1234);
  // Cache-through and other-core writes leave this core's line alone too.
  h.writeMemory16(0x26000084, 0x5555);
  m.slaveHost.writeMemory16(0x06000086, 0x6666);
  EXPECT_EQ(h.readMemory32(0x06000084), 0u);
  // TAS reads through the cache-through twin: it sees memory, not the line.
  EXPECT_EQ(h.readMemory8ForTas(0x06000082), 0x12);
  // No write allocation: a write to an uncached line fills nothing.
  h.writeMemory16(0x06000800, 0x7777);
  EXPECT_EQ(wayHolding(m, 0x06000800), -1);
}

TEST(MarsSh2Cache, FillInvalidatesTheSetsMemoAndTheNextReadConfirmsIt) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe);
  h.readMemory8(lineOfSet16(0));
  const Memo& memo = m.onChip[0].cacheMemo[16];
  EXPECT_EQ(memo.flags, 3u | kSh7604CacheMemoConfirmed);
  h.readMemory8(lineOfSet16(1));  // fills way 2 and confirms it
  EXPECT_EQ(memo.tag, lineOfSet16(1) & ~15u);
  EXPECT_EQ(memo.flags, 2u | kSh7604CacheMemoConfirmed);
  // A fill with no read after it leaves the memo invalid.
  m.onChip[0].fillCacheLine(lineOfSet16(2), false);
  EXPECT_EQ(memo.tag, 0xFFFFFFFFu);
  EXPECT_EQ(memo.flags, 0xFFFFFFFFu);
  const uint8_t lru = m.onChip[0].cacheMetadata.lru[16];
  b.extra() = 0;
  h.readMemory8(lineOfSet16(2));  // searched, found in way 1: no cost
  EXPECT_EQ(b.extra(), 0u);
  EXPECT_EQ(memo.flags, 1u | kSh7604CacheMemoConfirmed);
  EXPECT_EQ(m.onChip[0].cacheMetadata.lru[16], lru);  // the fill already made way 1 the newest
  // A hit through the confirmed memo changes nothing.
  h.readMemory32(lineOfSet16(2));
  EXPECT_EQ(m.onChip[0].cacheMetadata.lru[16], lru);
}

TEST(MarsSh2Cache, LruReplacesTheLeastRecentlyUsedOfFiveLines) {
  // Starting from LRU 0 the fills take ways 3, 2, 1, 0 (LRU $0B, $1E, $38,
  // then 0 again), so a fifth line replaces the first: way 3.
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.setCcr(true, kCe);
  const int expectedWays[] = {3, 2, 1, 0};
  const uint8_t expectedLru[] = {0x0B, 0x1E, 0x38, 0x00};
  for (uint32_t n = 0; n < 4; ++n) {
    h.readMemory8(lineOfSet16(n));
    EXPECT_EQ(wayHolding(m, lineOfSet16(n)), expectedWays[n]) << n;
    EXPECT_EQ(m.onChip[0].cacheMetadata.lru[16], expectedLru[n]) << n;
  }
  h.readMemory8(lineOfSet16(4));
  EXPECT_EQ(wayHolding(m, lineOfSet16(4)), 3);
  EXPECT_EQ(wayHolding(m, lineOfSet16(0)), -1);
  // Touching line 1 (way 2) first would have spared it: line 5 now replaces
  // line 2 in way 1, the oldest after line 1's touch.
  h.readMemory8(lineOfSet16(1));
  h.readMemory8(lineOfSet16(5));
  EXPECT_EQ(wayHolding(m, lineOfSet16(5)), 1);
  EXPECT_EQ(wayHolding(m, lineOfSet16(1)), 2);
}

TEST(MarsSh2Cache, CartridgeAndBootRomLinesAndTheFrameBufferFill) {
  Board b;
  auto& m = b.m;
  auto& h = m.masterHost;
  b.startOwningVideo();
  b.setCcr(true, kCe);
  // The cartridge line past the image's end reads $FF.
  EXPECT_EQ(h.readMemory16(0x020001F8), 0x01FC);
  EXPECT_EQ(h.readMemory16(0x02000200), 0xFFFF);
  EXPECT_EQ(h.readMemory16(0x020001FE), 0x01FF);
  // The boot ROM caches only CPU accesses; its line comes from the core's ROM.
  m.masterBootRom[0x20] = 0x9A;
  EXPECT_EQ(h.readMemory8(0x00000020), 0x9A);
  EXPECT_NE(wayHolding(m, 0x00000020), -1);
  // A frame-buffer line: eight word reads, 6 + 7 x 7 cycles.
  for (uint32_t i = 0; i < 16; ++i) m.vdp.drawBuffer[0x40 + i] = static_cast<uint8_t>(0xA0 + i);
  b.extra() = 0;
  EXPECT_EQ(h.readMemory16(0x04000046), 0xA6A7);
  EXPECT_EQ(b.extra(), 55u);
  b.extra() = 0;
  EXPECT_EQ(h.readMemory32(0x0400004C), 0xACADAEAFu);
  EXPECT_EQ(b.extra(), 0u);
  // A CPU write reaches both the line and the frame buffer.
  h.writeMemory16(0x04000040, 0x1234);
  EXPECT_EQ(h.readMemory16(0x04000040), 0x1234);
  EXPECT_EQ(m.vdp.drawBuffer[0x40], 0x12);
}

TEST(MarsSh2Cache, ResetAndBootRomInstallationForgetTheCache) {
  Board b;
  auto& m = b.m;
  b.setCcr(true, kCe);
  m.masterHost.readMemory8(0x06000010);
  m.resetSh7604Core(ThirtyTwoXHardware::kMaster, false);
  EXPECT_EQ(m.onChip[0].ccr, 0);
  EXPECT_EQ(m.onChip[0].cacheMetadata.valid[1], 0);
  EXPECT_EQ(m.onChip[0].cacheMemo[1].tag, 0xFFFFFFFFu);
  b.setCcr(true, kCe);
  m.masterHost.readMemory8(0x06000010);
  m.applyBootRoms(m.masterBootRom, m.slaveBootRom);
  EXPECT_EQ(m.onChip[0].cacheMemo[1].tag, 0xFFFFFFFFu);
}

// The cache changes timing, never what a program computes.
TEST(MarsSh2Cache, ProgramsLeaveTheSameResultsWithTheCacheOnAndOff) {
  struct Case {
    const char* master;
    const char* slave;
  };
  for (const Case& c : {Case{"map_probe", "idle"}, Case{"console_master", "console_slave"}}) {
    std::vector<uint8_t> sdram[2], frame[2];
    std::array<uint16_t, 8> ports[2];
    for (int on = 0; on < 2; ++on) {
      Board b(c.master, c.slave);
      b.start();
      if (on) {
        b.setCcr(true, kCe);
        b.setCcr(false, kCe);
      }
      for (int i = 0; i < 120; ++i) b.run(3420 * 10);
      sdram[on] = b.m.sdram;
      ports[on] = b.m.commPorts;
      for (const auto& buffer : b.m.vdp.frameBuffers)
        frame[on].insert(frame[on].end(), buffer.get(), buffer.get() + kMarsFrameBufferBytes);
      if (on) {
        EXPECT_NE(b.m.onChip[0].cacheMetadata.valid, (std::array<uint8_t, 64>{})) << c.master;
      }
    }
    EXPECT_EQ(ports[0], ports[1]) << c.master;
    EXPECT_NE(ports[0], (std::array<uint16_t, 8>{})) << c.master;
    EXPECT_TRUE(sdram[0] == sdram[1]) << c.master;
    const auto diff = std::mismatch(frame[0].begin(), frame[0].end(), frame[1].begin());
    EXPECT_TRUE(diff.first == frame[0].end())
        << c.master << " first differing frame-buffer byte " << (diff.first - frame[0].begin()) << ": "
        << int{*diff.first} << " without the cache, " << int{*diff.second} << " with it";
  }
}

}  // namespace
