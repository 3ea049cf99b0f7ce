/*
 * Checks BreakpointManager's lists and the free functions that match memory accesses and beam
 * positions against breakpoints. The manager tests add entries, load whole lists and switch
 * entries off, reading the public lists and next-id counters directly. The access tests pass a
 * list to a matcher and look at the id it reports. The raster tests build beam samples from the
 * two H-counter tables, first at chosen positions, then at random ones judged by a clock-by-clock
 * walk. Steps inside a test often build on the ids and entries left by earlier steps, so their
 * order matters.
 */
#include "debugger/data/breakpoint_manager.h"

#include <gtest/gtest.h>

#include <random>

#include "video/vdp_tables.h"

namespace {

using Region = MemoryDebugRegion;
using Access = MemoryBreakpointAccess;

TEST(BreakpointManagerTest, ExecuteBreakpointsAreUniqueTwentyFourBitAddresses) {
  BreakpointManager m;
  // $1000200 AND $FFFFFF is $000200, so the plain address added below is a duplicate.
  EXPECT_TRUE(m.addExecuteBreakpoint(0x1000200));
  // Switched off first, to show that the refused add does not turn the stored entry back on.
  m.executeBreakpoints[0].enabled = false;
  EXPECT_FALSE(m.addExecuteBreakpoint(0x000200));
  EXPECT_EQ(m.executeBreakpoints, (std::vector<ExecuteBreakpoint>{{0x000200, false}}));

  // $1123456 also reduces to $123456, so three of the four are one address, and the first one's
  // enabled flag survives.
  m.setExecuteBreakpoints({{0x123456, true}, {0x123456, false}, {0x1123456, false}, {0x10, false}});
  EXPECT_EQ(m.executeBreakpoints, (std::vector<ExecuteBreakpoint>{{0x123456, true}, {0x10, false}}));
}

// A loaded list keeps the first occurrence of each address in list order,
// however long (a session's worth is sorted, not compared pairwise), and
// stops at the cap; adding past the cap of any kind is refused.
TEST(BreakpointManagerTest, ListsStopAtTheirCaps) {
  BreakpointManager m;
  std::vector<ExecuteBreakpoint> original;
  // The addresses are even and descending, so the list order is the reverse of the address order,
  // and a result left sorted by address would fail the comparison below.
  for (uint32_t i = 0; i < kMaxExecuteBreakpoints + 10; ++i)
    original.push_back({uint32_t(kMaxExecuteBreakpoints + 10 - i) * 2, i % 3 == 0});
  // A copy of entry 7 (a mirror address) ahead of it wins over it.
  const ExecuteBreakpoint copy{0x1000000 | original[7].address, !original[7].enabled};
  std::vector<ExecuteBreakpoint> list = original;
  list.insert(list.begin() + 5, copy);
  m.setExecuteBreakpoints(list);
  ASSERT_EQ(m.executeBreakpoints.size(), kMaxExecuteBreakpoints);
  for (size_t i = 0; i < kMaxExecuteBreakpoints; ++i) {
    // The copy sits at 5 and pushes entries 5 and 6 to places 6 and 7. Entry 7 is dropped as its
    // duplicate, which closes the gap, so from 8 on the places agree with the original list again.
    ExecuteBreakpoint expected = i == 5 ? copy : i == 6 || i == 7 ? original[i - 1] : original[i];
    expected.address &= 0xFFFFFF;
    ASSERT_EQ(m.executeBreakpoints[i], expected) << i;
  }
  // Address 1 is odd and so not in the list: the refusal comes from the cap, not from a duplicate.
  EXPECT_FALSE(m.addExecuteBreakpoint(1));

  // The same text is accepted each time; expressions are not merged as execute addresses are.
  for (size_t i = 0; i < kMaxExpressionBreakpoints; ++i) ASSERT_NE(m.addExpressionBreakpoint("D0 == 1"), 0u);
  EXPECT_EQ(m.addExpressionBreakpoint("D0 == 1"), 0u);
  // The refused add used up no id.
  EXPECT_EQ(m.nextExpressionId, kMaxExpressionBreakpoints + 1);
  RasterBreakpointTarget t{0, 0, 0, 0, 0, 0};
  for (size_t i = 0; i < kMaxRasterBreakpoints; ++i) {
    t.lineMclk = int32_t(i);
    ASSERT_NE(m.addRasterBreakpoint(t), 0u);
  }
  // `t` still holds the last target added, and with ids counted from 1 its id equals the cap.
  EXPECT_EQ(m.addRasterBreakpoint(t), kMaxRasterBreakpoints);  // an existing target still answers its id
  // A clock value not used above makes this a new target, which the full list refuses.
  t.lineMclk = -1;
  EXPECT_EQ(m.addRasterBreakpoint(t), 0u);
  for (size_t i = 0; i < kMaxMemoryBreakpoints; ++i)
    ASSERT_NE(m.addMemoryBreakpoint(Region::VRAM, 0, 0, Access::Write), 0u);
  EXPECT_EQ(m.addMemoryBreakpoint(Region::VRAM, 0, 0, Access::Write), 0u);
  EXPECT_EQ(m.nextMemoryId, kMaxMemoryBreakpoints + 1);
}

TEST(BreakpointManagerTest, ExpressionAndRasterIdsOnlyGrow) {
  BreakpointManager m;
  EXPECT_EQ(m.addExpressionBreakpoint("PC == $200"), 1u);
  EXPECT_EQ(m.addExpressionBreakpoint("PC =="), 2u);  // kept, not valid
  EXPECT_EQ(m.addExpressionBreakpoint("PC == $200"), 3u);
  EXPECT_FALSE(m.expressionBreakpoints[1].valid);
  EXPECT_EQ(m.expressionBreakpoints[1].error, "expected value");
  EXPECT_TRUE(m.expressionBreakpoints[1].program.instructions.empty());
  EXPECT_TRUE(m.expressionBreakpoints[2].valid);
  EXPECT_TRUE(m.hasEnabledExpressionBreakpoints());
  m.expressionBreakpoints[0].enabled = false;
  m.expressionBreakpoints[2].enabled = false;
  EXPECT_FALSE(m.hasEnabledExpressionBreakpoints());  // the invalid one does not count

  // Emptying the list does not reset the counter: ids 1 to 3 are spent, so the next stays 4.
  m.setExpressionBreakpoints({});
  EXPECT_EQ(m.nextExpressionId, 4u);
  m.setExpressionBreakpoints({BreakpointManager::makeExpressionBreakpoint(3, "D0"),
                              BreakpointManager::makeExpressionBreakpoint(9, "D1")});
  // The loaded list holds ids 3 and 9, and a new id has to lie beyond the highest of them.
  EXPECT_GE(m.addExpressionBreakpoint("D2"), 10u);

  RasterBreakpointTarget t{10, 20, 30, 1000, 0x50, 0x1E};
  const uint32_t first = m.addRasterBreakpoint(t);
  m.rasterBreakpoints[0].enabled = false;
  // The display position is not part of a target's identity, so the add below answers the existing
  // id. It also leaves that entry switched off.
  t.displayX = 99;
  t.displayY = 98;
  EXPECT_EQ(m.addRasterBreakpoint(t), first);
  EXPECT_EQ(m.rasterBreakpoints.size(), 1u);
  EXPECT_FALSE(m.hasEnabledRasterBreakpoints());
  t.lineMclk = 1001;
  EXPECT_EQ(m.addRasterBreakpoint(t), first + 1);
  EXPECT_TRUE(m.hasEnabledRasterBreakpoints());
  // A loaded id of 40 moves the counter to 41.
  m.setRasterBreakpoints({{40, t, true}});
  EXPECT_EQ(m.nextRasterId, 41u);
}

TEST(BreakpointManagerTest, MemoryRangesReduceIntoTheirRegion) {
  struct Case {
    Region region;
    uint32_t address, end, storedStart, storedEnd;
  };
  // Both ends are reduced separately, and an end that lands below the start collapses the range to
  // its first byte. Main RAM $FFF0 to $10010 has its end reduced to $0010, so only $FFF0 is kept.
  // VSRAM has 80 bytes: 90 to 95 becomes 10 to 15, while 78 to 85 would end at 5 and becomes 78
  // alone.
  const Case cases[] = {
      {Region::M68KRam, 0xFF1000, 0xFF10FF, 0x1000, 0x10FF},
      {Region::M68KRam, 0xFF1000, 0xFF0FFF, 0x1000, 0x1000},
      {Region::M68KRam, 0xFFF0, 0x10010, 0xFFF0, 0xFFF0},
      {Region::M68KBus, 0x1FF0000, 0xFFFFFF, 0xFF0000, 0xFFFFFF},
      {Region::CRAM, 0x7E, 0x7F, 0x7E, 0x7F},
      {Region::VSRAM, 90, 95, 10, 15},
      {Region::VSRAM, 78, 85, 78, 78},
  };
  for (const Case& c : cases) {
    BreakpointManager m;
    ASSERT_EQ(m.addMemoryBreakpoint(c.region, c.address, c.end, Access::Read), 1u);
    EXPECT_EQ(m.memoryBreakpoints[0].address, c.storedStart);
    EXPECT_EQ(m.memoryBreakpoints[0].endAddress, c.storedEnd);
  }
  BreakpointManager m;
  // An unknown region is refused with id 0 and uses up no id, as the 1 given to the next add
  // shows.
  EXPECT_EQ(m.addMemoryBreakpoint(Region(6), 0, 1, Access::Read), 0u);
  EXPECT_TRUE(m.memoryBreakpoints.empty());
  EXPECT_EQ(m.addMemoryBreakpoint(Region::VRAM, 0, 1, Access::Read), 1u);
}

TEST(BreakpointManagerTest, LoadedMemoryListsAreSanitisedAndNumbered) {
  BreakpointManager m;
  std::vector<MemoryBreakpoint> loaded(3);
  loaded[0] = {0, Region::M68KRam, 0xFF1000, 0xFF10FF, Access::Write, true};
  // An unknown region in a loaded list is kept with its id and addresses unchanged, but comes out
  // disabled.
  loaded[1] = {5, Region(7), 0xFF1000, 0xFF10FF, Access::Write, true};
  // $2010 reduces to $10 and $2000 to 0 in the 8 KiB of Z80 RAM, so the range collapses to $10.
  // Its id of 0 asks for a new one, which is 6, after the loaded 5.
  loaded[2] = {0, Region::Z80Ram, 0x2010, 0x2000, Access::Read, true};
  m.setMemoryBreakpoints(loaded);
  ASSERT_EQ(m.memoryBreakpoints.size(), 3u);
  EXPECT_EQ(m.memoryBreakpoints[0],
            (MemoryBreakpoint{1, Region::M68KRam, 0x1000, 0x10FF, Access::Write, true}));
  EXPECT_EQ(m.memoryBreakpoints[1],
            (MemoryBreakpoint{5, Region(7), 0xFF1000, 0xFF10FF, Access::Write, false}));
  EXPECT_EQ(m.memoryBreakpoints[2], (MemoryBreakpoint{6, Region::Z80Ram, 0x10, 0x10, Access::Read, true}));
  EXPECT_GE(m.addMemoryBreakpoint(Region::VRAM, 0, 0, Access::Read), 7u);
  EXPECT_TRUE(m.hasEnabledMemoryBreakpoints());
  EXPECT_TRUE(m.hasEnabledBusMemoryBreakpoints());
  EXPECT_TRUE(m.hasEnabledVdpMemoryBreakpoints());
  // Switches off the Main RAM and Z80 RAM entries; the VRAM one added above is at index 3 and
  // still counts for the VDP query.
  m.memoryBreakpoints[0].enabled = m.memoryBreakpoints[2].enabled = false;
  EXPECT_FALSE(m.hasEnabledBusMemoryBreakpoints());
  m.memoryBreakpoints[3].enabled = false;
  EXPECT_FALSE(m.hasEnabledVdpMemoryBreakpoints());
  EXPECT_FALSE(m.hasEnabledMemoryBreakpoints());
}

MemoryBreakpoint bp(uint32_t id, Region region, uint32_t start, uint32_t end, Access access,
                    bool enabled = true) {
  return {id, region, start, end, access, enabled};
}

uint32_t busHit(uint32_t address, uint32_t count, bool write, const std::vector<MemoryBreakpoint>& list) {
  // The matcher leaves the id alone on a miss, so a result of 0 means no hit.
  uint32_t id = 0;
  memoryBreakpointTouchesBusAddress(address, count, write, list, &id);
  return id;
}

TEST(MemoryBreakpointMatchTest, BusAccessesReachMainRamOnlyFromTheTopSixtyFourKilobytes) {
  const std::vector<MemoryBreakpoint> ramWrite = {bp(1, Region::M68KRam, 0, 0, Access::Write)};
  EXPECT_EQ(busHit(0xFFFFFF, 2, true, ramWrite), 1u);  // runs past the end onto $0000
  EXPECT_EQ(busHit(0xFFFFFF, 1, true, ramWrite), 0u);
  // Address $FF0000 is the watched byte itself, but an access of zero bytes touches nothing.
  EXPECT_EQ(busHit(0xFF0000, 0, true, ramWrite), 0u);

  const std::vector<MemoryBreakpoint> list = {
      bp(1, Region::M68KRam, 0x1000, 0x1000, Access::Read),
      bp(2, Region::M68KBus, 0xE01000, 0xE01000, Access::Read),
      bp(3, Region::M68KBus, 0xFF1000, 0xFF1001, Access::Read),
  };
  // Entry 2 answers and not entry 1, although both end in $1000: a Main RAM entry is reached only
  // through $FF0000 to $FFFFFF.
  EXPECT_EQ(busHit(0xE01000, 1, false, list), 2u);
  EXPECT_EQ(busHit(0x1E01000, 1, false, list), 2u);
  EXPECT_EQ(busHit(0xFF1000, 1, false, list), 3u);  // a 68K-bus entry wins over an earlier Main RAM one
  EXPECT_EQ(busHit(0xFF1000, 1, false, {list[0], list[1]}), 1u);
  EXPECT_EQ(busHit(0xE01000, 1, false, {list[0]}), 0u);

  // A marker value that no entry uses as its id, to show that a miss writes nothing.
  uint32_t untouched = 77;
  memoryBreakpointTouchesBusAddress(0x123456, 2, true, list, &untouched);
  EXPECT_EQ(untouched, 77u);
  memoryBreakpointTouchesBusAddress(0xE01000, 1, false, list, nullptr);  // no out-parameter is fine
}

TEST(MemoryBreakpointMatchTest, DirectionEnableAndRegionDecideWhoTakesPart) {
  struct Case {
    Access access;
    bool enabled;
    bool isWrite;
    bool hit;
  };
  // An access value of 3 is none of the named kinds and matches neither direction; a disabled
  // entry matches nothing, whatever its access.
  const Case cases[] = {
      {Access::Read, true, false, true},       {Access::Read, true, true, false},
      {Access::Write, true, true, true},       {Access::Write, true, false, false},
      {Access::ReadWrite, true, false, true},  {Access::ReadWrite, true, true, true},
      {Access(3), true, true, false},          {Access(3), true, false, false},
      {Access::ReadWrite, false, true, false}, {Access::ReadWrite, false, false, false},
  };
  for (const Case& c : cases) {
    for (Region r : {Region::M68KBus, Region::Z80Ram, Region::VRAM, Region::CRAM, Region::VSRAM}) {
      // The access falls on $11, the last byte of the range, so a hit also shows that the end is
      // inclusive.
      const std::vector<MemoryBreakpoint> list = {bp(9, r, 0x10, 0x11, c.access, c.enabled)};
      uint32_t id = 0;
      if (r == Region::M68KBus)
        memoryBreakpointTouchesBusAddress(0x11, 1, c.isWrite, list, &id);
      else if (r == Region::Z80Ram)
        memoryBreakpointTouchesZ80Address(0x2011, 1, c.isWrite, list, &id);
      else
        memoryBreakpointTouchesVdpRegion(r, 0x11, 1, c.isWrite, list, &id);
      EXPECT_EQ(id, c.hit ? 9u : 0u) << MemoryDebugView::regionName(r) << " access " << int(c.access);
    }
  }
  // Each matcher sees only its own region's entries.
  const std::vector<MemoryBreakpoint> vram = {bp(4, Region::VRAM, 0, 0xFFFF, Access::ReadWrite)};
  uint32_t id = 0;
  memoryBreakpointTouchesVdpRegion(Region::CRAM, 0, 2, true, vram, &id);
  memoryBreakpointTouchesVdpRegion(Region::M68KRam, 0, 2, true, vram, &id);
  memoryBreakpointTouchesZ80Address(0, 2, true, vram, &id);
  memoryBreakpointTouchesBusAddress(0, 2, true, vram, &id);
  EXPECT_EQ(id, 0u);
  // VDP offsets are reduced into the memory and wrap at its end.
  const std::vector<MemoryBreakpoint> vsram = {bp(5, Region::VSRAM, 0, 1, Access::Write)};
  // 159 reduces to 79, the last of the 80 bytes, and the second byte wraps to 0, inside the
  // watched range.
  memoryBreakpointTouchesVdpRegion(Region::VSRAM, 79 + 80, 2, true, vsram, &id);
  EXPECT_EQ(id, 5u);
}

// The running mode follows whichever sample fits exactly one table, and a
// target of the other mode never fires.
TEST(RasterTargetCrossedTest, FollowsTheTargetLineAndMode) {
  const auto at = [](int line, int mclk, bool h40) {
    RasterBreakpointTarget t;
    t.scanline = line;
    t.vCounter = line;
    t.lineMclk = mclk;
    t.hCounter = h40 ? cycle2hc40[size_t(mclk)] : cycle2hc32[size_t(mclk)];
    return t;
  };
  // A clock where the two modes' counters differ.
  int mclk = 0;
  while (cycle2hc40[size_t(mclk)] == cycle2hc32[size_t(mclk)]) ++mclk;
  // Moving on by 100 leaves room for the samples a few clocks before the target, which would
  // otherwise index the tables below 0. The check after it makes sure that the tables still differ
  // there.
  mclk += 100;
  ASSERT_NE(cycle2hc40[size_t(mclk)], cycle2hc32[size_t(mclk)]);
  const RasterBreakpointTarget target = at(50, mclk, true);
  // Both ends of the stretch count: here the target is the previous sample itself, two checks
  // further on it is the current one. The two after that stop one clock short of it and start one
  // clock past it.
  EXPECT_TRUE(rasterTargetCrossed(target, at(50, mclk, true), at(50, mclk + 7, true)));
  EXPECT_TRUE(rasterTargetCrossed(target, at(50, mclk - 7, true), at(51, 10, true)));
  EXPECT_TRUE(rasterTargetCrossed(target, at(49, 3000, true), at(50, mclk, true)));
  EXPECT_FALSE(rasterTargetCrossed(target, at(49, 3000, true), at(50, mclk - 1, true)));
  EXPECT_FALSE(rasterTargetCrossed(target, at(50, mclk + 1, true), at(50, mclk + 8, true)));
  EXPECT_FALSE(rasterTargetCrossed(target, at(50, mclk - 7, false), at(50, mclk + 7, false)));
  RasterBreakpointTarget neither = target;
  neither.hCounter = 0x1FF;
  // The samples span clocks 0 to 3419 of the target's own line, so only the H counter can cause
  // the miss.
  EXPECT_FALSE(rasterTargetCrossed(neither, at(50, 0, true), at(50, 3419, true)));
  // Samples whose H counters fit neither mode leave the mode open: a target
  // of either mode is still crossed, one that fits neither never is.
  RasterBreakpointTarget p = at(50, mclk - 7, true), c = at(50, mclk + 7, true);
  p.hCounter = c.hCounter = 0x1FF;
  EXPECT_TRUE(rasterTargetCrossed(target, p, c));
  EXPECT_TRUE(rasterTargetCrossed(at(50, mclk, false), p, c));
  EXPECT_FALSE(rasterTargetCrossed(neither, p, c));
}

// Brute force: the beam walks clock by clock from the previous sample to the
// current one (less than a line apart, as between two instructions) in one
// mode, and the target is crossed when the walk visits its line and clock
// and its H counter belongs to that mode. When neither sample's H counter
// tells the modes apart, the target's mode is not questioned; a target whose
// H counter fits neither mode is never crossed.
TEST(RasterTargetCrossedTest, AgreesWithAWalkOfTheBeamOverRandomPositions) {
  // The fixed seed gives the same positions on each run, so a failing round can be repeated.
  std::mt19937 random(102);
  int crossings = 0;
  for (int round = 0; round < 20000; ++round) {
    const bool h40 = random() & 1;
    const auto& table = h40 ? cycle2hc40 : cycle2hc32;
    const auto& other = h40 ? cycle2hc32 : cycle2hc40;
    const auto position = [&](int line, int mclk) {
      RasterBreakpointTarget x;
      x.scanline = line;
      x.vCounter = line & 0xFF;
      x.lineMclk = mclk;
      x.hCounter = table[size_t(mclk)];
      return x;
    };
    const int startLine = 100 + int(random() % 2);
    const int startClock = int(random() % kLineMclk);
    const int steps = int(random() % kLineMclk);
    const RasterBreakpointTarget p = position(startLine, startClock);
    const int endClock = (startClock + steps) % kLineMclk;
    // `steps` is less than a line, so the division adds 0 or 1. With a line of 3,420 clocks, start
    // 3000 and 1000 steps end at clock 580 of the next line.
    const RasterBreakpointTarget c = position(startLine + (startClock + steps) / kLineMclk, endClock);
    RasterBreakpointTarget t = position(100 + int(random() % 3), int(random() % kLineMclk));
    // One target in four has the other mode's H counter, one in eight a
    // byte neither mode shows at its clock (never crossed).
    const unsigned kind = random() % 8;
    if (kind < 2) t.hCounter = other[size_t(t.lineMclk)];
    if (kind == 2) {
      do t.hCounter = int32_t(random() % 256);
      while (t.hCounter == table[size_t(t.lineMclk)] || t.hCounter == other[size_t(t.lineMclk)]);
    }
    // Read from the counter itself and not from `kind`: where the tables agree at the target's
    // clock, the other mode's value fits this mode as well.
    const bool fitsMode = t.hCounter == table[size_t(t.lineMclk)];
    // One sample at a clock where the tables differ is enough to tell the mode.
    const bool modeKnown = table[size_t(startClock)] != other[size_t(startClock)] ||
                           table[size_t(endClock)] != other[size_t(endClock)];
    bool visited = false;
    // Runs from 0 to `steps` inclusive, because a target on either sample counts as crossed.
    for (int i = 0; i <= steps && !visited; ++i) {
      const int clock = startClock + i;
      visited = startLine + clock / kLineMclk == t.scanline && clock % kLineMclk == t.lineMclk;
    }
    const bool expected = visited && kind != 2 && (fitsMode || !modeKnown);
    ASSERT_EQ(rasterTargetCrossed(t, p, c), expected)
        << "round " << round << (h40 ? " H40" : " H32") << " from " << p.scanline << ":" << p.lineMclk
        << " to " << c.scanline << ":" << c.lineMclk << " target " << t.scanline << ":" << t.lineMclk;
    crossings += expected;
  }
  // Guards against a run in which nearly every round expects a miss, which a function that always
  // returned false would almost pass.
  EXPECT_GT(crossings, 1000);
}

}  // namespace
