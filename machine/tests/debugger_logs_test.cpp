// The debugger's hardware event logs on a self-made program that feeds
// each of them (machine/tests/roms/debug_logs.s): what they hold with the
// instrumentation on, and that switching it on changes nothing the console
// shows or plays.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "machine/genesis.h"

namespace {

std::vector<uint8_t> debugLogsProgram() {
  const std::string path = std::string(ZUDARODI_TEST_ROM_DIR) + "/console_rom_debug_logs.bin";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "missing " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every log but the prefetch-hazard log records only while the
// instrumentation is on.
uint64_t gatedEvents(const Genesis::DebuggerLogTotals& t) {
  return t.waitStates + t.ymFaults + t.dmaBandwidth + t.cramContention + t.memoryWrites + t.dmaSources;
}

// Where the beam was when each CRAM word reached memory, seen from outside.
struct CramCommit {
  int line = 0, pixel = 0;
  uint32_t address = 0;
};

constexpr int kLoggedFrames = 5;

struct LoggedRun {
  std::unique_ptr<Genesis> g = std::make_unique<Genesis>();
  std::vector<std::vector<uint32_t>> pictures;
  std::vector<std::vector<int16_t>> sounds;
  std::vector<Genesis::DebuggerLogTotals> perFrame;  // after each frame
  std::vector<CramCommit> cramCommits;

  explicit LoggedRun(bool instrumented) {
    testing::internal::CaptureStdout();
    const bool loaded = g->loadROMBytes(debugLogsProgram());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded);
    g->setDebuggerInstrumentationEnabled(instrumented);
    VDP& vdp = *g->vdp;
    vdp.setMemoryAccessObserver(
        [this, &vdp](MemoryDebugRegion region, unsigned address, unsigned, bool write) {
          if (write && region == MemoryDebugRegion::CRAM)
            cramCommits.push_back({vdp.lineNumber, vdp.currentVisiblePixel(), address});
        });
    for (int frame = 0; frame < kLoggedFrames; ++frame) {
      g->runFrame();
      const Genesis::FramePicture p = g->framePicture();
      pictures.emplace_back(p.pixels, p.pixels + size_t(p.stride) * size_t(p.rows));
      const std::span<const int16_t> audio = g->frameAudio();
      sounds.emplace_back(audio.begin(), audio.end());
      perFrame.push_back(g->debuggerLogTotals());
    }
  }
};

TEST(DebuggerLogs, TheProgramFillsEachLogAsItRuns) {
  LoggedRun run(true);
  Genesis& g = *run.g;
  const VDPCapture& c = g.vdp->capture;

  // KDebug: both messages, the long one cut at 256 bytes.
  const auto messages = c.messageLog.snapshot();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "HELLO");
  EXPECT_FALSE(messages[0].truncated);
  EXPECT_EQ(messages[1].text, std::string(256, '='));
  EXPECT_TRUE(messages[1].truncated);

