// What the board's sound, graphics chip and save-state record cost, against
// a public ROM's frame on the plain console:
//  - the board's audio for one NTSC frame (800 host samples at 48,000 Hz)
//    with eight PCM channels sounding and CD-DA playing, less the same frame
//    with both idle;
//  - one full-screen ASIC conversion (256 x 224, 16 x 16 stamps, a turning
//    trace) a frame;
//  - a state of the plain console and of a console with the board, both
//    after the same frames: its size and the microseconds of a save to memory
//    (the rewind checkpoint's writer) and of a load.
// Times are thread CPU time, best of five.
//
//   mcd_av_bench ROM BOOT_ROM [FRAMES]   (300 frames by default)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "state/state_mcd.h"
#include "tests/support/bench_support.h"

namespace {

using zudarodi::threadCpuSeconds;
using zudarodi::bench::readFile;

template <class Body>
double bestOfFive(Body&& body) {
  double best = 1e30;
  for (int i = 0; i < 5; ++i) {
    const double t0 = threadCpuSeconds();
    body();
    best = std::min(best, threadCpuSeconds() - t0);
  }
  return best;
}

constexpr uint64_t kFrameClocks = 896040;  // one NTSC frame

// A disc of a short data track and a 1 kHz audio track of `seconds`, written
// beside the bench's temporary folder.
bool writeAudioDisc(const std::filesystem::path& dir, int seconds) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "data.bin", std::ios::binary).write(std::string(2352 * 16, '\0').data(), 2352 * 16);
  std::ofstream audio(dir / "audio.bin", std::ios::binary);
  for (int i = 0; i < 44100 * seconds; ++i) {
    const int16_t v = int16_t(12000 * std::sin(2 * 3.14159265358979 * 1000 * i / 44100));
    const char b[4] = {char(v), char(v >> 8), char(v), char(v >> 8)};
    audio.write(b, 4);
  }
  std::ofstream(dir / "disc.cue")
      << "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
         "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
  return static_cast<bool>(audio);
}

// Microseconds of the board's audio a frame (sounding minus idle). Each
// repetition gets a fresh board, and the track outlasts one repetition:
// otherwise the later repetitions would time a silent board.
double audioCost(const McdDisc& disc, int frames) {
  auto makeBoard = [&](bool sounding) {
    auto b = std::make_unique<MegaCdHardware>(std::vector<uint8_t>(131072, 0), false);
    b->resetBoard(0);
    b->mountDisc(&disc);
    b->setAudioHostRate(48000);
    if (sounding) {
      for (uint32_t i = 0; i < 65536; ++i) b->pcm.waveRam[i] = uint8_t(i & 0xFF) == 0xFF ? 0xFE : uint8_t(i);
      for (int c = 0; c < 8; ++c) {
        b->pcm.writeChip(7, uint8_t(0xC0 | c));
        b->pcm.writeChip(0, 0xFF);
        b->pcm.writeChip(1, 0xFF);
        b->pcm.writeChip(2, uint8_t(0x300 + 0x40 * c));
        b->pcm.writeChip(3, uint8_t((0x300 + 0x40 * c) >> 8));
        b->pcm.writeChip(6, uint8_t(c * 16));
      }
      b->pcm.writeChip(8, 0x00);
      b->cdd.statusCode = McdCdd::kStatusPlaying;
      b->cdd.currentSector = int32_t(disc.tracks[1].start);
      b->cdd.currentTrack = 2;
      b->cdd.cdda.sector = int32_t(disc.tracks[1].start);
      b->cdd.faderTarget = b->cdd.faderVolume = 1024;
    }
    return b;
  };
  auto run = [&](bool sounding) {
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
      auto b = makeBoard(sounding);
      uint64_t clock = 0;
      int64_t sink = 0;
      const double t0 = threadCpuSeconds();
      for (int f = 0; f < frames; ++f) {
        clock += kFrameClocks;
        b->advanceToMasterClock(clock);
        for (int i = 0; i < 800; ++i) {
          int frame[2] = {0, 0};
          b->renderAudio(frame, 1);
          sink += frame[0] < 0 ? -frame[0] : frame[0];
        }
      }
      best = std::min(best, threadCpuSeconds() - t0);
      if (sounding && (!b->cddaActive() || sink == 0))
        std::fprintf(stderr, "warning: the board was silent\n");
    }
    return best;
  };
  const double idle = run(false), sounding = run(true);
  return (sounding - idle) / frames * 1e6;
}

