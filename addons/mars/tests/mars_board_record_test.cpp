// The board's "MARS" record: its size and layout, the refusals that leave
// the board as it was, and round trips of running boards.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>

#include "addons/mars/mars_board_state.h"
#include "addons/mars/tests/mars_sh2_fixture.h"
#include "state/state_mars.h"
#include "state/state_visitor.h"

namespace {

using mars_test::Board;
using mars_test::recordOf;

bool load(ThirtyTwoXHardware& b, const std::string& bytes) {
  std::istringstream is(bytes);
  return mars_state::loadState(is, b) && is.peek() == std::char_traits<char>::eof();
}

// Offsets of record items, from the item sizes.
constexpr size_t kHead = 4 + 2 + 3 + 2 + 1 + 10 + 2 + 2 + 4 + 16 + 4 + 2 + 4 + 2 + 16;  // through commPorts
constexpr size_t kUnits = 2 * (53 + 21 + 13 + 30 + 27);
constexpr size_t kPwmAt = kHead + kUnits + 3;

uint64_t u64At(const std::string& s, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | uint8_t(s[at + i]);
  return v;
}
void putU64(std::string& s, size_t at, uint64_t v) {
  for (int i = 7; i >= 0; --i, v >>= 8) s[at + i] = char(v);
}
void putU16(std::string& s, size_t at, uint16_t v) {
  s[at] = char(v >> 8), s[at + 1] = char(v);
}

// Offsets past the nested records, found from the record's end: items 50-63
// of a board with no deferred writes and no clears.
struct Tail {
  size_t end;
  size_t items63() const { return end - 2; }
  size_t items62() const { return end - 4; }
  size_t item60() const { return end - 5 - 8; }
  size_t sci() const { return item60() - 20; }
  size_t bus() const { return sci() - 17; }
  size_t bars() const { return bus() - 16; }
  size_t clears() const { return bars() - 36; }  // two records, two zero counts
  size_t deferredCount() const { return clears() - 4; }
  size_t vector() const { return deferredCount() - 13; }
  size_t detect() const { return vector() - 40; }
  size_t cyclesTotal() const { return detect() - 16; }
  size_t wake() const { return cyclesTotal() - 8; }
  size_t woken() const { return wake() - 1; }
  size_t parking() const { return woken() - 4; }
  size_t halted() const { return parking() - 2; }
  size_t credit() const { return halted() - 32; }
  size_t cycleRemainder() const { return credit() - 8; }
  size_t masterClockHz() const { return cycleRemainder() - 4; }
  size_t frontier() const { return masterClockHz() - 16; }
  size_t memos() const { return frontier() - 12; }
};

TEST(MarsBoardRecord, AFreshBoardWritesTheSameRecordTwiceAndReadsItBack) {
  Board t;
  const std::string a = recordOf(t.m);
  EXPECT_EQ(a.size(), 537422u);
  EXPECT_EQ(recordOf(t.m), a);
  EXPECT_EQ(a.substr(0, 6), std::string("MARS\0\x45", 6));
  Board u;
  ASSERT_TRUE(load(u.m, a));
  EXPECT_EQ(recordOf(u.m), a);
}

TEST(MarsBoardRecord, VectorRomIdentityLeavesOutBytes70To73) {
  Board t;
  const Tail tail{recordOf(t.m).size()};
  EXPECT_EQ(u64At(recordOf(t.m), tail.vector() + 1), 0u);
  std::array<uint8_t, 256> image{};
  for (int i = 0; i < 256; ++i) image[i] = uint8_t(i * 7);
  t.m.applyGenesisVectorRom(image);
  ASSERT_TRUE(t.m.vectorRomPresent);
  const std::string a = recordOf(t.m);
  t.m.vectorRom[0x71] ^= 0xFF;  // the 68000 may write these
  const std::string b = recordOf(t.m);
  EXPECT_EQ(u64At(a, tail.vector() + 1), u64At(b, tail.vector() + 1));
  EXPECT_NE(u64At(a, tail.vector() + 1), 0u);
  // Loading into a board with the same image takes bytes $70-$73 from the
  // record; another image, or none, refuses.
  ASSERT_TRUE(load(t.m, a));
  EXPECT_EQ(t.m.vectorRom[0x71], uint8_t(0x71 * 7));
  Board none;
  EXPECT_FALSE(load(none.m, a));
  Board other;
  image[3] ^= 1;
  other.m.applyGenesisVectorRom(image);
  EXPECT_FALSE(load(other.m, a));
  // A record without a vector ROM clears the board's.
  ASSERT_TRUE(load(other.m, recordOf(none.m)));
  EXPECT_FALSE(other.m.vectorRomPresent);
}

TEST(MarsBoardRecord, OnlyRealDeferredWritesAreWrittenAndPwmClockBehindTheFrontierIsZero) {
  Board t;
  t.run(100);
  const size_t size = recordOf(t.m).size();
  ThirtyTwoXHardware::TimedMarsVdpWrite wake;
  wake.clearWakeup = true;
  wake.clock = 500;
  t.m.pendingMarsVdpWrites.push_back(wake);
  t.m.pwmClock = t.m.frontierClock - 10;
  const std::string a = recordOf(t.m);
  EXPECT_EQ(a.size(), size);
  EXPECT_EQ(u64At(a, Tail{a.size()}.item60()), 0u);
}

// Each corruption is refused, and the board, its SDRAM, caches and the
// 68000's access in progress are as before.
TEST(MarsBoardRecord, RefusalsLeaveTheBoardUnchanged) {
  Board src("irq_counter");
  src.start();
  src.run(20000);
  const std::string good = recordOf(src.m);
  const Tail tail{good.size()};
  const size_t sdramAt = kPwmAt;  // replaced below by a search
  (void)sdramAt;
  struct Case {
    const char* name;
    std::function<void(std::string&)> corrupt;
  };
  const std::vector<Case> cases = {
      {"version 68", [](std::string& s) { s[5] = 68; }},
      {"version 70", [](std::string& s) { s[5] = 70; }},
      {"magic", [](std::string& s) { s[0] = 'N'; }},
      {"bool 2", [](std::string& s) { s[6] = 2; }},
      {"dreq control", [](std::string& s) { putU16(s, 12, 8); }},
      {"dreq length halves", [](std::string& s) { s[23] ^= 1; }},
      {"remainder 7", [&](std::string& s) { putU64(s, tail.cycleRemainder(), 7); }},
      {"credit", [&](std::string& s) { putU64(s, tail.credit(), kMaxSavedSh2Credit + 1); }},
      {"woken 4", [&](std::string& s) { s[tail.woken()] = 4; }},
      {"wait reason 3", [&](std::string& s) { s[tail.parking()] = 3; }},
      {"fetch memo", [&](std::string& s) { s[tail.memos() + 3] = 1; }},
      {"bus owner 6", [&](std::string& s) { s[tail.bus()] = 6; }},
      {"frontier ahead of the video chip",
       [&](std::string& s) { putU64(s, tail.frontier(), u64At(s, tail.frontier()) + 5000); }},
      {"pwm clock", [&](std::string& s) { putU64(s, tail.item60(), 1); }},
      {"divider busy 40", [&](std::string& s) { s[tail.items63()] = 40; }},
      {"queued clears without a record", [&](std::string& s) { s[tail.clears() + 34] = 1; }},
      {"truncated", [](std::string& s) { s.pop_back(); }},
  };
  for (const Case& c : cases) {
    Board t("irq_counter");
    t.start();
    t.run(5000);
    t.m.m68kBusWaitCycles = 3;
    t.m.lastM68kAccessClock = 4000;
    t.m.m68kReleaseClock = 4100;
    const std::string before = recordOf(t.m);
    std::string bad = good;
    c.corrupt(bad);
    EXPECT_FALSE(load(t.m, bad)) << c.name;
    EXPECT_EQ(recordOf(t.m), before) << c.name;
    EXPECT_EQ(t.m.m68kBusWaitCycles, 3) << c.name;
    EXPECT_EQ(t.m.lastM68kAccessClock, 4000u) << c.name;
    EXPECT_EQ(t.m.m68kReleaseClock, 4100u) << c.name;
  }
  Board t("irq_counter");
  ASSERT_TRUE(load(t.m, good));
  EXPECT_EQ(t.m.m68kBusWaitCycles, 0);
}

TEST(MarsBoardRecord, ClearQueuesAreCheckedOnLoad) {
  Board src;
  src.start();
  src.run(1000);
  src.m.writeSh2WordInternal(0x20004016, 0, ThirtyTwoXHardware::kMaster, true, nullptr);
  src.m.writeSh2WordInternal(0x20004018, 0, ThirtyTwoXHardware::kMaster, true, nullptr);
  const std::string good = recordOf(src.m);
  Board ok;
  ASSERT_TRUE(load(ok.m, good));
  EXPECT_EQ(ok.m.pendingClearMask, 1);
  EXPECT_EQ(ok.m.pendingClearQueueCount[0], 1);
  // The wake-up entry of the loaded head is rebuilt.
  size_t wakeups = 0;
  for (const auto& w : ok.m.pendingMarsVdpWrites)
    wakeups += w.clearWakeup && w.core == ThirtyTwoXHardware::kMaster;
  EXPECT_EQ(wakeups, 1u);
  EXPECT_EQ(recordOf(ok.m), good);

  // Master record, then the slave's, then the master's count and entry.
  const size_t clears = Tail{good.size()}.clears() - 17;  // one queued entry more
  struct Case {
    const char* name;
    std::function<void(std::string&)> corrupt;
  };
  const std::vector<Case> cases = {
      {"odd offset", [&](std::string& s) { s[clears + 4] = 0x17; }},
      {"level", [&](std::string& s) { s[clears + 5] = 13; }},
      {"phase 3", [&](std::string& s) { s[clears + 16] = 3; }},
      {"due and not blocked", [&](std::string& s) { putU64(s, clears + 7, 900); }},
      {"same exact time",
       [&](std::string& s) {
         std::memcpy(&s[clears + 35 + 7], &s[clears + 7], 8);
         s[clears + 35 + 16] = s[clears + 16];
       }},
      {"nine queued", [&](std::string& s) { s[clears + 34] = 9; }},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    c.corrupt(bad);
    Board t;
    EXPECT_FALSE(load(t.m, bad)) << c.name;
  }
}

// The PWM unit's own record: the mended timer phase check and the
// transition rules.
TEST(MarsBoardRecord, PwmRecordRefusesWhatNoRunLeaves) {
  Board t;
  t.start();
  t.m.pwm.writeRegister(1, 100);
  t.run(100);
  const std::string good = recordOf(t.m);
  ASSERT_TRUE(load(t.m, good));
  const size_t phaseAt = kPwmAt + 8 + 12 + 4 + 4;
  const size_t nowAt = phaseAt + 8 + 1 + 48;
  struct Case {
    const char* name;
    std::function<void(std::string&)> corrupt;
  };
  const std::vector<Case> cases = {
      {"fifo slot above $FFF", [&](std::string& s) { putU16(s, kPwmAt + 8, 0x1000); }},
      {"pulse above 4096", [&](std::string& s) { putU16(s, kPwmAt + 8 + 12 + 4, 4097); }},
      {"phase at the period", [&](std::string& s) { putU64(s, phaseAt, 7 * 99); }},
      {"phase near 2^64", [&](std::string& s) { putU64(s, phaseAt, ~uint64_t{0} - 5); }},
      {"cycle above $FFF", [&](std::string& s) { putU16(s, kPwmAt + 2, 0x1000); }},
      {"infinite filter",
       [&](std::string& s) {
         putU64(s, phaseAt + 9, std::bit_cast<uint64_t>(std::numeric_limits<double>::infinity()));
       }},
      {"base gate 2", [&](std::string& s) { s[nowAt + 16] = 2; }},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    c.corrupt(bad);
    Board u;
    EXPECT_FALSE(load(u.m, bad)) << c.name;
  }
  // Transitions: after nowClock or out of order refuse; 65,536 load.
  MarsPwm p;
  p.nowClock = 1000;
  for (int i = 0; i < 65536; ++i) p.transitions.push_back({uint64_t(i % 900), 0, 0, 1, 5, 5});
  std::sort(p.transitions.begin(), p.transitions.end(),
            [](const auto& a, const auto& b) { return a.clock < b.clock; });
  const auto roundTrip = [](MarsPwm& unit) {
    std::ostringstream os;
    state_visitor::BigEndianWriter w{os};
    unit.visitState(w);
    MarsPwm q;
    std::istringstream is(os.str());
    state_visitor::BigEndianReader r{is};
    q.visitState(r);
    return r.ok;
  };
  EXPECT_TRUE(roundTrip(p));
  p.transitions.push_back({1000, 0, 0, 1, 0, 0});
  EXPECT_FALSE(roundTrip(p));  // 65,537
  p.transitions.resize(2);
  p.transitions[1].clock = 1001;
  EXPECT_FALSE(roundTrip(p));  // after nowClock
  p.transitions[1] = {0, 0, 0, 1, 0, 0};
  p.transitions[0] = {0, 0, 1, 1, 0, 0};
  EXPECT_FALSE(roundTrip(p));  // fromWrite 1 before 0 at one time
  std::swap(p.transitions[0], p.transitions[1]);
  EXPECT_TRUE(roundTrip(p));
}

TEST(MarsBoardRecord, VideoChipRecordRebuildsItsNextEvent) {
  Board t;
  t.start();
  t.run(5000);
  MarsVdp& v = t.m.vdp;
  const uint64_t event = v.nextEventClock;
  const std::string good = recordOf(t.m);
  v.nextEventClock = v.clock + 1;  // stale: rebuilt on load
  std::string stale = recordOf(t.m);
  Board u;
  ASSERT_TRUE(load(u.m, stale));
  EXPECT_EQ(u.m.vdp.nextEventClock, event);
  v.nextEventClock = 0;  // behind the clock: refused
  Board w;
  EXPECT_FALSE(load(w.m, recordOf(t.m)));
  v.nextEventClock = event;
  v.lineState.latchedLine = 300;
  EXPECT_FALSE(load(w.m, recordOf(t.m)));
  v.lineState.latchedLine = -1;
  v.lineState.lineAddressValid = 1;
  EXPECT_FALSE(load(w.m, recordOf(t.m)));
}

// Boards saved at many clocks of a running program, loaded into fresh
// boards: the record comes back byte for byte, and both run on alike.
TEST(MarsBoardRecord, RunningBoardsRoundTripAndRunOnAlike) {
  std::mt19937 rng(49);
  for (const char* program : {"irq_counter", "onchip_probe", "cache_loops", "pingpong_master"}) {
    Board a(program, std::string(program) == "pingpong_master" ? "pingpong_slave" : "idle");
    a.start();
    for (int round = 0; round < 6; ++round) {
      a.run(1000 + rng() % 9000);
      if (round % 2) a.m.notifyVdpVBlank();
      const std::string s = recordOf(a.m);
      Board b(program, std::string(program) == "pingpong_master" ? "pingpong_slave" : "idle");
      ASSERT_TRUE(load(b.m, s)) << program << round;
      EXPECT_EQ(recordOf(b.m), s) << program << round;
      b.clock = a.clock;
      Board c(program, std::string(program) == "pingpong_master" ? "pingpong_slave" : "idle");
      ASSERT_TRUE(load(c.m, s));
      c.clock = a.clock;
      b.run(7000);
      c.run(7000);
      EXPECT_EQ(recordOf(b.m), recordOf(c.m)) << program << round;
      EXPECT_LE(b.m.credit[0], 4096u);
      EXPECT_LE(b.m.credit[1], 4096u);
    }
  }
}

// Bit flips and truncations of a running board's record: every load either
// refuses or leaves a board that runs on.
TEST(MarsBoardRecord, DamagedRecordsRefuseOrRun) {
  Board src("irq_counter");
  src.start();
  src.run(30000);
  const std::string good = recordOf(src.m);
  std::mt19937 rng(50);
  int accepted = 0;
  for (int i = 0; i < 300; ++i) {
    std::string bad = good;
    const size_t at = (i % 3 == 0) ? kPwmAt + rng() % 700 : (good.size() - 700) + rng() % 700;
    bad[at] = char(bad[at] ^ (1 << (rng() % 8)));
    if (i % 25 == 0) bad.resize(rng() % good.size());
    Board t("irq_counter");
    if (load(t.m, bad)) {
      ++accepted;
      t.clock = t.m.frontierClock;
      t.run(2 * 896040 / 7);
    }
  }
  EXPECT_GT(accepted, 0);
}

// A core runs the decoded words of confirmed cache lines without fetching
// them again. Against a board whose hosts fetch every word, with both Fast
// 32X settings: a loop in cached SDRAM, then its ADD rewritten by a CPU
// write (which updates the cached line), then a CCR purge, writes to the
// data array over the loop's first word and an associative purge of the
// loop's line; after each the two boards hold the same record.
TEST(MarsBoardRecord, DecodedWordsOfCachedLinesRunAsTheFetchedOnes) {
  constexpr uint32_t kLoop = 0x06001000;  // set 0
  for (bool fast : {false, true}) {
    Board reusing, fetching;
    for (Board* b : {&reusing, &fetching}) {
      b->m.fast32x = fast;
      b->start();
      b->run(700);  // the reset debt
      b->setCcr(true, 0x01);
      b->enterLoop(true, mars_test::kStatusLoop, 0x06000000, 0x1000);
      auto& core = b->m.masterCore;
      core.r[1] = 0x06002040;  // a word in SDRAM, set 4
      core.r[4] = core.r[5] = 0;
    }
    fetching.m.masterHost.reusesDecodedFetches = false;
    fetching.m.slaveHost.reusesDecodedFetches = false;
    const std::function<void(ThirtyTwoXHardware&)> changes[] = {
        [](ThirtyTwoXHardware&) {},
        [](ThirtyTwoXHardware& m) { m.masterHost.writeMemory16(kLoop, 0x7403); },             // ADD #3,R4
        [](ThirtyTwoXHardware& m) { m.onChip[ThirtyTwoXHardware::kMaster].writeCcr(0x11); },  // CE and CP
        [](ThirtyTwoXHardware& m) {  // ADD #5,R4 over the loop's first word in every way
          for (uint32_t way = 0; way < 4; ++way) m.masterHost.writeMemory16(0xC0000000 + way * 0x400, 0x7405);
        },
        [](ThirtyTwoXHardware& m) { m.masterHost.writeMemory32(0x40000000 | kLoop, 0); },
    };
    uint32_t count = 0;
    for (size_t i = 0; i < std::size(changes); ++i) {
      for (Board* b : {&reusing, &fetching}) {
        changes[i](b->m);
        b->run(20000);
      }
      SCOPED_TRACE(testing::Message() << "Fast 32X " << fast << ", after change " << i);
      EXPECT_GT(reusing.m.masterCore.r[4], count) << "the loop ran";
      count = reusing.m.masterCore.r[4];
      EXPECT_EQ(count, fetching.m.masterCore.r[4]);
      EXPECT_TRUE(recordOf(reusing.m) == recordOf(fetching.m));
    }
  }
}

}  // namespace
