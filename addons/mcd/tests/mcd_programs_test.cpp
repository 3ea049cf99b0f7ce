// Self-made main-CPU images (stand-ins for a BIOS) and sub programs run on
// the whole console; results come back through the gate array's words.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "machine/genesis.h"

namespace {

std::vector<uint8_t> subProgram(const std::string& name) {
  std::ifstream in(std::string(ZUDARODI_MCD_PROGRAM_DIR) + "/" + name + ".bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::unique_ptr<Genesis> boot(const std::string& mainImage, int frames) {
  auto console = std::make_unique<Genesis>();
  std::vector<uint8_t> bios = subProgram(mainImage);
  EXPECT_EQ(bios.size(), 131072u) << mainImage;
  console->installMcdHardware(std::move(bios));
  console->reset(ConsoleResetKind::PowerOn);
  for (int i = 0; i < frames; ++i) console->runFrame();
  return console;
}

uint16_t peek(const Genesis& console, uint32_t address) {
  return console.bus.debugPeek16(address);
}

TEST(McdPrograms, ThousandCommandStatusRoundTrips) {
  auto console = boot("main_pingpong", 60);
  EXPECT_EQ(peek(*console, 0xA12012), 1000);
  EXPECT_EQ(peek(*console, 0xA12020), 1000);
}

TEST(McdPrograms, SubCpuSuspendedOnWordRamReadsWhatMainWroteBeforeDmna) {
  auto console = boot("main_handover", 30);
  EXPECT_EQ(peek(*console, 0xA12020), 2);
  EXPECT_EQ(peek(*console, 0xA12012), 0x1234);
  EXPECT_FALSE(console->megaCd->wordRam.mainOwns);
}

TEST(McdPrograms, OneMegSwapShowsEachCpuTheOthersBank) {
  auto console = boot("main_swap", 30);
  EXPECT_EQ(peek(*console, 0xA12020), 2);
  EXPECT_EQ(peek(*console, 0xA12012), 0xAAAA);  // the main CPU read the sub CPU's old bank
  EXPECT_EQ(peek(*console, 0xA12022), 0x5555);  // and the other way round
}

TEST(McdPrograms, StoppedSubCpuWokenByMainLevelTwo) {
  auto console = boot("main_stop", 30);
  EXPECT_EQ(peek(*console, 0xA12020), 2);
  EXPECT_EQ(peek(*console, 0xA12026), 0xBEEF);
}

TEST(McdPrograms, TimerNineCountsOnePerFifteenThousandThreeHundredSixtyTicks) {
  auto console = boot("main_timer", 100);
  const int frames = peek(*console, 0xA12012);
  const int ticks = peek(*console, 0xA12024);
  ASSERT_GE(frames, 98);
  // An NTSC frame is 262 x 3,420 master clocks = 896,040 x 2,000,000 /
  // 2,147,727 ticks; the timer interrupts every (9 + 1) x 1,536 ticks.
  const double perFrame = 896040.0 * 2000000.0 / 2147727.0 / 15360.0;
  EXPECT_NEAR(ticks, frames * perFrame, 2.0 + perFrame) << frames << " frames";
  EXPECT_NEAR(double(ticks) / frames, perFrame, 0.6);
}

TEST(McdPrograms, VdpDmaFromWordRamTakesTheWordTwoBytesBelow) {
  auto console = boot("main_dma", 3);
  EXPECT_EQ(peek(*console, 0xA12010), 0x1111);
  EXPECT_EQ(peek(*console, 0xA12012), 0x2222);
}

TEST(McdPrograms, Z80ReadsPrgRamThroughItsBankWindow) {
  auto console = boot("main_z80", 5);
  EXPECT_EQ(peek(*console, 0xA12010), 0x0067);
}

// A state of a console without the board does not load into one with it,
// which keeps running with its board.
TEST(McdPrograms, StateWithoutTheBoardIsRefused) {
  Genesis plain;
  std::vector<uint8_t> state;
  ASSERT_TRUE(plain.saveStateToBuffer(state, nullptr, false));
  auto console = boot("main_pingpong", 2);
  std::vector<uint8_t> out;
  EXPECT_TRUE(console->saveStateToBuffer(out, nullptr, false));
  EXPECT_FALSE(console->loadStateFromBytesWithPreflight(state.data(), state.size(), false, 0));
  EXPECT_EQ(console->stateLoadError, "Save state cartridge board mismatch");
  ASSERT_NE(console->megaCd, nullptr);
  for (int i = 0; i < 58; ++i) console->runFrame();
  EXPECT_EQ(peek(*console, 0xA12012), 1000);
}

}  // namespace
