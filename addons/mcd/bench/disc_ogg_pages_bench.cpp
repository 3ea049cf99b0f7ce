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
// skips, each saying it begins a stream; and one of 19 distinct tracks
// each with a 60 KB packet of such headers 7 bytes apart before its last
// page: the CPU time of each one's mount, and of two mounts under one probe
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

// A packet the decoder skips (its first bit says it is not audio) of
// 60,000 bytes put in on a page of its own before an Ogg file's last page:
// after `mark` (which tells the copies apart), "OggS", a zero byte and two
// 0xFF bytes repeated, a capture pattern every 7 bytes whose flag byte says
// it begins a stream, each claiming a page of 255 segments. False when the
// bytes are not a run of whole pages.
bool withDenseFakeHeaders(Bytes& file, uint32_t mark) {
  size_t last = SIZE_MAX, lastSize = 0;
  uint64_t before = 0;  // the position of the pages before the last
  if (!audio_fixture::forEachOggPage(file,
                                     [&](size_t at, size_t size) {
                                       if (last != SIZE_MAX &&
                                           audio_fixture::oggGranule(file, last) != ~uint64_t(0))
                                         before = audio_fixture::oggGranule(file, last);
                                       last = at, lastSize = size;
                                     }) ||
      last == SIZE_MAX)
    return false;
  constexpr size_t kPacket = 60000;
  Bytes packet(kPacket);
  packet[0] = 1;
  for (int i = 0; i < 4; ++i) packet[1 + size_t(i)] = uint8_t(mark >> (8 * i));
  static const uint8_t kPattern[7] = {'O', 'g', 'g', 'S', 0, 0xFF, 0xFF};
  for (size_t i = 5; i < kPacket; ++i) packet[i] = kPattern[(i - 5) % 7];
  Bytes page(file.begin() + ptrdiff_t(last), file.begin() + ptrdiff_t(last) + 26);
  page[5] = 0;
  for (int i = 0; i < 8; ++i) page[6 + size_t(i)] = uint8_t(before >> (8 * i));
  page.push_back(uint8_t(kPacket / 255 + 1));
  page.insert(page.end(), kPacket / 255, 255);
  page.push_back(uint8_t(kPacket % 255));
  page.insert(page.end(), packet.begin(), packet.end());
  audio_fixture::sealOggPage(page.data(), page.size());
  Bytes tail(file.begin() + ptrdiff_t(last), file.begin() + ptrdiff_t(last + lastSize));
  uint32_t sequence = 0;
  for (int i = 0; i < 4; ++i) sequence |= uint32_t(tail[18 + size_t(i)]) << (8 * i);
  ++sequence;
  for (int i = 0; i < 4; ++i) tail[18 + size_t(i)] = uint8_t(sequence >> (8 * i));
  audio_fixture::sealOggPage(tail.data(), tail.size());
  file.resize(last);
  file.insert(file.end(), page.begin(), page.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return true;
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

  const Bytes fourClean = readFile(dir / "four.ogg");
  Bytes four = fourClean;
  if (!audio_fixture::withFakePageHeaders(four)) {
    std::fprintf(stderr, "error: cannot put fake page headers in the track\n");
    return 1;
  }
  std::vector<std::string> files, denseFiles;
  for (int i = 1; i <= 19; ++i) {
    files.push_back("fakes" + std::to_string(i) + ".ogg");
    writeFile(dir / files.back(), four);
    Bytes dense = fourClean;
    if (!withDenseFakeHeaders(dense, uint32_t(i))) {
      std::fprintf(stderr, "error: cannot put fake page headers in the track\n");
      return 1;
    }
    denseFiles.push_back("dense" + std::to_string(i) + ".ogg");
    writeFile(dir / denseFiles.back(), dense);
  }
  writeCue(dir / "fakes.cue", files);
  writeCue(dir / "dense.cue", denseFiles);
  McdAudioTestHooks& hooks = mcdAudioTestHooks();
  for (const auto& [cue, what] :
       {std::pair{"fakes.cue", "19 four-minute Ogg tracks whose last 70 KB hold fake page headers"},
        std::pair{"dense.cue",
                  "19 distinct four-minute Ogg tracks with a 60 KB packet of fake headers every 7 bytes"}}) {
    std::printf("a disc of %s: CPU, the least of 3\n", what);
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
            if (!disc.load((dir / cue).string(), false)) {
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
  }
  return 0;
}
