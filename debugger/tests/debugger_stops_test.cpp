// Breakpoints that stop the running console where they say, the run to an
// execute breakpoint, single steps and the manual break, on the real shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "debugger/tests/debugger_test_support.h"
#include "tests/support/testdata.h"
#include "video/vdp_tables.h"

namespace {

using namespace debugger_test;
using R = DebuggerStopReason;

// Every 68000 instruction boundary of the first frame on lines 99-101, as a
// second console running the same program reports it to a probe that never
// stops: the reference the debugger's stops are held to.
struct Boundary {
  int32_t line, lineMclk, hCounter;
  uint32_t pc, d0;
};

struct Recorder {
  Genesis* console = nullptr;
  std::vector<Boundary> seen;
};

bool recordBoundary(void* context) {
  auto* r = static_cast<Recorder*>(context);
  const VDP& vdp = *r->console->vdp;
  if (vdp.lineNumber < 99 || vdp.lineNumber > 101) return false;
  const int32_t mclk = std::clamp(vdp.lineMclk, 0, kLineMclk - 1);
  const int32_t hc = vdp.registers.activeWidth == 320 ? cycle2hc40[size_t(mclk)] : cycle2hc32[size_t(mclk)];
  r->seen.push_back({vdp.lineNumber, mclk, hc, r->console->m68k.pc & 0xFFFFFF, r->console->m68k.d[0]});
  return false;
}

std::vector<Boundary> referenceBoundaries() {
  DebuggerShell reference;
  Recorder r{&reference.console, {}};
  reference.console.setDynamicBreakpointProbe(&recordBoundary, &r);
  reference.console.runFrame();
  reference.console.setDynamicBreakpointProbe(nullptr, nullptr);
  return r.seen;
}

// The first reference boundary that satisfies `when`, with the one before it.
template <class When>
std::pair<Boundary, Boundary> firstBoundary(const std::vector<Boundary>& seen, When when) {
  for (size_t i = 1; i < seen.size(); ++i)
    if (when(seen[i])) return {seen[i], seen[i - 1]};
  ADD_FAILURE() << "no reference boundary satisfies the condition";
  return {};
}

// The loop's PC and counter name one boundary of the frame.
void expectStoppedAt(const DebuggerShell& s, const Boundary& b) {
  EXPECT_EQ(s.console.frameCount, 1);
  EXPECT_EQ(s.pc(), b.pc);
  EXPECT_EQ(s.d0(), b.d0);
}

TEST(DebuggerStops, BeamExpressionsAndRasterBreakpointsStopAtTheFirstBoundaryThatReachesThem) {
  const std::vector<Boundary> seen = referenceBoundaries();
  {
    DebuggerShell s;
    s.send(s.action(113, 0, 0, "VDP_SCANLINE == 100 && VDP_HCOUNT >= $80"));
    s.runUntilPaused(3);
    const auto [at, before] =
        firstBoundary(seen, [](const Boundary& b) { return b.line == 100 && b.hCounter >= 0x80; });
    expectStoppedAt(s, at);
    EXPECT_TRUE(before.line < 100 || before.hCounter < 0x80);
    EXPECT_EQ(s.stop(), stopOf(R::ExpressionBreakpoint, 1, 0));
  }
  {
    DebuggerShell s;
    EXPECT_EQ(s.send(s.action(116, 400, 10)), "Raster pixel is outside the active display");
    EXPECT_TRUE(s.debugger.service.breakpoints.rasterBreakpoints.empty());
    EXPECT_EQ(s.send(s.action(116, 100, 100)), "Raster breakpoint added");
    const RasterBreakpointTarget target = s.debugger.service.breakpoints.rasterBreakpoints.at(0).target;
    ASSERT_EQ(target.scanline, 100);
    s.runUntilPaused(3);
    const auto [at, before] = firstBoundary(
        seen, [&](const Boundary& b) { return b.line == target.scanline && b.lineMclk >= target.lineMclk; });
    expectStoppedAt(s, at);
    EXPECT_TRUE(before.line < 100 || before.lineMclk < target.lineMclk);
    EXPECT_EQ(s.stop(), stopOf(R::RasterBreakpoint, 1, 0));
    EXPECT_EQ(s.app.ui->overlay.statusText, "Raster breakpoint hit (id 1)");
  }
}

// Every boundary of frame 1 on `line`, with the V counter the probe reads,
// and where the 68000 stands once that frame is over.
struct LineBoundaries {
  std::vector<RasterBreakpointTarget> at;
  std::vector<uint32_t> pc, d0;
  uint32_t framePc = 0, frameD0 = 0;
};

struct LineRecorder {
  Genesis* console = nullptr;
  int32_t line = 0;
  LineBoundaries* out = nullptr;
};

bool recordLine(void* context) {
  auto* r = static_cast<LineRecorder*>(context);
  const VDP& vdp = *r->console->vdp;
  if (vdp.lineNumber != r->line || r->console->frameCount != 0) return false;
  RasterBreakpointTarget t;
  t.scanline = vdp.lineNumber;
  t.lineMclk = std::clamp(vdp.lineMclk, 0, kLineMclk - 1);
  t.hCounter =
      vdp.registers.activeWidth == 320 ? cycle2hc40[size_t(t.lineMclk)] : cycle2hc32[size_t(t.lineMclk)];
  t.vCounter = vdp.vCounter & 0xFF;
  r->out->at.push_back(t);
  r->out->pc.push_back(r->console->m68k.pc & 0xFFFFFF);
  r->out->d0.push_back(r->console->m68k.d[0]);
  return false;
}

// A raster stop leaves the machine right after the instruction that reached
// the target, inside the target's line: the status reads that line and the
// V counter the target names, and resuming finishes the frame as if nothing
// had stopped it. First line, a line mid-picture, the last active line and
// one in vertical blanking, in both video standards.
TEST(DebuggerStops, ARasterStopStandsOnItsLine) {
  for (const VideoStandard standard : {VideoStandard::NTSC, VideoStandard::PAL}) {
    const bool pal = standard == VideoStandard::PAL;
    for (const int32_t line : {0, 113, 223, pal ? 300 : 250}) {
      SCOPED_TRACE(std::string(pal ? "PAL" : "NTSC") + " line " + std::to_string(line));
      LineBoundaries seen;
      {
        DebuggerShell reference;
        reference.console.setVideoStandard(standard);
        LineRecorder r{&reference.console, line, &seen};
        reference.console.setDynamicBreakpointProbe(&recordLine, &r);
        reference.console.runFrame();
        reference.console.setDynamicBreakpointProbe(nullptr, nullptr);
        seen.framePc = reference.pc();
        seen.frameD0 = reference.d0();
      }
      ASSERT_GT(seen.at.size(), 20u);
      // A boundary in the middle of the line, reached from the one before.
      const size_t i = seen.at.size() / 2;
      DebuggerShell s;
      s.console.setVideoStandard(standard);
      s.debugger.service.breakpoints.addRasterBreakpoint(seen.at[i]);
      s.runUntilPaused(3);
      ASSERT_TRUE(s.console.paused);
      EXPECT_EQ(s.stop(), stopOf(R::RasterBreakpoint, 1, 0));
      EXPECT_EQ(s.pc(), seen.pc[i]);
      EXPECT_EQ(s.d0(), seen.d0[i]);
      const VDP& vdp = *s.console.vdp;
      EXPECT_EQ(s.debugger.service.captureVDPStatus(s.console).scanline, line);
      EXPECT_EQ(vdp.lineMclk, seen.at[i].lineMclk);
      EXPECT_EQ(vdp.vCounter & 0xFF, seen.at[i].vCounter);
      EXPECT_TRUE(s.console.lineOpen());
      // Resumed, the frame ends where the reference's did.
      EXPECT_EQ(s.send(s.action(117, 1)), "Raster breakpoint removed");
      s.send(s.action(108, 0, 0, "", "", false));
      runEmulatedFrame(s.app.frameScene());
      EXPECT_FALSE(s.console.lineOpen());
      EXPECT_EQ(vdp.lineNumber, 0);
      EXPECT_EQ(s.pc(), seen.framePc);
      EXPECT_EQ(s.d0(), seen.frameD0);
    }
  }
}

// Hiding and showing the debugger re-arms the raster breakpoints: the first
// sample afterwards compares exactly, and only the second tests whether the
// beam went past the target since the one before, so a target passed while
// nothing looked does not stop the machine at once.
TEST(DebuggerStops, TheFirstRasterSampleAfterRearmingComparesExactly) {
  DebuggerShell s;
  ASSERT_EQ(s.send(s.action(116, 100, 100)), "Raster breakpoint added");
  const RasterBreakpointTarget target = s.debugger.service.breakpoints.rasterBreakpoints.at(0).target;
  ASSERT_EQ(target.scanline, 100);
  VDP& vdp = *s.console.vdp;
  // One probe sample with the beam on the target's line.
  vdp.lineNumber = target.scanline;
  vdp.vCounter = uint16_t(target.vCounter);
  const auto sampleAt = [&](int32_t lineMclk) {
    vdp.lineMclk = lineMclk;
    const bool stopped = s.debugger.service.evaluateDynamicBreakpoints(s.console);
    s.debugger.service.clearStop();
    return stopped;
  };
  const auto rearm = [&] {
    s.show(false);
    s.show(true);
  };
  const int32_t before = target.lineMclk - 50, after = target.lineMclk + 50;
  EXPECT_FALSE(sampleAt(before));
  rearm();
  EXPECT_FALSE(sampleAt(after));  // past the target, but the first sample
  EXPECT_FALSE(sampleAt(after + 10));
  rearm();
  EXPECT_FALSE(sampleAt(before));
  EXPECT_TRUE(sampleAt(after));  // the second sample went past it
  rearm();
  EXPECT_TRUE(sampleAt(target.lineMclk));  // exactly on it
}

TEST(DebuggerStops, ExpressionBreakpointStopsAfterTheInstructionThatMadeItTrue) {
  DebuggerShell s;
  EXPECT_EQ(s.send(s.action(113, 0, 0, "D0 == 500")), "Expression breakpoint added");
  s.runUntilPaused(5);
  ASSERT_TRUE(s.console.paused);
  EXPECT_EQ(s.d0(), 500u);
  EXPECT_EQ(s.pc(), kMove);  // the instruction after the ADDQ
  EXPECT_EQ(s.stop(), stopOf(R::ExpressionBreakpoint, 1, 0));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Expression breakpoint hit (id 1)");
  EXPECT_FALSE(s.console.breakPending);
  // The checkpoint captured after that frame carries the break.
  EXPECT_TRUE(s.app.frameStep.debuggerStopped);
}

TEST(DebuggerStops, TheEarlierOfTwoTrueExpressionsIsReportedAndBadOrDisabledOnesNeverFire) {
  DebuggerShell s;
  s.send(s.action(113, 0, 0, "D0 == "));     // id 1: does not compile
  s.send(s.action(113, 0, 0, "D0 >= 1"));    // id 2: disabled below
  s.send(s.action(113, 0, 0, "D0 == 300"));  // id 3
  s.send(s.action(113, 0, 0, "D0 >= 300"));  // id 4: true at the same instruction
  EXPECT_EQ(s.send(s.action(115, 2, 0, "", "", false)), "Expression breakpoint disabled");
  s.runUntilPaused(5);
  EXPECT_EQ(s.d0(), 300u);
  EXPECT_EQ(s.stop(), stopOf(R::ExpressionBreakpoint, 3, 0));
}

TEST(DebuggerStops, MemoryBreakpointsStopAfterTheAccessAndTheFirstHitStands) {
  struct Case {
    const char* name;
    int region;
    int32_t start;
    const char* end;
    const char* access;
    bool stops;
  };
  const Case cases[] = {
      {"Main RAM write", 1, 0x1000, "1003", "write", true},
      {"68K bus write", 0, 0xFF1002, "", "readwrite", true},
      {"Main RAM read", 1, 0x1000, "0x1003", "read", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DebuggerShell s;
    EXPECT_EQ(s.send(s.action(119, c.region, c.start, c.access, c.end)), "Memory breakpoint added (id 1)");
    s.runUntilPaused(2);
    EXPECT_EQ(s.console.paused, c.stops);
    if (!c.stops) continue;
    EXPECT_EQ(s.d0(), 1u);
    EXPECT_EQ(s.pc(), kCmpi);
    EXPECT_EQ(s.stop(), stopOf(R::MemoryBreakpoint, 1, 0));
  }
  DebuggerShell s;
  s.send(s.action(119, 1, 0x1000, "write", "1003"));
  s.send(s.action(119, 0, 0xFF1000, "write", "ff1003"));
  s.runUntilPaused(2);
  // Both watch the one write: the 68K-bus entry is tested first.
  EXPECT_EQ(s.stop(), stopOf(R::MemoryBreakpoint, 2, 0));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Memory breakpoint hit (68K $FF1000 (Write))");
  s.send(s.action(121, 2));
  s.send(s.action(108, 0, 0, "", "", false));
  s.runUntilPaused(2);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Memory breakpoint hit (Main RAM $1000 (Write))");
  EXPECT_EQ(s.d0(), 2u);
}

TEST(DebuggerStops, AZ80RamBreakpointStopsWhenTheZ80Stores) {
  DebuggerShell s(testRom("z80_store"));
  // The 68000's copy of the program writes Z80 RAM too, below $1000.
  EXPECT_EQ(s.send(s.action(119, 2, 0x1000, "write")), "Memory breakpoint added (id 1)");
  s.runUntilPaused(10);
  ASSERT_TRUE(s.console.paused);
  EXPECT_EQ(s.stop(), stopOf(R::MemoryBreakpoint, 1, 0));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Memory breakpoint hit (Z80 RAM $1000 (Write))");
}

TEST(DebuggerStops, ObserversExistOnlyWhileShownAndNeeded) {
  DebuggerShell s;
  DebuggerRuntime& d = s.debugger;
  s.send(s.action(119, 3, 0xC000, "write", "C0FF"));
  EXPECT_TRUE(d.vdpObserverInstalled);
  EXPECT_FALSE(d.busObserversInstalled);
  s.send(s.action(122, 1, 0, "", "", false));
  EXPECT_FALSE(d.vdpObserverInstalled);
  s.send(s.action(122, 1, 0, "", "", true));
  s.send(s.action(119, 2, 0x100, "write"));
  s.send(s.action(113, 0, 0, "D0 == 7"));
  EXPECT_TRUE(d.busObserversInstalled && d.vdpObserverInstalled);
  EXPECT_TRUE(d.runDynamicBreakpointFramePrologue());
  EXPECT_NE(s.console.dynamicBreakpointProbe, nullptr);
  // Hidden: nothing may stop the machine.
  s.console.breakPending = true;
  s.show(false);
  EXPECT_FALSE(d.busObserversInstalled || d.vdpObserverInstalled || d.cdlObserversInstalled);
  EXPECT_EQ(s.console.dynamicBreakpointProbe, nullptr);
  EXPECT_FALSE(s.console.breakPending);
  EXPECT_FALSE(d.runDynamicBreakpointFramePrologue());
  s.runUntilPaused(3);
  EXPECT_FALSE(s.console.paused);
  EXPECT_EQ(s.stop().reason, R::None);
}

// The interrupt program (roms/vint.s): a two-instruction loop counting in
// D0 and a V-interrupt handler counting in D1.
constexpr uint32_t kVintLoop = 0x214, kVintBra = 0x216, kVintHandler = 0x218;

void resume(DebuggerShell& s) {
  EXPECT_EQ(s.send(s.action(108, 0, 0, "", "", false)), "Debugger resumed");
}

std::string hitText(uint32_t address) {
  char text[64];
  std::snprintf(text, sizeof text, "Execute breakpoint hit at $%06X", address);
  return text;
}

// An execute breakpoint stops the running game when the 68000 is about to
// run the instruction at its address (the counter has not moved yet): in a
// tight loop, in a loop an interrupt breaks into, and on an interrupt
// handler's first instruction, with the execute probe alone or beside an
// expression that never holds. Resuming runs that instruction and the game
// goes on to its next visit, one count later.
TEST(DebuggerStops, ExecuteBreakpointsStopTheRunningGameBeforeTheirInstruction) {
  struct Case {
    const char* rom;
    uint32_t address;
    int counter;          // the data register counting the visits
    uint32_t firstCount;  // its value at the first stop
    int mask;             // the SR's interrupt mask there
  };
  const Case cases[] = {
      {"loop", kAddq, 0, 0, 7},        {"loop", kMove, 0, 1, 7},     {"loop", kCmpi, 0, 1, 7},
      {"loop", kBne, 0, 1, 7},         {"vint", kVintLoop, 0, 0, 0}, {"vint", kVintBra, 0, 1, 0},
      {"vint", kVintHandler, 1, 0, 6},
  };
  for (const bool withExpression : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.rom) + " $" + std::to_string(c.address) +
                   (withExpression ? " beside an expression" : ""));
      DebuggerShell s(testRom(c.rom));
      EXPECT_EQ(s.send(s.action(110, int32_t(c.address))), "Execute breakpoint added");
      if (withExpression) s.send(s.action(113, 0, 0, "D0 == $7FFFFFFF"));
      s.runUntilPaused(3);
      EXPECT_EQ(s.console.dynamicBreakpointProbe,
                withExpression ? &dynamicBreakpointProbe : &executeBreakpointProbe);
      // Alone, the breakpoints are PC stops: the game runs between them as without a probe.
      EXPECT_EQ(s.console.m68k.pcStops, withExpression ? nullptr : &s.debugger.service.armedExecute.stops);
      ASSERT_TRUE(s.console.paused);
      EXPECT_EQ(s.pc(), c.address);
      EXPECT_EQ(s.console.m68k.d[c.counter], c.firstCount);
      EXPECT_EQ((s.console.m68k.sr >> 8) & 7, c.mask);
      EXPECT_EQ(s.stop(), stopOf(R::ExecuteBreakpoint, c.address, 0));
      EXPECT_EQ(s.app.ui->overlay.statusText, hitText(c.address));
      EXPECT_FALSE(s.console.breakPending);
      EXPECT_TRUE(s.app.frameStep.debuggerStopped);
      for (uint32_t visit = 1; visit <= 2; ++visit) {
        resume(s);
        s.runUntilPaused(3);
        ASSERT_TRUE(s.console.paused);
        EXPECT_EQ(s.pc(), c.address);
        EXPECT_EQ(s.console.m68k.d[c.counter], c.firstCount + visit);
        EXPECT_EQ(s.stop(), stopOf(R::ExecuteBreakpoint, c.address, 0));
      }
    }
  }
}

