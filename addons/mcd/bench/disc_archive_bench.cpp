// disc_archive_bench: extraction speed of a 200 MB disc archive of 12 files
// as a deflated ZIP, a solid 7z and a non-solid 7z, the bytes a 7z
// extraction reads from the archive file (in archive order, and largest
// first for comparison), and the cost of reusing a complete cache folder.
//
//   disc_archive_bench [WORK_DIR]   (needs zip and 7zz on the PATH)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc_archive.h"
#include "media/seven_zip_archive.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using zudarodi::bench::quoted;
using zudarodi::bench::run;
using zudarodi::bench::ToolOutput;

// Tracks only; the cue sheet is a thirteenth file in each archive.
constexpr int kEntries = 12;
constexpr uint64_t kTotalBytes = 200'000'000;

// Uses the steady clock, so a change of the system time cannot distort a measurement.
double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Disc-like sectors: half noise (compressed audio or data), half runs.
void writeTrack(const fs::path& path, uint64_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // A xorshift state of zero would stay zero and give no noise. The seeds 1 to 12 used here all
  // start from a non-zero state, and each track gets its own sequence.
  uint32_t x = seed * 2654435761u + 1;
  for (uint64_t i = 0; i < size; ++i) {
    // 1,176 is half of a 2,352-byte sector, so each sector is noise in its first half and a run in
    // its second.
    if ((i / 1176) % 2 == 0) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      bytes[i] = uint8_t(x);
    } else {
      // The value changes every 4,096 bytes, so a run is one repeated byte or two at most.
      bytes[i] = uint8_t(i / 4096);
    }
  }
  zudarodi::test::writeFile(path, bytes);
}

// The 7z steps by hand, to read the archive's byte counter.
uint64_t bytesRead7z(const fs::path& archive, const fs::path& folder, bool largestFirst) {
  SevenZipArchive reader;
  if (!reader.open(archive.string())) return 0;
  std::vector<uint32_t> order(reader.entryCount());
  std::iota(order.begin(), order.end(), 0u);
  if (largestFirst) {
    // The stable sort keeps archive order among entries of equal size.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return reader.entrySize(a) > reader.entrySize(b); });
  }
  for (uint32_t index : order) {
    if (!reader.isDirectory(index)) reader.extractToFile(index, folder / reader.entryName(index), {});
  }
  fs::remove_all(folder);
  return reader.bytesReadFromFile();
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work =
      argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zudarodi_disc_archive_bench";
  // Deletes everything in the work folder, as the end of the run does too, so WORK_DIR must not
  // name a folder with anything to keep.
  fs::remove_all(work);
  const fs::path source = work / "source";
  fs::create_directories(source);
  // The shares are 1/78 to 12/78 of the total, as 1 + 2 + ... + 12 = 78, each cut down to whole
  // 2,352-byte sectors. Track 1 gets 2,563,680 bytes and track 12 gets 30,768,864.
  std::vector<uint64_t> sizes(kEntries);
  // Growing tracks: largest first is then the reverse of archive order.
  for (int i = 0; i < kEntries; ++i) sizes[i] = kTotalBytes * uint64_t(i + 1) / 78 / 2352 * 2352;
  // Collects the file names for the archiver's command line, relative to the source folder.
  std::string names = "disc.cue";
  std::ofstream cue(source / "disc.cue");
  for (int i = 0; i < kEntries; ++i) {
    const std::string name = "track" + std::to_string(i + 1) + ".bin";
    writeTrack(source / name, sizes[i], uint32_t(i + 1));
    // The cue sheet needs two-digit track numbers, hence the added zero up to track 9. Track 1 is
    // data and the rest are audio.
    cue << "FILE \"" << name << "\" BINARY\n  TRACK " << (i < 9 ? "0" : "") << i + 1
        << (i == 0 ? " MODE1/2352\n" : " AUDIO\n") << "    INDEX 01 00:00:00\n";
    names += " " + name;
  }
  // Closing writes out the buffered text; otherwise the archiver could pack an incomplete cue
  // sheet.
  cue.close();
  // Sums the rounded sizes and leaves out the cue sheet, so the MB/s figures count track bytes
  // only.
  const uint64_t total = std::accumulate(sizes.begin(), sizes.end(), uint64_t(0));

  struct Kind {
    const char* name;
    const char* command;
  };
  const Kind kinds[] = {
      {"deflated.zip", "zip -q -6"},
      {"solid.7z", "7zz a -bd -mx=1 -ms=on"},
      {"nonsolid.7z", "7zz a -bd -mx=1 -ms=off"},
  };
  std::printf("disc archive of %d files, %.1f MB\n", kEntries + 1, double(total) / 1e6);
  for (const Kind& kind : kinds) {
    const fs::path archive = work / kind.name;
    // Changing into the source folder first makes the bare names resolve and stores the entries
    // without a folder path.
    if (!run("cd " + quoted(source) + " && " + kind.command + " " + quoted(archive) + " " + names,
             ToolOutput::ErrorsShown)) {
      std::fprintf(stderr, "could not make %s\n", kind.name);
      return 1;
    }
    const fs::path cache = work / "cache";
    auto start = std::chrono::steady_clock::now();
    // The cache folder does not exist yet, so this call does the full extraction.
    const McdDiscArchiveExtraction result = extractMcdDiscArchive(archive.string(), cache, {});
    const double took = seconds(start);
    if (!result.ok) {
      std::fprintf(stderr, "%s\n", result.error.c_str());
      return 1;
    }
    start = std::chrono::steady_clock::now();
    // The same archive and folder again, now with a complete cache, so this times the reuse alone.
    const McdDiscArchiveExtraction again = extractMcdDiscArchive(archive.string(), cache, {});
    const double reuse = seconds(start);
    std::printf("%-12s %7.1f MB archive  %6.2f s  %7.1f MB/s  reuse %.3f ms%s\n", kind.name,
                double(fs::file_size(archive)) / 1e6, took, double(total) / 1e6 / took, reuse * 1e3,
                again.ok ? "" : " (reuse failed)");
    if (fs::path(kind.name).extension() == ".7z") {
      const double size = double(fs::file_size(archive));
      // A ratio of 1.00 means that as many bytes were read as the archive holds; more means that
      // parts were read again.
      const uint64_t inOrder = bytesRead7z(archive, work / "manual", false);
      std::printf("%-12s read from file: archive order %.2fx its size", "", double(inOrder) / size);
      // Files in a solid block share one compressed stream, so going back to an earlier one means
      // decoding from the block's start again. That is the cost the largest-first pass shows.
      if (std::string(kind.name) == "solid.7z") {
        const uint64_t largestFirst = bytesRead7z(archive, work / "manual", true);
        std::printf(", largest first %.2fx", double(largestFirst) / size);
      }
      std::printf("\n");
    }
    // Without this the next archive would find the previous one's files in the cache folder.
    fs::remove_all(cache);
  }
  fs::remove_all(work);
  return 0;
}
