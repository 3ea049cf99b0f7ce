// The console object running self-made 68000 programs (tests/roms/*.s).
#include "machine/genesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "cpu/m68k_pc_stops.h"
#include "state/cheat_engine.h"
#include "video/vdp.h"

namespace {

std::vector<uint8_t> program(const std::string& name) {
  const std::string path = std::string(ZUDARODI_TEST_ROM_DIR) + "/console_rom_" + name + ".bin";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint16_t ramWord(const Genesis& g, uint32_t a) {
  return uint16_t(g.bus.workRam[a & 0xFFFF] << 8 | g.bus.workRam[(a + 1) & 0xFFFF]);
}
uint8_t ramByte(const Genesis& g, uint32_t a) {
  return g.bus.workRam[a & 0xFFFF];
}

struct Console : ::testing::Test {
  std::unique_ptr<Genesis> g = std::make_unique<Genesis>();
  void load(const std::string& name) { ASSERT_TRUE(g->loadROMBytes(program(name))); }
  // Runs frames until the byte at `flag` becomes non-zero.
  bool runUntil(uint32_t flag, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
      g->runFrame();
      if (ramByte(*g, flag)) return true;
    }
    return false;
  }
};

// The fast-32X switch first brings every add-on to the master clock, so no
// span runs half in one mode; an unchanged switch touches nothing.
TEST_F(Console, Fast32XSwitchBringsTheAddOnsToTheMasterClock) {
  struct Counting : ClockedHardware {
    std::vector<uint64_t> advances;
    void advanceToMasterClock(uint64_t clock) override { advances.push_back(clock); }
  } addOn;
  g->bus.clockedHardware[1] = &addOn;
  const bool current = g->fast32xEnabled;
  g->setFast32x(current);
  EXPECT_TRUE(addOn.advances.empty()) << "an unchanged switch must not touch the machine";
  g->masterClock = 123456;
  g->setFast32x(!current);
  EXPECT_EQ(addOn.advances, std::vector<uint64_t>{123456});
  EXPECT_EQ(g->fast32xEnabled, !current);
  g->bus.clockedHardware[1] = nullptr;
}

TEST_F(Console, ResetTwicePrintsTheLineTwiceAndClearsTheFrameCount) {
  load("interrupts");
  g->runFrame();
  g->setButton(0, 7, true);
  EXPECT_EQ(g->frameCount, 1);
  testing::internal::CaptureStdout();
  g->reset(ConsoleResetKind::Soft);
  g->reset(ConsoleResetKind::Soft);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Genesis reset complete. Starting execution at PC=00000200\n"
            "Genesis reset complete. Starting execution at PC=00000200\n");
  EXPECT_EQ(g->frameCount, 0);
  EXPECT_EQ(g->portButtonMirror[0], 0x7F);
  EXPECT_EQ(g->portButtonMirror[1], 0x7F);
  EXPECT_EQ(g->masterClock, 0u);
}

TEST_F(Console, SetButtonIsActiveLowAndIgnoresBadPortsAndButtons) {
  g->setButton(1, 4, true);
  EXPECT_EQ(g->bus.ports.padButtons[1] & 0x10, 0);
  EXPECT_EQ(g->portButtonMirror[1] & 0x10, 0);
  g->setButton(1, 4, false);
  EXPECT_EQ(g->bus.ports.padButtons[1], 0xFF);
  EXPECT_EQ(g->portButtonMirror[1], 0x7F);
  g->setButton(0, 11, true);  // Mode
  EXPECT_EQ(g->bus.ports.padExtraButtons[0], 0xF7);
  g->setButton(2, 0, true);
  g->setButton(0, 12, true);
  g->setButton(-1, 0, true);
  EXPECT_EQ(g->bus.ports.padButtons[0], 0xFF);
  EXPECT_EQ(g->bus.ports.padExtraButtons[0], 0xF7);
}

TEST_F(Console, PausedFrameChangesNothing) {
  load("interrupts");
  g->paused = true;
  g->runFrame();
  EXPECT_EQ(g->frameCount, 0);
  EXPECT_EQ(g->masterClock, 0u);
}

struct StandardCase {
  const char* name;
  VideoStandard standard;
  int lines;
  int minSamples, maxSamples;  // stereo samples per frame at 48 kHz
};

