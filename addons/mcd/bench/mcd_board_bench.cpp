// What the Mega-CD board costs the console: a public ROM runs N frames on the
// plain console, then with the board installed (cartridge mode) and its sub
// CPU held in reset, running a busy loop of PRG-RAM and register accesses,
// and waiting in STOP for an interrupt that never comes. Prints frames per
// second (best of five, thread CPU time) and each against the plain console,
// and the sub CPU's emulated instructions per second for the busy loop.
//
//   mcd_board_bench ROM [FRAMES]   (600 by default)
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
};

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
  const double start = threadCpuSeconds();
  for (int i = 0; i < frames; ++i) console->runFrame();
  const double seconds = threadCpuSeconds() - start;
  Result r;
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
  double plain = 0;
  for (const Row& row : rows) {
    Result best;
    for (int i = 0; i < 5; ++i) {
      const Result r = runOnce(rom, row.mode, frames, busy, stopped);
      if (r.fps > best.fps) best = r;
    }
    if (row.mode == Mode::Plain) plain = best.fps;
    std::printf("%-32s %8.1f fps  %6.1f %% of plain", row.name, best.fps, 100.0 * best.fps / plain);
    if (row.mode == Mode::Busy)
      std::printf("  sub CPU %.2f M instructions/s", best.subInstructionsPerSecond / 1e6);
    std::printf("\n");
  }
  return 0;
}