  // The two YM2612 data bytes written back to back: one BusyNoPoll. Nothing
  // gives the chip its Z80-reset-lift clock, so no Stabilization fault.
  const auto faults = g.ym2612.faultLog.snapshot();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].kind, YMAccessFaultKind::BusyNoPoll);
  EXPECT_EQ(faults[0].registerAddress, 0x30);
  EXPECT_EQ(faults[0].value, 0x02);
  EXPECT_EQ(faults[0].port, 0u);
  EXPECT_EQ(faults[0].cyclesSinceResetLift, -1);
  EXPECT_GE(faults[0].busyCycles, 6);

  // From the second frame on, each frame brings 8 bank-window reads, one
  // DMA still running at the last active line and one CRAM write in mid-line.
  for (int frame = 2; frame < kLoggedFrames; ++frame) {
    const Genesis::DebuggerLogTotals& now = run.perFrame[size_t(frame)];
    const Genesis::DebuggerLogTotals& before = run.perFrame[size_t(frame - 1)];
    EXPECT_EQ(now.waitStates - before.waitStates, 8u) << "frame " << frame;
    EXPECT_EQ(now.dmaBandwidth - before.dmaBandwidth, 1u) << "frame " << frame;
    EXPECT_EQ(now.cramContention - before.cramContention, 1u) << "frame " << frame;
    EXPECT_EQ(now.dmaSources - before.dmaSources, 1u) << "frame " << frame;
  }
  for (const WaitStateEvent& e : g.bus.waitStateLog.snapshot()) {
    EXPECT_EQ(e.kind, WaitStateEventKind::Z80BankAccessPenalty);
    EXPECT_EQ(e.z80WaitCycles, 3u);
    EXPECT_EQ(e.m68kStallCycles, 8u);
    EXPECT_GT(e.masterClock, 0u);
  }

  const auto bandwidth = c.dmaBandwidthLog.snapshot();
  ASSERT_FALSE(bandwidth.empty());
  for (const DMABandwidthEvent& e : bandwidth) {
    EXPECT_EQ(e.fromLine, 223);
    EXPECT_EQ(e.toLine, 224);
    EXPECT_EQ(e.activeSlotsPerLine, 18);
    EXPECT_EQ(e.blankSlotsPerLine, 204);
    // Started on line 222: two lines of 18 slots at most have gone.
    EXPECT_GE(e.wordsRemaining, 1000u - 2 * 18);
    EXPECT_LT(e.wordsRemaining, 1000u);
  }

  for (const DMASourceRecord& r : c.dmaSourceLog.snapshot()) {
    EXPECT_EQ(r.sourceAddress, 0xFF0000u);
    EXPECT_EQ(r.target, VDPDmaTargetMemory::VRAM);
    EXPECT_EQ(r.destination, 0x8000);
    EXPECT_EQ(r.length, 2000u);
    EXPECT_EQ(r.type, 0u);
    EXPECT_EQ(r.line, 222);
  }

  // The CRAM write: entry 5 on line 100, at the pixel the beam was on.
  const auto cram = c.cramContentionLog.snapshot();
  ASSERT_EQ(cram.size(), run.cramCommits.size());
  for (size_t i = 0; i < cram.size(); ++i) {
    EXPECT_EQ(cram[i].line, 100);
    EXPECT_EQ(cram[i].colorIndex, 5);
    EXPECT_EQ(cram[i].value, 0x0E0E);
    EXPECT_EQ(cram[i].line, run.cramCommits[i].line);
    EXPECT_EQ(cram[i].pixel, run.cramCommits[i].pixel);
    EXPECT_GT(cram[i].pixel, 0);  // in the middle of the line
    EXPECT_LT(cram[i].pixel, 320);
    EXPECT_EQ(uint32_t(cram[i].colorIndex * 2), run.cramCommits[i].address);
  }

  // The write log names the DMA's source word for every VRAM word it wrote.
  int dmaWords = 0;
  for (const VDPDebugMemoryWriteEvent& e : c.memoryWriteLog.snapshot(VDPMemoryWriteLog::kCapacity)) {
    if (e.origin == VDPDebugMemoryWriteOrigin::M68KDMA) {
      ++dmaWords;
      EXPECT_EQ(e.region, MemoryDebugRegion::VRAM);
      ASSERT_TRUE(e.hasDmaSource);
      EXPECT_EQ(e.dmaSource, 0xFF0000u + (e.address - 0x8000u));
      EXPECT_EQ(e.byteCount, 2u);
      EXPECT_EQ(e.value, (e.address - 0x8000u) / 2);
    } else if (e.region == MemoryDebugRegion::CRAM) {
      EXPECT_EQ(e.origin, VDPDebugMemoryWriteOrigin::M68KData);
      EXPECT_TRUE(e.hasPc);
      EXPECT_EQ(e.address, 10u);
    }
  }
  EXPECT_GT(dmaWords, 0);

  // Nothing edited memory from outside.
  EXPECT_EQ(g.m68k.prefetchHazardLog.total, 0u);

  // A console reset switches the instrumentation off and empties the logs.
  testing::internal::CaptureStdout();
  g.reset(ConsoleResetKind::Soft);
  testing::internal::GetCapturedStdout();
  const Genesis::DebuggerLogTotals after = g.debuggerLogTotals();
  EXPECT_EQ(gatedEvents(after), 0u);
  EXPECT_TRUE(c.messageLog.snapshot().empty());
  g.runFrame();
  const Genesis::DebuggerLogTotals off = g.debuggerLogTotals();
  EXPECT_EQ(gatedEvents(off), 0u);
}

TEST(DebuggerLogs, InstrumentationChangesNoPictureOrSound) {
  LoggedRun on(true);
  LoggedRun off(false);
  for (int frame = 0; frame < kLoggedFrames; ++frame) {
    EXPECT_EQ(on.pictures[size_t(frame)], off.pictures[size_t(frame)]) << "frame " << frame;
    EXPECT_EQ(on.sounds[size_t(frame)], off.sounds[size_t(frame)]) << "frame " << frame;
    const Genesis::DebuggerLogTotals& t = off.perFrame[size_t(frame)];
    EXPECT_EQ(gatedEvents(t), 0u) << "frame " << frame;
  }
  EXPECT_TRUE(off.g->vdp->capture.messageLog.snapshot().empty());
  EXPECT_EQ(on.cramCommits.size(), off.cramCommits.size());
}

}  // namespace
