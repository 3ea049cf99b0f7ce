/*
 * Checks the file-name stem given to a disc: "mcd-", a sanitised name and eight digits of a hash
 * over the first data sector, or the track count and sector total when that sector cannot be read.
 * The helpers build header sectors and compute the hash separately, so expected stems need no call
 * into the code under test. Sectors are passed in directly first, then reached through mounted
 * discs, and last one disc is stored in several formats that must agree on one stem.
 */
#include "addons/mcd/mcd_disc_stem.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace disc_fixture;
using zudarodi::test::TempDir;

// FNV-1a 64 of the test's own, upper half as eight hexadecimal digits.
std::string hashOf(const Bytes& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", unsigned(h >> 32));
  return text;
}

// Each field is cut to its width: 48 bytes for the titles, at 288 and 336, and 16 for the serial
// at 384, so the last field ends at byte 400. Unset bytes stay zero.
Bytes header(const std::string& domestic, const std::string& overseas, const Bytes& serial) {
  Bytes sector(2048, 0);
  std::copy_n(domestic.begin(), std::min<size_t>(domestic.size(), 48), sector.begin() + 288);
  std::copy_n(overseas.begin(), std::min<size_t>(overseas.size(), 48), sector.begin() + 336);
  std::copy_n(serial.begin(), std::min<size_t>(serial.size(), 16), sector.begin() + 384);
  return sector;
}

Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

TEST(McdDiscStem, HeaderSectors) {
  EXPECT_EQ(mcdDiscStorageStem(Bytes(2048, 0).data(), 2048), "mcd-disc-28c31cf8");

  // Fourteen characters plus two bytes fill the 16-byte serial. The space and dash before 00
  // become one dash, as does 0x12, which gives gm-t-12345-00-4.
  Bytes serial = text("GM T-12345 -00");
  serial.push_back(0x12);
  serial.push_back(0x34);  // '4': the checksum byte takes part
  const Bytes blankSerial = text("                ");
  Bytes high = text("AB");
  high.push_back(0x80);
  high.push_back(0xE9);
  high.push_back('c');
  // Thirty-one letters and the dash made from the space fill the 32-character limit, and that dash
  // is kept.
  const std::string longField = std::string(31, 'Q') + " MORE";
  const struct {
    const char* name;
    Bytes sector;
    std::string stemName;
  } cases[] = {
      {"serial with checksum", header("DOMESTIC", "OVERSEAS", serial), "gm-t-12345-00-4"},
      {"blank serial", header("DOMESTIC", "  QUIET TIDE  OF 7 ISLES    ", blankSerial),
       "quiet-tide-of-7-isles"},
      {"blank serial and title", header(" Home  Game ", "   ", blankSerial), "home-game"},
      {"cut after 31 letters", header("", longField, {}), std::string(31, 'q') + "-"},
      {"bytes of 128 and above", header("", "", high), "ab-c"},
      {"short sector", Bytes(399, 'A'), "disc"},
  };
  // The short sector has 399 bytes, one fewer than the fields need, so its name is the fallback
  // "disc" although it is full of letters. Its hash still covers the bytes it has.
  for (const auto& c : cases) {
    EXPECT_EQ(mcdDiscStorageStem(c.sector.data(), c.sector.size()),
              "mcd-" + c.stemName + "-" + hashOf(c.sector))
        << c.name;
  }
  const Bytes exact = text(std::string(32, 'z') + "Y");
  EXPECT_EQ(sanitizeName(exact.data(), exact.size()), std::string(32, 'z'));
}

TEST(McdDiscStem, DiscsByContent) {
  McdDisc unloaded;
  EXPECT_EQ(mcdDiscStorageStem(unloaded), "");

  McdDisc audio;
  audio.loaded = true;
  audio.totalSectors = 250000;
  audio.tracks.resize(12);
  EXPECT_EQ(mcdDiscStorageStem(audio), "mcd-toc-12-250000");

  TempDir dir;
  // Track 1 is data stored nowhere readable (its file is gone); track 3 is
  // readable data, but only the first data track counts.
  const auto dataFile = [](const Bytes& first) {
    // Only sector 0 carries a sync pattern and header; the other 19 are zeros that make up the
    // length.
    Bytes image = rawSector(0, 1, first);
    image.resize(20 * 2352, 0);
    return image;
  };
  const Bytes one = header("", "", text("ONE"));
  writeFile(dir / "one.bin", dataFile(one));
  writeFile(dir / "two.bin", Bytes(20 * 2352, 0));
  writeFile(dir / "three.bin", dataFile(header("", "", text("THREE"))));
  writeText(dir / "mixed.cue",
            "FILE one.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
            "FILE two.bin BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
            "FILE three.bin BINARY\n  TRACK 03 MODE1/2352\n    INDEX 01 00:00:00\n");
  McdDisc mixed;
  ASSERT_TRUE(mixed.load((dir / "mixed.cue").string(), false));
  EXPECT_EQ(mcdDiscStorageStem(mixed), "mcd-one-" + hashOf(one));
  // The disc is already mounted, so this shows that the sector is read when the stem is asked for.
  // Three tracks of 20 sectors leave toc-3-60.
  fs::remove(dir / "one.bin");
  EXPECT_EQ(mcdDiscStorageStem(mixed), "mcd-toc-3-60");
}

// One disc as ISO, as cue/bin and as CHD: one stem.
TEST(McdDiscStem, SameInEveryFormat) {
  TempDir dir;
  Bytes first = header("", "", text("GM 00-0000-00"));
  Bytes iso = first;
  // The first of the 299 cooked sectors gives way to the header, and the resize adds a zero sector
  // to reach 300.
  const Bytes rest = cookedImage(299);
  iso.insert(iso.end(), rest.begin() + 2048, rest.end());
  iso.resize(300 * 2048, 0);
  writeFile(dir / "disc.iso", iso);
  Bytes bin;
  for (uint32_t s = 0; s < 300; ++s) {
    const Bytes raw = rawSector(s, 1, Bytes(iso.begin() + s * 2048, iso.begin() + (s + 1) * 2048));
    bin.insert(bin.end(), raw.begin(), raw.end());
  }
  writeFile(dir / "disc.bin", bin);
  writeText(dir / "disc.cue", "FILE disc.bin BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
  const std::string expected = "mcd-gm-00-0000-00-" + hashOf(first);
  // disc.bin has no recognisable mark at the start of its user data, so it loads through disc.cue,
  // which names it.
  std::vector<std::string> images = {"disc.iso", "disc.cue", "disc.bin"};
  const bool chdman = haveTool("chdman");
  if (chdman) {
    ASSERT_TRUE(run("timeout 120 chdman createcd -f -i " + quoted(dir / "disc.cue") + " -o " +
                    quoted(dir / "disc.chd")));
    images.push_back("disc.chd");
  }
  for (const std::string& image : images) {
    McdDisc disc;
    ASSERT_TRUE(disc.load((dir / image).string(), false)) << image;
    EXPECT_EQ(mcdDiscStorageStem(disc), expected) << image;
  }
  if (!chdman) GTEST_SKIP() << "chdman (mame-tools) is not installed: the CHD form was left out";
}

}  // namespace