// Disabled, or with the debugger hidden, the breakpoint stops nothing and
// the console runs without a probe.
TEST(DebuggerStops, DisabledOrHiddenExecuteBreakpointsStopNothing) {
  DebuggerShell s;
  s.send(s.action(110, kCmpi));
  s.send(s.action(112, kCmpi, 0, "", "", false));
  EXPECT_EQ(s.runUntilPaused(3), 3);
  EXPECT_EQ(s.console.dynamicBreakpointProbe, nullptr);
  s.send(s.action(112, kCmpi, 0, "", "", true));
  s.show(false);
  EXPECT_EQ(s.runUntilPaused(3), 3);
  EXPECT_EQ(s.console.dynamicBreakpointProbe, nullptr);
  EXPECT_EQ(s.stop().reason, R::None);
  s.show(true);
  s.runUntilPaused(1);
  EXPECT_TRUE(s.console.paused);
  EXPECT_EQ(s.pc(), kCmpi);
}

// With breakpoints on both instructions of the loop and the handler, the
// game is stopped before every instruction it runs: never where an
// interrupt is about to be taken (the loop's instruction does not run
// next), then on the handler's first instruction, then back in the loop.
TEST(DebuggerStops, AnExecuteStopWaitsForTheInterruptTakenFirst) {
  DebuggerShell s(testRom("vint"));
  // Up to the V-interrupt's line, then one stop per instruction.
  s.send(s.action(113, 0, 0, "VDP_SCANLINE == 223"));
  s.runUntilPaused(2);
  ASSERT_TRUE(s.console.paused);
  s.send(s.action(115, 1, 0, "", "", false));
  for (const uint32_t address : {kVintLoop, kVintBra, kVintHandler}) s.send(s.action(110, int32_t(address)));
  std::vector<uint32_t> stops;
  for (int i = 0; i < 400 && s.console.m68k.d[1] == 0; ++i) {
    resume(s);
    s.runUntilPaused(2);
    ASSERT_TRUE(s.console.paused);
    const int level = s.console.m68k.pendingInterruptLevel;
    EXPECT_FALSE(level > int((s.console.m68k.sr >> 8) & 7))
        << "stopped at $" << std::hex << s.pc() << " with level " << level << " about to be taken";
    stops.push_back(s.pc());
  }
  ASSERT_EQ(s.console.m68k.d[1], 1u) << "no V-interrupt within 400 stops";
  ASSERT_GE(stops.size(), 3u);
  // The handler's stop, then back in the loop with the count made.
  EXPECT_EQ(stops[stops.size() - 2], kVintHandler);
  EXPECT_NE(stops.back(), kVintHandler);
  EXPECT_EQ(std::count(stops.begin(), stops.end(), kVintHandler), 1);
}

