// Golden add-on states: files written by this version from self-made
// programs, frozen beside the tests together with the programs and boot ROM
// stand-ins they ran with (their sources too), so a later change of the
// programs cannot move them. Every later build must load each file, save
// exactly the same bytes back, and run on to what the programs show, worked
// out from their sources: a format change that saves and loads alike cannot
// pass by saving the same bytes.
//
// Regenerate only after a deliberate change of a record's format (and say so
// in the commit); nothing here rewrites them. The commands for each are
// beside its test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "addons/mcd/mcd_board.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "machine/tests/console_output.h"
#include "media/zip_reader.h"
#include "session/state_slots.h"
#include "state/state_console.h"
#include "tests/support/temp_dir.h"
#include "video/vdp.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::sameBytes;
using Bytes = std::vector<uint8_t>;

const fs::path kFixtures = ZUDARODI_STATE_FIXTURE_DIR;

Bytes readGolden(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void copyFile(const fs::path& from, const fs::path& to) {
  const Bytes bytes = readGolden(from);
  ASSERT_FALSE(bytes.empty()) << from;
  std::ofstream(to, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A fixture kept as gzip (gzip -9n).
Bytes gunzip(const fs::path& path) {
  const Bytes packed = readGolden(path);
  Bytes out;
  EXPECT_TRUE(inflateBytes(packed, 31, out, 64u << 20)) << path;
  return out;
}

// The file form the slots and the headless runner write.
Bytes fileFormOf(Genesis& g) {
  std::ostringstream os;
  EXPECT_TRUE(console_state::saveStateToStream(g, os, nullptr, true, false));
  const std::string s = os.str();
  return {s.begin(), s.end()};
}

// fixtures/mars_golden: the self-made 32X cartridge (cart.s, assembled as
// cart.32x) with the console tests' boot ROM stand-ins (master.s and
// slave.s, assembled as 32X_M_BIOS.BIN and 32X_S_BIOS.BIN), and
// frame30.ss1.gz, the state after 30 frames (exact timing). To regenerate:
//   mkdir -p /tmp/g && cp state/tests/fixtures/mars_golden/32X_?_BIOS.BIN /tmp/g/
//   build/tools/headless/zudarodi-headless --rom state/tests/fixtures/mars_golden/cart.32x
//     --32x-bios-dir /tmp/g --fast-32x off --frames 30 --save-state /tmp/g/frame30.ss1
//   gzip -9n < /tmp/g/frame30.ss1 > state/tests/fixtures/mars_golden/frame30.ss1.gz
TEST(AddonGoldenStates, MarsStateLoadsSavesBackAndShowsTheBars) {
  const fs::path golden = kFixtures / "mars_golden";
  zudarodi::test::TempDir dir;
  const fs::path bios = dir / "bios";
  fs::create_directories(bios);
  copyFile(golden / "32X_M_BIOS.BIN", bios / "32X_M_BIOS.BIN");
  copyFile(golden / "32X_S_BIOS.BIN", bios / "32X_S_BIOS.BIN");
  const fs::path cart = dir / "cart.32x";
  copyFile(golden / "cart.32x", cart);
  const Bytes state = gunzip(golden / "frame30.ss1.gz");
  ASSERT_FALSE(state.empty());

  Genesis g;
  g.setMarsBiosDirectory(bios.string());
  testing::internal::CaptureStdout();
  const bool loaded = g.loadROM(cart.c_str());
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded) << g.loadError;
  ASSERT_NE(g.mars, nullptr);
  std::string error, warning;
  ASSERT_TRUE(console_state::loadStateBytes(g, state.data(), state.size(), true, 1, &error, &warning))
      << error;
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(sameBytes(fileFormOf(g), state)) << "the loaded state saves other bytes";

  // cart.s: the 68000 idles in `loop` at $222 after setting ADEN and RES.
  const ThirtyTwoXHardware& b = *g.mars;
  EXPECT_EQ(g.frameCount, 30);
  EXPECT_EQ(g.programCounter(), 0x222u);
  EXPECT_TRUE(b.adapterEnabled && b.sh2ResetReleased);
  // master.s: "M_OK" in ports 0 and 1, the frame buffer taken (FM).
  EXPECT_EQ(b.commPorts[0], 0x4D5F);
  EXPECT_EQ(b.commPorts[1], 0x4F4B);
  EXPECT_TRUE(b.vdpOwnedBySh2);
  // slave.s: both channels on (control 5), cycle 1047.
  EXPECT_EQ(b.pwm.cycle, 1047);

  // Ten frames on, the eight bars 40 pixels wide in palette entries 1-8
  // (master.s) cover all 224 lines.
  for (int i = 0; i < 10; ++i) g.runFrame();
  constexpr uint16_t kBars[8] = {0x001F, 0x03E0, 0x7C00, 0x03FF, 0x7C1F, 0x7FE0, 0x7FFF, 0x0210};
  int wrong = 0;
  for (int line = 0; line < 224; ++line) {
    const VDPOutputRow row = g.vdp->resolveOutputRow(line, line, true, false, false);
    for (int x = 0; x < 320; ++x) {
      const uint32_t want = MarsVdp::argbOf(kBars[x / 40]);
      if (row.color[x] != want && wrong++ < 5)
        ADD_FAILURE() << "line " << line << " pixel " << x << ": " << std::hex << row.color[x] << " want "
                      << want;
    }
  }
  EXPECT_EQ(wrong, 0);
  // The square wave of slave.s sounds: samples on both sides of zero.
  const auto audio = g.frameAudio();
  int16_t low = 0, high = 0;
  for (const int16_t s : audio) low = std::min(low, s), high = std::max(high, s);
  EXPECT_LT(low, -1000);
  EXPECT_GT(high, 1000);
}

uint64_t fnv(const Bytes& bytes) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// A colour of CRAM as the picture holds it: each 3-bit level n becomes
// n x 36 + n / 2 (0, 36, 73, ... 255).
uint32_t rgbOf(uint16_t cram) {
  auto level = [](uint32_t n) { return n * 36 + n / 2; };
  return level(cram >> 1 & 7) << 16 | level(cram >> 5 & 7) << 8 | level(cram >> 9 & 7);
}

// fixtures/mcd_golden: the test boot ROM (boot_rom.s with boot_loader.s and
// mcd_boot.inc, assembled for the US region as boot_rom_us.bin.gz), the demo
// disc's programs (disc_main.s and disc_sub.s, assembled as .bin), and
// frame90.ss1.gz, the state of the demo disc's session after 90 frames. The
// test rebuilds the disc from the frozen programs and checks it is byte for
// byte the one the state was made with. To regenerate:
//   mkdir -p /tmp/m && gunzip -c state/tests/fixtures/mcd_golden/boot_rom_us.bin.gz > /tmp/m/boot.bin
//   python3 addons/mcd/tests/make_test_discs.py /tmp/m/disc --main
//   state/tests/fixtures/mcd_golden/disc_main.bin
//     --sub state/tests/fixtures/mcd_golden/disc_sub.bin
//   build/tools/headless/zudarodi-headless --disc /tmp/m/disc/disc.cue --mcd-bios /tmp/m/boot.bin
//     --config-dir /tmp/m/config --frames 90 --save-state /tmp/m/frame90.ss1
//   gzip -9n < /tmp/m/frame90.ss1 > state/tests/fixtures/mcd_golden/frame90.ss1.gz
// and put the FNV-1a 64 of /tmp/m/disc/disc.bin into kDiscHash.
TEST(AddonGoldenStates, MegaCdStateLoadsSavesBackAndShowsTheDemo) {
  constexpr uint64_t kDiscHash = 0x55163C4BC85299EEull;
  const fs::path golden = kFixtures / "mcd_golden";
  zudarodi::test::TempDir dir;
  const std::string savedConfig = configDirOverride;
  configDirOverride = (dir / "config").string();
  struct Restore {
    const std::string& value;
    ~Restore() { configDirOverride = value; }
  } restore{savedConfig};

  const fs::path bios = dir / "boot.bin";
  {
    const Bytes image = gunzip(golden / "boot_rom_us.bin.gz");
    ASSERT_EQ(image.size(), 131072u);
    std::ofstream(bios, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
  }
  const std::string make = std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" +
                           (dir / "disc").string() + "' --main '" + (golden / "disc_main.bin").string() +
                           "' --sub '" + (golden / "disc_sub.bin").string() + "' > /dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0) << make;
  ASSERT_EQ(fnv(readGolden(dir / "disc" / "disc.bin")), kDiscHash)
      << "the disc helper no longer writes the disc this state was made with";
  const Bytes state = gunzip(golden / "frame90.ss1.gz");
  ASSERT_FALSE(state.empty());

  Genesis g;
  g.setMcdBiosDirectory(bios.string());
  ASSERT_TRUE(g.loadDiscAndBoot((dir / "disc" / "disc.cue").string(), std::nullopt, VideoStandardMode::Auto))
      << g.loadError;
  ASSERT_NE(g.megaCd, nullptr);
  std::string error, warning;
  ASSERT_TRUE(console_state::loadStateBytes(g, state.data(), state.size(), true, 1, &error, &warning))
      << error;
  EXPECT_EQ(warning, "");
  EXPECT_TRUE(sameBytes(fileFormOf(g), state)) << "the loaded state saves other bytes";

  // The boot ROM's result word (1: booted), and the demo: its main program
  // has copied the sub program's 0x5AB5 into command word 1 and idles.
  EXPECT_EQ(g.frameCount, 90);
  EXPECT_EQ(g.bus.debugPeek16(0xFFFFFC), 1);
  EXPECT_EQ(g.bus.debugPeek16(0xA12012), 0x5AB5);
  EXPECT_EQ(g.bus.debugPeek16(0xA12022), 0x5AB5);

  // Ten frames on, disc_main.s's picture: cells of bars 5 wide in colours
  // 1 + column / 5 % 7 over rows 0-23, and below them tile 8 in every cell,
  // a white square (colour 8) with a rim of the grey backdrop (colour 0).
  for (int i = 0; i < 10; ++i) g.runFrame();
  constexpr uint16_t kColours[9] = {0x0444, 0x000E, 0x00E0, 0x0E00, 0x00EE, 0x0EE0, 0x0E0E, 0x0EEE, 0x0EEE};
  const Genesis::FramePicture p = g.framePicture();
  ASSERT_EQ(p.width, 320);
  ASSERT_EQ(p.height, 224);
  int wrong = 0;
  for (int y = 0; y < 224; ++y) {
    for (int x = 0; x < 320; ++x) {
      int colour = 1 + x / 40 % 7;
      if (y >= 192) {
        const int row = y % 8, column = x % 8;
        colour = row >= 1 && row <= 6 && column >= 1 && column <= 6 ? 8 : 0;
      }
      const uint32_t got = p.pixels[y * p.stride + x] & 0xFFFFFF, want = rgbOf(kColours[colour]);
      if (got != want && wrong++ < 5)
        ADD_FAILURE() << "line " << y << " pixel " << x << ": " << std::hex << got << " want " << want;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
