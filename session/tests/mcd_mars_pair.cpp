// The Mega-CD with the 32X on top, through the whole console: a self-made
// disc booted by the project's test boot ROM, whose main program enables the
// 32X and releases the SH-2s (programs/pair_main.s). The SH-2 boot ROM
// stand-ins of the 32X console tests draw eight bars (master) and feed the
// PWM a square wave (slave); the disc's sub program sounds the PCM chip and
// plays the disc's audio track (the Mega-CD tests' audio_sub.s).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "machine/tests/console_output.h"
#include "media/mars_boot_roms.h"
#include "tests/support/temp_dir.h"
#include "video/vdp.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::consoleFilterGain;
using zudarodi::test::pictureHash;
using zudarodi::test::sameBytes;
using zudarodi::test::stateOf;
using Bytes = std::vector<uint8_t>;

const std::string kPrograms = ZUDARODI_MCD_PROGRAM_DIR;
const std::string kBootRom = std::string(ZUDARODI_MCD_BOOT_ROM_DIR) + "/mcd_test_boot_rom_us.bin";
const std::string kMars = ZUDARODI_MARS_DIR;
constexpr double kPi = 3.14159265358979323846;

// The bars of console_master.s (palette entries 1-8, 40 pixels each) and the
// test boot ROM's blue backdrop.
constexpr uint16_t kBars[8] = {0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0, 0x7FFF, 0x0210};
constexpr uint16_t kBootBlue = 0x0E00;

// The three tones. PWM: a tick every 1,046 SH-2 cycles (3 per 7 master
// clocks), 100 ticks a period (console_slave.s). PCM: 12.5 MHz / 384 over
// the 65-tick loop of audio_sub.s. CD-DA: the disc's track 2.
const double kPwmHz = 53693175.0 * 3 / 7 / 1046 / 100;
const double kPcmHz = 12500000.0 / 384 / 65;
constexpr double kCdHz = 1000;

// The amplitude of the component at `hz` under a Hann window.
double amplitudeAt(const std::vector<double>& s, double hz, double rate) {
  const double w = 2 * kPi * hz / rate;
  const double n = double(s.size());
  std::complex<double> sum = 0;
  double weights = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * kPi * double(i) / n);
    sum += s[i] * hann * std::polar(1.0, -w * double(i));
    weights += hann;
  }
  return 2 * std::abs(sum) / weights;
}

// The strongest frequency within 3 % of `hz`, in steps of 0.1 %.
double peakNear(const std::vector<double>& s, double hz, double rate) {
  double best = hz, level = -1;
  for (int step = -30; step <= 30; ++step) {
    const double f = hz * (1 + step / 1000.0);
    const double a = amplitudeAt(s, f, rate);
    if (a > level) best = f, level = a;
  }
  return best;
}