// Microseconds of one 256 x 224 conversion turning a 16 x 16-stamp map.
double asicCost(int frames) {
  auto ram = std::make_unique<McdWordRam>();
  for (uint32_t i = 128; i < 0x10000; ++i) ram->data[i] = uint8_t(i * 37 + (i >> 7));
  for (uint32_t i = 0; i < 256; ++i) {
    const uint16_t entry = uint16_t((1 + i % 200) | (i & 3) << 13 | (i & 4) << 13);
    ram->data[0x10000 + 2 * i] = uint8_t(entry >> 8);
    ram->data[0x10001 + 2 * i] = uint8_t(entry);
  }
  const double angle = 0.5;
  const int dx = int(std::lround(std::cos(angle) * 2048)), dy = int(std::lround(std::sin(angle) * 2048));
  for (uint32_t line = 0; line < 224; ++line) {
    const uint32_t a = 0x30000 + 8 * line;
    const uint16_t words[4] = {uint16_t((1000 - line * dy / 2048.0) * 8),
                               uint16_t((500 + line * dx / 2048.0) * 8), uint16_t(dx), uint16_t(dy)};
    for (int k = 0; k < 4; ++k) {
      ram->data[a + 2 * k] = uint8_t(words[k] >> 8);
      ram->data[a + 2 * k + 1] = uint8_t(words[k]);
    }
  }
  McdAsic asic;
  asic.stampSize = 1;
  asic.stampMapBase = 0x10000 / 4;
  asic.vCellSize = 27;
  asic.imageBufferStart = 0x20000 / 4;
  asic.hDotSize = 256;
  asic.vDotSize = 224;
  asic.traceVectorBase = 0x30000 / 4;
  const double t = bestOfFive([&] {
    for (int f = 0; f < frames; ++f)
      for (uint32_t line = 0; line < 224; ++line) asic.convertLine(line, *ram, McdPriorityMode::Replace);
  });
  return t / frames * 1e6;
}

struct StateFigures {
  size_t bytes = 0;
  double saveUs = 0, loadUs = 0;
};

StateFigures stateCost(Genesis& g) {
  StateFigures s;
  std::vector<uint8_t> state;
  s.saveUs = bestOfFive([&] {
               for (int i = 0; i < 20; ++i) g.saveStateToBufferBounded(state, size_t(64) << 20, std::nullopt);
             }) /
             20 * 1e6;
  s.bytes = state.size();
  s.loadUs = bestOfFive([&] {
               for (int i = 0; i < 20; ++i)
                 g.loadStateFromBytesWithPreflight(state.data(), state.size(), false, 0);
             }) /
             20 * 1e6;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mcd_av_bench ROM BOOT_ROM [FRAMES]\n");
    return 2;
  }
  const int frames = argc > 3 ? std::max(1, std::atoi(argv[3])) : 300;
  const std::vector<uint8_t> rom = readFile(argv[1]), boot = readFile(argv[2]);
  auto plain = std::make_unique<Genesis>();
  if (!plain->loadROMBytes(rom) || boot.size() != 131072) {
    std::fprintf(stderr, "error: the ROM or the boot ROM does not load\n");
    return 1;
  }
  const double frameUs = bestOfFive([&] {
                           for (int f = 0; f < frames; ++f) plain->runFrame();
                         }) /
                         frames * 1e6;
  std::printf("plain console frame: %.1f us\n", frameUs);

  const zudarodi::bench::TempFolder dir("mcd_av_bench");
  McdDisc disc;
  if (!writeAudioDisc(dir.path(), std::max(20, frames / 60 + 5)) ||
      !disc.load((dir / "disc.cue").string(), false) || disc.tracks.size() != 2) {
    std::fprintf(stderr, "error: the audio disc does not load\n");
    return 1;
  }
  const double audio = audioCost(disc, frames);
  std::printf("board audio (8 PCM channels, CD-DA): %.1f us a frame, %.2f %% of the frame\n", audio,
              100 * audio / frameUs);
  const double asic = asicCost(frames);
  std::printf("ASIC 256 x 224 conversion: %.1f us a frame, %.2f %% of the frame\n", asic,
              100 * asic / frameUs);

  plain = std::make_unique<Genesis>();
  plain->loadROMBytes(rom);
  for (int f = 0; f < 10; ++f) plain->runFrame();
  const StateFigures without = stateCost(*plain);
  auto withBoard = std::make_unique<Genesis>();
  withBoard->loadROMBytes(rom);
  withBoard->installMcdHardware(boot);
  for (int f = 0; f < 10; ++f) withBoard->runFrame();
  const StateFigures with = stateCost(*withBoard);
  std::printf("state without the board: %zu bytes, save %.1f us, load %.1f us\n", without.bytes,
              without.saveUs, without.loadUs);
  std::printf(
      "state with the board:    %zu bytes, save %.1f us, load %.1f us (board: +%zu bytes, +%.1f us save)\n",
      with.bytes, with.saveUs, with.loadUs, with.bytes - without.bytes, with.saveUs - without.saveUs);
  std::string record;
  const double recordUs = bestOfFive([&] {
                            for (int i = 0; i < 20; ++i) {
                              std::ostringstream os;
                              mcd_state::write(os, *withBoard->megaCd);
                              record = os.str();
                            }
                          }) /
                          20 * 1e6;
  std::printf("the board's record alone: %zu bytes, written in %.1f us\n", record.size(), recordUs);
  return 0;
}
