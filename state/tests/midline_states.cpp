// States taken inside a scanline: the scheduler is stopped at a master clock
// part-way through a line (with the VDP, the sound chips and the add-on
// hardware caught up to it), saved, loaded into a fresh console through the
// preflight path, saved again (byte-identical), and both consoles then run
// on with the same input and must give the same pictures and sound.
// The self-made program keeps DMA, FIFO stalls, the Z80 and a serial EEPROM
// busy all the time; it runs as a plain cartridge, under the lock-on
// cartridge (the EEPROM in the upper cartridge) and as an SVP cartridge.
// Both consoles run 60 frames after a state by default; 300 frames, and more
// stops, under ZUDARODI_FULL_PROPERTY_TESTS=1 (state/tests/property_runs.h).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "state/tests/property_runs.h"
#include "state/tests/state_console_roundtrip.h"
#include "state/tests/state_rig.h"
#include "video/vdp.h"

namespace {

using Caught = std::function<bool(const Genesis&)>;

// Stops the console again and again, a random number of master clocks
// apart, until it stands inside a line where `caught` holds.
bool stopWhen(Genesis& g, const Caught& caught, std::mt19937& rng, int maxStops) {
  std::uniform_int_distribution<int> gap(1, 2600);
  for (int i = 0; i < maxStops; ++i) {
    g.requestLineStop(g.masterClock + uint64_t(gap(rng)));
    // The first call resumes a line left open by the previous stop.
    for (int f = 0; f < 3; ++f) {
      roundtrip::input(g, g.frameCount), g.runFrame();
      if (g.lineOpen()) break;
    }
    if (g.lineOpen() && caught(g)) return true;
  }
  return false;
}

std::vector<uint8_t> save(Genesis& g, bool fileFormat) {
  std::ostringstream os;
  EXPECT_TRUE(g.saveStateToStream(os, nullptr, fileFormat, !fileFormat));
  const std::string s = os.str();
  return {s.begin(), s.end()};
}

void roundTrip(Rig& rig, Genesis& a, bool fileFormat, int frames) {
  const std::vector<uint8_t> first = save(a, fileFormat);
  Genesis b;
  rig.prepare(b);
  ASSERT_TRUE(b.loadStateFromBytesWithPreflight(first.data(), first.size(), fileFormat, 1))
      << b.stateLoadError;
  ASSERT_TRUE(b.lineOpen());
  const std::vector<uint8_t> second = save(b, fileFormat);
  ASSERT_EQ(first.size(), second.size());
  size_t at = 0;
  while (at < first.size() && first[at] == second[at]) ++at;
  ASSERT_EQ(at, first.size()) << "first difference at byte " << at;
  uint64_t ha = 0xCBF29CE484222325ull, hb = ha;
  for (int f = 0; f < frames; ++f) {
    roundtrip::input(a, f), roundtrip::input(b, f);
    a.runFrame(), b.runFrame();
    ha = roundtrip::frameHash(a, ha), hb = roundtrip::frameHash(b, hb);
    ASSERT_EQ(ha, hb) << "diverged at frame " << f;
  }
}

bool suspendedAtVdpPort(const Genesis& g) {
  const auto* rb = g.m68k.resumeState();
  return rb && rb->suspended && (rb->pending.address & 0xFFFFFC) == 0xC00000;
}

struct Moment {
  const char* name;
  Caught caught;
};

const Moment kMoments[] = {
    {"inside a line", [](const Genesis&) { return true; }},
    {"during a 68000 DMA", [](const Genesis& g) { return g.vdp->dma.dmaActive && g.vdp->dma.dmaMode <= 1; }},
    {"during a fill or copy",
     [](const Genesis& g) { return g.vdp->dma.dmaActive && g.vdp->dma.dmaMode >= 2; }},
    // Suspended inside its write to the data port while the FIFO drains.
    {"68000 waiting on a full FIFO",
     [](const Genesis& g) { return suspendedAtVdpPort(g) && isWrite(g.m68k.resumeState()->pending.kind); }},
    {"Z80 inside an instruction", [](const Genesis& g) { return g.z80.resumeState.inProgress; }},
    {"the first blanked line before its V-interrupt",
     [](const Genesis& g) { return g.vdp->vblankLinePhase != 0 || g.vdp->vintArmed; }},
    {"EEPROM inside a transfer",
     [](const Genesis& g) {
       return g.persistentCartridge().eepromTransfer.state != 0 &&
              g.persistentCartridge().eepromTransfer.bitCount != 0;
     }},
};

class MidLineStates : public testing::TestWithParam<Rig::Kind> {};

// Frames both consoles run after a state.
int framesAfterAState() {
  return property::runs(60, 300);
}

TEST_P(MidLineStates, SaveAgainIdenticallyAndRunInStep) {
  ZUDARODI_TRACE_PROPERTY_RUN();
  Rig rig(GetParam());
  Genesis a;
  rig.prepare(a);
  std::mt19937 rng(property::seed(1234 + unsigned(GetParam())));
  for (int f = 0; f < 3; ++f) roundtrip::input(a, f), a.runFrame();
  bool fileFormat = false;
  for (const Moment& m : kMoments) {
    SCOPED_TRACE(m.name);
    ASSERT_TRUE(stopWhen(a, m.caught, rng, 4000)) << "never caught";
    roundTrip(rig, a, fileFormat, framesAfterAState());
    if (HasFatalFailure()) return;
    fileFormat = !fileFormat;
  }
}

// Random frames and places in a line, in both forms, after the moments above.
void randomStops(Rig::Kind kind) {
  ZUDARODI_TRACE_PROPERTY_RUN();
  Rig rig(kind);
  Genesis a;
  rig.prepare(a);
  std::mt19937 rng(property::seed(1234 + unsigned(kind)));
  for (int f = 0; f < 3; ++f) roundtrip::input(a, f), a.runFrame();
  for (const Moment& m : kMoments) {
    ASSERT_TRUE(stopWhen(a, m.caught, rng, 4000));
    for (int f = 0; f < framesAfterAState(); ++f) roundtrip::input(a, f), a.runFrame();
  }
  std::uniform_int_distribution<int> frames(0, 4);
  for (int i = 0; i < 4; ++i) {
    for (int f = frames(rng); f > 0; --f) roundtrip::input(a, f), a.runFrame();
    ASSERT_TRUE(stopWhen(a, kMoments[0].caught, rng, 1));
    SCOPED_TRACE(testing::Message() << "random stop " << i << " at line " << a.vdp->lineNumber << " mclk "
                                    << a.vdp->lineMclk);
    roundTrip(rig, a, i % 2 == 0, framesAfterAState());
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(MidLineRandomStops, LockOnAndSvpRunInStep) {
  randomStops(Rig::LockOn);
  if (HasFatalFailure()) return;
  randomStops(Rig::Svp);
}

// The plain cartridge's first random stop (line 0, 68 clocks in) falls just
// after a Z80 bank-access hold has been released: the passed release clock
// must travel too, or the Z80's next bank access queues differently.
TEST(MidLineRandomStops, CartridgeRunsInStep) {
  randomStops(Rig::Plain);
}

INSTANTIATE_TEST_SUITE_P(Boards, MidLineStates, testing::Values(Rig::Plain, Rig::LockOn, Rig::Svp),
                         [](const testing::TestParamInfo<Rig::Kind>& info) {
                           return std::string(info.param == Rig::Plain    ? "Cartridge"
                                              : info.param == Rig::LockOn ? "LockOn"
                                                                          : "Svp");
                         });

// Hundreds of places: every state loads back and saves again byte for byte.
TEST_P(MidLineStates, EveryStopLoadsAndSavesBack) {
  ZUDARODI_TRACE_PROPERTY_RUN();
  Rig rig(GetParam());
  roundtrip::stopSweep([&](Genesis& g) { rig.prepare(g); }, property::runs(40, 150),
                       property::seed(7 + unsigned(GetParam())));
}

// Stopping changes nothing the program can see: a console stopped many
// times in every frame gives the same pictures, sound and memory as one
// that never stopped.
TEST_P(MidLineStates, StopsAreInvisibleToTheProgram) {
  ZUDARODI_TRACE_PROPERTY_RUN();
  Rig rig(GetParam());
  Genesis a, b;
  rig.prepare(a);
  rig.prepare(b);
  std::mt19937 rng(property::seed(99));
  std::uniform_int_distribution<int> gap(1, 30000);
  uint64_t ha = 0xCBF29CE484222325ull, hb = ha;
  auto mixAudio = [](const Genesis& g, uint64_t& h) {
    const auto* p = reinterpret_cast<const uint8_t*>(g.audio.frameAudioBuffer.data());
    for (size_t i = 0; i < size_t(g.audio.frameAudioSampleCount) * 2; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  };
  int stops = 0;
  for (int f = 0; f < 40; ++f) {
    roundtrip::input(a, f), roundtrip::input(b, f);
    a.runFrame();
    mixAudio(a, ha);
    do {
      b.requestLineStop(b.masterClock + uint64_t(gap(rng)));
      b.runFrame();
      mixAudio(b, hb);
      stops += b.lineOpen();
    } while (b.lineOpen());
    ASSERT_EQ(a.masterClock, b.masterClock) << "frame " << f;
    ASSERT_EQ(a.m68k.totalCycles, b.m68k.totalCycles) << "frame " << f;
    ASSERT_EQ(ha, hb) << "sound differs in frame " << f;
    ASSERT_TRUE(a.vdp->colorPlane == b.vdp->colorPlane) << "picture differs in frame " << f;
    ASSERT_TRUE(a.bus.workRam == b.bus.workRam) << "work RAM differs in frame " << f;
  }
  EXPECT_GT(stops, 40 * 20);
}

// A reset leaves no line open: the next frame starts from line 0.
TEST(MidLineStops, ResetClosesAnOpenLine) {
  Rig rig(Rig::Plain);
  Genesis a;
  rig.prepare(a);
  a.runFrame();
  a.requestLineStop(a.masterClock + 1000);
  a.runFrame();
  ASSERT_TRUE(a.lineOpen());
  a.reset(ConsoleResetKind::PowerOn);
  EXPECT_FALSE(a.lineOpen());
  const uint64_t before = a.masterClock;
  a.runFrame();
  EXPECT_FALSE(a.lineOpen());
  EXPECT_GT(a.masterClock, before);
}

}  // namespace
