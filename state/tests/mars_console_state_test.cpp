// 32X sessions through the console's save states: the self-made cartridge
// with each pair of self-made SH-2 boot ROMs, saved at random master clocks
// inside lines, loaded into fresh consoles and run on frame by frame; the
// rewind history's compressed checkpoints; and the board's credit, which a
// state may carry only up to its limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addons/mars/mars_board.h"
#include "machine/genesis.h"
#include "machine/tests/console_output.h"
#include "state/rewind_manager.h"
#include "state/state_console.h"
#include "state/state_history.h"
#include "state/state_mars.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

using zudarodi::test::pictureHash;
using zudarodi::test::sameBytes;
using zudarodi::test::stateOf;
using zudarodi::test::writeFile;

uint64_t audioHash(const Genesis& g) {
  const auto a = g.frameAudio();
  return zudarodi::test::fnv1a(a.data(), a.size() * sizeof(int16_t));
}

// A self-made cartridge (each enables the adapter and releases both cores)
// with a master and a slave boot ROM from the board and console tests'
// programs.
struct Pair {
  const char* master;
  const char* slave;
  const char* what;
  const char* cart = "mars_rom_cart";
};

class MarsSession {
 public:
  MarsSession(const Pair& pair, bool fast) {
    const fs::path bios = dir / "bios";
    fs::create_directories(bios);
    const std::string programs = MARS_SH2_PROGRAM_DIR;
    writeFile(bios / "32X_M_BIOS.BIN", readFile(programs + "/mars_sh2_" + pair.master + ".bin"));
    writeFile(bios / "32X_S_BIOS.BIN", readFile(programs + "/mars_sh2_" + pair.slave + ".bin"));
    const fs::path cart = dir / "cart.32x";
    writeFile(cart, readFile(std::string(MARS_CART_ROM_DIR) + "/" + pair.cart + ".bin"));
    g.setMarsBiosDirectory(bios.string());
    g.fast32xEnabled = fast;
    testing::internal::CaptureStdout();
    const bool loaded = g.loadROM(cart.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded) << g.loadError;
    EXPECT_NE(g.mars, nullptr);
  }

  // One frame; notes the largest credit either core holds between calls.
  void frame() {
    g.runFrame();
    noteCredit();
  }
  // One frame stopped once inside a line at `clock` and then finished: a
  // point between two scheduler calls where the board is looked at. The
  // frame's sound comes in two parts, one from each call; the hash of both.
  uint64_t frameStoppedAt(uint64_t clock) {
    g.requestLineStop(clock);
    g.runFrame();
    noteCredit();
    std::vector<int16_t> sound(g.frameAudio().begin(), g.frameAudio().end());
    if (g.lineOpen()) {
      frame();
      sound.insert(sound.end(), g.frameAudio().begin(), g.frameAudio().end());
    }
    return zudarodi::test::fnv1a(sound.data(), sound.size() * sizeof(int16_t));
  }
  void noteCredit() {
    if (g.mars != nullptr) largestCredit = std::max({largestCredit, g.mars->credit[0], g.mars->credit[1]});
  }

  zudarodi::test::TempDir dir;
  Genesis g;
  uint64_t largestCredit = 0;
};

const Pair kPairs[] = {
    {"console_master", "console_slave", "bars drawn, PWM fed from the slave"},
    {"frame_counter", "irq_counter", "V and H interrupts, VBLK polled, slave interrupts"},
    {"onchip_probe", "console_slave", "divider, DMA, FRT interrupts, PWM"},
    {"bench_draw", "console_slave", "a frame drawn every frame, cache on"},
    {"pingpong_master", "pingpong_slave", "both cores parked on the ports"},
    {"dreq_master", "pwm_dma_slave", "DMA from the 68000's FIFO and into the PWM", "mars_rom_dreq"},
    {"wdt_master", "irq_counter", "watchdog interrupts, slave interrupts"},
};

