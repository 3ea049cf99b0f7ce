#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <tuple>

#include "session/state_slots.h"
#include "state/state_stream.h"
#include "state/tests/state_console_roundtrip.h"
#include "video/vdp.h"

namespace {

std::vector<uint8_t> romBytes(const char* name) {
  std::ifstream in(std::string(ZUDARODI_CONSOLE_ROM_DIR) + "/console_rom_" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
  const char* rom;
  int frames;
  int midLineSteps;
  bool fileFormat;
  bool raw;
  int singleSteps = 0;
};

class ConsoleRoundTrip : public ::testing::TestWithParam<Case> {};

TEST_P(ConsoleRoundTrip, SavesAgainIdenticallyAndRunsInStep) {
  const Case c = GetParam();
  const auto rom = romBytes(c.rom);
  ASSERT_FALSE(rom.empty()) << c.rom;
  roundtrip::check(rom, c.frames, c.midLineSteps, c.fileFormat, c.raw, c.singleSteps);
}

INSTANTIATE_TEST_SUITE_P(
    SelfMade, ConsoleRoundTrip,
    ::testing::Values(Case{"interrupts", 0, 0, false, true}, Case{"interrupts", 5, 0, true, false},
                      Case{"interrupts", 3, 1234, false, true}, Case{"z80_handshake", 4, 0, false, true},
                      Case{"z80_handshake", 2, 777, true, false}, Case{"ym_timer", 6, 0, false, true},
                      Case{"ym_timer", 3, 2001, false, true}, Case{"fifo_stall", 2, 0, false, true},
                      Case{"fifo_stall", 1, 333, true, false}, Case{"interrupts", 2, 40, false, true, 25},
                      Case{"z80_handshake", 2, 90, false, true, 7}, Case{"ym_timer", 2, 60, true, false, 13},
                      Case{"fifo_stall", 1, 20, false, true, 30}));

}  // namespace

namespace {

// A console some frames into a program, and a way to see that a refused
// load left every byte of it alone.
struct Running {
  Genesis console;
  std::vector<uint8_t> before;
  Running() {
    const auto rom = romBytes("z80_handshake");
    EXPECT_TRUE(console.loadROMBytes(rom));
    for (int f = 0; f < 3; ++f) console.runFrame();
    before = roundtrip::save(console, false, true);
  }
  bool unchanged() { return roundtrip::save(console, false, true) == before; }
};

std::vector<uint8_t> stateOf(int frames, bool fileFormat, bool raw) {
  Genesis g;
  EXPECT_TRUE(g.loadROMBytes(romBytes("z80_handshake")));
  for (int f = 0; f < frames; ++f) g.runFrame();
  return roundtrip::save(g, fileFormat, raw);
}

TEST(ConsoleStateRefusals, LeaveTheRunningConsoleUnchanged) {
  const std::vector<uint8_t> file = stateOf(9, true, false);
  const std::vector<uint8_t> memory = stateOf(9, false, true);
  struct Refusal {
    const char* what;
    std::vector<uint8_t> bytes;
    bool fileFormat;
  };
  std::vector<Refusal> cases;
  auto patched = [](std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
  };
  cases.push_back({"wrong magic", patched(file, 0, 'X'), true});
  cases.push_back({"version 80", patched(file, 4, 80), true});
  cases.push_back({"version 82", patched(file, 4, 82), true});
  cases.push_back({"empty", {}, true});
  for (size_t keep : {size_t(7), size_t(3000), file.size() / 2, file.size() - 1})
    cases.push_back({"truncated file", std::vector<uint8_t>(file.begin(), file.begin() + long(keep)), true});
  cases.push_back({"truncated memory state", std::vector<uint8_t>(memory.begin(), memory.end() - 1), false});
  auto extra = file;
  extra.push_back(0);
  cases.push_back({"a byte after the thumbnail", extra, true});
  cases.push_back({"memory state with a thumbnail", file, false});
  cases.push_back({"raw history in a file", stateOf(9, true, true), true});
  auto noThumb = std::vector<uint8_t>(file.begin(), file.end() - long(state_io::kThumbnailBytes));
  cases.push_back({"file without its thumbnail", noThumb, true});

  Running live;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(
        console_state::loadStateBytes(live.console, c.bytes.data(), c.bytes.size(), c.fileFormat, 0, &error));
    EXPECT_EQ(error, "Save state is invalid or incompatible");
    EXPECT_TRUE(live.unchanged());
  }
  // The untouched states still load, through the same path.
  std::string error;
  EXPECT_TRUE(console_state::loadStateBytes(live.console, file.data(), file.size(), true, 0, &error))
      << error;
  EXPECT_TRUE(console_state::loadStateBytes(live.console, memory.data(), memory.size(), false, 1, &error))
      << error;
  EXPECT_EQ(roundtrip::save(live.console, false, true), memory);
}

TEST(ConsoleStateRefusals, ARunaheadWithSpeculativeCyclesIsNotSaved) {
  Genesis g;
  ASSERT_TRUE(g.loadROMBytes(romBytes("interrupts")));
  g.runaheadLive = true;
  g.z80SpeculativeMclk = g.audioSettledMclk + 10;
  std::ostringstream os;
  EXPECT_THROW(console_state::saveStateToStream(g, os, nullptr, false, true), std::logic_error);
  EXPECT_TRUE(os.str().empty());
}

TEST(ConsoleStateBuffers, BoundedWriterKeepsTheLimit) {
  Genesis g;
  ASSERT_TRUE(g.loadROMBytes(romBytes("interrupts")));
  std::vector<uint8_t> out;
  ASSERT_EQ(console_state::saveStateToBufferBounded(g, out, 64 << 20), 0);
  EXPECT_EQ(out, roundtrip::save(g, false, true));
  const size_t size = out.size();
  EXPECT_EQ(console_state::saveStateToBufferBounded(g, out, size - 1), 1);
  EXPECT_EQ(out.capacity(), 0u);
  EXPECT_EQ(console_state::saveStateToBufferBounded(g, out, size), 0);
  EXPECT_EQ(out.size(), size);
}

TEST(ConsoleStateBuffers, FileFormSavesIntoKeptBuffersAreTheStreamBytes) {
  // The file form is written into the caller's vector and compressed through
  // buffers kept from save to save: every save, larger or smaller than the
  // one before, must be exactly what the stream writer gives and read back
  // to the picture it was taken from.
  Genesis g;
  ASSERT_TRUE(g.loadROMBytes(romBytes("interrupts")));
  std::vector<uint8_t> kept;
  size_t previous = 0;
  bool smaller = false, larger = false;
  for (int round = 0; round < 6; ++round) {
    for (int f = 0; f < 7 * round; ++f) g.runFrame();
    if (round == 3) g.vdp->colorPlane.fill(0xFF123456);  // a picture that packs differently
    ASSERT_TRUE(console_state::saveStateToBuffer(g, kept, nullptr, true)) << round;
    EXPECT_EQ(kept, roundtrip::save(g, true, false)) << round;
    // Read back, it restores the picture it was saved with.
    Genesis loaded;
    ASSERT_TRUE(loaded.loadROMBytes(romBytes("interrupts")));
    std::string error;
    ASSERT_TRUE(console_state::loadStateBytes(loaded, kept.data(), kept.size(), true, 0, &error)) << error;
    EXPECT_TRUE(loaded.vdp->colorPlane == g.vdp->colorPlane) << round;
    if (round > 0) (kept.size() < previous ? smaller : larger) |= kept.size() != previous;
    previous = kept.size();
  }
  EXPECT_TRUE(smaller && larger);
}

}  // namespace

