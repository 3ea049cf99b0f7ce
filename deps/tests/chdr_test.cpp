/*
 * Checks that libchdr returns the exact sector bytes of a disc image that chdman compressed. The
 * test writes random sectors as a BIN with a CUE sheet, runs chdman to make the CHD, then reads
 * the hunks back and compares them sector by sector. Without chdman it is skipped.
 */
#include <gtest/gtest.h>
#include <libchdr/chd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
constexpr size_t kSectorBytes = 2352;
constexpr size_t kFrameBytes = kSectorBytes + 96;  // CD hunks keep subcode beside each sector
// chdman 0.251 writes a map it cannot reopen for very short discs, so keep
// the image a few hundred sectors long.
constexpr size_t kSectors = 400;
}  // namespace

TEST(Libchdr, ReadsBackTheSectorsOfAChdMadeFromCueBin) {
  const std::string chdman = ZUDARODI_CHDMAN;
  if (chdman.empty()) GTEST_SKIP() << "chdman (mame-tools) is not installed";

  // The process id keeps test runs going on at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("zudarodi-chdr-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<uint8_t> bin(kSectors * kSectorBytes);
  // A fixed seed gives the same image on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (auto& b : bin) b = static_cast<uint8_t>(rng());
  {
    // The stream is a temporary that closes at the end of the statement, so the data is on file
    // before chdman starts.
    std::ofstream(dir / "disc.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    std::ofstream(dir / "disc.cue")
        << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n";
  }
  const std::string command = "'" + chdman + "' createcd -i '" + (dir / "disc.cue").string() + "' -o '" +
                              (dir / "disc.chd").string() + "' -f > '" + (dir / "chdman.log").string() +
                              "' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "chdman failed; see " << (dir / "chdman.log");

  chd_file* chd = nullptr;
  ASSERT_EQ(chd_open((dir / "disc.chd").string().c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
  const chd_header* header = chd_get_header(chd);
  ASSERT_NE(header, nullptr);
  ASSERT_EQ(header->unitbytes, kFrameBytes);
  const uint32_t framesPerHunk = header->hunkbytes / header->unitbytes;
  std::vector<uint8_t> hunk(header->hunkbytes);
  // Marks that no hunk is loaded yet. Sectors come in order, so a hunk is read once and serves all
  // its frames: with 8 frames per hunk, sector 17 is frame 1 of hunk 2.
  uint32_t loaded = UINT32_MAX;
  for (size_t sector = 0; sector < kSectors; ++sector) {
    const uint32_t hunkIndex = static_cast<uint32_t>(sector / framesPerHunk);
    if (hunkIndex != loaded) {
      ASSERT_EQ(chd_read(chd, hunkIndex, hunk.data()), CHDERR_NONE) << "hunk " << hunkIndex;
      loaded = hunkIndex;
    }
    const uint8_t* got = hunk.data() + (sector % framesPerHunk) * kFrameBytes;
    ASSERT_TRUE(std::equal(got, got + kSectorBytes, bin.begin() + static_cast<long>(sector * kSectorBytes)))
        << "sector " << sector << " differs";
  }
  chd_close(chd);
  fs::remove_all(dir);
}
