// disc_track_start_bench: what an audio track file costs the frames in which
// it starts to play, and what one sector read of a file that claims far
// more than it holds costs.
//
// A self-made disc (the test boot ROM's boot area and the audio sub
// program, then the track) is booted; the program has the drive play the
// track, which starts some 30 frames later. Each frame of the 240 after the
// program reports is timed (thread CPU and wall clock), and the longest is
// printed against the median, for a track of pink noise as WAV, FLAC
// (flac), Ogg Vorbis (oggenc -q 5) and MP3 (lame -V2).
//
// Then the same with the play command aimed five sixths into the track
// (3:20 into a 4-minute one): the first read of the fresh track lies deep
// in it, as after a state load there.
//
// Then one sector read (the first) of three hostile files, each named by a
// cue sheet of its own: a short oggenc track whose last granule position
// says 210,000,000 frames (79 minutes), 55 minutes of FLAC silence in
// constant subframes, and an Ogg track of one-byte packets with the same
// last granule. Printed: its thread CPU time and the most memory the process
// held above what it held before (the resident high-water mark, reset first).
//
//   disc_track_start_bench [MINUTES]   (4 by default; needs sox, flac, oggenc, lame)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "addons/mcd/tests/audio_track_fixtures.h"
#include "config/config_dir.h"
#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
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

double wallMilliseconds() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}

// The boot area of the test boot ROM's protocol with no main program and
// the given sub program, then patterned data: 64 cooked sectors, so that
// the audio program's play of 00:02:64 lands on the track that follows.
Bytes dataTrack(const Bytes& subProgram) {
  Bytes image(64 * 2048);
  for (size_t i = 32768; i < image.size(); ++i) image[i] = uint8_t(i * 13 + (i >> 11) * 7);
  std::memcpy(image.data(), "SEGADISCSYSTEM  ", 16);
  put32(image, 0x200, 0x800);
  put32(image, 0x204, 0);
  put32(image, 0x208, 0x800);
  put32(image, 0x20C, uint32_t(subProgram.size()));
  std::memcpy(image.data() + 0x800, subProgram.data(), subProgram.size());
  return image;
}

// Lines of /proc/self/status, in KiB.
long statusKib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
  }
  return -1;
}

struct FrameFigures {
  double medianCpu = 0, longestCpu = 0, medianWall = 0, longestWall = 0, startCpu = 0;
  int longestAt = 0, startAt = -1;
  bool ok = false;
};

// The play command of the audio program (its +4 parameter block: ten
// nibbles, two a word) aimed at `sector` (a logical block address), with
// the drive's checksum in the last nibble.
Bytes playingAt(Bytes sub, uint32_t sector) {
  const uint32_t at = sector + 150;
  const uint32_t m = at / 4500, s = at / 75 % 60, f = at % 75;
  const uint32_t digits[6] = {m / 10, m % 10, s / 10, s % 10, f / 10, f % 10};
  uint8_t nibbles[10] = {3, 0};
  for (int i = 0; i < 6; ++i) nibbles[2 + i] = uint8_t(digits[i]);
  unsigned sum = 0;
  for (int i = 0; i < 9; ++i) sum += nibbles[i];
  nibbles[9] = uint8_t(~sum & 0xF);
  for (int i = 0; i < 5; ++i) sub[4 + 2 * i] = nibbles[2 * i], sub[5 + 2 * i] = nibbles[2 * i + 1];
  return sub;
}

