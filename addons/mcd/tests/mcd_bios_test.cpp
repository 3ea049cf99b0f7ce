/*
 * Writes small synthetic BIOS images into temporary folders and checks how the loader classifies
 * them, which one it picks from a folder, and the exact text of each refusal. The image builder
 * produces the bytes and the writer puts them on disk. Tests use fresh temporary folders because a
 * folder scan considers whatever it finds there, even the README that the module itself creates.
 */
#include "addons/mcd/mcd_bios.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using zudarodi::test::TempDir;

// A self-made image with the header fields the loader reads, not a BIOS.
std::vector<uint8_t> image(const char* regionBytes, bool sega = true) {
  std::vector<uint8_t> bytes(kMcdBiosSize, 0);
  if (sega) std::memcpy(bytes.data() + 0x100, "SEGA", 4);
  // Copies exactly three bytes, so callers pad shorter region codes with spaces.
  std::memcpy(bytes.data() + 0x1F0, regionBytes, 3);
  return bytes;
}

void writeImage(const fs::path& path, const std::vector<uint8_t>& bytes) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before a loader opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(McdBios, RegionClassification) {
  // Letters match in either case, spaces are skipped and a repeated region still counts once. A
  // digit acts as a bit set, with 1 for Japan, 4 for USA and 8 for Europe, so "5" (1 + 4) names
  // two regions and stays unclassified, just as "JU" does.
  const std::pair<const char*, McdBiosRegion> cases[] = {
      {"U  ", McdBiosRegion::Usa},          {"JUE", McdBiosRegion::Unclassified},
      {"W  ", McdBiosRegion::Unclassified}, {"JU ", McdBiosRegion::Unclassified},
      {"e  ", McdBiosRegion::Europe},       {"4  ", McdBiosRegion::Usa},
      {"1  ", McdBiosRegion::Japan},        {"8  ", McdBiosRegion::Europe},
      {"5  ", McdBiosRegion::Unclassified}, {"2  ", McdBiosRegion::Unclassified},
      {"J J", McdBiosRegion::Japan},        {"   ", McdBiosRegion::Unclassified},
  };
  for (const auto& [bytes, region] : cases) EXPECT_EQ(classifyRegion(image(bytes)), region) << bytes;
  // 498 bytes end at offset 0x1F1, one short of the third region byte at 0x1F2. The result is
  // unclassified even though the bytes present are all 'U'.
  EXPECT_EQ(classifyRegion(std::vector<uint8_t>(498, 'U')), McdBiosRegion::Unclassified);
}

TEST(McdBios, FileRefusals) {
  TempDir dir;
  const fs::path missing = dir / "none.bin";
  EXPECT_EQ(loadMcdBiosFile(missing).error, "Mega-CD BIOS not found: " + missing.string());
  const fs::path combined = dir / "all.bin";
  writeImage(combined, std::vector<uint8_t>(1 << 20, 0));
  EXPECT_EQ(loadMcdBiosFile(combined).error,
            "Mega-CD BIOS must be exactly 131072 bytes (" + combined.string() + " is 1048576 bytes)");
  const fs::path unsigned_ = dir / "nosega.bin";
  // Size and region are both valid here, so the absent signature is the only ground for refusal.
  writeImage(unsigned_, image("U  ", false));
  const McdBiosLoadResult r = loadMcdBiosFile(unsigned_);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Mega-CD BIOS missing 'SEGA' header at $100: " + unsigned_.string());
  EXPECT_TRUE(r.bios.empty());
  EXPECT_EQ(r.size, 0u);
}

TEST(McdBios, FolderChoosesByRegion) {
  TempDir dir;
  writeImage(dir / "us.bin", image("U  "));
  writeImage(dir / "jp.bin", image("J  "));
  // As a preference, Unclassified means no preference, and the fixed order then puts USA ahead of
  // Japan.
  const McdBiosLoadResult any = loadMcdBiosFromDirectory(dir.path(), McdBiosRegion::Unclassified);
  ASSERT_TRUE(any.ok) << any.error;
  EXPECT_EQ(any.region, McdBiosRegion::Usa);
  EXPECT_EQ(any.path, dir / "us.bin");
  EXPECT_EQ(any.size, kMcdBiosSize);
  EXPECT_EQ(loadMcdBiosFromDirectory(dir.path(), McdBiosRegion::Japan).path, dir / "jp.bin");
  // A preference with no image of its region falls back to the fixed order.
  EXPECT_EQ(loadMcdBiosFromDirectory(dir.path(), McdBiosRegion::Europe).path, dir / "us.bin");

  // With neither the preferred region nor USA present, the fallback still reaches the lone
  // European image.
  TempDir europe;
  writeImage(europe / "eu.bin", image("E  "));
  EXPECT_EQ(loadMcdBiosFromDirectory(europe.path(), McdBiosRegion::Japan).region, McdBiosRegion::Europe);
}