TEST_F(Console, FrameLengthAndAudioSamplesPerFrame) {
  const StandardCase cases[] = {
      {"NTSC", VideoStandard::NTSC, 262, 800, 802},
      {"PAL", VideoStandard::PAL, 313, 965, 967},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g = std::make_unique<Genesis>();
    g->setVideoStandard(c.standard);
    load("interrupts");
    EXPECT_EQ(g->isPal(), c.standard == VideoStandard::PAL);
    g->runFrame();  // the first frame starts at reset, not at line 0
    for (int f = 0; f < 3; ++f) {
      const uint64_t before = g->masterClock;
      g->runFrame();
      EXPECT_EQ(g->masterClock - before, uint64_t(c.lines) * 3420);
      EXPECT_EQ(g->vdp->lineNumber, 0);
      EXPECT_GE(g->audio.frameAudioSampleCount, 2 * c.minSamples);
      EXPECT_LE(g->audio.frameAudioSampleCount, 2 * c.maxSamples);
    }
    // Seven lines of 3,420 master clocks give exactly 3,420 68000 cycles.
    EXPECT_EQ(g->masterClockRemainder, int((uint64_t(4) * c.lines * 3420) % 7));
  }
}

TEST_F(Console, InterruptsPerFrameAndHvCounter) {
  load("interrupts");
  for (int f = 0; f < 4; ++f) g->runFrame();
  EXPECT_EQ(ramWord(*g, 0xFF0002), 4);    // one V-int a frame
  EXPECT_EQ(ramWord(*g, 0xFF0004), 224);  // an H-int on every active line
  EXPECT_EQ(g->counters.z80IntPulses, 1u);
  // Nobody takes the Z80 interrupt (its CPU is held in reset): the line drops
  // by itself after 172 Z80 cycles.
  EXPECT_EQ(g->counters.z80IntPulseExpirations, 1u);
  EXPECT_FALSE(g->z80.intRequest);
  // The V-int handler reads the HV counter on line 224 (0xE0).
  EXPECT_EQ(ramWord(*g, 0xFF0006) >> 8, 0xE0);
  // Each H-int handler sees the V counter one line further on.
  for (int i = 1; i < 223; ++i) {
    EXPECT_EQ(ramByte(*g, 0xFF0100 + uint32_t(i)), uint8_t(ramByte(*g, 0xFF0100 + uint32_t(i - 1)) + 1))
        << "H-int " << i;
  }
}

TEST_F(Console, M68kLoadsAndRunsAZ80Program) {
  load("z80_handshake");
  ASSERT_TRUE(runUntil(0xFF0012, 10));
  EXPECT_EQ(ramByte(*g, 0xFF0010), 0x5A);  // written by the Z80 into its RAM
  EXPECT_EQ(ramByte(*g, 0xFF0011), 0xA5);  // read by the Z80 through its bank window
  EXPECT_EQ(g->bus.z80BankRegister, 0x1FF);
  EXPECT_GE(g->bus.bankAccessCount, 1u);
}

TEST_F(Console, YmTimerFlagSeenByThe68000) {
  load("ym_timer");
  ASSERT_TRUE(runUntil(0xFF0028, 10));
  EXPECT_EQ(ramByte(*g, 0xFF0020) & 1, 0);
  EXPECT_EQ(ramByte(*g, 0xFF0024) & 1, 1);
  EXPECT_EQ(ramByte(*g, 0xFF0026) & 1, 0);
  // 64 YM samples are 9,216 68000 cycles; one poll takes about 23.
  const int polls = ramWord(*g, 0xFF0022);
  EXPECT_GT(polls, 200);
  EXPECT_LT(polls, 800);
}

TEST_F(Console, FifoStallSuspendsAndReplaysDataPortWrites) {
  load("fifo_stall");
  ASSERT_TRUE(runUntil(0xFF0030, 1));
  EXPECT_GT(g->counters.fifoWaitCycles + g->bus.fifoStallCycles, 0u);
  g->runFrame();  // let the FIFO drain
  for (int i = 0; i < 64; ++i) {
    const uint16_t word = uint16_t(g->vdp->vram[2 * i] << 8 | g->vdp->vram[2 * i + 1]);
    EXPECT_EQ(word, 0x1000 + i) << "word " << i;
  }
}