// A breakpoint that never hits changes nothing the console does: with the
// probe installed, called after every instruction (as for a run to a
// breakpoint) or where the PC reaches a stop (as for breakpoints alone), 120
// frames give the same picture, sound, registers and RAM as without it.
TEST(DebuggerStops, AnExecuteBreakpointThatNeverHitsChangesNothing) {
  struct Run {
    uint64_t video = 0xCBF29CE484222325ull, audio = 0xCBF29CE484222325ull;
    zudarodi::M68KState cpu;
    uint64_t masterClock = 0;
    std::vector<uint8_t> ram;
  };
  const auto mix = [](uint64_t& h, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  };
  enum class Probe { None, EveryInstruction, AtStops };
  const auto run = [&](const session_test::Bytes& rom, Probe probe) {
    Run r;
    Genesis console;
    EXPECT_TRUE(console.loadROMBytes(rom));
    DebuggerService service;
    service.armedExecute.refresh({{0x000001, true}});  // an odd address: never a PC
    DynamicBreakpointProbeContext context{&service, &console};
    if (probe != Probe::None)
      console.setDynamicBreakpointProbe(&executeBreakpointProbe, &context,
                                        probe == Probe::AtStops ? &service.armedExecute.stops : nullptr);
    for (int f = 0; f < 120; ++f) {
      console.runFrame();
      mix(r.audio, console.audio.frameAudioBuffer.data(), size_t(console.audio.frameAudioSampleCount) * 2);
    }
    EXPECT_FALSE(console.breakPending);
    mix(r.video, console.vdp->colorPlane.data(), console.vdp->colorPlane.size() * 4);
    r.cpu = console.m68k;
    r.masterClock = console.masterClock;
    r.ram = console.workRam();
    return r;
  };
  std::vector<std::pair<std::string, session_test::Bytes>> roms = {{"vint", testRom("vint")},
                                                                   {"loop", loopRom()}};
  if (const std::filesystem::path stars = zudarodi::test::testdataPath("roms/5stars.bin"); !stars.empty()) {
    std::ifstream in(stars, std::ios::binary);
    roms.emplace_back("5stars", session_test::Bytes(std::istreambuf_iterator<char>(in), {}));
  }
  for (const auto& [name, rom] : roms) {
    SCOPED_TRACE(name);
    const Run plain = run(rom, Probe::None);
    for (const Probe probe : {Probe::EveryInstruction, Probe::AtStops}) {
      SCOPED_TRACE(probe == Probe::AtStops ? "at stops" : "after every instruction");
      const Run probed = run(rom, probe);
      EXPECT_EQ(plain.video, probed.video);
      EXPECT_EQ(plain.audio, probed.audio);
      EXPECT_TRUE(plain.cpu == probed.cpu);
      EXPECT_EQ(plain.masterClock, probed.masterClock);
      EXPECT_TRUE(plain.ram == probed.ram);
    }
  }
}