// Saved at random clocks inside lines (the line left open), loaded into two
// fresh consoles: each saves the same bytes again, both run 300 frames with
// the same picture and sound, frame by frame (one of them stopped inside a
// line every frame), the same as the saved console's over the first 60, and
// end with the same state. (The saved one may
// end with another: its poll detectors' counters are not in the record, a
// load starts them from 0, and the detectors' notes of their last poll
// follow the counters; what the programs do does not.)
void roundTripsInsideLines(bool fast, uint32_t seed, size_t first, size_t end) {
  std::mt19937 random(seed);
  uint64_t largest = 0;
  for (size_t i = first; i < end; ++i) {
    const Pair& pair = kPairs[i];
    SCOPED_TRACE(std::string(pair.master) + " + " + pair.slave + ": " + pair.what);
    MarsSession a(pair, fast);
    const int frames = std::uniform_int_distribution<int>(2, 40)(random);
    for (int i = 0; i < frames; ++i) a.frame();
    // Somewhere in the next frame: any line, any clock of it.
    const uint64_t stop =
        a.g.masterClock + std::uniform_int_distribution<uint64_t>(1, 262 * 3420 - 1)(random);
    a.g.requestLineStop(stop);
    a.g.runFrame();
    a.noteCredit();
    ASSERT_TRUE(a.g.lineOpen()) << "the stop at " << stop << " did not land inside a line";
    const Bytes saved = stateOf(a.g);

    MarsSession b(pair, fast), c(pair, fast);
    for (MarsSession* loaded : {&b, &c}) {
      ASSERT_TRUE(loaded->g.loadStateFromBytesWithPreflight(saved.data(), saved.size(), false, 0))
          << loaded->g.stateLoadError;
      ASSERT_TRUE(sameBytes(stateOf(loaded->g), saved)) << "saving again after the load differs";
    }
    int firstDifference = -1;
    for (int f = 0; f < 300; ++f) {
      // The saved console itself for the first 60 frames.
      if (f < 60) a.frame();
      b.frame();
      const uint64_t sc = c.frameStoppedAt(
          c.g.masterClock + std::uniform_int_distribution<uint64_t>(1, 262 * 3420 - 1)(random));
      const uint64_t pb = pictureHash(b.g), sb = audioHash(b.g);
      bool same = pictureHash(c.g) == pb && sc == sb;
      if (f < 60) same = same && pictureHash(a.g) == pb && audioHash(a.g) == sb;
      if (!same && firstDifference < 0) firstDifference = f;
    }
    EXPECT_EQ(firstDifference, -1) << "picture or sound differ from this frame after the load";
    // One whole frame more, so that neither holds a part frame's sound.
    b.frame();
    c.frame();
    EXPECT_TRUE(sameBytes(stateOf(b.g), stateOf(c.g)));
    largest = std::max({largest, a.largestCredit, b.largestCredit, c.largestCredit});
  }
  // A loaded credit above 1,048,576 cycles is refused as damaged: no
  // self-made program may come near it between two calls of the scheduler.
  std::printf("largest credit between scheduler calls: %llu cycles\n",
              static_cast<unsigned long long>(largest));
  EXPECT_LE(largest, 4096u);
  EXPECT_LT(largest * 256, kMaxSavedSh2Credit);
}

// In two halves for each timing, so that they run side by side.
TEST(MarsConsoleState, MidLineStatesRoundTripAndRunOnAlike) {
  roundTripsInsideLines(false, 50, 0, 4);
}
TEST(MarsConsoleState, MidLineStatesRoundTripAndRunOnAlikeMore) {
  roundTripsInsideLines(false, 52, 4, std::size(kPairs));
}
TEST(MarsConsoleState, MidLineStatesRoundTripAndRunOnAlikeFast32X) {
  roundTripsInsideLines(true, 51, 0, 4);
}
TEST(MarsConsoleState, MidLineStatesRoundTripAndRunOnAlikeFast32XMore) {
  roundTripsInsideLines(true, 53, 4, std::size(kPairs));
}

