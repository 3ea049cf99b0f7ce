// A self-made 32X cartridge run through Genesis::loadROM with self-made boot
// ROMs in a temporary folder: the 68000 enables the adapter and releases the
// SH-2s, the master writes "M_OK", takes the frame buffer and shows eight
// colour bars, and the slave keeps the PWM's mono FIFO full with a square
// wave of 100 ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"
#include "video/tests/vdp_capture_compare.h"
#include "video/vdp.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void patch(const fs::path& file, std::streamoff at, int value) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(at);
  f.put(static_cast<char>(value));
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

  struct Setup {
    bool fast = false;
    std::string master = "console_master";
    std::string slave = "console_slave";
    std::string cartridge = "mars_rom_cart";
    int masterPatch = -1;  // a byte for $3FF of the master's boot ROM (-1: none)
    bool h32 = false;      // mars_rom_scene_cart only: register 12 of the scene
    int delayFrames = 0;   // mars_rom_scene_cart only: frames before RES
    bool pal = false;
  };

  explicit MarsConsole(bool fast, const std::string& master = "console_master",
                       const std::string& slave = "console_slave",
                       const std::string& cartridge = "mars_rom_cart", int masterPatch = -1)
      : MarsConsole(Setup{fast, master, slave, cartridge, masterPatch}) {}

  explicit MarsConsole(const Setup& s) {
    const fs::path bios = dir / "bios";
    fs::create_directories(bios);
    copyInto(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + s.master + ".bin", bios / "32X_M_BIOS.BIN");
    copyInto(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + s.slave + ".bin", bios / "32X_S_BIOS.BIN");
    if (s.masterPatch >= 0) patch(bios / "32X_M_BIOS.BIN", 0x3FF, s.masterPatch);
    const fs::path cart = dir / "bars.32x";
    copyInto(std::string(ZUDARODI_TEST_ROM_DIR) + "/" + s.cartridge + ".bin", cart);
    if (s.h32) patch(cart, 0x301, 0x00);
    if (s.delayFrames != 0) patch(cart, 0x302, s.delayFrames);
    if (s.pal) g.setVideoStandard(VideoStandard::PAL);
    const bool fast = s.fast;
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

// The console's Fast 32X switch reaches the board at once: a console
// switched after loading runs exactly as one loaded with the switch on.
TEST(MarsConsole, TheFast32xSwitchReachesTheBoard) {
  MarsConsole on(true), switched(false);
  switched.g.setFast32x(true);
  EXPECT_TRUE(switched.g.mars->fast32x);
  on.run(20);
  switched.run(20);
  EXPECT_EQ(on.audio, switched.audio);
  EXPECT_EQ(on.g.mars->cyclesTotal, switched.g.mars->cyclesTotal);
  switched.g.setFast32x(false);
  EXPECT_FALSE(switched.g.mars->fast32x);
  EXPECT_FALSE(switched.g.fast32xEnabled);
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

// --- The on-chip units in the console ---

uint32_t sdramLong(const ThirtyTwoXHardware& board, uint32_t at) {
  const uint8_t* p = board.sdram.data() + at;
  return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// The 68000 pushes 64 words through the DREQ FIFO (mars_dreq.s) and the
// master's DMA channel 0 moves them into SDRAM (dreq_master.s): word i is
// $A000 + $103 x i (mod $10000) at $06010000 + 2i, the count ends with one
// end interrupt, and the 68000's length has run down with 68S cleared.
TEST(MarsConsoleOnChip, DreqWordsFromThe68000ReachSdramInOrder) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "Fast 32X" : "exact");
    MarsConsole m(fast, "dreq_master", "idle", "mars_rom_dreq");
    ASSERT_NE(m.g.mars, nullptr);
    m.run(10);
    const ThirtyTwoXHardware& board = *m.g.mars;
    for (uint32_t i = 0; i < 64; ++i) {
      const uint8_t* p = board.sdram.data() + 0x10000 + 2 * i;
      ASSERT_EQ(uint16_t(p[0] << 8 | p[1]), uint16_t(0xA000 + 0x103 * i)) << i;
    }
    EXPECT_EQ(board.sdram[0x10080] | board.sdram[0x10081], 0);  // nothing past the 64th
    EXPECT_EQ(sdramLong(board, 0x104), 1u);                     // one end interrupt
    EXPECT_EQ(board.onChip[0].dmac.tcr[0], 0u);
    EXPECT_EQ(board.dreqLength, 0u);
    EXPECT_EQ(board.dreqControl & 4, 0);
  }
}