// A suspended instruction may already have reported every one of its cycles
// (its last access, refused while the Z80 held the bus, was its final
// cycle); resumed, it completes with 0 more. That is progress, not the end of
// the line's work: the 68000 must go on running the rest of the line. (A
// clocked add-on in its slot makes ROM reads wait for the sound side, where
// the Z80's bank reads hold the bus.)
TEST_F(Console, InstructionCompletingWithNoCyclesLeftKeepsTheLineRunning) {
  struct Idle : ClockedHardware {
    void advanceToMasterClock(uint64_t) override {}
  } addOn;
  load("z80_bank_hold");
  g->bus.clockedHardware[1] = &addOn;
  struct Watch {
    Genesis* g;
    int linesCarryingBudget = 0;
  } watch{g.get()};
  g->scanlineHook = [](void* context) {
    auto& w = *static_cast<Watch*>(context);
    if (w.g->m68kCycleCarry > 0) ++w.linesCarryingBudget;
  };
  g->scanlineHookContext = &watch;
  for (int f = 0; f < 20; ++f) g->runFrame();
  EXPECT_EQ(watch.linesCarryingBudget, 0);
  EXPECT_GT(g->counters.busHoldCycles, 0u) << "the Z80 held the bus";
  EXPECT_GT(ramWord(*g, 0xFF0000), 1000) << "the 68000 kept polling";
  g->bus.clockedHardware[1] = nullptr;
}

// With a clocked add-on every ROM and work-RAM access first brings the sound
// side up, so the bus's direct window may serve only accesses the sound side
// has already passed. Against the whole path for every access, with the
// Z80's bank reads holding the bus, every frame must come out the same.
TEST_F(Console, DirectWindowWithAClockedAddOnMatchesTheWholePath) {
  struct Idle : ClockedHardware {
    void advanceToMasterClock(uint64_t) override {}
  } addOn[2];
  std::unique_ptr<Genesis> exact = std::make_unique<Genesis>();
  load("z80_bank_hold");
  ASSERT_TRUE(exact->loadROMBytes(program("z80_bank_hold")));
  g->bus.clockedHardware[1] = &addOn[0];
  exact->bus.clockedHardware[1] = &addOn[1];
  exact->bus.directWindowAllowed = false;
  for (int f = 0; f < 8; ++f) {
    g->runFrame();
    exact->runFrame();
    ASSERT_EQ(g->bus.workRam, exact->bus.workRam) << "frame " << f;
    ASSERT_EQ(g->m68k.pc, exact->m68k.pc) << "frame " << f;
    ASSERT_EQ(g->m68kCycleCarry, exact->m68kCycleCarry) << "frame " << f;
    ASSERT_EQ(g->counters.busHoldCycles, exact->counters.busHoldCycles) << "frame " << f;
    const auto a = g->frameAudio(), b = exact->frameAudio();
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << "frame " << f;
  }
  EXPECT_GT(exact->counters.busHoldCycles, 0u) << "the Z80 held the bus";
  g->bus.clockedHardware[1] = exact->bus.clockedHardware[1] = nullptr;
}

TEST_F(Console, SameProgramSameOutput) {
  auto run = [](std::vector<int16_t>& audio) {
    auto g = std::make_unique<Genesis>();
    EXPECT_TRUE(g->loadROMBytes(program("z80_handshake")));
    for (int f = 0; f < 5; ++f) {
      g->runFrame();
      audio.insert(audio.end(), g->audio.frameAudioBuffer.begin(),
                   g->audio.frameAudioBuffer.begin() + g->audio.frameAudioSampleCount);
    }
    return g->masterClock + g->bus.z80CycleCounter;
  };
  std::vector<int16_t> a, b;
  EXPECT_EQ(run(a), run(b));
  EXPECT_EQ(a, b);
}

}  // namespace