// A public game's wait for the V-interrupt (5stars: TST.B (A6) at $28E,
// BEQ back at $290) and its V-interrupt handler at $294.
TEST(DebuggerStops, ExecuteBreakpointsInAGamesWaitLoopAndItsHandler) {
  ZUDARODI_REQUIRE_TESTDATA(path, "roms/5stars.bin");
  std::ifstream in(path, std::ios::binary);
  DebuggerShell s(session_test::Bytes(std::istreambuf_iterator<char>(in), {}));
  s.runUntilPaused(30);
  s.send(s.action(110, 0x290));
  for (int visit = 0; visit < 3; ++visit) {
    if (visit) resume(s);
    s.runUntilPaused(3);
    ASSERT_TRUE(s.console.paused);
    EXPECT_EQ(s.pc(), 0x290u);
    EXPECT_EQ(s.app.ui->overlay.statusText, hitText(0x290));
  }
  s.send(s.action(111, 0x290));
  s.send(s.action(110, 0x294));
  resume(s);
  s.runUntilPaused(3);
  ASSERT_TRUE(s.console.paused);
  EXPECT_EQ(s.pc(), 0x294u);
  EXPECT_EQ((s.console.m68k.sr >> 8) & 7, 6);
  EXPECT_EQ(s.stop(), stopOf(R::ExecuteBreakpoint, 0x294, 0));
}

