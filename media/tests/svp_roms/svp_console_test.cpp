#include <gtest/gtest.h>

#include "machine/genesis.h"
#include "media/cartridge.h"
#include "session/svp_install.h"
#include "state/state_cartridge.h"

namespace {

// The self-made cartridge is detected through the override (no known dump
// may be used), with an identity built from its own digest.
const SvpIdentity* acceptSelfTest(const SvpRomMetadata& metadata, void* context) {
  auto* identity = static_cast<SvpIdentity*>(context);
  if (metadata.domesticTitle != "SVP SELF TEST") return nullptr;
  identity->sha1 = metadata.sha1;
  identity->romSize = metadata.romSize;
  return identity;
}

TEST(SvpConsoleTest, DspResultsReachThe68000ThroughHostRegistersAndDram) {
  Cartridge cartridge;
  ASSERT_TRUE(cartridge.load(SVP_HOST_ROM, std::filesystem::path())) << SVP_HOST_ROM;
  const SvpRomMetadata metadata = svpMetadataForCartridge(cartridge);
  EXPECT_EQ(metadata.systemType, "SEGA MEGA DRIVE");
  EXPECT_EQ(metadata.overseasTitle, "SVP SELF TEST");
  EXPECT_EQ(metadata.sha1.size(), 40u);
  EXPECT_EQ(detectSvpCartridge(metadata).kind, SvpDetectionResult::NotSvp);

  SvpIdentity identity{"SVP self test", "World", "", 0, "", false};
  const SvpDetectionResult detection = detectSvpWithOverride(metadata, {acceptSelfTest, &identity});
  ASSERT_EQ(detection.kind, SvpDetectionResult::KnownDump);

  // The console's own load path detects (through the override) and installs.
  auto console = std::make_unique<Genesis>();
  console->svpDetectionOverride = {acceptSelfTest, &identity};
  ASSERT_TRUE(console->loadROM(SVP_HOST_ROM)) << console->loadError;
  SvpCartridgeHardware* svp = console->svp.get();
  ASSERT_NE(svp, nullptr);
  EXPECT_EQ(console->bus.cartridgeHardware, svp);
  EXPECT_EQ(console->bus.clockedHardware[0], svp);
  for (int frame = 0; frame < 10 && console->bus.debugPeek16(0xFF0006) != 0x600D; ++frame)
    console->runFrame();

  EXPECT_EQ(console->bus.debugPeek16(0xFF0006), 0x600D);
  EXPECT_EQ(console->bus.debugPeek16(0xFF0000), 123 * 45 * 2);
  EXPECT_EQ(console->bus.debugPeek16(0xFF0002), 123 * 45 * 2);
  EXPECT_EQ(console->bus.debugPeek16(0xFF0004), 100 * 100);
  // The DSP ends in its final loop, neither halted nor parked, and ran at
  // 23 MHz against the console's master clock.
  EXPECT_EQ(svp->halted, 0);
  EXPECT_EQ(svp->core.lastStep.pc, 0x416);
  EXPECT_EQ(svp->lastMasterClock, console->masterClock);
  EXPECT_EQ(svp->masterClockHz, console->masterClockHz());

  // The record carries the synthetic identity and goes back in.
  std::stringstream state;
  cartridge_state::writeSvp(state, *svp);
  EXPECT_EQ(state.str().substr(6, 40), metadata.sha1);
  EXPECT_TRUE(cartridge_state::readSvp(state, *svp));

  // Raw bytes carry no cartridge hardware: the SVP goes.
  ASSERT_TRUE(console->loadROMBytes(cartridge.romImage));
  EXPECT_EQ(console->svp, nullptr);
  EXPECT_EQ(console->bus.cartridgeHardware, nullptr);
  EXPECT_EQ(console->bus.clockedHardware[0], nullptr);
}

TEST(SvpConsoleTest, UnknownVirtuaRacingDumpIsRefusedAndTheConsoleKept) {
  auto console = std::make_unique<Genesis>();
  ASSERT_TRUE(console->loadROM(SVP_HOST_ROM));  // no override: an ordinary cartridge
  EXPECT_EQ(console->svp, nullptr);
  const std::vector<uint8_t> before = console->cartridge.romImage;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(console->loadROM(SVP_UNKNOWN_ROM));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Error: Unsupported Virtua Racing/SVP ROM metadata (size: 1024, SHA-1: "),
            std::string::npos)
      << printed;
  EXPECT_EQ(console->loadError, "Unsupported Virtua Racing/SVP ROM metadata");
  EXPECT_EQ(console->cartridge.romImage, before);
  EXPECT_EQ(console->svp, nullptr);
}

}  // namespace
