// A self-made 32X cartridge run through Genesis::loadROM with self-made boot
// ROMs in a temporary folder: the 68000 enables the adapter and releases the
// SH-2s, the master writes "M_OK", takes the frame buffer and shows eight
// colour bars, and the slave keeps the PWM's mono FIFO full with a square
// wave of 100 ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void copyInto(const std::string& from, const fs::path& to) {
  const std::vector<uint8_t> bytes = readFile(from);
  ASSERT_FALSE(bytes.empty()) << from;
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The bars' colours, palette entries 1-8 of console_master.s.
constexpr uint16_t kBars[8] = {0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0, 0x7FFF, 0x0210};

struct MarsConsole {
  zudarodi::test::TempDir dir;
  Genesis g;
  std::string loadOutput;
  std::vector<int16_t> audio;

  explicit MarsConsole(bool fast, const std::string& master = "console_master",
                       const std::string& slave = "console_slave") {
    const fs::path bios = dir / "bios";
    fs::create_directories(bios);
    copyInto(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + master + ".bin", bios / "32X_M_BIOS.BIN");
    copyInto(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + slave + ".bin", bios / "32X_S_BIOS.BIN");
    const fs::path cart = dir / "bars.32x";
    copyInto(std::string(ZUDARODI_TEST_ROM_DIR) + "/mars_rom_cart.bin", cart);
    g.setMarsBiosDirectory(bios.string());
    g.fast32xEnabled = fast;
    testing::internal::CaptureStdout();
    const bool loaded = g.loadROM(cart.c_str());
    loadOutput = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded) << g.loadError;
  }

  void run(int frames) {
    for (int i = 0; i < frames; ++i) {
      g.runFrame();
      const auto samples = g.frameAudio();
      audio.insert(audio.end(), samples.begin(), samples.end());
    }
  }
};

// The frequency of a square wave from the first and last rising zero
// crossings of the left channel in [from, end).
double squareFrequency(const std::vector<int16_t>& stereo, size_t from, int rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = from + 2; i < stereo.size(); i += 2) {
    const int a = stereo[i - 2], b = stereo[i];
    if (a < 0 && b >= 0) {
      const double t = double(i / 2 - 1) + double(-a) / double(b - a);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return double(crossings - 1) * rate / (last - first);
}

TEST(MarsConsole, ACartridgeShowsItsBarsAndPlaysItsSquare) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "Fast 32X" : "exact");
    MarsConsole m(fast);
    EXPECT_NE(m.loadOutput.find("32X BIOS loaded: master="), std::string::npos) << m.loadOutput;
    ASSERT_NE(m.g.mars, nullptr);
    m.run(120);
    const ThirtyTwoXHardware& board = *m.g.mars;
    EXPECT_TRUE(board.adapterEnabled && board.sh2ResetReleased);
    EXPECT_EQ(board.commPorts[0], 0x4D5F);  // "M_"
    EXPECT_EQ(board.commPorts[1], 0x4F4B);  // "OK"
    EXPECT_EQ(m.g.vdp->outputSpanHook, &MarsVdp::outputSpanHook);

    VDP& vdp = *m.g.vdp;
    int mismatches = 0;
    for (int line = 0; line < 224 && mismatches < 10; ++line) {
      const VDPOutputRow row = vdp.resolveOutputRow(line, line, true, false, false);
      for (int x = 0; x < 320 && mismatches < 10; ++x) {
        const uint32_t want = MarsVdp::argbOf(kBars[x / 40]);
        // The 32X pixels carry layer 33 and metadata bit 10 (rich capture is on).
        const bool marked = row.metadata != nullptr && (row.metadata[x] >> 10 & 1);
        if (row.color[x] != want || row.layer[x] != 33 || !marked) {
          ADD_FAILURE() << "line " << line << " pixel " << x << ": " << std::hex << row.color[x] << " want "
                        << want << std::dec << " layer " << int(row.layer[x]);
          ++mismatches;
        }
      }
    }

    // One tick every 1,046 SH-2 cycles (3 per 7 master clocks), 100 ticks a
    // period: 53,693,175 x 3 / 7 / 1,046 / 100 = 219.994 Hz.
    const double want = 53693175.0 * 3 / 7 / 1046 / 100;
    const int rate = m.g.audio.sampleRate;
    ASSERT_GT(m.audio.size(), size_t(rate));
    const double heard = squareFrequency(m.audio, m.audio.size() / 2 & ~size_t(1), rate);
    EXPECT_NEAR(heard, want, want * 0.005);
  }
}

