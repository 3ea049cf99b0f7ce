/*
 * Checks how the boot ROM loader finds, validates and pads its images, and what it reports when it
 * cannot. Most tests fill a temporary folder with files of chosen sizes, call loadRequiredBootRoms
 * on it and compare the result's data, paths and exact error text. The master and slave images are
 * mandatory and the vector ROM is optional, so a bad one shows only in the directory status. The
 * remaining tests cover the README helper and the recognition of a cartridge by name or header.
 */
#include "media/mars_boot_roms.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::TempDir;

// Self-made stand-ins: only the sizes matter to the loader.
void writeBytes(const fs::path& path, size_t size, uint8_t fill = 0x5A) {
  // Byte i is fill + i modulo 256, so different fills tell the images apart. The stream closes
  // when the function returns, which puts the whole file on disk before the loader runs.
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(char(uint8_t(fill + i)));
}

// Loader errors about a file end with the folder searched, which differs on each run and is
// therefore appended here.
std::string in(const TempDir& dir) {
  return " in " + dir.path().native();
}

TEST(MarsBootRoms, LoadsPaddedImagesAndTheOptionalVectorRom) {
  TempDir dir;
  writeBytes(dir / "32X_M_BIOS.BIN", 2048, 0x10);
  writeBytes(dir / "32X_S_BIOS.BIN", 1024, 0x20);
  writeBytes(dir / "32X_G_BIOS.BIN", 256, 0x30);
  const MarsBootRomLoadResult r = loadRequiredBootRoms(dir.path());
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.masterBootRom[0], 0x10);
  // 0x10 + 2047 is 0x80F, which the cast cuts to 0x0F. Everything after the file's last byte must
  // be zero up to kMarsBootRomSize.
  EXPECT_EQ(r.masterBootRom[2047], uint8_t(0x10 + 2047));
  for (size_t i = 2048; i < kMarsBootRomSize; ++i) ASSERT_EQ(r.masterBootRom[i], 0) << i;
  EXPECT_EQ(r.slaveBootRom[1023], uint8_t(0x20 + 1023));
  EXPECT_EQ(r.slaveBootRom[1024], 0);
  EXPECT_TRUE(r.vectorRomPresent);
  EXPECT_EQ(r.vectorRom[255], uint8_t(0x30 + 255));
  // The sizes are those of the files, not of the padded arrays.
  EXPECT_EQ(r.masterSize, 2048u);
  EXPECT_EQ(r.slaveSize, 1024u);
  EXPECT_EQ(r.vectorSize, 256u);
  EXPECT_EQ(r.masterPath, dir / "32X_M_BIOS.BIN");
}

TEST(MarsBootRoms, LowerCaseNamesLoadAndErrorsUseThem) {
  TempDir dir;
  writeBytes(dir / "32x_m_bios.bin", 4096);
  // One byte below the minimum of 1024. The master has already been accepted by then, so its path
  // is filled in although the load fails.
  writeBytes(dir / "32x_s_bios.bin", 1023);
  const MarsBootRomLoadResult r = loadRequiredBootRoms(dir.path());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error,
            "32X BIOS required: wrong size for 32x_s_bios.bin (expected 1024-16384 bytes)" + in(dir));
  EXPECT_EQ(r.masterPath, dir / "32x_m_bios.bin");
}

TEST(MarsBootRoms, RefusalTexts) {
  struct Case {
    size_t master, slave;  // 0: file absent
    std::string error;
  };
  // 1023 and 16385 lie just outside the accepted range of 1024 to 16384, and the other ROM is
  // always valid, so each row has a single cause.
  const Case cases[] = {
      {0, 2048, "32X BIOS required: missing file: 32X_M_BIOS.BIN"},
      {1023, 2048, "32X BIOS required: wrong size for 32X_M_BIOS.BIN (expected 1024-16384 bytes)"},
      {16385, 2048, "32X BIOS required: wrong size for 32X_M_BIOS.BIN (expected 1024-16384 bytes)"},
      {2048, 0, "32X BIOS required: missing file: 32X_S_BIOS.BIN"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.master) writeBytes(dir / "32X_M_BIOS.BIN", c.master);
    if (c.slave) writeBytes(dir / "32X_S_BIOS.BIN", c.slave);
    const MarsBootRomLoadResult r = loadRequiredBootRoms(dir.path());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error + in(dir)) << c.master << "/" << c.slave;
  }
}

