// mcd_load_bench: what the user waits for when a disc is opened. Times
// Genesis::loadDiscAndBoot (BIOS check, disc parse, board install, reset,
// battery files) for an ISO, a cue sheet with 20 WAV tracks, a cue sheet
// with 20 MP3 tracks without information headers (their length is found by
// decoding every frame) and a CHD, and Genesis::loadMcdDisc for a 200 MB ZIP
// disc archive, extraction included. Every image is made here, in a work
// folder that is removed afterwards; the BIOS is a self-made stand-in.
//
//   mcd_load_bench [WORK_DIR]   (needs lame, chdman and zip on the PATH;
//                                a missing tool skips its row)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/config_dir.h"
#include "machine/genesis.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kTracks = 20;
constexpr uint32_t kTrackSeconds = 20;
constexpr uint32_t kDataSectors = 4500;  // one minute of data track
constexpr uint64_t kArchiveBytes = 200'000'000;

using zudarodi::bench::quoted;
using zudarodi::bench::run;
using zudarodi::test::writeFile;

bool haveTool(const char* name) {
  return run(std::string("command -v ") + name);
}

void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// Noise-like samples so that the encoder and the archiver do real work.
Bytes pcm(uint32_t frames, uint32_t seed) {
  Bytes out(size_t(frames) * 4);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < out.size(); i += 2) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const int16_t s = int16_t((x & 0x3FFF) - 0x2000 + int32_t(8000 * ((i / 400) % 2)));
    out[i] = uint8_t(s);
    out[i + 1] = uint8_t(uint16_t(s) >> 8);
  }
  return out;
}

Bytes wav(const Bytes& samples) {
  Bytes b{'R', 'I', 'F', 'F'};
  put32(b, uint32_t(36 + samples.size()));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(b, 16);
  put16(b, 1);
  put16(b, 2);
  put32(b, 44100);
  put32(b, 44100 * 4);
  put16(b, 4);
  put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put32(b, uint32_t(samples.size()));
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

// A boot area the stem can read, then sectors of recognisable data.
Bytes isoImage(uint32_t sectors) {
  Bytes image(size_t(sectors) * 2048);
  for (size_t i = 0; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 11) * 7);
  const char head[] = "SEGADISCSYSTEM  ";
  std::copy(head, head + 16, image.begin());
  return image;
}

std::string trackNumber(int n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

// A cue sheet with the ISO as track 1 and kTracks audio files.
void writeAudioCue(const fs::path& folder, const std::string& extension, const std::string& fileType) {
  std::ofstream cue(folder / "disc.cue");
  cue << "FILE \"data.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
  for (int i = 0; i < kTracks; ++i) {
    cue << "FILE \"track" << trackNumber(i + 2) << extension << "\" " << fileType << "\n  TRACK "
        << trackNumber(i + 2) << " AUDIO\n    INDEX 01 00:00:00\n";
  }
}

double milliseconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Best of a few runs, each on a fresh console (as the shell's preflight).
double timeBoot(const fs::path& bios, const fs::path& image, int runs) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    auto console = std::make_unique<Genesis>();
    console->setMcdBiosDirectory(bios.string());
    const auto start = std::chrono::steady_clock::now();
    const bool ok = console->loadDiscAndBoot(image.string(), std::nullopt, VideoStandardMode::Auto);
    const double took = milliseconds(start);
    if (!ok) {
      std::fprintf(stderr, "%s: %s\n", image.c_str(), console->loadError.c_str());
      return -1;
    }
    best = std::min(best, took);
  }
  return best;
}

// The image's size with the files beside it (a cue sheet's tracks).
double megabytes(const fs::path& image) {
  if (image.extension() != ".cue") return double(fs::file_size(image)) / 1e6;
  uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator(image.parent_path())) total += entry.file_size();
  return double(total) / 1e6;
}

