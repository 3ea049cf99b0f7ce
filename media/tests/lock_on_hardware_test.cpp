// The lock-on cartridge: mapping of the upper cartridge and chip image, the
// bank register, the cartridge-hardware folder and its chip-image loader.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

#include "media/lock_on_cartridge_hardware.h"
#include "media/tests/media_test_util.h"
#include "state/state_cartridge.h"

namespace {

using media_test::Bytes;
using media_test::TempDir;
namespace fs = std::filesystem;

const HardwareAccessContext kContext{};

// Byte i is the low byte of i ^ (i >> 16), so equal offsets in different 64 KiB banks hold
// different values: 0x00123 gives 0x23 and 0x10123 gives 0x22. A window mapped to the wrong bank
// therefore shows up in the comparisons.
Cartridge upperCartridge(size_t romSize) {
  Cartridge cart;
  cart.romImage.resize(romSize);
  for (size_t i = 0; i < romSize; ++i) cart.romImage[i] = uint8_t(i ^ (i >> 16));
  cart.sourceRomSize = romSize;
  return cart;
}

// 0x40000 is 262144 bytes, the size the loader demands. The 0x80 term makes byte 0 read 0x80 where
// the upper ROM pattern starts with 0x00, so the two sources cannot be confused at the start of
// the window.
Bytes chipImage() {
  Bytes image(0x40000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(0x80 ^ i ^ (i >> 8));
  return image;
}

TEST(LockOnHardware, BankBitZeroSwitchesTheChipImageIn) {
  const Cartridge upper = upperCartridge(0x100000);
  const Bytes image = chipImage();
  LockOnCartridgeHardware hw(upper, image);
  uint8_t v = 0;
  // A 1 MiB upper ROM is seen at 0x200000 and repeated at 0x300000.
  EXPECT_EQ(hw.readMapped8(0x200123), upper.romImage[0x123]);
  // Offset 0x300123 - 0x200000 is 0x100123, which wraps at the ROM size of 0x100000 to 0x123.
  EXPECT_EQ(hw.readMapped8(0x300123), upper.romImage[0x123]);
  // 0xFD has bit 0 set and bit 1 clear. The register reads back as 1, so the six upper bits are
  // dropped.
  EXPECT_TRUE(hw.write8(0xA130F1, 0xFD, kContext));
  EXPECT_EQ(hw.bankRegister(), 1);
  ASSERT_TRUE(hw.read8(0x300000, kContext, v));
  EXPECT_EQ(v, image[0]);
  // The 256 KiB image repeats through the 1 MiB window: offset 0xFFFFF modulo 0x40000 is 0x3FFFF.
  // One byte below the window, at 0x2FFFFF, the upper ROM still answers.
  EXPECT_EQ(hw.readMapped8(0x3FFFFF), image[0x3FFFF]);
  EXPECT_EQ(hw.readMapped8(0x2FFFFF), upper.romImage[0xFFFFF]);
  uint16_t w = 0;
  ASSERT_TRUE(hw.read16(0x300010, kContext, w));
  // Words are big-endian: image bytes 0x90 and 0x91 make 0x9091.
  EXPECT_EQ(w, (image[0x10] << 8) | image[0x11]);

  // The write is claimed, hence true, but must leave the image as it was.
  EXPECT_TRUE(hw.write16(0x300000, 0x1234, kContext));  // read-only image
  EXPECT_EQ(hw.readMapped8(0x300000), image[0]);

  ASSERT_TRUE(hw.read8(0xA130F1, kContext, v));
  EXPECT_EQ(v, 0xFF);  // the register is write-only
  // The register sits on the odd byte alone. A byte write to the even address is refused, while a
  // word write there delivers its low byte, here 2.
  EXPECT_FALSE(hw.write8(0xA130F0, 0, kContext));
  EXPECT_TRUE(hw.write16(0xA130F0, 0x0002, kContext));
  EXPECT_EQ(hw.bankRegister(), 2);
  hw.reset();
  EXPECT_EQ(hw.bankRegister(), 0);
  // These are the addresses just outside the window on either side: 0x1FFFFF belongs to the lower
  // cartridge, and 0x400000 is the first one past the end. The fast-path limit must equal the
  // window's start, or reads above it would miss the bank switching.
  EXPECT_FALSE(hw.claimsAddress(0x1FFFFF));
  EXPECT_FALSE(hw.read8(0x400000, kContext, v));
  EXPECT_EQ(hw.romReadFastPathLimit(), 0x200000u);
}

// The 2 MiB upper ROM has its own data at 0x300000 (0x10) and at 0x3FFFFF (0xE0), so reading 0xFF
// proves that bit 0 hides the ROM even when there is no image to replace it.
TEST(LockOnHardware, WithoutAnImageTheChipWindowReadsOpen) {
  const Cartridge upper = upperCartridge(0x200000);
  LockOnCartridgeHardware hw(upper, {});
  hw.write8(0xA130F1, 1, kContext);
  EXPECT_EQ(hw.readMapped8(0x300000), 0xFF);
  EXPECT_EQ(hw.readMapped8(0x3FFFFF), 0xFF);
  EXPECT_EQ(hw.readMapped8(0x2ABCDE), upper.romImage[0xABCDE]);
  EXPECT_TRUE(hw.chipImageSha1().empty());
  // An image is either absent or complete; one byte short of 0x40000 already throws.
  EXPECT_THROW(LockOnCartridgeHardware(upper, Bytes(0x3FFFF)), std::invalid_argument);
}

TEST(LockOnHardware, SwitchedSramOfTheUpperCartridgeFollowsTheRegister) {
  Cartridge upper = upperCartridge(0x200000);
  // The title fills exactly 20 bytes and is copied without a terminating NUL, as header fields
  // have a fixed width.
  std::memcpy(upper.sourceHeader.domesticTitle, "SONIC THE HEDGEHOG 3", 20);
  testing::internal::CaptureStdout();
  upper.enableSRAM(0x200000, 0x203FFF, 8192, 24, 0);
  testing::internal::GetCapturedStdout();
  // The rest of the test holds only for this mapping, so stop here if enableSRAM chose another
  // one.
  ASSERT_EQ(upper.sramMapping, 2u);
  LockOnCartridgeHardware hw(upper, {});

  hw.write8(0x200001, 0x11, kContext);  // not switched in: ROM, ignored
  EXPECT_EQ(hw.readMapped8(0x200001), upper.romImage[1]);
  hw.write8(0xA130F1, 1, kContext);
  hw.write8(0x200001, 0x22, kContext);
  // The 8192 bytes of SRAM span 0x4000 addresses, one byte per word on the odd lane. Bit 0 of the
  // register switches it in, and the even address then reads 0xFF rather than ROM.
  EXPECT_EQ(hw.readMapped8(0x200001), 0x22);
  EXPECT_EQ(hw.readMapped8(0x200000), 0xFF);  // off-lane byte
  // 3 sets both bits: bit 0 keeps the SRAM readable and bit 1 blocks writes, so 0x22 survives the
  // word write.
  hw.write8(0xA130F1, 3, kContext);           // write-protected
  hw.write16(0x200000, 0x3333, kContext);
  EXPECT_EQ(hw.readMapped8(0x200001), 0x22);
  hw.write8(0xA130F1, 1, kContext);
  hw.write16(0x200002, 0x4455, kContext);
  // Only the low byte of 0x4455 lands, at 0x200003, which is SRAM index (0x200003 - 0x200000) >> 1
  // = 1.
  EXPECT_EQ(hw.lockedCartridge().sram[1], 0x55);
}

TEST(LockOnHardware, StateRecordCarriesTheBankAndRefusesBadBytes) {
  LockOnCartridgeHardware hw(upperCartridge(0x100000), {});
  hw.write8(0xA130F1, 3, kContext);
  std::ostringstream out;
  cartridge_state::writeLockOn(out, hw);
  // One bank byte comes first, followed by the save-device block, whose fixed part is 60 bytes
  // when the cartridge has no save storage.
  EXPECT_EQ(out.str().size(), 1u + 60u);

  LockOnCartridgeHardware other(upperCartridge(0x100000), {});
  std::string bad = out.str();
  // The register has two bits, so 3 is the largest valid bank and 4 the first to be refused.
  bad[0] = 4;
  std::istringstream badIn(bad);
  EXPECT_FALSE(cartridge_state::readLockOn(badIn, other));
  EXPECT_EQ(other.bankRegister(), 0);
  // Here the bank byte is a valid 3 and the cut falls inside the save-device block. The bank must
  // still be 0 afterwards, so a reader may not apply it before the whole record has been accepted.
  std::istringstream truncated(out.str().substr(0, 10));
  EXPECT_FALSE(cartridge_state::readLockOn(truncated, other));
  EXPECT_EQ(other.bankRegister(), 0);
  std::istringstream goodIn(out.str());
  EXPECT_TRUE(cartridge_state::readLockOn(goodIn, other));
  EXPECT_EQ(other.bankRegister(), 3);
}

TEST(LockOnFolder, ReadmeIsWrittenOnceAndExactly) {
  TempDir dir;
  const fs::path folder = dir / "bios" / "cartridge";
  ASSERT_TRUE(ensureCartridgeHardwareDirectoryReadme(folder));
  const Bytes written = media_test::readFile(folder / "README.txt");
  EXPECT_EQ(written.size(), 437u);
  const std::string text(written.begin(), written.end());
  // The count is in bytes: the dash takes three in UTF-8, and the 46 include the newline.
  EXPECT_EQ(text.substr(0, 46), "ZudaroDI \xE2\x80\x94 Lock-On cartridge hardware files\n");
  EXPECT_NE(text.find("\n" + std::string(46, '=') + "\n\n"), std::string::npos);

  // A file already in place counts as success and keeps its contents, so a user's edits survive
  // later calls.
  media_test::writeFile(folder / "README.txt", media_test::text("mine"));
  ASSERT_TRUE(ensureCartridgeHardwareDirectoryReadme(folder));
  EXPECT_EQ(media_test::readFile(folder / "README.txt"), media_test::text("mine"));

  // No folder can be created beneath a regular file, so the helper has to report failure.
  media_test::writeFile(dir / "plain", {1});
  EXPECT_FALSE(ensureCartridgeHardwareDirectoryReadme(dir / "plain" / "sub"));
  EXPECT_EQ(resolveCartridgeHardwareDirectory("/x/y"), fs::path("/x/y"));
  EXPECT_EQ(resolveCartridgeHardwareDirectory("").filename(), "cartridge");
}

TEST(LockOnFolder, ChipImageLoaderChecksNameAndSize) {
  TempDir dir;
  Bytes image;
  std::string error;
  EXPECT_FALSE(loadLockOnUpmem(dir.path(), image, &error));
  EXPECT_EQ(error, "missing file: sk2chip.bin");

  media_test::writeFile(dir / "SK2CHIP.BIN", chipImage());  // names compare byte for byte
  EXPECT_FALSE(loadLockOnUpmem(dir.path(), image, &error));
  EXPECT_EQ(error, "missing file: sk2chip.bin");
  EXPECT_FALSE(upmemPath(dir.path()).has_value());

  // One byte under the required size; the message gives both numbers and the output image stays
  // empty.
  media_test::writeFile(dir / "sk2chip.bin", Bytes(262143, 0));
  EXPECT_FALSE(loadLockOnUpmem(dir.path(), image, &error));
  EXPECT_EQ(error, "wrong size for sk2chip.bin (found 262143 bytes, expected 262144 bytes)");
  EXPECT_TRUE(image.empty());

  media_test::writeFile(dir / "sk2chip.bin", chipImage());
  ASSERT_TRUE(loadLockOnUpmem(dir.path(), image, &error)) << error;
  EXPECT_EQ(image, chipImage());
  // The string still held the previous refusal, so a successful load has to clear it.
  EXPECT_TRUE(error.empty());

  fs::remove(dir / "sk2chip.bin");
  // A directory with the right name is reported just like an absent file.
  fs::create_directory(dir / "sk2chip.bin");  // not a regular file
  EXPECT_FALSE(loadLockOnUpmem(dir.path(), image, &error));
  EXPECT_EQ(error, "missing file: sk2chip.bin");
}

TEST(LockOnTitles, NormalisedTitlesIgnoreBlanksNulsAndCase) {
  ROMHeader header{};
  const char raw[] = "  Sonic   the\0Hedgehog 2";
  std::memset(header.domesticTitle, ' ', 48);
  // sizeof(raw) - 1 copies past the embedded NUL, where a strlen-based copy would stop after
  // "the". Normalising trims the ends, turns the NUL and each run of spaces into one space, and
  // upper-cases the letters.
  std::memcpy(header.domesticTitle, raw, sizeof(raw) - 1);
  std::memset(header.overseasTitle, ' ', 48);
  std::memcpy(header.overseasTitle, "SONIC & KNUCKLES", 16);
  EXPECT_EQ(normalizedTitle(header.domesticTitle), "SONIC THE HEDGEHOG 2");
  EXPECT_TRUE(hasNormalizedTitle(header, "SONIC THE HEDGEHOG 2"));
  EXPECT_TRUE(hasNormalizedTitle(header, "SONIC & KNUCKLES"));  // the overseas title, failing the domestic
  // The whole title has to match; a prefix is not enough.
  EXPECT_FALSE(hasNormalizedTitle(header, "SONIC THE HEDGEHOG"));
}

}  // namespace

namespace {

// Self-made cartridges with the titles the lock-on loader looks for.
struct LockOnFiles {
  TempDir dir;
  // The path is returned as a std::string because prepareLockOn takes C strings, and the caller's
  // copy keeps c_str() valid.
  std::string write(const std::string& name, const std::string& title, size_t size = 0x80000) {
    media_test::writeFile(dir / name, media_test::makeRom(size, uint32_t(name.size()), "JUE", title));
    return (dir / name).string();
  }
};

TEST(LockOnLoad, PairsAreCheckedBeforeAnythingIsBuilt) {
  LockOnFiles f;
  const std::string knuckles = f.write("sk.md", "Sonic & Knuckles");
  const std::string sonic2 = f.write("s2.md", "SONIC THE HEDGEHOG 2");
  const std::string sonic3 = f.write("s3.md", "SONIC THE HEDGEHOG 3");
  const std::string other = f.write("other.md", "ANOTHER GAME");
  const fs::path chips = f.dir / "chips";
  fs::create_directories(chips);
  const struct {
    const char* name;
    std::string lower, upper;
    bool mcd;
    std::string error;
  } refusals[] = {
      {"mode 1", knuckles, sonic3, true,
       "Lock-On cartridge cannot be combined with the Mega-CD (Mode 1) attach"},
      {"lower missing", (f.dir / "none.md").string(), sonic3, false,
       "Failed to load Lock-On lower cartridge"},
      {"upper missing", knuckles, (f.dir / "none.md").string(), false,
       "Failed to load Lock-On upper cartridge"},
      {"lower not S&K", other, sonic3, false, "Lock-On lower cartridge is not Sonic & Knuckles"},
      {"Sonic 2 without chip", knuckles, sonic2, false,
       "Sonic 2 Lock-On requires valid sk2chip.bin: missing file: sk2chip.bin"},
  };
  // Each row breaks one condition of an otherwise loadable pair. The pair and error are fresh
  // every round, so a null hardware pointer shows that the refused call built nothing.
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.name);
    LockOnPair pair;
    std::string error;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(prepareLockOn(r.lower.c_str(), r.upper.c_str(), {}, chips, r.mcd, pair, error));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, r.error);
    EXPECT_FALSE(pair.hardware);
  }

  // The unary plus turns the captureless lambda into a plain function pointer. Returning true
  // reports a conflict for the lower cartridge.
  auto refusesExpansion = +[](const Cartridge&, const char*) { return true; };
  LockOnPair pair;
  std::string error;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(
      prepareLockOn(knuckles.c_str(), sonic3.c_str(), {}, chips, false, pair, error, refusesExpansion));
  EXPECT_EQ(error, "Lock-On lower cartridge conflicts with expansion hardware");

  // Other upper cartridges run without a chip image.
  ASSERT_TRUE(prepareLockOn(knuckles.c_str(), sonic3.c_str(), {}, chips, false, pair, error)) << error;
  EXPECT_TRUE(pair.hardware->chipImage().empty());
  EXPECT_EQ(pair.lower.romImage.size(), 0x80000u);
  EXPECT_EQ(pair.hardware->readMapped8(0x200200), pair.hardware->lockedCartridge().romImage[0x200]);

  media_test::writeFile(chips / "sk2chip.bin", chipImage());
  // The pair still holds the previous combination, and this call must replace it. With the chip
  // image now in the folder, the upper cartridge refused in the table is accepted.
  ASSERT_TRUE(prepareLockOn(knuckles.c_str(), sonic2.c_str(), {}, chips, false, pair, error)) << error;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(pair.hardware->chipImage(), chipImage());
  // A SHA-1 digest is 20 bytes, or 40 hex digits.
  EXPECT_EQ(pair.hardware->chipImageSha1().size(), 40u);
}

}  // namespace