class McdMarsPair : public ::testing::Test {
 protected:
  // The disc and the boot ROM folder are made once for every test.
  static void SetUpTestSuite() {
    files = std::make_unique<zudarodi::test::TempDir>();
    const fs::path bios = files->path() / "bios";
    fs::create_directories(bios);
    disc_fixture::writeFile(bios / "32X_M_BIOS.BIN",
                            disc_fixture::readFile(kMars + "/mars_sh2_console_master.bin"));
    disc_fixture::writeFile(bios / "32X_S_BIOS.BIN",
                            disc_fixture::readFile(kMars + "/mars_sh2_console_slave.bin"));
    // audio_sub.s's parameter block: play from 00:02:64 (the track after the
    // 64 data sectors) at full fader, with the PCM square on or off.
    for (const bool pcm : {true, false}) {
      Bytes sub = disc_fixture::readFile(kPrograms + "/audio_sub.bin");
      ASSERT_GT(sub.size(), 18u);
      sub[17] = pcm ? 1 : 0;
      const fs::path folder = files->path() / (pcm ? "all" : "no_pcm");
      fs::create_directories(folder);
      disc_fixture::writeFile(folder / "sub.bin", sub);
      const std::string command = std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" +
                                  folder.string() + "' --main '" + ZUDARODI_PAIR_MAIN + "' --sub '" +
                                  (folder / "sub.bin").string() +
                                  "' --audio bin --tone 1000 --seconds 10 > /dev/null";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  static void TearDownTestSuite() { files.reset(); }

  void SetUp() override {
    saved = configDirOverride;
    configDirOverride = (dir.path() / "config").string();
  }
  void TearDown() override { configDirOverride = saved; }

  static fs::path biosFolder() { return files->path() / "bios"; }
  // "all": the PCM square and the track; "no_pcm": the track alone.
  static std::string discPath(const char* name = "all") {
    return (files->path() / name / "disc.cue").string();
  }

  // A console set up as the shell sets one up, before its media loads.
  std::unique_ptr<Genesis> console(bool attach32x, const fs::path& marsBios = biosFolder()) {
    auto g = std::make_unique<Genesis>();
    g->storagePaths.sram = (dir.path() / "sram").string();
    g->setMcdBiosDirectory(kBootRom);
    g->setMarsBiosDirectory(marsBios.string());
    g->marsAttachForMcd = attach32x;
    return g;
  }

  std::unique_ptr<Genesis> bootDisc(bool attach32x, const char* disc = "all") {
    auto g = console(attach32x);
    EXPECT_TRUE(g->loadDiscAndBoot(discPath(disc), std::nullopt, VideoStandardMode::Auto)) << g->loadError;
    return g;
  }

  // A cartridge: the 32X cartridge of the 32X console tests (with the same
  // boot ROMs) or a plain one, optionally with the Mega-CD attached.
  std::unique_ptr<Genesis> loadCartridge(const char* image, bool modeOne = false) {
    auto g = console(false);
    g->mcdModeOneAttach = modeOne;
    const fs::path cart = dir.path() / (std::string(image) + ".bin");
    disc_fixture::writeFile(cart, disc_fixture::readFile(kMars + "/" + image + ".bin"));
    testing::internal::CaptureStdout();
    const bool loaded = g->loadROM(cart.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(loaded) << g->loadError;
    return g;
  }

  // Runs until the sub program has started its sounds and the master SH-2
  // has drawn (it writes "M_OK" first); false after 600 frames.
  static bool runToBothPrograms(Genesis& g) {
    for (int i = 0; i < 600; ++i) {
      if (g.bus.debugPeek16(0xA12022) == 0xA0D1 && g.mars && g.mars->commPorts[0] == 0x4D5F) return true;
      g.runFrame();
    }
    return false;
  }

  static std::unique_ptr<zudarodi::test::TempDir> files;
  zudarodi::test::TempDir dir;
  std::string saved;
};

std::unique_ptr<zudarodi::test::TempDir> McdMarsPair::files;

// Both boards in their slots, the 32X picture merged into the middle 256
// columns over the boot ROM's blue (which the side columns still show and
// the merged pixels keep underneath), and the three tones mixed at their
// pitches and levels. Both boards' debugger views read from the one console.
TEST_F(McdMarsPair, ADiscBootWithThe32XShowsAndSoundsBothBoards) {
  auto g = bootDisc(true);
  ASSERT_NE(g->megaCd, nullptr);
  ASSERT_NE(g->mars, nullptr);
  EXPECT_TRUE(g->mars->cartridgeImage.empty());
  EXPECT_FALSE(g->hasCartridgeRom());
  EXPECT_EQ(g->bus.cartridgeHardware, static_cast<CartridgeHardware*>(g->mars));
  EXPECT_EQ(g->bus.clockedHardware[0], static_cast<ClockedHardware*>(g->mars));
  EXPECT_EQ(g->bus.clockedHardware[1], static_cast<ClockedHardware*>(g->megaCd));
  // The 68000 sees the Mega-CD's BIOS at 0 (no vector overlay without a
  // 32X cartridge) and the 32X's ID beside the gate array.
  EXPECT_EQ(g->peek16(0x100), 0x5345);  // "SE" of the boot ROM's "SEGA"
  EXPECT_EQ(g->peek16(0xA130EC), 0x4D41);

  ASSERT_TRUE(runToBothPrograms(*g));
  EXPECT_EQ(g->peek16(0xA12010), 0x5041);  // "PA": the disc's main program ran
  std::vector<int16_t> audio;
  for (int f = 0; f < 150; ++f) {
    g->runFrame();
    const auto a = g->frameAudio();
    audio.insert(audio.end(), a.begin(), a.end());
  }
  const ThirtyTwoXHardware& mars = *g->mars;
  EXPECT_TRUE(mars.adapterEnabled && mars.sh2ResetReleased);
  EXPECT_EQ(mars.commPorts[1], 0x4F4B);  // "OK"
  EXPECT_EQ(g->peek16(0xA12012), 0x4952);
  const McdBoardDebugState cd = g->megaCd->boardDebugState();
  EXPECT_TRUE(cd.subRunning);
  EXPECT_TRUE(cd.disc.discPresent);
  EXPECT_TRUE(g->megaCd->cddaActive());

  // H32: the 256-pixel picture sits at columns 32-287 of the output row.
  VDP& vdp = *g->vdp;
  const uint32_t blue = VDP::cramToRGB(kBootBlue);
  int mismatches = 0;
  for (int line = 0; line < 224 && mismatches < 10; ++line) {
    const VDPOutputRow row = vdp.resolveOutputRow(line, line, true, false, false);
    for (int column = 0; column < 320 && mismatches < 10; ++column) {
      const int x = column - 32;
      const bool merged = x >= 0 && x < 256;
      const uint32_t want = merged ? MarsVdp::argbOf(kBars[x / 40]) : blue;
      if (row.color[column] != want || (row.layer[column] == 33) != merged ||
          (merged && row.underlay[column] != blue)) {
        ADD_FAILURE() << "line " << line << " column " << column << ": " << std::hex << row.color[column]
                      << " want " << want << std::dec << " layer " << int(row.layer[column]);
        ++mismatches;
      }
    }
  }

  // The last two seconds, left channel: the fader's ramp has long passed.
  const double rate = g->audio.sampleRate;
  std::vector<double> left;
  for (size_t i = audio.size() - size_t(4 * rate); i < audio.size(); i += 2) left.push_back(audio[i]);
  for (const double hz : {kPwmHz, kPcmHz, kCdHz}) {
    SCOPED_TRACE(hz);
    EXPECT_NEAR(peakNear(left, hz, rate), hz, hz * 0.002);
    const double level = amplitudeAt(left, hz, rate);
    EXPECT_GT(level, 1000.0);
    // A tone stands out: 5 % either side there is next to nothing.
    EXPECT_LT(amplitudeAt(left, hz * 0.95, rate), level / 20);
    EXPECT_LT(amplitudeAt(left, hz * 1.05, rate), level / 20);
  }
  // The Mega-CD's two at their own levels, as without the 32X: the PCM
  // square of +-(112 x 255 x 15) >> 5 = 13,387 (its fundamental 4 / pi of
  // that) and the track's sine of 12,000, each x 22/47 and the filters.
  const double pcm = 13387 * 4 / kPi * 22 / 47 * consoleFilterGain(*g, kPcmHz);
  EXPECT_NEAR(amplitudeAt(left, kPcmHz, rate), pcm, pcm * 0.05);
  const double cdda = 12000.0 * 22 / 47 * consoleFilterGain(*g, kCdHz);
  EXPECT_NEAR(amplitudeAt(left, kCdHz, rate), cdda, cdda * 0.03);
}

// A state saved while the PWM and the disc's track play holds both boards,
// as a slot file and as a rewind checkpoint; each, loaded into a freshly
// booted paired console, goes on with the same pictures and sound. (The
// disc's PCM stays off here: a load restarts the PCM chip's output queue
// and resampler from silence, so a PCM tone would come out a host sample
// later than in the run that saved.)
TEST_F(McdMarsPair, AStateMidRunContinuesInAFreshPairedConsole) {
  auto a = bootDisc(true, "no_pcm");
  ASSERT_TRUE(runToBothPrograms(*a));
  for (int f = 0; f < 20; ++f) a->runFrame();
  ASSERT_TRUE(a->megaCd->cddaActive());
  Bytes file, checkpoint;
  ASSERT_TRUE(a->saveStateToBuffer(file, nullptr, true));
  ASSERT_EQ(a->saveStateToBufferBounded(checkpoint, 8u << 20), 0);
  const std::string text(file.begin(), file.end());
  EXPECT_NE(text.find("MARS"), std::string::npos);

  std::unique_ptr<Genesis> loaded[2];
  for (int i = 0; i < 2; ++i) {
    const Bytes& state = i == 0 ? file : checkpoint;
    loaded[i] = bootDisc(true, "no_pcm");
    loaded[i]->runFrame();
    ASSERT_TRUE(loaded[i]->loadStateFromBytesWithPreflight(state.data(), state.size(), i == 0, 0))
        << loaded[i]->stateLoadError;
  }
  for (int f = 0; f < 60; ++f) {
    a->runFrame();
    const auto sa = a->frameAudio();
    for (auto& b : loaded) {
      SCOPED_TRACE(&b == &loaded[0] ? "slot file" : "rewind checkpoint");
      b->runFrame();
      ASSERT_EQ(pictureHash(*a), pictureHash(*b)) << "frame " << f;
      const auto sb = b->frameAudio();
      ASSERT_TRUE(std::equal(sa.begin(), sa.end(), sb.begin(), sb.end())) << "frame " << f;
    }
  }
  for (auto& b : loaded) EXPECT_EQ(a->mars->cyclesTotal, b->mars->cyclesTotal);
  // Both consoles write the same state again.
  for (auto& b : loaded) EXPECT_TRUE(sameBytes(stateOf(*a), stateOf(*b)));
}

// A rewind checkpoint gives back the whole console, on every kind: restored
// into the console that made it, 60 frames on it writes the same state file
// as the run that went on without the restore.
TEST_F(McdMarsPair, ARestoredRewindCheckpointLeavesNoTrace) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<Genesis>()> make;
    int frames;
  } kinds[] = {
      {"plain cartridge", [&] { return loadCartridge("mars_rom_scene"); }, 60},
      {"32X cartridge", [&] { return loadCartridge("mars_rom_cart"); }, 60},
      {"Mega-CD", [&] { return bootDisc(false, "no_pcm"); }, 120},
      {"Mega-CD with the 32X", [&] { return bootDisc(true, "no_pcm"); }, 120},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    auto g = kind.make();
    for (int f = 0; f < kind.frames; ++f) g->runFrame();
    Bytes checkpoint, went, restored;
    ASSERT_EQ(g->saveStateToBufferBounded(checkpoint, 64u << 20), 0);
    for (int f = 0; f < 60; ++f) g->runFrame();
    ASSERT_TRUE(g->saveStateToBuffer(went, nullptr, true));
    ASSERT_TRUE(g->loadStateFromBytesWithPreflight(checkpoint.data(), checkpoint.size(), false, 1))
        << g->stateLoadError;
    for (int f = 0; f < 60; ++f) g->runFrame();
    ASSERT_TRUE(g->saveStateToBuffer(restored, nullptr, true));
    EXPECT_TRUE(sameBytes(went, restored));
  }
}

// A state crosses between the paired console and a console with only one
// of its boards (or none) in neither direction; the refused load leaves the
// running session exactly as it was. Every refusal names the machine the
// state is for and the one running, in one wording.
TEST_F(McdMarsPair, StatesOfTheOtherSessionsAreRefusedBothWays) {
  enum Kind { Paired, MegaCd, Mars, Base };
  const char* const names[] = {"paired", "Mega-CD", "32X cartridge", "plain cartridge"};
  auto make = [&](Kind k) {
    switch (k) {
      case Paired: return bootDisc(true);
      case MegaCd: return bootDisc(false);
      case Mars: return loadCartridge("mars_rom_cart");
      default: return loadCartridge("mars_rom_scene");
    }
  };
  const struct {
    Kind from, into;
    const char* error;
  } cases[] = {
      {Paired, MegaCd, "Save state cartridge board mismatch (state for Mega-CD + 32X, running Mega-CD)"},
      {Paired, Mars, "Save state cartridge board mismatch (state for Mega-CD + 32X, running 32X cartridge)"},
      {Paired, Base,
       "Save state cartridge board mismatch (state for Mega-CD + 32X, running plain cartridge)"},
      {MegaCd, Paired, "Save state cartridge board mismatch (state for Mega-CD, running Mega-CD + 32X)"},
      {Mars, Paired, "Save state cartridge board mismatch (state for 32X cartridge, running Mega-CD + 32X)"},
      {MegaCd, Base, "Save state cartridge board mismatch (state for Mega-CD, running plain cartridge)"},
  };
  // Slot files are the paired session's own: its Auto state never takes the
  // place of the same disc's without the 32X.
  EXPECT_NE(make(Paired)->getStatePath(0), make(MegaCd)->getStatePath(0));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(names[c.from]) + " into " + names[c.into]);
    auto from = make(c.from);
    auto into = make(c.into);
    for (int f = 0; f < 3; ++f) from->runFrame(), into->runFrame();
    Bytes file;
    ASSERT_TRUE(from->saveStateToBuffer(file, nullptr, true));
    const Bytes before = stateOf(*into);
    into->stateLoadError.clear();
    EXPECT_FALSE(into->loadStateFromBytesWithPreflight(file.data(), file.size(), true, 0));
    EXPECT_EQ(into->stateLoadError, c.error);
    EXPECT_EQ(stateOf(*into), before);
  }
}