namespace {

struct DebugAccess : ::testing::Test {
  std::unique_ptr<Genesis> g = std::make_unique<Genesis>();
  void SetUp() override {
    testing::internal::CaptureStdout();
    g->reset(ConsoleResetKind::PowerOn);
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(DebugAccess, InjectWritesWordsAtEvenAddressesAndBytesElsewhere) {
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  g->bus.setMemoryAccessObserver([&](uint32_t a, uint32_t n, bool w) {
    if (w) seen.push_back({a, n});
    return false;
  });
  const uint8_t bytes[] = {1, 2, 3};
  ASSERT_TRUE(g->injectDebugBytes(0xFF0001, bytes));
  ASSERT_TRUE(g->injectDebugBytes(0xFF0010, bytes));
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {
      {0xFF0001, 1}, {0xFF0002, 1}, {0xFF0003, 1}, {0xFF0010, 2}, {0xFF0012, 1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(g->bus.workRam[0x11], 2);
  EXPECT_FALSE(g->injectDebugBytes(0xFF0000, {}));
}

// The prefetched words are the four bytes from the prefetch PC; a debugger
// write that meets them is a hazard, also where either range crosses the top
// of the 24-bit address space. The prefetch is refetched after every write.
TEST_F(DebugAccess, InjectionIntoPrefetchedWordsIsLoggedAcrossTheTopOfMemory) {
  const struct {
    uint32_t prefetchPc, address, bytes;
    bool hazard;
  } cases[] = {
      {0xFF0100, 0xFF0104, 2, false}, {0xFF0100, 0xFF0103, 2, true}, {0xFF0100, 0xFF00FF, 2, true},
      {0xFF0100, 0xFF00FE, 2, false}, {0xFFFFFE, 0xFFFFFF, 1, true}, {0xFFFFFE, 0x000000, 2, true},
      {0xFFFFFE, 0x000002, 2, false}, {0x000000, 0xFFFFFE, 4, true}, {0x000000, 0x000004, 4, false},
  };
  const uint8_t bytes[4] = {0x4E, 0x71, 0x4E, 0x71};
  for (const auto& c : cases) {
    auto& prefetch = g->m68k.prefetch;
    prefetch.valid = true;
    prefetch.windowAddress = c.prefetchPc;
    prefetch.fetchAddress = (c.prefetchPc + 4) & 0xFFFFFF;
    const uint64_t before = g->m68k.prefetchHazardLog.total;
    ASSERT_TRUE(g->injectDebugBytes(c.address, std::span(bytes, c.bytes)));
    EXPECT_FALSE(prefetch.valid);
    ASSERT_EQ(g->m68k.prefetchHazardLog.total - before, c.hazard ? 1u : 0u)
        << std::hex << c.prefetchPc << " " << c.address << " " << c.bytes;
    if (!c.hazard) continue;
    const zudarodi::PrefetchHazardEvent e = g->m68k.prefetchHazardLog.snapshot().back();
    EXPECT_EQ(e.writeAddress, c.address);
    EXPECT_EQ(e.byteCount, c.bytes);
    EXPECT_EQ(e.prefetchPc, c.prefetchPc);
    EXPECT_EQ(e.prefetchNext, (c.prefetchPc + 4) & 0xFFFFFF);
  }
  // Not gated by the debugger's instrumentation, and kept until a 68000 reset.
  EXPECT_EQ(g->m68k.prefetchHazardLog.total, 5u);
  g->m68k.reset();
  EXPECT_EQ(g->m68k.prefetchHazardLog.total, 0u);
}

TEST_F(DebugAccess, MemoryWriteNeedsAPausedConsoleAndMatchingBytes) {
  const uint8_t expected[] = {0, 0};
  const uint8_t stale[] = {0, 1};
  const uint8_t replacement[] = {0xAB, 0xCD};
  EXPECT_FALSE(g->writeDebugMemoryBytes(MemoryDebugRegion::M68KRam, 0x100, expected, replacement));
  g->paused = true;
  EXPECT_FALSE(g->writeDebugMemoryBytes(MemoryDebugRegion::M68KRam, 0x100, stale, replacement));
  EXPECT_EQ(g->bus.workRam[0x101], 0);
  EXPECT_FALSE(g->writeDebugMemoryBytes(MemoryDebugRegion::M68KBus, 0x100, expected, replacement));
  EXPECT_FALSE(
      g->writeDebugMemoryBytes(MemoryDebugRegion::Z80Ram, 8191, expected, replacement));  // past the end
  EXPECT_TRUE(g->writeDebugMemoryBytes(MemoryDebugRegion::M68KRam, 0x100, expected, replacement));
  EXPECT_EQ(g->bus.workRam[0x101], 0xCD);
  EXPECT_TRUE(g->writeDebugMemoryBytes(MemoryDebugRegion::Z80Ram, 8190, expected, replacement));
  EXPECT_EQ(g->bus.z80Ram[8190], 0xAB);
  EXPECT_TRUE(g->writeDebugMemoryBytes(MemoryDebugRegion::VRAM, 0x20, expected, replacement));
  EXPECT_EQ(g->vdp->vram[0x21], 0xCD);
}

TEST_F(DebugAccess, InterruptAcknowledgeClearsTheMatchingPendingFlag) {
  g->vdp->vintPending = false;
  g->vdp->hintPending = true;
  g->m68k.interruptAcknowledge(6);  // V-int not pending: the H-int flag goes
  EXPECT_FALSE(g->vdp->hintPending);
  g->vdp->vintPending = true;
  g->vdp->hintPending = true;
  g->m68k.interruptAcknowledge(6);
  EXPECT_FALSE(g->vdp->vintPending);
  EXPECT_TRUE(g->vdp->hintPending);
}

}  // namespace

namespace {

TEST(FrameBoundaryDump, WrittenOnceAtTheVblankStartLine) {
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROMBytes(program("interrupts")));
  const std::string path = "frame_boundary_dump.bin";
  std::remove(path.c_str());
  g->vdp->vram[5] = 0x42;
  g->frameBoundaryDumpPath = path;
  g->runFrame();
  EXPECT_TRUE(g->frameBoundaryDumpPath.empty());
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // VRAM, CRAM (64 x 2), VSRAM, registers, work RAM, Z80 RAM, D0-D7, A0-A7, PC, SR.
  EXPECT_EQ(bytes.size(), 65536u + 128 + 80 + 24 + 65536 + 8192 + 32 + 32 + 4 + 2);
  ASSERT_GT(bytes.size(), 5u);
  EXPECT_EQ(bytes[5], 0x42);
  std::remove(path.c_str());

  g->frameBoundaryDumpPath = "no-such-folder/dump.bin";
  testing::internal::CaptureStderr();
  g->runFrame();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "failed to dump frame-boundary VDP state to no-such-folder/dump.bin\n");
  EXPECT_TRUE(g->frameBoundaryDumpPath.empty());
}

}  // namespace

namespace {

TEST(SingleStep, RunsOneInstructionWithoutMovingTheFrame) {
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROMBytes(program("z80_handshake")));
  const int lineMclk = g->vdp->lineMclk;
  uint32_t pc = g->programCounter();
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(g->step()) << i;
    EXPECT_NE(g->programCounter(), pc) << i;
    pc = g->programCounter();
  }
  EXPECT_EQ(g->masterClock, 0u);
  EXPECT_EQ(g->vdp->lineMclk, lineMclk);
  // The Z80 bus request and reset writes went through while stepping.
  EXPECT_TRUE(g->bus.z80BusRequested);
  EXPECT_FALSE(g->bus.z80ResetHeld);
  // Stepping counted Z80 cycles: the grant arrives by itself.
  for (int i = 0; i < 20 && !g->bus.z80BusGranted; ++i) g->step();
  EXPECT_TRUE(g->bus.z80BusGranted);
}

}  // namespace