// The rewind history carries a 32X session: checkpoints captured after
// every frame (compressed on the worker thread), stepped back 60 frames and
// restored through the preflight console, give the state saved at that
// frame, and the frames after it run again with the same picture and sound.
TEST(MarsConsoleState, RewindHistoryRestoresA32XSession) {
  MarsSession s(kPairs[0], false);
  RewindManager m;
  const uint64_t budget = 256ull << 20;
  m.configure({budget, 10, 10, 5000000, budget, budget});
  Bytes savedAt60;
  std::vector<uint64_t> pictureAt(121), soundAt(121);
  for (int f = 1; f <= 120; ++f) {
    s.frame();
    ASSERT_EQ(s.g.frameCount, f);
    Bytes raw;
    ASSERT_EQ(console_state::saveStateToBufferBounded(s.g, raw, 64u << 20), 0);
    if (f == 60) savedAt60 = raw;
    // No consumer asked for the metadata planes: only the colour plane and
    // the layer plane the compositor reads travel, not all six (3.45 MB).
    ASSERT_LT(raw.size(), state_history::kExtendedHistoryBytes);
    pictureAt[size_t(f)] = pictureHash(s.g);
    soundAt[size_t(f)] = audioHash(s.g);
    m.compressPendingCheckpoints();
    m.recordFrameInputs(f, f * 16683, {}, {}, {});
    RewindCheckpoint c;
    c.frame = f;
    c.timeUs = f * 16683;
    c.state = std::make_shared<const RewindState>(RewindState{std::move(raw), 0, 0});
    ASSERT_TRUE(m.recordFineCheckpoint(std::move(c)));
    // Let the worker keep up, so the history holds compressed states.
    while (m.worker && m.worker->pendingBytes() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      m.compressPendingCheckpoints();
    }
  }
  const RewindCheckpoint* target = m.stepFineByFrames(-60);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->frame, 60);
  EXPECT_NE(target->state->rawSize, 0u) << "the checkpoint was never compressed";
  Bytes raw;
  ASSERT_TRUE(decodeRewindState(*target->state, 64u << 20, raw));
  ASSERT_TRUE(sameBytes(raw, savedAt60));
  ASSERT_TRUE(s.g.loadStateFromBytesWithPreflight(raw.data(), raw.size(), false, 1)) << s.g.stateLoadError;
  EXPECT_EQ(s.g.frameCount, 60);
  Bytes loaded;
  ASSERT_EQ(console_state::saveStateToBufferBounded(s.g, loaded, 64u << 20), 0);
  EXPECT_TRUE(sameBytes(loaded, savedAt60));
  for (int f = 61; f <= 120; ++f) {
    s.frame();
    ASSERT_EQ(pictureHash(s.g), pictureAt[size_t(f)]) << "frame " << f;
    ASSERT_EQ(audioHash(s.g), soundAt[size_t(f)]) << "frame " << f;
  }
}

// Single bits flipped in the "MARS" record of a console state (its items
// before the bulk memories, its last items, anywhere), some cut short there:
// a refused state leaves the running console exactly as it was; an accepted
// one runs two frames (the test's timeout catches a hang). The sanitizer
// build runs the same.
TEST(MarsConsoleState, DamagedBoardRecordsAreRefusedOrRun) {
  MarsSession s(kPairs[2], false);
  for (int i = 0; i < 20; ++i) s.frame();
  s.g.requestLineStop(s.g.masterClock + 500000);
  s.g.runFrame();
  const Bytes good = stateOf(s.g);
  std::ostringstream record;
  mars_state::saveState(record, *s.g.mars);
  const size_t size = record.str().size();
  const std::string magic("MARS\0\x45", 6);
  const size_t at = size_t(std::search(good.begin(), good.end(), magic.begin(), magic.end()) - good.begin());
  ASSERT_LT(at + size, good.size());
  std::mt19937 random(60);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 240; ++i) {
    Bytes bad = good;
    const size_t offset = i % 3 == 0   ? random() % 2000
                          : i % 3 == 1 ? size - 1 - random() % 4000
                                       : random() % size;
    bad[at + offset] ^= uint8_t(1u << (random() % 8));
    if (i % 16 == 0) bad.resize(at + offset);
    SCOPED_TRACE("record byte " + std::to_string(offset));
    if (s.g.loadStateFromBytesWithPreflight(bad.data(), bad.size(), false, 0)) {
      ++accepted;
      s.frame();
      s.frame();
      ASSERT_TRUE(s.g.loadStateFromBytesWithPreflight(good.data(), good.size(), false, 0));
    } else {
      ++refused;
      ASSERT_TRUE(sameBytes(stateOf(s.g), good)) << "a refused state changed the console";
    }
  }
  std::printf("damaged records: %d refused, %d loaded and ran\n", refused, accepted);
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
