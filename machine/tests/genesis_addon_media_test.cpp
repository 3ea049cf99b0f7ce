// Loading cartridges that need add-on images: 32X boot ROMs and the Mode 1
// Mega-CD BIOS are read (and refused with their own texts) before the
// console changes.
#include <gtest/gtest.h>

#include <cstdio>

#include "machine/genesis.h"
#include "media/tests/media_test_util.h"
#include "video/vdp.h"

namespace {

namespace fs = std::filesystem;
using media_test::makeRom;
using media_test::writeFile;

struct AddOnMedia : ::testing::Test {
  zudarodi::test::TempDir dir;
  Genesis g;
  std::string first;

  void SetUp() override {
    first = (dir / "first.md").string();
    writeFile(first, makeRom(0x10000, 7));
    ASSERT_TRUE(g.loadROM(first.c_str())) << g.loadError;
  }
  // Loads and returns stdout; the console must keep its first cartridge.
  std::string refusedLoad(const std::string& path) {
    const std::vector<uint8_t> rom = g.cartridge.romImage;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(g.loadROM(path.c_str()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.romPath, first);
    EXPECT_EQ(g.cartridge.romImage, rom);
    EXPECT_EQ(g.bus.debugPeek16(0x100), 0x5345);  // "SE" of the first cartridge's header
    return out;
  }
};

TEST_F(AddOnMedia, MarsCartridgeWithoutBootRomsIsRefusedWithTheLoaderText) {
  const fs::path bios = dir / "bios";
  g.setMarsBiosDirectory(bios.string());
  EXPECT_TRUE(fs::exists(bios / "README.txt"));
  const std::string game = (dir / "game.32x").string();
  writeFile(game, makeRom(0x10000, 9));
  const std::string out = refusedLoad(game);
  const std::string text = "32X BIOS required: missing file: 32X_M_BIOS.BIN in " + bios.string();
  EXPECT_EQ(g.loadError, text);
  EXPECT_NE(out.find("Error: " + text + "\n"), std::string::npos) << out;
}

TEST_F(AddOnMedia, MarsCartridgeWithBootRomsNamesThemAndInstallsTheBoard) {
  const fs::path bios = dir / "bios";
  g.setMarsBiosDirectory(bios.string());
  writeFile(bios / "32X_M_BIOS.BIN", media_test::Bytes(2048, 1));
  writeFile(bios / "32X_S_BIOS.BIN", media_test::Bytes(1024, 2));
  // Detected by its header alone, whatever the file is called.
  media_test::Bytes rom = makeRom(0x10000, 11);
  std::memcpy(rom.data() + 0x100, "SEGA 32X        ", 16);
  const std::string game = (dir / "game.bin").string();
  writeFile(game, rom);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(g.loadROM(game.c_str())) << g.loadError;
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("32X BIOS loaded: master=" + (bios / "32X_M_BIOS.BIN").string() +
                     " (2048 bytes), slave=" + (bios / "32X_S_BIOS.BIN").string() +
                     " (1024 bytes), genesis=missing (M68K vector overlay disabled)\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(g.cachedMarsBootRoms);
  ASSERT_NE(g.mars, nullptr);
  EXPECT_EQ(g.bus.clockedHardware[0], g.marsOwner.get());
  EXPECT_NE(g.bus.cartridgeHardware, nullptr);
  EXPECT_EQ(g.vdp->capture.richMetadataCapture, 1);

  // A plain cartridge after it takes the board off the console.
  ASSERT_TRUE(g.loadROM(first.c_str())) << g.loadError;
  EXPECT_EQ(g.mars, nullptr);
  EXPECT_EQ(g.bus.clockedHardware[0], nullptr);
  EXPECT_EQ(g.bus.cartridgeHardware, nullptr);
  EXPECT_EQ(g.vdp->outputSpanHook, nullptr);
}

TEST_F(AddOnMedia, ModeOneAttachReadsTheBiosFirst) {
  g.mcdModeOneAttach = true;
  const fs::path mcd = dir / "mcd";
  g.setMcdBiosDirectory(mcd.string());
  EXPECT_FALSE(fs::exists(mcd));  // a user's own folder gets no README
  const std::string game = (dir / "second.md").string();
  writeFile(game, makeRom(0x10000, 13));
  refusedLoad(game);
  EXPECT_EQ(g.loadError, "Mega-CD BIOS not found: " + mcd.string());

  fs::create_directories(mcd);
  refusedLoad(game);
  EXPECT_EQ(g.loadError, "Mega-CD BIOS required: no files found in " + mcd.string());

  g.mcdModeOneAttach = false;
  EXPECT_TRUE(g.loadROM(game.c_str())) << g.loadError;
  EXPECT_TRUE(g.loadError.empty());
}

TEST_F(AddOnMedia, LockOnRefusesAMarsLowerCartridge) {
  const std::string lower = (dir / "sk.32x").string();
  const std::string upper = (dir / "s3.md").string();
  writeFile(lower, makeRom(0x10000, 3, "JUE", "SONIC & KNUCKLES"));
  writeFile(upper, makeRom(0x10000, 4, "JUE", "SONIC THE HEDGEHOG 3"));
  EXPECT_FALSE(g.loadLockOn(lower.c_str(), upper.c_str()));
  EXPECT_EQ(g.loadError, "Lock-On lower cartridge conflicts with expansion hardware");
  EXPECT_EQ(g.romPath, first);
}

}  // namespace

namespace {

// The VDP collects what the consumers ask for together, nothing when none
// asks, and a loaded state's flags give way at the next frame.
TEST(ConsoleCapture, TheRequestDoorGivesTheVdpTheUnionOfTheRequests) {
  using C = Genesis::CaptureConsumer;
  Genesis g;
  g.runFrame();
  EXPECT_EQ(g.vdp->capture.richMetadataCapture, 0);
  EXPECT_EQ(g.vdp->capture.exactProvenanceRequest, 0);
  EXPECT_EQ(g.vdp->capture.patternKeyRequest, 0);
  EXPECT_EQ(g.vdp->capture.provenanceEnabled, 0);

  g.requestCapture(C::Shader, {.patternKeys = true});
  g.requestCapture(C::Debugger, {.pixelProvenance = true});
  EXPECT_EQ(g.vdp->capture.richMetadataCapture, 1);  // keys need the metadata
  EXPECT_EQ(g.vdp->capture.exactProvenanceRequest, 0);
  EXPECT_EQ(g.vdp->capture.patternKeyRequest, 1);
  EXPECT_EQ(g.vdp->capture.provenanceEnabled, 1);

  g.requestCapture(C::Shader, {});
  EXPECT_EQ(g.vdp->capture.richMetadataCapture, 0);
  EXPECT_EQ(g.vdp->capture.patternKeyRequest, 0);
  EXPECT_EQ(g.vdp->capture.provenanceEnabled, 1);

  // Without the presentation setting no consumer turns the metadata on.
  g.presentationMetadataEnabled = false;
  g.requestCapture(C::Shell, {.richMetadata = true, .exactProvenance = true});
  EXPECT_EQ(g.vdp->capture.richMetadataCapture, 0);
  EXPECT_EQ(g.vdp->capture.exactProvenanceRequest, 0);
  g.presentationMetadataEnabled = true;

  // As a loaded state would leave them: the next frame restores the requests.
  g.vdp->capture.richMetadataCapture = 0;
  g.vdp->capture.exactProvenanceRequest = 0;
  g.runFrame();
  EXPECT_EQ(g.vdp->capture.richMetadataCapture, 1);
  EXPECT_EQ(g.vdp->capture.exactProvenanceRequest, 1);
  EXPECT_TRUE(g.captureRequested().exactProvenance);
  EXPECT_FALSE(g.captureRequested().patternKeys);
}

TEST(ConsoleCapture, ClearingCartridgeHardwareCopiesThePresentationSetting) {
  Genesis g;
  g.requestCapture(Genesis::CaptureConsumer::Tests, {.richMetadata = true});
  g.presentationMetadataEnabled = false;
  g.clearCartridgeHardware();
  EXPECT_EQ(g.vdp->capture.richMetadataCapture, 0);
  EXPECT_EQ(g.vdp->lineRichCapture, 0);

  struct Case {
    int renderedPixel;
    uint8_t latched;
  };
  for (const Case c : {Case{0, 1}, Case{5, 0}}) {
    g.presentationMetadataEnabled = false;
    g.clearCartridgeHardware();
    g.vdp->renderedPixel = c.renderedPixel;
    g.presentationMetadataEnabled = true;
    g.clearCartridgeHardware();
    EXPECT_EQ(g.vdp->capture.richMetadataCapture, 1);
    EXPECT_EQ(g.vdp->lineRichCapture, c.latched) << c.renderedPixel;
  }
  // Already on: the line's latched byte is left alone.
  g.vdp->lineRichCapture = 0;
  g.vdp->renderedPixel = 0;
  g.clearCartridgeHardware();
  EXPECT_EQ(g.vdp->lineRichCapture, 0);
}

}  // namespace