TEST(MarsBootRoms, AFolderSettingThatNamesAFileOrNothingSaysWhatItNames) {
  TempDir dir;
  // The hint is expected when the setting ends in a boot ROM's file name, whether or not that file
  // exists. The second case ends in "bios" and gets none.
  const std::string hint = " (name the directory that holds 32X_M_BIOS.BIN and 32X_S_BIOS.BIN)";
  writeBytes(dir / "32X_M_BIOS.BIN", 2048);
  const struct {
    fs::path folder;
    std::string error;
  } cases[] = {
      {dir / "32X_M_BIOS.BIN",
       "32X BIOS required: not a directory: " + (dir / "32X_M_BIOS.BIN").native() + hint},
      {dir / "32X_M_BIOS.BIN" / "bios",
       "32X BIOS required: directory not found: " + (dir / "32X_M_BIOS.BIN" / "bios").native()},
      {dir / "gone" / "32X_S_BIOS.BIN",
       "32X BIOS required: directory not found: " + (dir / "gone" / "32X_S_BIOS.BIN").native() + hint},
  };
  for (const auto& c : cases) {
    // The README helper runs first on purpose: had it created the folder, the loader would
    // complain of a missing file instead of a missing directory.
    EXPECT_FALSE(ensureMarsBiosDirectoryReadme(c.folder)) << c.folder;
    const MarsBootRomLoadResult r = loadRequiredBootRoms(c.folder);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
  // No folder was made under a file's name, nor beside it.
  EXPECT_TRUE(fs::is_regular_file(dir / "32X_M_BIOS.BIN"));
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(MarsBootRoms, FaultyVectorRomIsIgnoredAndShownInTheStatus) {
  TempDir dir;
  writeBytes(dir / "32X_M_BIOS.BIN", 16384);
  writeBytes(dir / "32X_S_BIOS.BIN", 16384);
  // The vector ROM needs 256 bytes; at 255 it is left out without failing the load, while both
  // mandatory images pass at their upper limit of 16384.
  writeBytes(dir / "32X_G_BIOS.BIN", 255);
  const MarsBootRomLoadResult r = loadRequiredBootRoms(dir.path());
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.vectorRomPresent);
  EXPECT_TRUE(r.vectorPath.empty());
  const MarsBootRomDirectoryStatus s = inspectMarsBootRomDirectory(dir.path());
  EXPECT_TRUE(s.masterPresent && s.masterSizeValid && s.slavePresent && s.slaveSizeValid);
  EXPECT_TRUE(s.vectorPresent);
  EXPECT_FALSE(s.vectorSizeValid);
}

TEST(MarsBootRoms, ReadmeIsWrittenOnceAndNeverReplaced) {
  TempDir dir;
  const fs::path folder = dir / "nested" / "bios";
  ASSERT_TRUE(ensureMarsBiosDirectoryReadme(folder));
  EXPECT_EQ(fs::file_size(folder / "README.txt"), 1343u);
  { std::ofstream(folder / "README.txt", std::ios::trunc) << "mine"; }
  ASSERT_TRUE(ensureMarsBiosDirectoryReadme(folder));
  // Four bytes is the length of "mine", so the second call left the existing file alone.
  EXPECT_EQ(fs::file_size(folder / "README.txt"), 4u);
  writeBytes(dir / "plain-file", 4);
  EXPECT_FALSE(ensureMarsBiosDirectoryReadme(dir / "plain-file" / "bios"));
}

TEST(MarsBootRoms, CartridgeDetection) {
  std::vector<uint8_t> marsHeader(600, 0);
  const char text[] = "SEGA 32X        ";
  std::copy(text, text + 16, marsHeader.begin() + 0x100);
  std::vector<uint8_t> plain(600, 0);
  std::copy(text, text + 5, plain.begin() + 0x100);
  // The full 16-byte text fits, ending at 0x110, so only the length of 511 can cause the refusal.
  // The plain image has just "SEGA " there, which is not enough either.
  std::vector<uint8_t> tooShort(511, 0);
  std::copy(text, text + 16, tooShort.begin() + 0x100);

  // The header does not qualify here, so the name decides: ".32x" counts even before ".zip", and
  // the inner archive name is matched regardless of case.
  EXPECT_TRUE(detectMarsCartridge(plain, "game.32x.zip", ""));
  EXPECT_TRUE(detectMarsCartridge(plain, "archive.zip", "inner/GAME.32X"));
  EXPECT_TRUE(detectMarsCartridge(marsHeader, "", ""));
  EXPECT_FALSE(detectMarsCartridge(plain, "game.md", ""));
  EXPECT_FALSE(detectMarsCartridge(tooShort, "game.bin", ""));
}

}  // namespace