namespace {

bool stopAtOnce(void* context) {
  ++*static_cast<int*>(context);
  return true;
}

TEST(BreakProbe, StopsTheFrameRightAfterTheInstructionWithItsLineOpen) {
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROMBytes(program("interrupts")));
  int calls = 0;
  g->setDynamicBreakpointProbe(stopAtOnce, &calls);
  g->runFrame();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(g->breakPending);
  EXPECT_EQ(g->frameCount, 1);
  // The machine stands right after the first instruction, inside line 0:
  // what the debugger shows is where the stop was found.
  const uint64_t stoppedAt = g->masterClock;
  EXPECT_GT(stoppedAt, 0u);
  EXPECT_LT(stoppedAt, 3420u);
  EXPECT_TRUE(g->lineOpen());
  EXPECT_EQ(g->vdp->lineNumber, 0);
  // While the break is pending a frame ends at once, moving nothing.
  g->runFrame();
  EXPECT_EQ(g->frameCount, 2);
  EXPECT_EQ(g->masterClock, stoppedAt);
  g->breakPending = false;
  g->setDynamicBreakpointProbe(nullptr, nullptr);
  g->runFrame();
  EXPECT_EQ(g->vdp->lineNumber, 0);
  EXPECT_EQ(g->masterClock, 262u * 3420);
}

// Where the PC stood (and the clock) after the instructions a probe was
// called for; with `only`, noted at those addresses alone.
struct PcVisits {
  const Genesis* g = nullptr;
  const zudarodi::M68KPcStops* only = nullptr;
  std::vector<std::pair<uint64_t, uint32_t>> seen;
  size_t calls = 0;
};

bool noteVisit(void* context) {
  auto* v = static_cast<PcVisits*>(context);
  ++v->calls;
  const uint32_t pc = v->g->m68k.pc & 0xFFFFFF;
  if (!v->only || v->only->contains(pc)) v->seen.emplace_back(v->g->masterClock, pc);
  return false;
}