// "Run to Breakpoint" resumes the game, and the frames it runs stop it
// before the first enabled execute breakpoint reached, or after 100,000
// instructions counted across them; a breakpoint at the PC is reported at
// once. It gets past a wait for the V-interrupt, which single steps never
// would: they move neither the VDP nor the clock.
TEST(DebuggerStops, RunToAnExecuteBreakpoint) {
  const auto runTo = [](DebuggerShell& s, int frames) {
    EXPECT_EQ(s.send(s.action(124)), "Debugger resumed");
    EXPECT_FALSE(s.console.paused);
    s.runUntilPaused(frames);
    EXPECT_TRUE(s.console.paused);
    return s.app.ui->overlay.statusText;
  };
  {
    DebuggerShell s;
    s.send(s.action(108, 0, 0, "", "", true));
    ASSERT_EQ(s.pc(), kMoveq);
    s.send(s.action(110, kCmpi));
    EXPECT_EQ(runTo(s, 1), "Execute breakpoint hit at $00020A");
    EXPECT_EQ(s.stop(), stopOf(R::ExecuteBreakpoint, kCmpi, 3));
    // Started on an enabled breakpoint: reported at once.
    EXPECT_EQ(s.send(s.action(124)), "Execute breakpoint hit at $00020A");
    EXPECT_TRUE(s.console.paused);
    EXPECT_EQ(s.stop(), stopOf(R::ExecuteBreakpoint, kCmpi, 0));
    EXPECT_EQ(s.pc(), kCmpi);
    // Only disabled breakpoints: nothing runs.
    s.send(s.action(112, kCmpi, 0, "", "", false));
    EXPECT_EQ(s.send(s.action(124)), "No enabled execute breakpoints");
    EXPECT_EQ(s.pc(), kCmpi);
    EXPECT_EQ(s.stop().reason, R::None);
  }
  {
    DebuggerShell s;
    s.send(s.action(108, 0, 0, "", "", true));
    s.send(s.action(110, kBraSelf));
    EXPECT_EQ(runTo(s, 30), "No execute breakpoint reached after 100000 instructions");
    EXPECT_GT(s.console.frameCount, 1);
    EXPECT_EQ(s.d0(), 25000u);
    EXPECT_EQ(s.pc(), kBne);
    EXPECT_EQ(s.stop(), stopOf(R::RunLimit, kBne, 100000));
  }
  {
    // Another stop ends the run: resumed afterwards, the game runs on.
    DebuggerShell s;
    s.send(s.action(108, 0, 0, "", "", true));
    s.send(s.action(110, kBraSelf));
    s.send(s.action(119, 1, 0x1002, "write"));
    EXPECT_EQ(runTo(s, 1), "Memory breakpoint hit (Main RAM $1002 (Write))");
    EXPECT_EQ(s.stop(), stopOf(R::MemoryBreakpoint, 1, 0));
    EXPECT_EQ(s.pc(), kCmpi);
    s.send(s.action(121, 1));
    resume(s);
    EXPECT_EQ(s.runUntilPaused(20), 20);
  }
  {
    // From the reset, across the loop's wait, to the V-interrupt handler.
    DebuggerShell s(testRom("vint"));
    s.send(s.action(108, 0, 0, "", "", true));
    s.send(s.action(110, kVintHandler));
    EXPECT_EQ(runTo(s, 2), "Execute breakpoint hit at $000218");
    EXPECT_EQ(s.pc(), kVintHandler);
    EXPECT_EQ(s.console.m68k.d[1], 0u);
    EXPECT_GT(s.d0(), 1000u);
    // The five of the start, two a pass, and the interrupt's entry.
    EXPECT_EQ(s.stop().instructionCount, 5 + 2 * s.d0() + 1);
  }
}