namespace {

size_t find(const std::vector<uint8_t>& bytes, const char* tag) {
  const std::string s(bytes.begin(), bytes.end());
  const size_t at = s.find(tag);
  EXPECT_NE(at, std::string::npos) << tag;
  return at;
}

void putLE(std::vector<uint8_t>& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Corrupted fields of the VDP and audio blocks, located from the tagged
// block that follows the VDP's second part (its last rows end 10,239 zero
// bytes before it) and from the audio block's magic.
TEST(ConsoleStateRefusals, CorruptedComponentFields) {
  const std::vector<uint8_t> good = stateOf(5, false, true);
  const size_t vdx = find(good, "VDX1");
  const size_t end = vdx - 10239;  // end of row 68
  const size_t afm = find(good, "AFM1");
  const size_t csx = find(good, "CSX1");
  auto getLE = [&](size_t at, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | good[at + size_t(i)];
    return v;
  };
  // The located rows hold what they should: the line budget and a ring
  // whose tail follows from its head and count.
  const uint64_t budget = getLE(end - 21, 4);
  EXPECT_TRUE(budget == 488 || budget == 489) << budget;
  const size_t ring = end - 21 - 736;
  EXPECT_EQ(getLE(ring - 4, 4), (getLE(ring - 8, 4) + getLE(ring - 12, 4)) % 8);
  const struct {
    const char* what;
    size_t at;
    uint64_t value;
    int width;
  } cases[] = {
      {"vertical position 512", end - 15, 512, 2},
      {"arming stage 3", end - 13, 3, 1},
      {"in-blanking bool 2", end - 16, 2, 1},
      {"V-interrupt clock 3421", end - 9, 3421, 4},
      {"display ring count 9", end - 21 - 736 - 12, 9, 4},
      {"display ring tail off by one", end - 21 - 736 - 4, 5, 4},
      {"VDP tag", vdx, 'X', 1},
      {"VDP tagged length over the limit", vdx + 4, 0xFFFFFFFF, 4},
      {"VDP tagged length one short", vdx + 4, 0, 4},
      {"audio magic", afm, 'X', 1},
      {"console tagged length over the limit", csx + 4, 0x7FFFFFFF, 4},
  };
  Running live;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto bad = good;
    putLE(bad, c.at, c.value, c.width);
    std::string error;
    EXPECT_FALSE(console_state::loadStateBytes(live.console, bad.data(), bad.size(), false, 1, &error));
    EXPECT_EQ(error, "Save state is invalid or incompatible");
    EXPECT_TRUE(live.unchanged());
  }
  std::string error;
  EXPECT_TRUE(console_state::loadStateBytes(live.console, good.data(), good.size(), false, 1, &error))
      << error;
}

// Fields set out of their ranges (or against each other) on a console and
// saved as they stand: each state is refused and the running console keeps
// every byte.
TEST(ConsoleStateRefusals, FieldsOutOfRangeOrAgainstEachOther) {
  using Mutate = void (*)(Genesis&);
  const struct {
    const char* what;
    Mutate mutate;
  } cases[] = {
      {"pixels output 321", [](Genesis& g) { g.vdp->renderedPixel = 321; }},
      {"drained entry both written and cache-only",
       [](Genesis& g) {
         g.vdp->writeFifo.committedDrainCount = 2, g.vdp->committedApplyMask = 3,
         g.vdp->writeFifo.committedCacheOnlyMask = 1;
       }},
      {"drained entry neither written nor cache-only",
       [](Genesis& g) {
         g.vdp->writeFifo.committedDrainCount = 2, g.vdp->committedApplyMask = 1,
         g.vdp->writeFifo.committedCacheOnlyMask = 0;
       }},
      {"second half of an entry not written",
       [](Genesis& g) {
         g.vdp->writeFifo.committedDrainCount = 1, g.vdp->writeFifo.committedCacheOnlyMask = 1,
         g.vdp->writeFifo.committedSecondHalfMask = 1;
       }},
      {"DMA step of an entry not written",
       [](Genesis& g) {
         g.vdp->writeFifo.committedDrainCount = 1, g.vdp->writeFifo.committedCacheOnlyMask = 1,
         g.vdp->writeFifo.committedDmaMask = 1;
       }},
      {"half of a CRAM write",
       [](Genesis& g) {
         g.vdp->writeFifo.committedDrainCount = 1, g.vdp->writeFifo.committedCacheOnlyMask = 1;
         g.vdp->writeFifo.committedDrains[g.vdp->writeFifo.committedDrainHead].entry.code = 3;
       }},
      {"no V-interrupt stage, H40 at arming",
       [](Genesis& g) { g.vdp->vblankLinePhase = 0, g.vdp->vblankLineH40 = true; }},
      {"V-interrupt stage off the first blanked line",
       [](Genesis& g) { g.vdp->vblankLinePhase = 1, g.vdp->vCounter = 100; }},
      {"second stage before the interrupt point",
       [](Genesis& g) {
         g.vdp->vblankLinePhase = 2, g.vdp->vCounter = 224, g.vdp->vblankLineH40 = true,
         g.vdp->lineMclk = 700;
       }},
      {"armed V-interrupt at clock 0", [](Genesis& g) { g.vdp->vintArmed = true, g.vdp->vintMclk = 0; }},
      {"armed V-interrupt already passed",
       [](Genesis& g) { g.vdp->vintArmed = true, g.vdp->vintMclk = 788, g.vdp->lineMclk = 800; }},
      {"line tail not the last 15 pixels",
       [](Genesis& g) {
         g.vdp->outputTail.outputTailLine = 5, g.vdp->outputTail.outputTailVCounter = 5,
         g.vdp->outputTail.outputTailStart = 300;
       }},
      {"tail width 300", [](Genesis& g) { g.vdp->outputTail.outputTailEnd = 300; }},
      {"tail layer code 7", [](Genesis& g) { g.vdp->outputTail.tailRecords[1][0][3].frontCode = 7; }},
      {"tail colour with bits 6-13",
       [](Genesis& g) { g.vdp->outputTail.tailRecords[0][1][14].underlay = 0x0040; }},
      {"tail CRAM mask 0x8000", [](Genesis& g) { g.vdp->outputTail.outputTailCramMask = 0x8000; }},
      {"68000 held at a VDP port while running", [](Genesis& g) { g.bus.dataPortBlocked = true; }},
      {"full-output top offset 12", [](Genesis& g) { g.vdp->capture.fullOutputTopOffset = 12; }},
      {"open line without a budget", [](Genesis& g) { g.openLine = {true, 2, 0, 100, -1, true, false, 0}; }},
      {"open line whose chunk has run out",
       [](Genesis& g) { g.openLine = {true, 2, 300, 188, -1, true, false, 0, true, 40, 40}; }},
  };
  Running live;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Genesis g;
    ASSERT_TRUE(g.loadROMBytes(romBytes("z80_handshake")));
    for (int f = 0; f < 4; ++f) g.runFrame();
    c.mutate(g);
    const std::vector<uint8_t> bad = roundtrip::save(g, false, true);
    std::string error;
    EXPECT_FALSE(console_state::loadStateBytes(live.console, bad.data(), bad.size(), false, 1, &error));
    EXPECT_EQ(error, "Save state is invalid or incompatible");
    EXPECT_TRUE(live.unchanged());
  }
}

