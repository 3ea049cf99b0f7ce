// What the Mega-CD board costs the console: a public ROM runs N frames on the
// plain console, then with the board installed (cartridge mode) and its sub
// CPU held in reset, running a busy loop of PRG-RAM and register accesses,
// and waiting in STOP for an interrupt that never comes. Prints frames per
// second (best of five, thread CPU time) and each against the plain console,
// the sub CPU's emulated instructions per second for the busy loop, and a
// hash of every frame's picture and sound (the same with and without a board
// whose sub CPU stays off the console's buses, save for the version register
// a program may read).
//
//   mcd_board_bench ROM [FRAMES [ROW]]   (600 frames by default; ROW 0-3 runs
//                                         one row once, for a profiler)
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mcd/mcd_board.h"
#include "machine/genesis.h"

namespace {

double threadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class Mode { Plain, Held, Busy, Stopped };

struct Result {
  double fps = 0;
  double subInstructionsPerSecond = 0;
  uint64_t hash = 0;  // of every frame's picture and sound
};

void hashBytes(uint64_t& h, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
}

// Counts the sub CPU's instructions through its fetch observer.
struct Counter {
  uint64_t instructions = 0;
};

Result runOnce(const std::vector<uint8_t>& rom, Mode mode, int frames, const std::vector<uint8_t>& busy,
               const std::vector<uint8_t>& stopped) {
  auto console = std::make_unique<Genesis>();
  if (!console->loadROMBytes(rom)) {
    std::fprintf(stderr, "error: the ROM does not load\n");
    std::exit(1);
  }
  Counter counter;
  if (mode != Mode::Plain) {
    console->installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
    MegaCdHardware& board = *console->megaCd;
    const std::vector<uint8_t>* sub = mode == Mode::Busy ? &busy : mode == Mode::Stopped ? &stopped : nullptr;
    if (sub) {
      std::memcpy(board.prgRam.data.data(), sub->data(), sub->size());
      board.gate.sres = true;
      board.gate.sbrq = false;
      board.sub.reset();
    }
    if (mode == Mode::Busy) {
      board.sub.fetchObserver = [&counter](uint32_t, uint32_t) { ++counter.instructions; };
    }
  }
  Result r;
  r.hash = 0xCBF29CE484222325ull;
  double seconds = 0;
  for (int i = 0; i < frames; ++i) {
    const double start = threadCpuSeconds();
    console->runFrame();
    seconds += threadCpuSeconds() - start;
    const Genesis::FramePicture picture = console->framePicture();
    hashBytes(r.hash, picture.pixels, size_t(picture.stride) * size_t(picture.rows) * sizeof(uint32_t));
    const auto audio = console->frameAudio();
    hashBytes(r.hash, audio.data(), audio.size_bytes());
  }
  r.fps = frames / seconds;
  r.subInstructionsPerSecond = double(counter.instructions) / seconds;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mcd_board_bench ROM [FRAMES]\n");
    return 1;
  }
  const std::vector<uint8_t> rom = readFile(argv[1]);
  const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  const std::string dir = ZUDARODI_MCD_PROGRAM_DIR;
  const std::vector<uint8_t> busy = readFile(dir + "/sub_busy.bin");
  const std::vector<uint8_t> stopped = readFile(dir + "/sub_stop.bin");
  if (rom.empty() || busy.empty() || stopped.empty()) {
    std::fprintf(stderr, "error: missing the ROM or the sub programs in %s\n", dir.c_str());
    return 1;
  }
  struct Row {
    const char* name;
    Mode mode;
  };
  const Row rows[] = {{"plain console", Mode::Plain},
                      {"board, sub CPU held in reset", Mode::Held},
                      {"board, sub CPU busy loop", Mode::Busy},
                      {"board, sub CPU in STOP", Mode::Stopped}};
  if (argc > 3) {
    const int only = std::atoi(argv[3]);
    if (only < 0 || only > 3) return 1;
    const Result r = runOnce(rom, rows[only].mode, frames, busy, stopped);
    std::printf("%-32s %8.1f fps\n", rows[only].name, r.fps);
    return 0;
  }
  double plain = 0;
  for (const Row& row : rows) {
    Result best;
    for (int i = 0; i < 5; ++i) {
      const Result r = runOnce(rom, row.mode, frames, busy, stopped);
      if (r.fps > best.fps) best = r;
    }
    if (row.mode == Mode::Plain) plain = best.fps;
    std::printf("%-32s %8.1f fps  %6.1f %% of plain  hash %016llx", row.name, best.fps,
                100.0 * best.fps / plain, (unsigned long long)best.hash);
    if (row.mode == Mode::Busy)
      std::printf("  sub CPU %.2f M instructions/s", best.subInstructionsPerSecond / 1e6);
    std::printf("\n");
  }
  return 0;
}