// "Break Now" between frames, "Add PC Breakpoint" (at the PC the panel
// shows), "Resume": the game runs a pass of the loop before the breakpoint
// stops it there again. Most frames end with an instruction half done, the
// 68000's PC already past it (or inside it: $208 in the MOVE.L at $204); the
// break names that instruction, whose rest runs on the way.
TEST(DebuggerStops, AResumedBreakRunsAPassBeforeABreakpointAtItsPcStops) {
  const uint32_t loop[] = {kAddq, kMove, kCmpi, kBne};
  int halfDone = 0;
  // Breaks inside the MOVE.L, after the BNE taken, between two
  // instructions, at $208 inside the MOVE.L, inside the ADDQ.
  for (const int frames : {1, 2, 4, 7, 9}) {
    SCOPED_TRACE("break after frame " + std::to_string(frames));
    DebuggerShell s;
    s.runUntilPaused(frames);
    const std::string text = s.send(s.action(125));
    halfDone += s.console.m68kSuspended();
    const M68KDebugSnapshot shown = s.debugger.service.captureCPUSnapshot(s.console, 1, std::nullopt);
    const uint32_t at = shown.registers.pc & 0xFFFFFF, count = shown.registers.d[0];
    ASSERT_NE(std::find(std::begin(loop), std::end(loop), at), std::end(loop))
        << "$" << std::hex << at << " is no instruction of the loop";
    char expected[64];
    std::snprintf(expected, sizeof expected, "Debugger break at $%06X", at);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(s.stop(), stopOf(R::ManualBreak, at, 0));
    const uint64_t clock = s.console.masterClock;
    EXPECT_EQ(s.send(s.action(110, int32_t(at))), "Execute breakpoint added");
    resume(s);
    s.runUntilPaused(3);
    ASSERT_TRUE(s.console.paused);
    EXPECT_EQ(s.console.m68k.pc, at);
    EXPECT_EQ(s.stop(), stopOf(R::ExecuteBreakpoint, at, 0));
    EXPECT_EQ(s.console.m68k.d[0], count + 1) << "not one pass of the loop";
    // At the least the pass's three other instructions (32 cycles).
    EXPECT_GE(s.console.masterClock - clock, 7u * 32);
  }
  EXPECT_GT(halfDone, 0) << "no break met an instruction half done";
}