TEST(McdBios, FolderFailureTexts) {
  TempDir empty;
  EXPECT_EQ(loadMcdBiosFromDirectory(empty.path(), McdBiosRegion::Unclassified).error,
            "Mega-CD BIOS required: no files found in " + empty.path().string());
  // A missing path is named as what it looks like: a file when its name has
  // an extension, a folder when it ends in a separator, else neither.
  const struct {
    // Appending "" to a path adds a trailing separator. In ".bios" the leading dot starts the name
    // rather than an extension, so that case gets the neutral text.
    fs::path path;
    const char* text;
  } missing[] = {
      {empty / "gone", "Mega-CD BIOS not found: "},
      {empty / "gone" / "", "Mega-CD BIOS directory not found: "},
      {empty / "gone" / "us.bin", "Mega-CD BIOS file not found: "},
      {empty / "bios.BIN", "Mega-CD BIOS file not found: "},
      {empty / ".bios", "Mega-CD BIOS not found: "},
  };
  for (const auto& m : missing)
    EXPECT_EQ(loadMcdBiosFromDirectory(m.path, McdBiosRegion::Unclassified).error, m.text + m.path.string());
  // What is there but neither a file nor a folder is named as such, without
  // being opened (a FIFO would block).
  const fs::path fifo = empty / "bios.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const fs::path& special : {fifo, fs::path("/dev/null")})
    EXPECT_EQ(loadMcdBiosFromDirectory(special, McdBiosRegion::Unclassified).error,
              "Mega-CD BIOS is not a regular file: " + special.string());
  fs::remove(fifo);

  TempDir readmeOnly;
  ASSERT_TRUE(ensureMcdBiosDirectoryReadme(readmeOnly.path()));
  const fs::path readme = readmeOnly / "README.txt";
  // The refusal text below quotes this size, so rewording the README means updating both numbers.
  EXPECT_EQ(fs::file_size(readme), 1010u);
  EXPECT_EQ(loadMcdBiosFromDirectory(readmeOnly.path(), McdBiosRegion::Unclassified).error,
            "Mega-CD BIOS required: Mega-CD BIOS must be exactly 131072 bytes (" + readme.string() +
                " is 1010 bytes) in " + readmeOnly.path().string());

  // Unclassified images are named even when other files failed too.
  TempDir mixed;
  // This image passes the size and signature checks but its 'W' selects no region, while the
  // 100-byte file fails on size. The message lists only the former, since that one can still be
  // passed explicitly.
  writeImage(mixed / "world.bin", image("W  "));
  writeImage(mixed / "broken.bin", std::vector<uint8_t>(100, 0));
  EXPECT_EQ(loadMcdBiosFromDirectory(mixed.path(), McdBiosRegion::Unclassified).error,
            "Mega-CD BIOS required: no region-classified BIOS in " + mixed.path().string() +
                " (valid but unclassified: world.bin; pass one explicitly with --mcd-bios <file>)");
}

TEST(McdBios, ReadmeKeepsAnExistingFileAndSkipsASingleBiosFile) {
  TempDir dir;
  { std::ofstream(dir / "README.txt") << "kept"; }
  ASSERT_TRUE(ensureMcdBiosDirectoryReadme(dir.path()));
  // Four bytes is the length of "kept", so the existing file was not replaced by the 1010-byte
  // text.
  EXPECT_EQ(fs::file_size(dir / "README.txt"), 4u);
  writeImage(dir / "one.bin", image("U  "));
  // A path to a single BIOS file is a valid setting too, so having no folder to put a README in
  // counts as success.
  EXPECT_TRUE(ensureMcdBiosDirectoryReadme(dir / "one.bin"));
}

}  // namespace
