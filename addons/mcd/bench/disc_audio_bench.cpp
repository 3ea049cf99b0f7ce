// What decoding costs: decodes a stereo track of each codec whole and
// prints milliseconds per minute of audio (a track as it plays decodes a
// piece at a time: disc_track_start_bench prints what its start costs the
// frames); then times the cue-sheet search of a ".bin" in a folder of 200
// BIN/CUE pairs.
//
//   disc_audio_bench [MINUTES]   (10 by default; needs sox, flac, oggenc, lame)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/mcd_disc.h"
#include "cpu/thread_cpu_time.h"
#include "tests/support/bench_support.h"

namespace fs = std::filesystem;

namespace {

using zudarodi::threadCpuMilliseconds;
using zudarodi::bench::run;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The decoder the program picks for a file of this cue sheet type.
McdAudioCodec codecOf(const std::string& cueType) {
  if (cueType == "FLAC") return McdAudioCodec::Flac;
  if (cueType == "OGG") return McdAudioCodec::OggVorbis;
  if (cueType == "MP3") return McdAudioCodec::Mp3;
  return McdAudioCodec::Wav;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 10.0;
  if (minutes <= 0) {
    std::fprintf(stderr, "usage: disc_audio_bench [MINUTES]\n");
    return 2;
  }
  const zudarodi::bench::TempFolder dir("disc_audio_bench");

  const fs::path wav = dir / "track.wav";
  std::printf("making a %.1f-minute stereo track...\n", minutes);
  std::fflush(stdout);
  if (!zudarodi::bench::soxTrack(wav, minutes * 60, "sine 440 sine 660 gain -3")) {
    std::fprintf(stderr, "sox is needed to make the track\n");
    return 1;
  }
  for (const zudarodi::bench::AudioTrackFile& c : zudarodi::bench::audioTrackFiles(wav, "", "")) {
    if (!c.encode.empty() && !run(c.encode)) {
      std::printf("%-10s  skipped: its encoder is not installed\n", c.name);
      continue;
    }
    const std::string path = (dir / c.file).string();
    const McdAudioProbe probe = mcdProbeAudioFile(path);
    double best = 1e30;
    double bestCpu = 1e30;
    std::vector<uint8_t> pcm;
    for (int round = 0; round < 3; ++round) {
      pcm = std::vector<uint8_t>();  // each round allocates afresh, as a first read does
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = threadCpuMilliseconds();
      if (!mcdDecodeAudioFile(path, codecOf(c.cueType), pcm)) {
        std::printf("%-10s  decode failed\n", c.name);
        break;
      }
      bestCpu = std::min(bestCpu, threadCpuMilliseconds() - cpuStart);
      best = std::min(best, millisecondsSince(start));
    }
    std::printf(
        "%-10s  probe %s, %u sectors; decode %.0f ms wall, %.0f ms CPU: %.1f ms per minute of audio (CPU "
        "%.1f)\n",
        c.name, probe.ok ? "ok" : "failed", probe.sectors, best, bestCpu, best / minutes, bestCpu / minutes);
  }

  // 200 pairs: every sheet names its own BIN; the search reads sheets in
  // path order until one names the file.
  const fs::path pairs = dir / "pairs";
  fs::create_directory(pairs);
  const int kPairs = 200;
  for (int i = 0; i < kPairs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "game%03d", i);
    std::ofstream(pairs / (std::string(name) + ".bin")) << std::string(2352, '\0');
    std::ofstream(pairs / (std::string(name) + ".cue"))
        << "REM a sheet of a few lines\nFILE \"" << name << ".bin\" BINARY\n  TRACK 01 MODE1/2352\n"
        << "    INDEX 01 00:00:00\n";
  }
  size_t found = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPairs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "game%03d.bin", i);
    found += !cuePathForBin((pairs / name).string()).empty();
  }
  const double total = millisecondsSince(start);
  std::printf("cuePathForBin: %d pairs, %zu found, %.2f ms per search on average\n", kPairs, found,
              total / kPairs);
  return 0;
}
