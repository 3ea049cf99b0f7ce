// The prototype fixture writer: its files, their bytes and order, its
// refusals, a full disk; and the tools' reader giving the planes back.
#include "vision/zozure_didaru_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "vision/reference/fixture_reader.h"

namespace {

using zudarodi::test::TempDir;
namespace fs = std::filesystem;

// Reads the file raw, so newline and zero bytes count too. A file that can't be opened gives an
// empty vector, which then fails the comparison with the expected bytes.
std::vector<uint8_t> bytesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The set makes the comparison independent of the order in which the directory is listed. A
// missing folder throws here instead of giving an empty set.
std::set<std::string> namesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// 2 x 1: a 32X pixel's word (alpha 162) and one carrying the artwork bit 28.
struct TwoPixels : ZozureDidaruPreparedPlanes {
  TwoPixels() {
    allocate(2, 1);
    source = {0xA2112233u, 0x10FFEEDDu};
    // Differing low bytes make the byte order visible in the file. The optional planes stay empty
    // unless a test fills them.
    richMetadata = {0x04030201u, 0x0000040Au};
  }
};

}  // namespace

TEST(PrototypeFixture, FramesWithoutOptionalPlanesGiveTheFourFilesWithTheirBytes) {
  TempDir dir;
  TwoPixels planes;
  ASSERT_TRUE(writeZozureDidaruPrototypeFixture(dir / "f", planes.frame()));
  EXPECT_EQ(namesIn(dir / "f"),
            (std::set<std::string>{"source.rgba", "rich.rgba", "artwork.mask", "fixture.json"}));
  // Red, green, blue, then the compact byte; the artwork mask is bit 28.
  EXPECT_EQ(bytesOf(dir / "f" / "source.rgba"),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 162, 0xFF, 0xEE, 0xDD, 0x10}));
  // Bit 28 is bit 4 of the top byte: clear in 0xA2, set in 0x10, hence 0 then 1.
  EXPECT_EQ(bytesOf(dir / "f" / "artwork.mask"), (std::vector<uint8_t>{0, 1}));
  // Metadata words go out lowest byte first, unlike the colours: 0x0000040A becomes 0A 04 00 00.
  EXPECT_EQ(bytesOf(dir / "f" / "rich.rgba"), (std::vector<uint8_t>{1, 2, 3, 4, 0x0A, 4, 0, 0}));
  const std::vector<uint8_t> json = bytesOf(dir / "f" / "fixture.json");
  EXPECT_EQ(std::string(json.begin(), json.end()), "{\"width\": 2, \"height\": 1}\n");
}

TEST(PrototypeFixture, AnExistingFolderIsWrittenIntoAndTheReaderGivesThePlanesBack) {
  TempDir dir;
  TwoPixels planes;
  planes.underlayColor = {0xFF010203u, 0xFF040506u};
  planes.underlayMetadata = {7, 8};
  planes.transparentCandidateMetadata = {9, 10};
  // The overlay already holds red in its low byte, so 0x80402010 is written as 10 20 40 80, while
  // the underlay's 0xFF010203 is reordered to 1 2 3 FF.
  planes.meshOverlay = {0x80402010u, 0};
  fs::create_directories(dir / "f");
  {
    // 64 bytes is longer than the 8 of the new plane, so a write without truncation would leave a
    // tail. The inner scope closes the stream before the writer opens the same file.
    std::ofstream old(dir / "f" / "source.rgba", std::ios::binary);
    old << std::string(64, 'x');
  }
  ASSERT_TRUE(writeZozureDidaruPrototypeFixture(dir / "f", planes.frame()));
  EXPECT_EQ(bytesOf(dir / "f" / "source.rgba").size(), 8u) << "the older file replaced";
  // The four files of a plain frame plus one for each of the four optional planes.
  EXPECT_EQ(namesIn(dir / "f").size(), 8u);
  EXPECT_EQ(bytesOf(dir / "f" / "underlay.rgba"), (std::vector<uint8_t>{1, 2, 3, 0xFF, 4, 5, 6, 0xFF}));
  EXPECT_EQ(bytesOf(dir / "f" / "mesh_overlay.rgba"),
            (std::vector<uint8_t>{0x10, 0x20, 0x40, 0x80, 0, 0, 0, 0}));

  ZozureDidaruPreparedPlanes back;
  std::string error;
  ASSERT_TRUE(readZozureDidaruPrototypeFixture(dir / "f", back, error)) << error;
  EXPECT_EQ(back.width, 2);
  EXPECT_EQ(back.height, 1);
  EXPECT_EQ(back.source, planes.source);
  EXPECT_EQ(back.richMetadata, planes.richMetadata);
  EXPECT_EQ(back.underlayColor, planes.underlayColor);
  EXPECT_EQ(back.underlayMetadata, planes.underlayMetadata);
  EXPECT_EQ(back.transparentCandidateMetadata, planes.transparentCandidateMetadata);
  EXPECT_EQ(back.meshOverlay, planes.meshOverlay);
  // An optional plane's file removed: that plane is absent; a short plane
  // is refused.
  fs::remove(dir / "f" / "mesh_overlay.rgba");
  // The same object is read into again and still holds the overlay of the first read, so the
  // reader has to empty it.
  ASSERT_TRUE(readZozureDidaruPrototypeFixture(dir / "f", back, error)) << error;
  EXPECT_TRUE(back.meshOverlay.empty());
  EXPECT_EQ(back.frame().meshOverlay, nullptr);
  // Four bytes are one pixel, where 2 x 1 needs eight.
  fs::resize_file(dir / "f" / "rich.rgba", 4);
  EXPECT_FALSE(readZozureDidaruPrototypeFixture(dir / "f", back, error));
  EXPECT_NE(error.find("rich.rgba"), std::string::npos) << error;
}

TEST(PrototypeFixture, RefusalsReturnFalseAndLeaveNoFolder) {
  TempDir dir;
  TwoPixels planes;
  ZozureDidaruPrototypeFixtureFrame empty = planes.frame();
  empty.width = 0;
  EXPECT_FALSE(writeZozureDidaruPrototypeFixture(dir / "zero", empty));
  // The frame has to be checked before the folder is created.
  EXPECT_FALSE(fs::exists(dir / "zero"));
  ZozureDidaruPrototypeFixtureFrame noRich = planes.frame();
  noRich.richMetadata = nullptr;
  EXPECT_FALSE(writeZozureDidaruPrototypeFixture(dir / "norich", noRich));
  EXPECT_FALSE(fs::exists(dir / "norich"));
  // A folder name that is a file.
  { std::ofstream file(dir / "file"); }
  // The frame is valid here, so the refusal comes from the path alone.
  EXPECT_FALSE(writeZozureDidaruPrototypeFixture(dir / "file", planes.frame()));
}

TEST(PrototypeFixture, AFullDiskIsAFailureEvenForAPlaneSmallerThanTheBuffer) {
  TempDir dir;
  TwoPixels planes;
  fs::create_directories(dir / "f");
  // Eight bytes sit in the stream's buffer until it is flushed: the write
  // only fails there.
  fs::create_symlink("/dev/full", dir / "f" / "rich.rgba");
  EXPECT_FALSE(writeZozureDidaruPrototypeFixture(dir / "f", planes.frame()));
  EXPECT_FALSE(fs::exists(dir / "f" / "fixture.json")) << "nothing after the failed plane";
  EXPECT_TRUE(fs::exists(dir / "f" / "source.rgba")) << "files before it stay";
}