// 32X time as a program sees it over 600 console frames: VBLK of $410A
// rises once a frame, V interrupts come once a frame and, with an H count
// of 0, H interrupts once on each of the 224 display lines.
TEST(MarsConsole, ProgramsSeeOneVBlankAndTwoHundredTwentyFourHBlanksAFrame) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "Fast 32X" : "exact");
    MarsConsole m(fast, "frame_counter", "idle");
    ASSERT_NE(m.g.mars, nullptr);
    const ThirtyTwoXHardware& board = *m.g.mars;
    const auto counter = [&board](uint32_t at) {
      const uint8_t* p = board.sdram.data() + at;
      return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    };
    m.g.runFrame();
    m.g.runFrame();
    const uint32_t edges = counter(0x100), v = counter(0x104), h = counter(0x108);
    ASSERT_GT(v, 0u);
    for (int i = 0; i < 600; ++i) m.g.runFrame();
    EXPECT_EQ(counter(0x100) - edges, 600u);
    EXPECT_EQ(counter(0x104) - v, 600u);
    EXPECT_EQ(counter(0x108) - h, 600u * 224);
    EXPECT_EQ(board.interruptMask[1], 0);  // the slave never asked for any
  }
}

TEST(MarsConsole, TwoRunsGiveTheSameAudioAndBoardTime) {
  MarsConsole a(false), b(false);
  a.run(30);
  b.run(30);
  EXPECT_EQ(a.audio, b.audio);
  EXPECT_EQ(a.g.mars->cyclesTotal, b.g.mars->cyclesTotal);
  EXPECT_GT(a.g.mars->cyclesTotal[0], 0u);
}

TEST(MarsConsole, UnloadingTakesTheBoardAndItsHookOff) {
  MarsConsole m(false);
  m.run(2);
  m.g.unloadROM();
  EXPECT_EQ(m.g.mars, nullptr);
  EXPECT_EQ(m.g.marsOwner, nullptr);
  EXPECT_EQ(m.g.bus.clockedHardware[0], nullptr);
  EXPECT_EQ(m.g.vdp->outputSpanHook, nullptr);
  m.g.runFrame();  // the plain console runs on
}

uint64_t fnv(const uint32_t* px, size_t n) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (size_t i = 0; i < n; ++i) h = (h ^ px[i]) * 0x100000001B3ull;
  return h;
}

// A state taken mid-run carries the whole board: a fresh console loaded from
// it plays on with the same picture and sound as the one that kept running,
// and saves the same bytes again.
TEST(MarsConsole, StatesCarryTheBoardThroughAFreshConsole) {
  for (bool fast : {false, true}) {
    MarsConsole m(fast);
    m.run(3);
    std::vector<uint8_t> state;
    ASSERT_TRUE(m.g.saveStateToBuffer(state, nullptr, false));
    m.audio.clear();
    m.run(5);
    MarsConsole fresh(fast);
    ASSERT_TRUE(fresh.g.loadStateFromBytesWithPreflight(state.data(), state.size(), false, 0))
        << fresh.g.stateLoadError;
    std::vector<uint8_t> again;
    ASSERT_TRUE(fresh.g.saveStateToBuffer(again, nullptr, false));
    EXPECT_EQ(again, state) << fast;
    fresh.run(5);
    EXPECT_EQ(fresh.audio, m.audio) << fast;
    EXPECT_EQ(fresh.g.mars->cyclesTotal, m.g.mars->cyclesTotal);
    EXPECT_EQ(fnv(fresh.g.vdp->colorPlane.data(), fresh.g.vdp->colorPlane.size()),
              fnv(m.g.vdp->colorPlane.data(), m.g.vdp->colorPlane.size()));
  }
}

// A plain console's state names no 32X board: refused, and the cartridge
// runs on as if nothing happened.
TEST(MarsConsole, APlainConsolesStateIsRefusedAndTheBoardRunsOn) {
  Genesis plain;
  std::vector<uint8_t> state;
  ASSERT_TRUE(plain.saveStateToBuffer(state, nullptr, false));
  MarsConsole m(false), reference(false);
  m.run(3);
  reference.run(3);
  EXPECT_FALSE(m.g.loadStateFromBytesWithPreflight(state.data(), state.size(), false, 0));
  ASSERT_NE(m.g.mars, nullptr);
  m.run(5);
  reference.run(5);
  EXPECT_EQ(m.audio, reference.audio);
  EXPECT_EQ(m.g.mars->cyclesTotal, reference.g.mars->cyclesTotal);
}

}  // namespace