void row(const char* name, const fs::path& image, double ms) {
  if (ms < 0) return;
  std::printf("%-38s %9.1f MB %10.1f ms\n", name, megabytes(image), ms);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "zudarodi_mcd_load_bench";
  fs::remove_all(work);
  fs::create_directories(work);
  configDirOverride = (work / "config").string();

  const Bytes bios = zudarodi::bench::readFile(std::string(ZUDARODI_MCD_PROGRAM_DIR) + "/main_pingpong.bin");
  if (bios.size() != 131072) {
    std::fprintf(stderr, "stand-in BIOS missing (build mcd_program_main_pingpong)\n");
    return 1;
  }
  const fs::path biosPath = work / "bios.bin";
  writeFile(biosPath, bios);
  const Bytes iso = isoImage(kDataSectors);
  const uint32_t trackFrames = 44100 * kTrackSeconds;
  std::printf("%d audio tracks of %u s, data track of %u sectors; best of 3 (archive: 1)\n", kTracks,
              kTrackSeconds, kDataSectors);

  const fs::path isoDir = work / "iso";
  fs::create_directories(isoDir);
  writeFile(isoDir / "disc.iso", iso);
  row("loadDiscAndBoot ISO", isoDir / "disc.iso", timeBoot(biosPath, isoDir / "disc.iso", 3));

  const fs::path wavDir = work / "wav";
  fs::create_directories(wavDir);
  writeFile(wavDir / "data.iso", iso);
  for (int i = 0; i < kTracks; ++i)
    writeFile(wavDir / ("track" + trackNumber(i + 2) + ".wav"), wav(pcm(trackFrames, uint32_t(i))));
  writeAudioCue(wavDir, ".wav", "WAVE");
  row("loadDiscAndBoot cue + 20 WAV", wavDir / "disc.cue", timeBoot(biosPath, wavDir / "disc.cue", 3));

  if (haveTool("lame")) {
    const fs::path mp3Dir = work / "mp3";
    fs::create_directories(mp3Dir);
    writeFile(mp3Dir / "data.iso", iso);
    for (int i = 0; i < kTracks; ++i) {
      const std::string n = trackNumber(i + 2);
      // -t: no Xing/Info frame, so the length is not written down anywhere.
      if (!run("lame --quiet -t -b 128 " + quoted(wavDir / ("track" + n + ".wav")) + " " +
               quoted(mp3Dir / ("track" + n + ".mp3")))) {
        std::fprintf(stderr, "lame failed\n");
        return 1;
      }
    }
    writeAudioCue(mp3Dir, ".mp3", "MP3");
    row("loadDiscAndBoot cue + 20 MP3 (no Info)", mp3Dir / "disc.cue",
        timeBoot(biosPath, mp3Dir / "disc.cue", 3));
  } else {
    std::printf("lame not installed: MP3 row skipped\n");
  }

  if (haveTool("chdman")) {
    const fs::path chd = work / "disc.chd";
    if (run("timeout 300 chdman createcd -i " + quoted(wavDir / "disc.cue") + " -o " + quoted(chd))) {
      row("loadDiscAndBoot CHD (data + 20 audio)", chd, timeBoot(biosPath, chd, 3));
    } else {
      std::printf("chdman failed: CHD row skipped\n");
    }
  } else {
    std::printf("chdman not installed: CHD row skipped\n");
  }

  if (haveTool("zip")) {
    // 200 MB: the data track and audio tracks of noise-like samples.
    const fs::path big = work / "big";
    fs::create_directories(big);
    writeFile(big / "data.iso", iso);
    const uint64_t perTrack = (kArchiveBytes - iso.size()) / kTracks / 4;
    for (int i = 0; i < kTracks; ++i)
      writeFile(big / ("track" + trackNumber(i + 2) + ".wav"),
                wav(pcm(uint32_t(perTrack), uint32_t(i + 50))));
    writeAudioCue(big, ".wav", "WAVE");
    const fs::path zip = work / "big.zip";
    if (!run("cd " + quoted(big) + " && zip -q -1 -r " + quoted(zip) + " .")) {
      std::fprintf(stderr, "zip failed\n");
      return 1;
    }
    uint64_t unpacked = 0;
    for (const auto& entry : fs::directory_iterator(big)) unpacked += entry.file_size();
    fs::remove_all(big);
    auto console = std::make_unique<Genesis>();
    auto start = std::chrono::steady_clock::now();
    const bool ok = console->loadMcdDisc(zip.string());
    const double first = milliseconds(start);
    if (!ok) {
      std::fprintf(stderr, "%s\n", console->loadError.c_str());
      return 1;
    }
    // Staged again: the cache folder is reused.
    start = std::chrono::steady_clock::now();
    console->loadMcdDisc(zip.string());
    const double again = milliseconds(start);
    std::printf("%-38s %9.1f MB %10.1f ms  (%.1f MB unpacked; again, cached: %.1f ms)\n",
                "loadMcdDisc ZIP archive", double(fs::file_size(zip)) / 1e6, first, double(unpacked) / 1e6,
                again);
  } else {
    std::printf("zip not installed: archive row skipped\n");
  }
  fs::remove_all(work);
  return 0;
}
