// disc_track_seek_bench: what a track costs read in a jumping order. A
// track of pink noise as FLAC, Ogg Vorbis and MP3 (sox, flac, oggenc,
// lame), and a FLAC copy with 16 bytes of noise a quarter into the file,
// as a bad copy leaves them, are each read whole as McdAudioTrack reads
// them on a disc: in order, then in runs of 7 sectors (a frame's worth and
// a little more) in a shuffled order. Printed for each: the thread's CPU
// time, the decodes from the start and the frames decoded, and the
// shuffled read's time against the read in order. So is an Ogg copy whose
// pages give no position but the last (a muxer that marks none). For both
// Ogg files, the cost of one read nine tenths into a fresh track too.
//
//   disc_track_seek_bench [MINUTES]   (4 by default; needs sox, flac, oggenc and lame)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "addons/mcd/mcd_audio_file.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "cpu/thread_cpu_time.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"

namespace {

using audio_fixture::forEachOggPage;
using audio_fixture::oggGranule;
using audio_fixture::setOggGranule;
using zudarodi::threadCpuSeconds;
using zudarodi::bench::quoted;
using zudarodi::bench::readFile;
using zudarodi::bench::run;

constexpr uint32_t kRunSectors = 7;

// The whole track read as runs in the given order: the thread's CPU time,
// or a negative time when a sector does not read.
double readRuns(const std::string& path, const McdAudioProbe& probe, const std::vector<uint32_t>& runs,
                const char* what, const char* order) {
  McdAudioTestHooks& hooks = mcdAudioTestHooks();
  const uint64_t decodes = hooks.decodeCalls, frames = hooks.decodedFrames;
  McdAudioTrack track(path, probe.codec, probe.sectors);
  std::vector<uint8_t> sector(kMcdAudioSectorBytes);
  const double start = threadCpuSeconds();
  for (const uint32_t first : runs) {
    for (uint32_t s = first; s < std::min(first + kRunSectors, probe.sectors); ++s) {
      if (track.readSector(s, sector.data()) != McdAudioTrack::Read::Ok) {
        std::fprintf(stderr, "error: %s: sector %u does not read\n", what, s);
        return -1;
      }
    }
  }
  const double seconds = threadCpuSeconds() - start;
  std::printf(
      "%-8s %-9s %zu runs of %u sectors: %.3f s CPU, %llu decodes from the start, %.1f minutes decoded\n",
      what, order, runs.size(), kRunSectors, seconds,
      static_cast<unsigned long long>(hooks.decodeCalls - decodes),
      double(hooks.decodedFrames - frames) / 44100 / 60);
  return seconds;
}

// One read nine tenths into a fresh track.
bool readDeepIn(const std::string& path, const char* what) {
  const McdAudioProbe probe = mcdProbeAudioFile(path);
  if (!probe.ok) return false;
  McdAudioTrack track(path, probe.codec, probe.sectors);
  std::vector<uint8_t> sector(kMcdAudioSectorBytes);
  const uint32_t at = probe.sectors / 10 * 9;
  const double start = threadCpuSeconds();
  const bool ok = track.readSector(at, sector.data()) == McdAudioTrack::Read::Ok;
  std::printf("%-8s one read at %u:%02u: %.3f s CPU\n", what, at / 75 / 60, at / 75 % 60,
              threadCpuSeconds() - start);
  return ok;
}

bool readBothWays(const std::string& path, const char* what) {
  const McdAudioProbe probe = mcdProbeAudioFile(path);
  if (!probe.ok) {
    std::fprintf(stderr, "error: %s does not probe\n", what);
    return false;
  }
  std::vector<uint32_t> runs;
  for (uint32_t s = 0; s < probe.sectors; s += kRunSectors) runs.push_back(s);
  const double inOrder = readRuns(path, probe, runs, what, "in order");
  uint32_t seed = 7;
  for (size_t i = runs.size() - 1; i > 0; --i) {
    seed = seed * 1103515245 + 12345;
    std::swap(runs[i], runs[(seed >> 8) % (i + 1)]);
  }
  const double shuffled = readRuns(path, probe, runs, what, "shuffled");
  if (inOrder < 0 || shuffled < 0) return false;
  std::printf("%-8s shuffled / in order: %.1fx\n", what, shuffled / inOrder);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 4;
  if (!(minutes > 0 && minutes <= 80)) {
    std::fprintf(stderr, "usage: disc_track_seek_bench [MINUTES]\n");
    return 2;
  }
  zudarodi::bench::TempFolder dir("disc_track_seek_bench");
  const std::string wav = quoted(dir / "t.wav");
  if (!zudarodi::bench::soxTrack(dir / "t.wav", minutes * 60, "pinknoise gain -6") ||
      !run("flac --silent -f -o " + quoted(dir / "clean.flac") + " " + wav) ||
      !run("oggenc -Q -o " + quoted(dir / "clean.ogg") + " " + wav) ||
      !run("lame --quiet -b 128 " + wav + " " + quoted(dir / "clean.mp3"))) {
    std::fprintf(stderr, "error: sox, flac, oggenc and lame are needed\n");
    return 1;
  }
  std::vector<uint8_t> bytes = readFile(dir / "clean.flac");
  uint32_t seed = 5;
  for (size_t i = 0; i < 16; ++i) {
    seed = seed * 1103515245 + 12345;
    bytes[bytes.size() / 4 + i] = uint8_t(seed >> 16);
  }
  zudarodi::test::writeFile(dir / "damaged.flac", bytes);
  bytes = readFile(dir / "clean.ogg");
  size_t last = 0;
  forEachOggPage(bytes, [&](size_t at, size_t) { last = at; });
  forEachOggPage(bytes, [&](size_t at, size_t size) {
    if (at != last && oggGranule(bytes, at) != 0) setOggGranule(bytes, at, size, ~uint64_t(0));
  });
  zudarodi::test::writeFile(dir / "nopos.ogg", bytes);
  std::printf("a %.1f-minute track of pink noise, and a FLAC copy with 16 bytes damaged a quarter in\n",
              minutes);
  return readBothWays((dir / "clean.flac").string(), "flac") &&
                 readBothWays((dir / "damaged.flac").string(), "damaged") &&
                 readDeepIn((dir / "clean.ogg").string(), "ogg") &&
                 readBothWays((dir / "clean.ogg").string(), "ogg") &&
                 readBothWays((dir / "clean.mp3").string(), "mp3") &&
                 readDeepIn((dir / "nopos.ogg").string(), "nopos") &&
                 readBothWays((dir / "nopos.ogg").string(), "nopos")
             ? 0
             : 1;
}