// The Mega-CD unit beside the cartridge, attached as the board's tests do
// without a BIOS (a blank image): its sub CPU held in reset, which leaves
// the board quiet, or running this loop from PRG-RAM, which makes it hear
// where every step of the frontier ends:
//   start: lea     $10000, a0
//   loop:  addq.w  #1, (a0)
//          move.w  $FF800C, 2(a0)     | the stopwatch
//          move.w  (a0), $FF8020      | a status word for the main CPU
//          bra.s   loop
enum class CdUnit { None, Held, Busy };

void attachCdUnit(Genesis& g, CdUnit unit) {
  if (unit == CdUnit::None) return;
  g.installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
  if (unit == CdUnit::Held) return;
  MegaCdHardware& board = *g.megaCd;
  const uint8_t vectors[] = {0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00};
  const uint8_t code[] = {0x41, 0xF9, 0x00, 0x01, 0x00, 0x00, 0x52, 0x50, 0x31, 0x79, 0x00, 0xFF,
                          0x80, 0x0C, 0x00, 0x02, 0x33, 0xD0, 0x00, 0xFF, 0x80, 0x20, 0x60, 0xEE};
  std::copy(std::begin(vectors), std::end(vectors), board.prgRam.data.begin());
  std::copy(std::begin(code), std::end(code), board.prgRam.data.begin() + 0x100);
  board.gate.sres = true;
  board.gate.sbrq = false;
  board.sub.reset();
}

const char* cdUnitName(CdUnit unit) {
  return unit == CdUnit::None   ? "console alone"
         : unit == CdUnit::Held ? "CD unit, sub CPU held"
                                : "CD unit, sub CPU busy";
}

// A program on the console, with the CD unit as given; with a code log, the
// 68000 tells every fetch as the shown debugger's code/data log has it do
// (it then runs every instruction under its transcript).
struct ConsoleCase {
  const char* program;
  CdUnit unit;
  bool codeLog = false;
  std::string name() const {
    return std::string(program) + ", " + cdUnitName(unit) + (codeLog ? ", code log" : "");
  }
  std::unique_ptr<Genesis> make(const std::vector<uint8_t>& rom) const {
    auto g = std::make_unique<Genesis>();
    EXPECT_TRUE(g->loadROMBytes(rom));
    attachCdUnit(*g, unit);
    if (codeLog) g->m68k.fetchObserver = [](uint32_t, uint32_t) {};
    return g;
  }
};

// What a run leaves: the picture, the sound of every frame, the 68000s,
// work RAM, the clock, and the whole machine as a state records it.
struct Outcome {
  uint64_t video = 0xCBF29CE484222325ull, audio = 0xCBF29CE484222325ull;
  zudarodi::M68KState cpu, sub;
  uint64_t masterClock = 0;
  std::vector<uint8_t> ram, state;
  bool operator==(const Outcome&) const = default;
};