FrameFigures timeTrackStart(const std::string& cue, const std::string& bootRom, int frames,
                            int32_t firstSector = 64) {
  FrameFigures f;
  auto console = std::make_unique<Genesis>();
  console->setMcdBiosDirectory(bootRom);
  if (!console->loadDiscAndBoot(cue, std::nullopt, VideoStandardMode::Auto)) {
    std::fprintf(stderr, "error: %s\n", console->loadError.c_str());
    return f;
  }
  int boot = 0;
  for (; boot < 600 && console->bus.debugPeek16(0xA12022) != 0xA0D1; ++boot) console->runFrame();
  if (boot == 600) {
    std::fprintf(stderr, "error: the audio program never reported\n");
    return f;
  }
  std::vector<double> cpu, wall;
  for (int i = 0; i < frames; ++i) {
    const double c0 = threadCpuMilliseconds(), w0 = wallMilliseconds();
    console->runFrame();
    cpu.push_back(threadCpuMilliseconds() - c0);
    wall.push_back(wallMilliseconds() - w0);
    // The frame whose sound first comes from the track (its first sector
    // played on).
    const McdCddaSource& cdda = console->megaCd->cdd.cdda;
    if (f.startAt < 0 && cdda.bufferValid && cdda.bufferSector >= firstSector) {
      f.startAt = i;
      f.startCpu = cpu.back();
    }
  }
  f.longestAt = int(std::max_element(cpu.begin(), cpu.end()) - cpu.begin());
  f.longestCpu = cpu[size_t(f.longestAt)];
  f.longestWall = *std::max_element(wall.begin(), wall.end());
  std::nth_element(cpu.begin(), cpu.begin() + frames / 2, cpu.end());
  std::nth_element(wall.begin(), wall.begin() + frames / 2, wall.end());
  f.medianCpu = cpu[size_t(frames / 2)];
  f.medianWall = wall[size_t(frames / 2)];
  f.ok = true;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const double minutes = argc > 1 ? std::atof(argv[1]) : 4.0;
  if (minutes <= 0) {
    std::fprintf(stderr, "usage: disc_track_start_bench [MINUTES]\n");
    return 2;
  }
  const std::string programs = ZUDARODI_MCD_PROGRAM_DIR;
  const std::string bootRom = std::string(ZUDARODI_MCD_BOOT_ROM_DIR) + "/mcd_test_boot_rom_us.bin";
  const Bytes sub = readFile(programs + "/audio_sub.bin");
  if (sub.empty() || readFile(bootRom).empty()) {
    std::fprintf(stderr, "error: missing the boot ROM or the audio program in %s\n", programs.c_str());
    return 1;
  }
  const zudarodi::bench::TempFolder dir("disc_track_start_bench");
  configDirOverride = (dir / "config").string();
  writeFile(dir / "data.bin", dataTrack(sub));
  // The drive lands three sectors before a play's target and plays on from
  // there: the deep case's first read is at deepSector - 3.
  const auto deepSector = uint32_t(64 + minutes * 60 * 75 * 5 / 6);
  writeFile(dir / "deep.bin", dataTrack(playingAt(sub, deepSector)));

  const fs::path wav = dir / "track.wav";
  std::printf("making a %.1f-minute stereo track of pink noise...\n", minutes);
  std::fflush(stdout);
  if (!zudarodi::bench::soxTrack(wav, minutes * 60, "pinknoise gain -6")) {
    std::fprintf(stderr, "sox is needed to make the track\n");
    return 1;
  }
  const auto tracks = zudarodi::bench::audioTrackFiles(wav, "-q 5", "-V2");
  constexpr int kFrames = 240;
  std::printf("%d frames after the play command; the track starts in one of them\n", kFrames);
  for (const auto& t : tracks) {
    if (!t.encode.empty() && !run(t.encode)) {
      std::printf("%-16s  skipped: its encoder is not installed\n", t.name);
      continue;
    }
    for (const bool deep : {false, true}) {
      const fs::path cue = dir / (std::string(t.file) + (deep ? ".deep.cue" : ".cue"));
      std::ofstream(cue) << "FILE " << (deep ? "deep.bin" : "data.bin") << " BINARY\n  TRACK 01 MODE1/2048\n"
                         << "    INDEX 01 00:00:00\nFILE " << t.file << " " << t.cueType
                         << "\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
      FrameFigures best;
      for (int round = 0; round < 3; ++round) {
        const FrameFigures f =
            timeTrackStart(cue.string(), bootRom, kFrames, deep ? int32_t(deepSector) - 3 : 64);
        if (!f.ok) break;
        if (!best.ok || f.longestCpu < best.longestCpu) best = f;
      }
      const std::string name = std::string(t.name) + (deep ? ", deep" : "");
      if (!best.ok) {
        std::printf("%-16s  failed\n", name.c_str());
        continue;
      }
      std::printf(
          "%-16s  CPU: median frame %6.2f ms, longest %7.2f ms (frame %3d) = %4.1fx the median; the track's "
          "first frame (%3d) %6.2f ms;  wall: median %6.2f ms, longest %7.2f ms\n",
          name.c_str(), best.medianCpu, best.longestCpu, best.longestAt, best.longestCpu / best.medianCpu,
          best.startAt, best.startCpu, best.medianWall, best.longestWall);
    }
  }

  // The hostile files, one cue sheet each.
  const uint64_t kClaim = 210000000;
  std::printf("one sector read (the first) of files that claim more than they hold:\n");
  struct Hostile {
    const char* name;
    const char* file;
    const char* type;
    Bytes bytes;
  };
  std::vector<Hostile> hostile;
  if (zudarodi::bench::soxTrack(dir / "short.wav", 1, "sine 440 gain -6") &&
      run("oggenc -Q -q 5 -o " + quoted(dir / "short.ogg") + " " + quoted(dir / "short.wav"))) {
    Bytes ogg = readFile(dir / "short.ogg");
    if (audio_fixture::setLastOggGranule(ogg, kClaim))
      hostile.push_back({"oggenc, last granule 79 min", "claim.ogg", "OGG", ogg});
  }
  hostile.push_back(
      {"FLAC, 55 min of silence", "silence.flac", "FLAC", audio_fixture::silentFlac(55ull * 60 * 44100)});
  hostile.push_back({"Ogg, 1-byte packets, 79 min", "packets.ogg", "OGG",
                     audio_fixture::vorbisLongBlocks(size_t(kClaim / 1024 + 1), kClaim)});
  for (const Hostile& h : hostile) {
    writeFile(dir / h.file, h.bytes);
    const fs::path cue = dir / (std::string(h.file) + ".cue");
    std::ofstream(cue) << "FILE " << h.file << " " << h.type << "\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n";
    auto disc = std::make_unique<McdDisc>();
    if (!disc->load(cue.string(), false)) {
      std::printf("%-30s  does not mount: %s\n", h.name, disc->loadError.c_str());
      continue;
    }
    std::ofstream("/proc/self/clear_refs") << "5";  // the high-water mark starts again from here
    const long before = statusKib("VmRSS:");
    uint8_t sector[2352];
    const double c0 = threadCpuMilliseconds();
    const bool read = disc->readSectorRaw2352(0, sector);
    const double cpu = threadCpuMilliseconds() - c0;
    const long peak = statusKib("VmHWM:");
    std::printf("%-30s  %7zu bytes, %6u sectors mounted; read %s: %8.1f ms CPU, peak %7.1f MB above before\n",
                h.name, h.bytes.size(), disc->totalSectors, read ? "ok" : "failed", cpu,
                double(peak - before) / 1024.0);
  }
  return 0;
}