// A boot ROM missing from the 32X folder refuses the paired boot with the
// loader's own text, before anything changes: a running session goes on,
// and a fresh console stays empty.
TEST_F(McdMarsPair, AMissingBootRomRefusesThePairedBoot) {
  const fs::path partial = dir.path() / "partial";
  fs::create_directories(partial);
  fs::copy_file(biosFolder() / "32X_M_BIOS.BIN", partial / "32X_M_BIOS.BIN");
  const std::string loaderText = loadRequiredBootRoms(partial).error;
  ASSERT_FALSE(loaderText.empty());

  auto running = bootDisc(false);
  for (int f = 0; f < 3; ++f) running->runFrame();
  const Bytes before = stateOf(*running);
  running->marsAttachForMcd = true;
  running->setMarsBiosDirectory(partial.string());
  EXPECT_FALSE(running->loadDiscAndBoot(discPath(), std::nullopt, VideoStandardMode::Auto));
  EXPECT_EQ(running->loadError, loaderText);
  EXPECT_EQ(running->mars, nullptr);
  EXPECT_NE(running->megaCd, nullptr);
  EXPECT_EQ(stateOf(*running), before);
  EXPECT_FALSE(running->bootMcdBios(std::nullopt, VideoStandardMode::Auto));
  EXPECT_EQ(running->loadError, loaderText);
  EXPECT_EQ(stateOf(*running), before);

  auto fresh = console(true, partial);
  EXPECT_FALSE(fresh->bootMcdBios(std::nullopt, VideoStandardMode::Auto));
  EXPECT_EQ(fresh->loadError, loaderText);
  EXPECT_EQ(fresh->megaCd, nullptr);
  EXPECT_EQ(fresh->mars, nullptr);
}

// The console's Fast 32X switch reaches the board of a paired disc session
// and of a 32X cartridge with the Mega-CD attached, both ways.
TEST_F(McdMarsPair, TheFast32xSwitchReachesThePairedBoard) {
  auto disc = bootDisc(true);
  auto cartridge = loadCartridge("mars_rom_cart", true);
  ASSERT_NE(cartridge->megaCd, nullptr);
  for (Genesis* g : {disc.get(), cartridge.get()}) {
    ASSERT_NE(g->mars, nullptr);
    EXPECT_FALSE(g->mars->fast32x);
    g->setFast32x(true);
    EXPECT_TRUE(g->mars->fast32x);
    g->runFrame();
    g->setFast32x(false);
    EXPECT_FALSE(g->mars->fast32x);
  }
}

}  // namespace