void mix(uint64_t& h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

void noteFrame(Outcome& out, const Genesis& g) {
  mix(out.audio, g.audio.frameAudioBuffer.data(), size_t(g.audio.frameAudioSampleCount) * 2);
}

void noteEnd(Outcome& out, Genesis& g) {
  mix(out.video, g.vdp->colorPlane.data(), g.vdp->colorPlane.size() * 4);
  out.cpu = g.m68k;
  if (g.megaCd) out.sub = g.megaCd->sub;
  out.masterClock = g.masterClock;
  out.ram.assign(g.bus.workRam.begin(), g.bus.workRam.end());
  EXPECT_TRUE(g.saveStateToBuffer(out.state, nullptr, false));
}

// A third of the addresses a program runs, three ways: in a poll's
// MOVE/BTST/branch, the first and last, the middle one, or none.
std::vector<uint32_t> thirdOf(const std::vector<std::pair<uint64_t, uint32_t>>& visits, uint32_t third) {
  std::vector<uint32_t> ran, list;
  for (const auto& [clock, pc] : visits) ran.push_back(pc);
  std::sort(ran.begin(), ran.end());
  ran.erase(std::unique(ran.begin(), ran.end()), ran.end());
  for (uint32_t pc : ran)
    if ((pc >> 1) % 3 == third) list.push_back(pc);
  return list;
}

// Given PC stops, the probe is called exactly where a probe called after
// every instruction finds the PC at one of them, also inside the runs of
// instructions the 68000 makes in one call and inside status polls, and the
// console runs as it does without a probe, keeping its fast paths: beside
// the Mega-CD unit the Z80 still runs ahead unseen and past the YM2612's
// status reads (a probe after every instruction keeps it to the pieces),
// and the 68000 runs in the direct form, putting back an instruction that
// leaves the PC at a stop for its transcript to run again.
TEST(BreakProbe, PcStopsAreSeenAtEveryVisitAndChangeNothing) {
  constexpr int kFrames = 8;
  struct Counts {
    uint64_t runaheads = 0, readsPassed = 0;
  };
  // No probe (null visits), a probe after every instruction, or one at the stops.
  const auto run = [&](const std::vector<uint8_t>& rom, const ConsoleCase& c, PcVisits* visits,
                       const zudarodi::M68KPcStops* stops, Counts* counts = nullptr) {
    Outcome out;
    std::unique_ptr<Genesis> g = c.make(rom);
    if (visits) {
      visits->g = g.get();
      g->setDynamicBreakpointProbe(noteVisit, visits, stops);
    }
    for (int f = 0; f < kFrames; ++f) {
      g->runFrame();
      noteFrame(out, *g);
    }
    EXPECT_FALSE(g->breakPending);
    noteEnd(out, *g);
    if (counts) *counts = {g->runaheadCount + g->unseenRunaheadCount, g->aheadReadsPassed};
    return out;
  };
  for (const ConsoleCase& c :
       {ConsoleCase{"status_wait", CdUnit::None}, ConsoleCase{"interrupts", CdUnit::None},
        ConsoleCase{"z80_handshake", CdUnit::None}, ConsoleCase{"status_wait", CdUnit::Held},
        ConsoleCase{"ym_status_poll", CdUnit::Held}, ConsoleCase{"ym_status_poll", CdUnit::Busy},
        ConsoleCase{"ym_status_poll", CdUnit::Held, true}}) {
    SCOPED_TRACE(c.name());
    const std::vector<uint8_t> rom = program(c.program);
    Counts fast;
    const Outcome plain = run(rom, c, nullptr, nullptr, &fast);
    PcVisits all;
    EXPECT_TRUE(run(rom, c, &all, nullptr) == plain);
    for (uint32_t third = 0; third < 3; ++third) {
      SCOPED_TRACE("stops at (address / 2) % 3 == " + std::to_string(third));
      zudarodi::M68KPcStops stops;
      stops.assign(thirdOf(all.seen, third));
      PcVisits every{nullptr, &stops, {}, 0}, atStops{nullptr, &stops, {}, 0};
      Counts kept;
      EXPECT_TRUE(run(rom, c, &every, nullptr) == plain);
      EXPECT_TRUE(run(rom, c, &atStops, &stops, &kept) == plain);
      EXPECT_EQ(atStops.calls, atStops.seen.size()) << "called where the PC is at no stop";
      EXPECT_GT(every.seen.size(), 0u);
      // The Z80 runs ahead (and past status reads) as often as without a probe.
      EXPECT_EQ(kept.runaheads, fast.runaheads);
      EXPECT_EQ(kept.readsPassed, fast.readsPassed);
      ASSERT_EQ(atStops.seen.size(), every.seen.size());
      for (size_t i = 0; i < every.seen.size(); ++i) {
        ASSERT_EQ(atStops.seen[i], every.seen[i])
            << "visit " << i << ": at $" << std::hex << every.seen[i].second << " on clock " << std::dec
            << every.seen[i].first;
      }
    }
  }
}

// Stops at the visits 0, 1, 2, 4, 8 ... and every 61st of a set of PC
// stops; counts the stops made while the Z80 stood run ahead of the
// settled sound side, and past status reads it answered.
struct StopAtVisits {
  const Genesis* g = nullptr;
  const zudarodi::M68KPcStops* stops = nullptr;
  size_t visits = 0;
  int insideRunahead = 0, pastReads = 0;
};

bool stopAtVisit(void* context) {
  auto* s = static_cast<StopAtVisits*>(context);
  const Genesis& g = *s->g;
  if (!s->stops->contains(g.m68k.pc & 0xFFFFFF)) return false;
  const size_t n = s->visits++;
  if ((n & (n - 1)) != 0 && n % 61 != 0) return false;
  if (g.runaheadLive && g.audioSettledMclk < g.z80SpeculativeMclk) ++s->insideRunahead;
  if (g.runaheadLive && g.aheadReadCount > 0) ++s->pastReads;
  return true;
}

// A stop at a PC stop leaves the machine as a probe after every instruction
// that stops there leaves it (the Z80's run-ahead, unseen beside the
// Mega-CD unit, taken back to where the stop stands, also from past the
// status reads it answered), and the game goes on from it as from that
// one: the whole machine's state the same at every stop and after the
// last frame.
TEST(BreakProbe, PcStopsStopWhereAProbeAfterEveryInstructionStops) {
  constexpr int kCalls = 60;  // frames, each stop ending one early
  for (const ConsoleCase& c :
       {ConsoleCase{"ym_status_poll", CdUnit::None}, ConsoleCase{"status_wait", CdUnit::Held},
        ConsoleCase{"ym_status_poll", CdUnit::Held}, ConsoleCase{"ym_status_poll", CdUnit::Busy},
        ConsoleCase{"status_wait", CdUnit::Held, true}, ConsoleCase{"ym_status_poll", CdUnit::Busy, true}}) {
    SCOPED_TRACE(c.name());
    const std::vector<uint8_t> rom = program(c.program);
    std::unique_ptr<Genesis> g[2] = {c.make(rom), c.make(rom)};
    PcVisits all;
    {
      std::unique_ptr<Genesis> probe = c.make(rom);
      all.g = probe.get();
      probe->setDynamicBreakpointProbe(noteVisit, &all);
      probe->runFrame();
    }
    zudarodi::M68KPcStops stops;
    stops.assign(thirdOf(all.seen, 0));
    // [0] the probe after every instruction, [1] the PC stops.
    StopAtVisits probes[2];
    for (int i = 0; i < 2; ++i) {
      probes[i] = {g[i].get(), &stops, 0};
      g[i]->setDynamicBreakpointProbe(stopAtVisit, &probes[i], i == 1 ? &stops : nullptr);
    }
    Outcome out[2];
    int stopped = 0;
    for (int call = 0; call < kCalls; ++call) {
      for (int i = 0; i < 2; ++i) {
        g[i]->runFrame();
        noteFrame(out[i], *g[i]);
      }
      ASSERT_EQ(g[1]->breakPending, g[0]->breakPending) << "call " << call;
      if (!g[0]->breakPending) continue;
      ++stopped;
      std::vector<uint8_t> state[2];
      for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(g[i]->saveStateToBuffer(state[i], nullptr, false));
        g[i]->breakPending = false;
      }
      ASSERT_EQ(g[1]->masterClock, g[0]->masterClock) << "stop " << stopped;
      ASSERT_EQ(g[1]->m68k.pc, g[0]->m68k.pc) << "stop " << stopped;
      ASSERT_TRUE(state[1] == state[0]) << "stop " << stopped << " on clock " << g[0]->masterClock;
    }
    for (int i = 0; i < 2; ++i) noteEnd(out[i], *g[i]);
    EXPECT_TRUE(out[1] == out[0]);
    EXPECT_GE(stopped, 30);
    EXPECT_GT(probes[1].insideRunahead, 10);
    EXPECT_GT(probes[1].pastReads, 10);
    if (c.unit == CdUnit::Busy) {
      const auto& prg = g[1]->megaCd->prgRam.data;
      EXPECT_NE(prg[0x10000] << 8 | prg[0x10001], 0) << "the sub CPU's loop did not run";
    }
  }
}

}  // namespace

namespace {

TEST_F(Console, UnloadLeavesNoRomNoAddOnsNoCheatsAndAPowerOnReset) {
  load("interrupts");
  std::string error;
  ASSERT_TRUE(g->cheatEngine->addRawCheat("FF0000:12", "", &error)) << error;
  for (int i = 0; i < 3; ++i) g->runFrame();
  g->bus.workRam[0x100] = 0x5A;

  g->unloadROM();
  EXPECT_EQ(g->bus.romSize, 0u);
  EXPECT_EQ(g->bus.cartridgeHardware, nullptr);
  EXPECT_EQ(g->bus.clockedHardware[0], nullptr);
  EXPECT_EQ(g->bus.clockedHardware[1], nullptr);
  EXPECT_EQ(g->svp, nullptr);
  EXPECT_EQ(g->lockOn, nullptr);
  EXPECT_TRUE(g->romPath.empty());
  EXPECT_TRUE(g->cheatEngine->cheats.empty());
  EXPECT_EQ(g->frameCount, 0);
  EXPECT_EQ(g->bus.workRam[0x100], 0);              // power-on reset clears work RAM
  EXPECT_EQ(g->bus.debugPeek16(0x000000), 0xFFFF);  // no ROM reads all ones
}

}  // namespace
