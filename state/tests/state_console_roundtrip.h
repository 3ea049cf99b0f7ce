#pragma once
// The round-trip guard shared by the self-made and the public ROM tests:
// run a ROM, save (at a frame boundary or mid-line), load into a fresh
// console, save again (byte-identical), then run both with the same input
// and compare the pictures and the sound frame by frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "machine/genesis.h"
#include "state/state_console.h"
#include "video/vdp.h"

namespace roundtrip {

inline std::vector<uint8_t> save(Genesis& g, bool fileFormat, bool raw) {
  std::ostringstream os;
  EXPECT_TRUE(console_state::saveStateToStream(g, os, nullptr, fileFormat, raw));
  const std::string s = os.str();
  return {s.begin(), s.end()};
}

inline bool load(Genesis& g, const std::vector<uint8_t>& bytes, bool fileFormat) {
  std::istringstream is(std::string(bytes.begin(), bytes.end()));
  return console_state::loadStateFromStream(g, is, fileFormat, 1, false);
}

inline uint64_t frameHash(const Genesis& g, uint64_t h) {
  auto mix = [&h](const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
  };
  mix(g.vdp->colorPlane.data(), g.vdp->colorPlane.size() * 4);
  mix(g.audio.frameAudioBuffer.data(), size_t(g.audio.frameAudioSampleCount) * 2);
  return h;
}

// The same pad pattern for both consoles.
inline void input(Genesis& g, int frame) {
  for (int b = 0; b < 8; ++b) g.setButton(0, b, ((frame / 7) >> b & 1) != 0);
}

struct Probe {
  int remaining = 0;
  static bool fire(void* p) { return --static_cast<Probe*>(p)->remaining == 0; }
};

// Stops `g` inside the line where the master clock reaches `at`.
inline void stopInsideLine(Genesis& g, uint64_t at) {
  g.requestLineStop(at);
  for (int f = 0; f < 4 && !g.lineOpen(); ++f) g.runFrame();
  ASSERT_TRUE(g.lineOpen());
}

// Many states taken inside lines, each loaded into a fresh console through
// the preflight path and saved again: nothing a running console produces may
// be refused, and the second save must be byte-identical. `prepare` sets up
// a console (the cartridge and its hardware) the same way every time.
template <class Prepare>
void stopSweep(Prepare&& prepare, int stops, unsigned seed) {
  Genesis a;
  prepare(a);
  uint32_t x = seed * 2654435761u + 1;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  for (int i = 0; i < stops; ++i) {
    input(a, int(next() % 4096));
    stopInsideLine(a, a.masterClock + 1 + next() % 300000);
    const bool fileFormat = i % 4 == 3;
    std::ostringstream os;
    ASSERT_TRUE(a.saveStateToStream(os, nullptr, fileFormat, !fileFormat));
    const std::string first = os.str();
    Genesis b;
    prepare(b);
    ASSERT_TRUE(b.loadStateFromBytesWithPreflight(reinterpret_cast<const uint8_t*>(first.data()),
                                                  first.size(), fileFormat, 1))
        << "stop " << i << " line " << a.vdp->lineNumber << " mclk " << a.vdp->lineMclk << ": "
        << b.stateLoadError;
    std::ostringstream again;
    ASSERT_TRUE(b.saveStateToStream(again, nullptr, fileFormat, !fileFormat));
    ASSERT_TRUE(again.str() == first) << "stop " << i << " saves back differently";
  }
}

// `frames` whole frames, then with `midLineSteps` > 0 that many probe calls
// further (a break between two lines of a frame), then `singleSteps` 68000
// instructions.
inline void check(const std::vector<uint8_t>& rom, int frames, int midLineSteps, bool fileFormat, bool raw,
                  int singleSteps = 0, int runFrames = 300, uint64_t stopAfterMclk = 0) {
  Genesis a;
  ASSERT_TRUE(a.loadROMBytes(rom));
  for (int f = 0; f < frames; ++f) input(a, f), a.runFrame();
  // A stop inside a line: the scheduler, the VDP and the sound caught up there.
  if (stopAfterMclk > 0) stopInsideLine(a, a.masterClock + stopAfterMclk);
  Probe probe;
  if (midLineSteps > 0) {
    probe.remaining = midLineSteps;
    a.setDynamicBreakpointProbe(&Probe::fire, &probe);
    // The probe counts the scheduler's instruction chunks; a frame that
    // ends before it fires is followed by the next.
    for (int f = 0; f < 20 && !a.breakPending; ++f) a.runFrame();
    a.setDynamicBreakpointProbe(nullptr, nullptr);
    ASSERT_TRUE(a.breakPending);
    a.breakPending = false;
    // The break comes at the end of a line's 68000 budget; single steps
    // then leave the 68000 inside the line's work.
    for (int i = 0; i < singleSteps; ++i) a.step();
  }
  const std::vector<uint8_t> first = save(a, fileFormat, raw);
  Genesis b;
  ASSERT_TRUE(b.loadROMBytes(rom));
  ASSERT_TRUE(load(b, first, fileFormat));
  const std::vector<uint8_t> second = save(b, fileFormat, raw);
  ASSERT_EQ(first.size(), second.size());
  size_t at = 0;
  while (at < first.size() && first[at] == second[at]) ++at;
  ASSERT_EQ(at, first.size()) << "first difference at byte " << at;
  uint64_t ha = 0xCBF29CE484222325ull, hb = ha;
  for (int f = 0; f < runFrames; ++f) {
    input(a, f), input(b, f);
    a.runFrame(), b.runFrame();
    ha = frameHash(a, ha), hb = frameHash(b, hb);
    ASSERT_EQ(ha, hb) << "diverged at frame " << f;
  }
}

}  // namespace roundtrip