// The slave feeds the PWM's mono FIFO by DMA channel 1 on the PWM's
// request from a table of square-wave periods (pwm_dma_slave.s). A tick
// every 1,046 SH-2 cycles, one table word per tick, 100 words a period:
// 53,693,175 x 3 / 7 / 1,046 / 100 = 219.994 Hz, as the slave that writes
// the FIFO itself.
TEST(MarsConsoleOnChip, SlaveFeedsThePwmByDmaOnItsRequest) {
  for (const bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "Fast 32X" : "exact");
    MarsConsole m(fast, "idle", "pwm_dma_slave");
    ASSERT_NE(m.g.mars, nullptr);
    m.run(60);
    const ThirtyTwoXHardware& board = *m.g.mars;
    EXPECT_EQ(board.pwm.control & 0x80, 0x80);
    EXPECT_GT(board.onChip[1].dmac.sar[1], 0x26020000u);  // the table is being read
    const double want = 53693175.0 * 3 / 7 / 1046 / 100;
    const int rate = m.g.audio.sampleRate;
    ASSERT_GT(m.audio.size(), size_t(rate));
    const double heard = squareFrequency(m.audio, m.audio.size() / 2 & ~size_t(1), rate);
    EXPECT_NEAR(heard, want, want * 0.005);
  }
}

// The watchdog as an interval timer (wdt_master.s) overflows every
// 256 x divisor cycles, plus the handler's few cycles that its WTCSR write
// drops from the prescaler. 60 NTSC frames are 60 x 896,040 x 3 / 7 =
// 23,041,028.6 cycles: at divisor 512 (CKS 4) 23,041,028.6 / 131,072 =
// 175.8 periods, at 4,096 (CKS 6) 23,041,028.6 / 1,048,576 = 21.97; the
// handler's delay (well under 1 % of a period) can only take the count
// down to the whole number below.
TEST(MarsConsoleOnChip, WatchdogIntervalInterruptsComeAtTheDivisorsRate) {
  struct Case {
    int cks;
    uint32_t low, high;
  };
  for (const Case& c : {Case{4, 175, 176}, Case{6, 21, 22}}) {
    SCOPED_TRACE(c.cks);
    MarsConsole m(false, "wdt_master", "idle", "mars_rom_cart", c.cks);
    ASSERT_NE(m.g.mars, nullptr);
    m.run(2);
    const uint32_t before = sdramLong(*m.g.mars, 0x100);
    m.run(60);
    const uint32_t counted = sdramLong(*m.g.mars, 0x100) - before;
    EXPECT_GE(counted, c.low);
    EXPECT_LE(counted, c.high);
    EXPECT_EQ(m.g.mars->onChip[0].wdt.wtcsr & 0x67, 0x20 | c.cks);  // interval, TME, CKS
  }
}

// --- The console's picture and sound around the 32X's ---

// mars_scene_cart.s: on lines 16-23 a sprite at x 40-47 (green) and a plane
// A tile at x 80-87 (red), both low priority, the blue backdrop elsewhere.
bool sceneOpaque(int line, int x) {
  return line >= 16 && line <= 23 && ((x >= 40 && x <= 47) || (x >= 80 && x <= 87));
}

// The bars (priority 0, no through bit) replace only the backdrop: the
// sprite and the tile stay in front. Pixel x of a 320- or 256-wide line is
// at column x0 + x of the active row, x0 = (320 - width) / 2, and at column
// 13 + x0 + x of the full output. The active row of display line l is l on
// NTSC and l + 17 on PAL (224 lines, no vertical offset set); its full-output
// row is 11 + l on NTSC and 38 + l on PAL.
TEST(MarsConsole, TheConsolePictureStaysInFrontWhereThePartsPlaceIt) {
  struct Case {
    const char* name;
    bool h32, pal;
    int rowOffset, fullRowOffset;
  };
  for (const Case& c : {Case{"H40", false, false, 0, 11}, Case{"H32", true, false, 0, 11},
                        Case{"H40 PAL", false, true, 17, 38}}) {
    SCOPED_TRACE(c.name);
    MarsConsole::Setup setup;
    setup.cartridge = "mars_rom_scene_cart";
    setup.slave = "idle";
    setup.h32 = c.h32;
    setup.pal = c.pal;
    MarsConsole m(setup);
    ASSERT_NE(m.g.mars, nullptr);
    m.g.vdp->setFullOutputEnabled(true);
    m.run(10);
    VDP& vdp = *m.g.vdp;
    ASSERT_EQ(vdp.outputFacts().pal, c.pal);
    const int width = c.h32 ? 256 : 320, x0 = (320 - width) / 2;
    int mismatches = 0;
    for (int line : {0, 15, 16, 20, 23, 24, 150, 223}) {
      const VDPOutputRow row = vdp.resolveOutputRow(line, line + c.rowOffset, true, false, false);
      // The base console's own PAL full output leaves row 261 (display line
      // 223) black, with or without the adapter: the VDP's, not the merge's.
      const bool fullChecked = !(c.pal && line == 223);
      const VDPOutputRow full = vdp.fullOutputRow(c.fullRowOffset + line);
      ASSERT_NE(full.color, nullptr);
      for (int x = 0; x < width && mismatches < 10; ++x) {
        const bool opaque = sceneOpaque(line, x);
        const uint32_t want = !opaque                               ? MarsVdp::argbOf(kBars[x / 40])
                              : line >= 16 && line <= 23 && x <= 47 ? VDP::cramToRGB(0x00E0)
                                                                    : VDP::cramToRGB(0x000E);
        const int column = x0 + x;
        if (row.color[column] != want || (fullChecked && full.color[13 + column] != want) ||
            (row.layer[column] == 33) == opaque) {
          ADD_FAILURE() << "line " << line << " pixel " << x << std::hex << ": active " << row.color[column]
                        << " full " << full.color[13 + column] << " want " << want << std::dec << " layer "
                        << int(row.layer[column]);
          ++mismatches;
        }
      }
      for (int column = 0; column < x0; ++column) {
        EXPECT_NE(row.layer[column], 33);
        EXPECT_NE(row.layer[319 - column], 33);
      }
    }
    if (c.pal) {
      // The row above display line 0 holds no 32X pixel.
      const VDPOutputRow above = vdp.resolveOutputRow(0, c.rowOffset - 1, true, false, false);
      for (int x = 0; x < 320; ++x) ASSERT_NE(above.layer[x], 33) << x;
    }
  }
}