// A drained-write log longer than the log is dropped, masks and all.
TEST(ConsoleStateCorrections, OverlongDrainedWriteLogLoadsEmpty) {
  Genesis g;
  ASSERT_TRUE(g.loadROMBytes(romBytes("z80_handshake")));
  for (int f = 0; f < 2; ++f) g.runFrame();
  g.vdp->writeFifo.committedDrainCount = 33;
  g.vdp->committedApplyMask = g.vdp->writeFifo.committedDmaMask = 0xFFFFFFFF;
  const std::vector<uint8_t> bytes = roundtrip::save(g, false, true);
  Running live;
  std::string error;
  ASSERT_TRUE(console_state::loadStateBytes(live.console, bytes.data(), bytes.size(), false, 1, &error))
      << error;
  EXPECT_EQ(live.console.vdp->writeFifo.committedDrainCount, 0);
  EXPECT_EQ(live.console.vdp->committedApplyMask | live.console.vdp->writeFifo.committedDmaMask, 0u);
}

// A Z80 bank-access hold released a few clocks ago still steers the next
// bank access (the Z80 runs behind the frontier): it travels, between lines
// and inside an open line, and a damaged record is refused.
TEST(ConsoleStatePassedHold, TravelsAndIsChecked) {
  for (const bool midLine : {false, true}) {
    SCOPED_TRACE(midLine ? "inside a line" : "between lines");
    Genesis g;
    ASSERT_TRUE(g.loadROMBytes(romBytes("z80_handshake")));
    for (int f = 0; f < 3; ++f) g.runFrame();
    if (midLine) {
      g.requestLineStop(g.masterClock + 900);
      g.runFrame();
      ASSERT_TRUE(g.lineOpen());
    }
    g.bus.m68kHoldUntilMclk = g.masterClock - 5;
    const std::vector<uint8_t> bytes = roundtrip::save(g, false, true);
    Genesis loaded;
    ASSERT_TRUE(loaded.loadROMBytes(romBytes("z80_handshake")));
    ASSERT_TRUE(roundtrip::load(loaded, bytes, false));
    EXPECT_EQ(loaded.bus.m68kHoldUntilMclk, g.masterClock - 5);
    EXPECT_EQ(loaded.lineOpen(), midLine);
    EXPECT_EQ(roundtrip::save(loaded, false, true), bytes);

    const size_t at = find(bytes, "BHLD");
    Running live;
    // A wrong tag, and a release still ahead (the audio block's to carry).
    for (const auto& [offset, value, width] : {std::tuple{0, uint64_t('X'), 1}, {4, g.masterClock + 1, 8}}) {
      auto bad = bytes;
      putLE(bad, at + size_t(offset), value, width);
      EXPECT_FALSE(console_state::loadStateBytes(live.console, bad.data(), bad.size(), false, 1));
      EXPECT_TRUE(live.unchanged());
    }
  }
}

}  // namespace