TEST(DebuggerStops, StepAndBreak) {
  DebuggerShell s;
  // Break while running: paused where the frame left the 68000.
  s.runUntilPaused(1);
  const std::string text = s.send(s.action(125));
  EXPECT_TRUE(s.console.paused);
  char expected[64];
  std::snprintf(expected, sizeof expected, "Debugger break at $%06X", s.pc());
  EXPECT_EQ(text, expected);
  EXPECT_EQ(s.stop(), stopOf(R::ManualBreak, s.pc(), 0));
  // A 68000 held off the bus cannot step: it says so and records no stop.
  s.console.bus.m68kHoldUntilMclk = s.console.masterClock + 1000;
  const uint32_t held = s.pc();
  EXPECT_EQ(s.send(s.action(109)), "Instruction is waiting for hardware. Run emulation to continue.");
  EXPECT_EQ(s.pc(), held);
  EXPECT_EQ(s.stop(), stopOf(R::None, 0, 0));
  s.console.bus.m68kHoldUntilMclk = 0;
  // Steps walk the loop one instruction at a time, the first too (it
  // finishes the instruction the frame ended in, which the break names).
  const uint32_t next[] = {kAddq, kMove, kCmpi, kBne};
  uint32_t at = s.pc();
  EXPECT_NE(std::find(std::begin(next), std::end(next), at), std::end(next));
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.send(s.action(109)), "Stepped M68K instruction");
    EXPECT_NE(s.pc(), at);
    at = s.pc();
    EXPECT_NE(std::find(std::begin(next), std::end(next), at), std::end(next));
    EXPECT_EQ(s.stop(), stopOf(R::StepComplete, at, 1));
  }
}

}  // namespace