// Beside the 32X the VDP keeps rich capture on. Its whole-line passes (the
// plane reads taken at once, the border reads in batches) against every line
// drawn span by span: the merged picture and every capture plane alike after
// every frame, over the test cartridge and the console's scene in H40, H32
// and PAL, and with exact provenance and pattern keys asked for too.
TEST(MarsConsole, RichCaptureOfTheWholeLinePassesMatchesTheSpanRenderer) {
  struct Case {
    const char* name;
    const char* cartridge;
    bool h32, pal, everything;
  };
  for (const Case& c : {Case{"bars", "mars_rom_cart", false, false, false},
                        Case{"bars, every capture", "mars_rom_cart", false, false, true},
                        Case{"scene H40", "mars_rom_scene_cart", false, false, false},
                        Case{"scene H32, every capture", "mars_rom_scene_cart", true, false, true},
                        Case{"scene H40 PAL", "mars_rom_scene_cart", false, true, false}}) {
    SCOPED_TRACE(c.name);
    MarsConsole::Setup setup;
    setup.fast = true;
    setup.cartridge = c.cartridge;
    setup.h32 = c.h32;
    setup.pal = c.pal;
    std::unique_ptr<MarsConsole> pair[2];
    for (int i = 0; i < 2; ++i) {
      pair[i] = std::make_unique<MarsConsole>(setup);
      ASSERT_NE(pair[i]->g.mars, nullptr);
      pair[i]->g.vdp->forceExactRender = i == 1;
      if (c.everything)
        pair[i]->g.requestCapture(Genesis::CaptureConsumer::Tests, Genesis::CaptureRequest::all());
    }
    for (int f = 0; f < 20; ++f) {
      pair[0]->run(1);
      pair[1]->run(1);
      const std::string difference = firstOutputPlaneDifference(*pair[0]->g.vdp, *pair[1]->g.vdp);
      if (!difference.empty()) {
        ADD_FAILURE() << "frame " << f << ": " << difference;
        break;
      }
    }
  }
}

// The slave starts its square wave as soon as RES lets it run; the 68000
// raises RES only after ten frames. Until then the sound is the base
// console's alone (its output filter settling from power-on), sample for
// sample what the same program plays on a console without the adapter.
TEST(MarsConsole, NothingIsHeardBeforeResRises) {
  MarsConsole::Setup setup;
  setup.cartridge = "mars_rom_scene_cart";
  setup.delayFrames = 10;
  MarsConsole m(setup);
  ASSERT_NE(m.g.mars, nullptr);
  m.run(9);
  EXPECT_FALSE(m.g.mars->sh2ResetReleased);

  std::vector<uint8_t> rom = readFile(std::string(ZUDARODI_TEST_ROM_DIR) + "/mars_rom_scene_cart.bin");
  rom[0x105] = 'G';  // "SEGA G2X": a plain cartridge
  rom.resize(std::max<size_t>(rom.size(), 0x8000));
  Genesis plain;
  ASSERT_TRUE(plain.loadROMBytes(rom));
  ASSERT_EQ(plain.mars, nullptr);
  std::vector<int16_t> base;
  for (int i = 0; i < 9; ++i) {
    plain.runFrame();
    const auto samples = plain.frameAudio();
    base.insert(base.end(), samples.begin(), samples.end());
  }
  ASSERT_GT(base.size(), 0u);
  EXPECT_EQ(m.audio, base);

  const size_t before = m.audio.size();
  m.run(6);
  EXPECT_TRUE(m.g.mars->sh2ResetReleased);
  int16_t loudest = 0;
  for (size_t i = before; i < m.audio.size(); ++i) loudest = std::max<int16_t>(loudest, m.audio[i]);
  EXPECT_GT(loudest, 1000);
}

}  // namespace