namespace {

// States written by this version from the self-made programs: a frame
// boundary, a break between two lines after single steps, and one with the
// overscan full output on. Every later build must load them unchanged, with
// the values the programs leave (worked out from their sources): a format
// change that saves and loads alike cannot pass by saving the same bytes.
TEST(ConsoleStateGoldenFiles, LoadAndSaveBackTheSameBytes) {
  const struct {
    const char* file;
    const char* rom;
    uint32_t pc;  // each program ends in a one-instruction loop
    uint16_t sr;
    int frame;
    uint32_t ramAddress;  // a work-RAM word the program writes
    uint16_t ramWord;
    uint8_t vdpRegister1;
    uint16_t ymTimerA;  // NA from registers 0x24 and 0x25
    uint8_t ymRegister27;
  } golden[] = {
      // `loop` at 0x228 with interrupts on; 0xFF0004: H-ints of the last
      // whole frame, one per line of 224; display, V-int, mode 5; no YM writes.
      {"interrupts_frame5.ss1", "interrupts", 0x228, 0x2000, 5, 0xFF0004, 224, 0x64, 0, 0},
      // The final loop at 0x268, power-on SR; 0xFF0028: done flag 1; the VDP
      // untouched; NA 0x3C0 (0xF0 << 2), last register 0x27 write 0x15.
      {"ym_timer_between_lines.ss1", "ym_timer", 0x268, 0x2700, 4, 0xFF0028, 0x0100, 0x00, 0x3C0, 0x15},
      // The final loop at 0x234, power-on SR; 0xFF0030: done flag 1; display
      // on, mode 5; no YM writes.
      {"fifo_stall_full_output.ss1", "fifo_stall", 0x234, 0x2700, 4, 0xFF0030, 0x0100, 0x44, 0, 0},
  };
  for (const auto& g : golden) {
    SCOPED_TRACE(g.file);
    const std::string path = std::string(ZUDARODI_STATE_FIXTURE_DIR) + "/" + g.file;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    Genesis console;
    ASSERT_TRUE(console.loadROMBytes(romBytes(g.rom)));
    std::string error, warning;
    ASSERT_TRUE(console_state::loadStateFile(console, path, &error, &warning)) << error;
    EXPECT_EQ(warning, "");
    EXPECT_EQ(console.programCounter(), g.pc);
    EXPECT_EQ(console.m68k.sr, g.sr);
    EXPECT_EQ(console.frameCount, g.frame);
    const uint32_t ram = g.ramAddress & 0xFFFF;
    EXPECT_EQ(console.bus.workRam[ram] << 8 | console.bus.workRam[ram + 1], g.ramWord);
    EXPECT_EQ(console.vdp->registers.regs[1], g.vdpRegister1);
    EXPECT_EQ(console.ym2612.timerA.value, g.ymTimerA);
    EXPECT_EQ(console.ym2612.reg27, g.ymRegister27);
    EXPECT_EQ(roundtrip::save(console, true, false), bytes);
    for (int f = 0; f < 30; ++f) console.runFrame();
  }
}

}  // namespace

