// Whole-console save and load speed: microseconds per rewind checkpoint
// (memory form, raw history), per compressed file-form save, per load of
// each, and the state sizes, in wall and thread CPU time. Usage:
// state_bench [ROM [32X_BIOS_DIR]] (default: a public test ROM from
// $ZUDARODI_TESTDATA or ../shared/testdata). With a 32X cartridge and its
// boot ROM folder it also times the board's "MARS" record alone.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "state/state_console.h"
#include "state/state_mars.h"
#include "tests/support/bench_support.h"

namespace {

// Reads a byte vector in place, so the figures leave out a copy of it.
struct ByteView : std::streambuf {
  explicit ByteView(const std::vector<uint8_t>& bytes) {
    char* p = reinterpret_cast<char*>(const_cast<uint8_t*>(bytes.data()));
    setg(p, p, p + bytes.size());
  }
};

using zudarodi::threadCpuSeconds;

// Wall time per round, and this thread's CPU time per round: on a shared
// machine the wall clock also counts the time other processes hold the core.
struct Timing {
  double wall = 0, cpu = 0;
};

template <class F>
Timing microsecondsPer(int rounds, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadCpuSeconds();
  for (int i = 0; i < rounds; ++i) f();
  return {
      std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / rounds,
      (threadCpuSeconds() - cpuStart) * 1e6 / rounds};
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else {
    const char* env = std::getenv("ZUDARODI_TESTDATA");
    path = std::string(env ? env : "../shared/testdata") + "/roms/sgdk-starfield-donut.bin";
  }
  Genesis console;
  bool loaded = false;
  if (argc > 2) {
    // A 32X cartridge goes through the file loader, which installs the board.
    console.setMarsBiosDirectory(argv[2]);
    loaded = console.loadROM(path.c_str()) && console.mars != nullptr;
  } else {
    const std::vector<uint8_t> rom = zudarodi::bench::readFile(path);
    loaded = !rom.empty() && console.loadROMBytes(rom);
  }
  if (!loaded) {
    std::fprintf(stderr, "cannot load %s\n", path.c_str());
    return 1;
  }
  for (int f = 0; f < 120; ++f) console.runFrame();

  std::vector<uint8_t> checkpoint;
  const Timing saveRaw = microsecondsPer(200, [&] {
    if (console_state::saveStateToBufferBounded(console, checkpoint, 64u << 20) != 0) std::abort();
  });
  std::vector<uint8_t> file;
  const Timing saveFile = microsecondsPer(20, [&] {
    if (!console_state::saveStateToBuffer(console, file, nullptr, true)) std::abort();
  });
  auto loadFrom = [&](const std::vector<uint8_t>& bytes, bool fileFormat) {
    ByteView view(bytes);
    std::istream is(&view);
    if (!console_state::loadStateFromStream(console, is, fileFormat, 1, false)) std::abort();
  };
  const Timing loadRaw = microsecondsPer(200, [&] { loadFrom(checkpoint, false); });
  const Timing loadFile = microsecondsPer(20, [&] { loadFrom(file, true); });

  std::printf("checkpoint (raw history): %zu bytes, save %.1f us (CPU %.1f), load %.1f us (CPU %.1f)\n",
              checkpoint.size(), saveRaw.wall, saveRaw.cpu, loadRaw.wall, loadRaw.cpu);
  std::printf("file (compressed, thumbnail): %zu bytes, save %.1f us (CPU %.1f), load %.1f us (CPU %.1f)\n",
              file.size(), saveFile.wall, saveFile.cpu, loadFile.wall, loadFile.cpu);
  if (console.mars != nullptr) {
    std::string record;
    const Timing saveBoard = microsecondsPer(200, [&] {
      std::ostringstream os;
      mars_state::saveState(os, *console.mars);
      record = os.str();
    });
    const Timing loadBoard = microsecondsPer(200, [&] {
      std::istringstream is(record);
      if (!mars_state::loadState(is, *console.mars)) std::abort();
    });
    std::printf("32X board record: %zu bytes, save %.1f us (CPU %.1f), load %.1f us (CPU %.1f)\n",
                record.size(), saveBoard.wall, saveBoard.cpu, loadBoard.wall, loadBoard.cpu);
  }
  return 0;
}
