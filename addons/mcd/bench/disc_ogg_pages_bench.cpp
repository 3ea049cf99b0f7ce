// disc_ogg_pages_bench: what damaged and crafted Ogg Vorbis track files cost
// to mount and to read.
//
// A 10-minute track of pink noise (sox, oggenc) and four damaged copies,
// each at the page 12 seconds in: one byte of its packets changed, all its
// packets' bytes made noise, the whole page made noise (the decode ends
// there), its granule position set back two pages (the page sealed again).
// For each, one cue sheet of it: the thread CPU time of the mount, and of
// then reading the sector at 9:00, the least of three runs.
//
// Then a disc of 19 four-minute tracks (copies of one, each a file of its
// own) whose last 70 KB hold page headers faked inside packets the decoder
// skips: the CPU time of its mount, and of two mounts under one probe
// scope, as opening it in the program mounts it on a scratch console and
// then on the live one, with the probes each made.
//
//   disc_ogg_pages_bench [DIR]   (needs sox and oggenc; with DIR the files
//                                 are made and left there)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "cpu/thread_cpu_time.h"
#include "tests/support/bench_support.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

using zudarodi::threadCpuMilliseconds;
using zudarodi::bench::quoted;
using zudarodi::bench::readFile;
using zudarodi::bench::run;
using zudarodi::test::writeFile;

// The byte where the first page whose granule position passes `frame` begins.
size_t pageAfterFrame(const Bytes& ogg, uint64_t frame) {
  size_t found = 0;
  audio_fixture::forEachOggPage(ogg, [&](size_t at, size_t) {
    const uint64_t granule = audio_fixture::oggGranule(ogg, at);
    if (found == 0 && granule != ~uint64_t(0) && granule > frame) found = at;
  });
  return found;
}

void writeCue(const fs::path& cue, const std::vector<std::string>& files) {
  std::ofstream out(cue);
  for (size_t i = 0; i < files.size(); ++i) {
    out << "FILE " << files[i] << " OGG\n  TRACK " << (i < 9 ? "0" : "") << i + 1
        << " AUDIO\n    INDEX 01 00:00:00\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<zudarodi::bench::TempFolder> scratch;
  fs::path dir;
  if (argc > 1) {
    dir = argv[1];
    fs::create_directories(dir);
  } else {
    scratch.emplace("disc_ogg_pages_bench");
    dir = scratch->path();
  }
  std::printf("making a 10-minute and a 4-minute track of pink noise...\n");
  std::fflush(stdout);
  for (const double minutes : {10.0, 4.0}) {
    const std::string name = minutes == 10 ? "ten" : "four";
    if (!zudarodi::bench::soxTrack(dir / (name + ".wav"), minutes * 60, "pinknoise gain -6") ||
        !run("oggenc -Q -o " + quoted(dir / (name + ".ogg")) + " " + quoted(dir / (name + ".wav")))) {
      std::fprintf(stderr, "sox and oggenc are needed to make the tracks\n");
      return 1;
    }
    fs::remove(dir / (name + ".wav"));
  }

  const Bytes ten = readFile(dir / "ten.ogg");
  const size_t damageAt = pageAfterFrame(ten, 12 * 44100);
  const struct {
    const char* name;
    std::function<bool(Bytes&, size_t)> change;
  } damages[] = {
      {"clean", {}},
      {"a byte changed", audio_fixture::flipOggPageByte},
      {"packets of noise", audio_fixture::noiseOverOggPage(false)},
      {"a page of noise", audio_fixture::noiseOverOggPage(true)},
      {"a granule back", audio_fixture::setOggGranuleOfPage(-2)},
  };
  std::printf("a 10-minute Ogg track, damaged at the page 12 s in (byte %zu): CPU, the least of 3 runs\n",
              damageAt);
  int index = 0;
  for (const auto& d : damages) {
    const std::string file = "ten" + std::to_string(index++) + ".ogg";
    Bytes bytes = ten;
    if (d.change && !d.change(bytes, damageAt)) {
      std::fprintf(stderr, "error: cannot damage the track\n");
      return 1;
    }
    writeFile(dir / file, bytes);
    writeCue(dir / (file + ".cue"), {file});
    double mount = 1e9, read = 1e9;
    for (int round = 0; round < 3; ++round) {
      McdDisc disc;
      const double t0 = threadCpuMilliseconds();
      if (!disc.load((dir / (file + ".cue")).string(), false)) {
        std::fprintf(stderr, "error: %s\n", disc.loadError.c_str());
        return 1;
      }
      const double t1 = threadCpuMilliseconds();
      uint8_t sector[2352];
      disc.readSectorRaw2352(9 * 60 * 75, sector);
      const double t2 = threadCpuMilliseconds();
      mount = std::min(mount, t1 - t0);
      read = std::min(read, t2 - t1);
    }
    std::printf("  %-16s  mount %7.2f ms   read at 9:00 %8.2f ms\n", d.name, mount, read);
  }

  Bytes four = readFile(dir / "four.ogg");
  if (!audio_fixture::withFakePageHeaders(four)) {
    std::fprintf(stderr, "error: cannot put fake page headers in the track\n");
    return 1;
  }
  std::vector<std::string> files;
  for (int i = 1; i <= 19; ++i) {
    files.push_back("fakes" + std::to_string(i) + ".ogg");
    writeFile(dir / files.back(), four);
  }
  writeCue(dir / "fakes.cue", files);
  std::printf(
      "a disc of 19 four-minute Ogg tracks whose last 70 KB hold fake page headers: CPU, the least of 3\n");
  McdAudioTestHooks& hooks = mcdAudioTestHooks();
  for (const int mounts : {1, 2}) {
    double best = 1e9;
    uint64_t probes = 0;
    for (int round = 0; round < 3; ++round) {
      const uint64_t before = hooks.probes;
      const double t0 = threadCpuMilliseconds();
      {
        const McdAudioProbeScope open;
        for (int m = 0; m < mounts; ++m) {
          McdDisc disc;
          if (!disc.load((dir / "fakes.cue").string(), false)) {
            std::fprintf(stderr, "error: %s\n", disc.loadError.c_str());
            return 1;
          }
        }
      }
      best = std::min(best, threadCpuMilliseconds() - t0);
      probes = hooks.probes - before;
    }
    std::printf("  %d mount%s under one scope  %8.2f ms  (%llu probes)\n", mounts, mounts == 1 ? " " : "s",
                best, static_cast<unsigned long long>(probes));
  }
  return 0;
}