namespace {

// Damaged states never crash the reader: every truncation length class and
// a spread of single-byte changes over the VDP and console blocks are either
// refused with the console unchanged, or loaded and run.
TEST(ConsoleStateRobustness, TruncatedAndFlippedStates) {
  const std::vector<uint8_t> good = stateOf(4, false, true);
  Running live;
  const size_t vdx = find(good, "VDX1");
  const size_t afm = find(good, "AFM1");
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  const int rounds =
      std::getenv("ZUDARODI_STATE_FLIP_ROUNDS") ? std::atoi(std::getenv("ZUDARODI_STATE_FLIP_ROUNDS")) : 80;
  for (int i = 0; i < rounds; ++i) {
    auto bad = good;
    // The whole front, the VDP's tagged block, the rows before it, and the
    // sound and audio blocks.
    const size_t at = i % 4 == 0   ? next() % 40000
                      : i % 4 == 1 ? vdx + next() % 40000
                      : i % 4 == 2 ? vdx - 10239 - 900 + next() % 900
                                   : afm - 20000 + next() % 20000;
    bad[at] ^= uint8_t(1u << (next() % 8));
    if (i % 4 == 0) bad.resize(at + 1);
    SCOPED_TRACE("byte " + std::to_string(at));
    if (console_state::loadStateBytes(live.console, bad.data(), bad.size(), false, 1)) {
      for (int f = 0; f < 2; ++f) live.console.runFrame();
      live.before = roundtrip::save(live.console, false, true);
    } else {
      EXPECT_TRUE(live.unchanged());
    }
  }
}

}  // namespace
