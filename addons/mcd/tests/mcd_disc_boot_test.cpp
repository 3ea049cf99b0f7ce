// Self-made discs booted by the project's test boot ROM: every image format
// the console reads, the boot ROM's failures, and sub programs reading
// sectors through the host port and by DMA. No BIOS is used anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::string kPrograms = ZUDARODI_MCD_PROGRAM_DIR;
const std::string kBootRom = std::string(ZUDARODI_MCD_BOOT_ROM_DIR) + "/mcd_test_boot_rom_us.bin";

// Runs the disc helper; returns the names it wrote.
std::string makeDiscs(const fs::path& folder, const std::string& extra) {
  const std::string command = std::string(ZUDARODI_PYTHON) + " '" + ZUDARODI_MAKE_TEST_DISCS + "' '" +
                              folder.string() + "' " + extra + " > '" + (folder.string() + ".list") + "'";
  if (std::system(command.c_str()) != 0) return {};
  std::ifstream in(folder.string() + ".list");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct BootRun {
  uint64_t videoHash = 0xcbf29ce484222325ull, audioHash = 0xcbf29ce484222325ull;
  uint16_t result = 0, mainMark = 0, subMark = 0;
  uint32_t backdrop = 0;
};

void hashBytes(uint64_t& h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

BootRun boot(const std::string& disc, int frames, const fs::path& config) {
  configDirOverride = config.string();
  BootRun run;
  auto g = std::make_unique<Genesis>();
  g->setMcdBiosDirectory(kBootRom);
  const bool ok = disc.empty() ? g->bootMcdBios(std::nullopt, VideoStandardMode::Auto)
                               : g->loadDiscAndBoot(disc, std::nullopt, VideoStandardMode::Auto);
  EXPECT_TRUE(ok) << disc << ": " << g->loadError;
  if (!ok) return run;
  for (int i = 0; i < frames; ++i) {
    g->runFrame();
    const Genesis::FramePicture p = g->framePicture();
    for (int y = 0; y < p.height; ++y) hashBytes(run.videoHash, p.pixels + y * p.stride, size_t(p.width) * 4);
    const auto audio = g->frameAudio();
    hashBytes(run.audioHash, audio.data(), audio.size_bytes());
  }
  run.result = g->bus.debugPeek16(0xFFFFFC);
  run.mainMark = g->bus.debugPeek16(0xA12010);
  run.subMark = g->bus.debugPeek16(0xA12012);
  const Genesis::FramePicture p = g->framePicture();
  run.backdrop = p.pixels[p.stride * 2 + 2] & 0xFFFFFF;
  return run;
}

class McdDiscBoot : public ::testing::Test {
 protected:
  void SetUp() override { saved = configDirOverride; }
  void TearDown() override { configDirOverride = saved; }
  zudarodi::test::TempDir dir;
  std::string saved;
};

TEST_F(McdDiscBoot, EveryImageFormatBootsAlike) {
  const fs::path discs = dir.path() / "demo";
  const std::string names =
      makeDiscs(discs, "--main '" + kPrograms + "/disc_main.bin' --sub '" + kPrograms + "/disc_sub.bin'");
  ASSERT_FALSE(names.empty()) << "the disc helper failed";
  std::istringstream list(names);
  std::vector<std::string> formats;
  for (std::string name; list >> name;) formats.push_back(name);
  // ISO, cue/bin, 2,048-byte bin and ZIP at least; CHD and 7z with their tools.
  ASSERT_GE(formats.size(), 4u) << names;
  BootRun first;
  for (size_t i = 0; i < formats.size(); ++i) {
    const BootRun run = boot((discs / formats[i]).string(), 600, dir.path() / "config");
    EXPECT_EQ(run.result, 1) << formats[i];
    EXPECT_EQ(run.mainMark, 0x0600) << formats[i];  // the disc's main program ran
    EXPECT_EQ(run.subMark, 0x5AB5) << formats[i];   // and its sub program
    if (i == 0) {
      first = run;
      continue;
    }
    EXPECT_EQ(run.videoHash, first.videoHash) << formats[i] << " against " << formats[0];
    EXPECT_EQ(run.audioHash, first.audioHash) << formats[i] << " against " << formats[0];
  }
}

TEST_F(McdDiscBoot, BootRomFailuresShowRed) {
  const fs::path plain = dir.path() / "plain";
  ASSERT_FALSE(makeDiscs(plain, "--no-magic").empty());
  const fs::path empty = dir.path() / "empty";
  ASSERT_FALSE(makeDiscs(empty, "").empty());
  struct Case {
    std::string disc;
    uint16_t result;
    uint32_t backdrop;
  };
  // Red is CRAM 0x00E: only the red channel lit.
  const BootRun red = boot("", 120, dir.path() / "config");
  const Case cases[] = {
      {"", 0xE001, red.backdrop},
      {(plain / "disc.iso").string(), 0xE002, red.backdrop},
  };
  for (const Case& c : cases) {
    const BootRun run = boot(c.disc, 120, dir.path() / "config");
    EXPECT_EQ(run.result, c.result) << c.disc;
    EXPECT_EQ(run.backdrop, c.backdrop) << c.disc;
  }
  EXPECT_GT((red.backdrop >> 16) & 0xFF, 0xC0u) << std::hex << red.backdrop;  // red
  EXPECT_EQ(red.backdrop & 0xFFFF, 0u) << std::hex << red.backdrop;
  // A boot area without programs: booted, green, nothing started.
  const BootRun green = boot((empty / "disc.cue").string(), 120, dir.path() / "config");
  EXPECT_EQ(green.result, 1);
  EXPECT_GT((green.backdrop >> 8) & 0xFF, 0xC0u) << std::hex << green.backdrop;
  EXPECT_EQ(green.backdrop & 0xFF00FF, 0u) << std::hex << green.backdrop;
}

// The three region images differ only in their region byte; the European
// one boots the same disc on a PAL console.
TEST_F(McdDiscBoot, RegionImagesBootOnTheirStandard) {
  const std::string folder = ZUDARODI_MCD_BOOT_ROM_DIR;
  const std::vector<uint8_t> us = disc_fixture::readFile(folder + "/mcd_test_boot_rom_us.bin");
  ASSERT_EQ(us.size(), 131072u);
  EXPECT_EQ(std::string(us.begin() + 0x100, us.begin() + 0x104), "SEGA");
  for (const auto& [suffix, region] : {std::pair{"us", 'U'}, std::pair{"eu", 'E'}, std::pair{"jp", 'J'}}) {
    std::vector<uint8_t> image = disc_fixture::readFile(folder + "/mcd_test_boot_rom_" + suffix + ".bin");
    ASSERT_EQ(image.size(), 131072u) << suffix;
    EXPECT_EQ(image[0x1F0], uint8_t(region)) << suffix;
    image[0x1F0] = 'U';
    EXPECT_EQ(image, us) << suffix;
  }
  const fs::path discs = dir.path() / "empty";
  ASSERT_FALSE(makeDiscs(discs, "").empty());
  configDirOverride = (dir.path() / "config").string();
  Genesis g;
  g.setMcdBiosDirectory(folder + "/mcd_test_boot_rom_eu.bin");
  ASSERT_TRUE(g.loadDiscAndBoot((discs / "disc.iso").string(), std::nullopt, VideoStandardMode::Auto));
  EXPECT_TRUE(g.isPal());
  for (int i = 0; i < 100; ++i) g.runFrame();
  EXPECT_EQ(g.bus.debugPeek16(0xFFFFFC), 1);
}

// The reads disc's sub program takes sectors 20-24 through the host port and
// by DMA into every memory destination (programs/reads_sub.s).
TEST_F(McdDiscBoot, SubProgramReadsSectorsThroughEveryPath) {
  const fs::path discs = dir.path() / "reads";
  ASSERT_FALSE(
      makeDiscs(discs, "--main '" + kPrograms + "/reads_main.bin' --sub '" + kPrograms + "/reads_sub.bin'")
          .empty());
  configDirOverride = (dir.path() / "config").string();
  auto g = std::make_unique<Genesis>();
  g->setMcdBiosDirectory(kBootRom);
  ASSERT_TRUE(g->loadDiscAndBoot((discs / "disc.cue").string(), std::nullopt, VideoStandardMode::Auto))
      << g->loadError;
  for (int i = 0; i < 150 && g->bus.debugPeek16(0xA12022) != 0xD0E5; ++i) g->runFrame();
  ASSERT_EQ(g->bus.debugPeek16(0xA12022), 0xD0E5) << "the sub program did not finish";
  const MegaCdHardware& b = *g->megaCd;
  struct Place {
    const char* name;
    uint32_t sector;
    std::function<uint8_t(uint32_t)> byte;
  };
  const uint32_t subBank = b.wordRam.ret ? 0 : 1;
  const Place places[] = {
      {"host port to PRG-RAM", 20, [&](uint32_t i) { return b.prgRam.data[0x10000 + i]; }},
      {"DMA to PRG-RAM", 21, [&](uint32_t i) { return b.prgRam.data[0x12000 + i]; }},
      {"DMA to 2M word RAM", 22, [&](uint32_t i) { return b.wordRam.data[0x1000 + i]; }},
      {"DMA to 1M word RAM", 23,
       [&](uint32_t i) { return b.wordRam.data[McdWordRam::bankByte(subBank, 0x2000 + i)]; }},
      {"DMA to PCM wave RAM", 24, [&](uint32_t i) { return b.pcm.waveRam[i]; }},
  };
  for (const Place& p : places) {
    for (uint32_t i = 0; i < 2048; ++i)
      ASSERT_EQ(p.byte(i), disc_fixture::patternByte(p.sector, i)) << p.name << ", byte " << i;
  }
  // The decoder interrupt lasts 266,667 ticks: 173.6 stopwatch counts of
  // 1,536 ticks, less the program's reaction.
  const uint16_t counts = g->bus.debugPeek16(0xA12024);
  EXPECT_GE(counts, 170);
  EXPECT_LE(counts, 174);
}

// Level 5 follows the controller's interrupt line up, not its level.
TEST(McdCdcInterrupt, LevelFiveOnlyOnTheRisingEdge) {
  MegaCdHardware b(std::vector<uint8_t>(131072, 0), false);
  b.gate.interruptMask = 0x20;
  b.cdc.decien = b.cdc.dteien = true;
  b.cdc.deciPending = true;
  b.cdcInterruptEdgeCheck();
  EXPECT_TRUE(b.level5Pending);
  b.subInterruptAcknowledge(5);
  b.cdc.dteiPending = true;  // the line stays up
  b.cdc.deciPending = false;
  b.cdcInterruptEdgeCheck();
  EXPECT_FALSE(b.level5Pending);
  b.cdc.dteiPending = false;  // down, then up again
  b.cdcInterruptEdgeCheck();
  b.cdc.deciPending = true;
  b.cdcInterruptEdgeCheck();
  EXPECT_TRUE(b.level5Pending);
}

// A played data sector's subcode lands in the subcode buffer as 48 words
// from word ((address + 98) / 2) % 64, with level 6 when enabled.
TEST_F(McdDiscBoot, PlayedSectorsStoreTheirSubcode) {
  disc_fixture::writeFile(dir.path() / "d.iso", disc_fixture::cookedImage(40));
  McdDisc disc;
  ASSERT_TRUE(disc.load((dir.path() / "d.iso").string(), false));
  MegaCdHardware b(std::vector<uint8_t>(131072, 0), false);
  b.resetBoard(0);
  b.mountDisc(&disc);
  b.gate.interruptMask = 0x40;
  b.cdd.statusCode = McdCdd::kStatusPlaying;
  b.cdd.currentSector = 10;
  b.cdd.currentTrack = 1;
  // One sector period (1/75 s) of master clocks, and a little more.
  b.advanceToMasterClock(uint64_t(53693175.0 / 7 / 75 * 7) + 1000);
  ASSERT_EQ(b.cdd.currentSector, 11);
  EXPECT_TRUE(b.level6Pending);
  const McdSubcodeBytes expected = disc.subcodeForSector(10);
  for (uint32_t i = 0; i < 48; ++i) {
    const uint16_t word = uint16_t(expected[2 * i] << 8 | expected[2 * i + 1]);
    ASSERT_EQ(b.subPeek16(0xFF8100 + 2 * ((49 + i) & 63)), word) << i;
  }
  EXPECT_EQ(b.subPeek16(0xFF8068), 98);
}

}  // namespace
