// What the Mega-CD with the 32X on top costs the console, against the plain
// console and each board alone. Every row runs the same self-made 68000
// program (the 32X console tests' cartridge: it enables the adapter, releases
// the SH-2s and idles), with:
// - no add-on (plain console);
// - the Mega-CD board in cartridge mode, its sub CPU in a busy loop of
//   PRG-RAM and register accesses (the Mega-CD board bench's program);
// - the 32X board, its SH-2s idle (both in branch-to-itself loops) or busy
//   (the master drawing every frame, the slave feeding the PWM);
// - both boards, the SH-2s idle or busy.
// Prints frames per second (best of three, thread CPU time), each row's
// cost in microseconds a frame over the plain console, and for the pairs
// that cost against the sum of the two boards' costs alone.
//
//   paired_bench [FRAMES [ROW]]   (300 frames by default; ROW 0-5 runs one
//                                 row once, for a profiler or callgrind)
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"
#include "addons/mcd/mcd_board.h"
#include "cpu/thread_cpu_time.h"
#include "machine/genesis.h"
#include "media/mars_boot_roms.h"
#include "tests/support/bench_support.h"

namespace {

using zudarodi::threadCpuSeconds;
using zudarodi::bench::readFile;

struct Images {
  std::vector<uint8_t> cartridge, subBusy, idle, draw, pwm;
};

struct Row {
  const char* name;
  bool megaCd, mars, busySh2;
};

// A boot ROM image of the board's size from an assembled program.
std::array<uint8_t, kMarsBootRomSize> bootRom(const std::vector<uint8_t>& program) {
  std::array<uint8_t, kMarsBootRomSize> rom{};
  std::memcpy(rom.data(), program.data(), std::min(program.size(), rom.size()));
  return rom;
}

double runOnce(const Images& images, const Row& row, int frames) {
  auto console = std::make_unique<Genesis>();
  if (!console->loadROMBytes(images.cartridge)) {
    std::fprintf(stderr, "error: the cartridge does not load\n");
    std::exit(1);
  }
  if (row.mars) {
    // The boot ROMs come as a load result, so no folder is read.
    auto roms = std::make_unique<MarsBootRomLoadResult>();
    roms->ok = true;
    roms->masterBootRom = bootRom(row.busySh2 ? images.draw : images.idle);
    roms->slaveBootRom = bootRom(row.busySh2 ? images.pwm : images.idle);
    console->installMarsHardware(images.cartridge, nullptr, roms.get());
  }
  if (row.megaCd) {
    console->installMcdHardware(std::vector<uint8_t>(131072, 0xFF));
    MegaCdHardware& board = *console->megaCd;
    std::memcpy(board.prgRam.data.data(), images.subBusy.data(), images.subBusy.size());
    board.gate.sres = true;
    board.gate.sbrq = false;
    board.sub.reset();
  }
  console->reset(ConsoleResetKind::PowerOn);
  if (row.megaCd) {
    // The reset holds the sub CPU again; the busy loop runs from the start.
    MegaCdHardware& board = *console->megaCd;
    board.gate.sres = true;
    board.gate.sbrq = false;
    board.sub.reset();
  }
  double seconds = 0;
  for (int i = 0; i < frames; ++i) {
    const double start = threadCpuSeconds();
    console->runFrame();
    seconds += threadCpuSeconds() - start;
  }
  if (row.mars && !(console->mars->adapterEnabled && console->mars->sh2ResetReleased)) {
    std::fprintf(stderr, "error: the program did not release the SH-2s\n");
    std::exit(1);
  }
  return frames / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
  const std::string mars = ZUDARODI_MARS_DIR, mcd = ZUDARODI_MCD_PROGRAM_DIR;
  Images images{readFile(mars + "/mars_rom_cart.bin"), readFile(mcd + "/sub_busy.bin"),
                readFile(mars + "/mars_sh2_idle.bin"), readFile(mars + "/mars_sh2_bench_draw.bin"),
                readFile(mars + "/mars_sh2_console_slave.bin")};
  if (frames < 1 || images.cartridge.empty() || images.subBusy.empty() || images.idle.empty() ||
      images.draw.empty() || images.pwm.empty()) {
    std::fprintf(stderr, "usage: paired_bench [FRAMES [ROW]] (the test programs must be built)\n");
    return 1;
  }
  const Row rows[] = {
      {"plain console", false, false, false},    {"Mega-CD, sub CPU busy", true, false, false},
      {"32X, SH-2s idle", false, true, false},   {"32X, SH-2s busy", false, true, true},
      {"paired, SH-2s idle", true, true, false}, {"paired, SH-2s busy", true, true, true}};
  constexpr int kRows = int(std::size(rows));
  if (argc > 2) {
    const int only = std::atoi(argv[2]);
    if (only < 0 || only >= kRows) return 1;
    std::printf("%-24s %8.1f fps\n", rows[only].name, runOnce(images, rows[only], frames));
    return 0;
  }
  double costUs[kRows] = {};
  double plainUs = 0;
  for (int r = 0; r < kRows; ++r) {
    double best = 0;
    for (int i = 0; i < 3; ++i) best = std::max(best, runOnce(images, rows[r], frames));
    const double us = 1e6 / best;
    if (r == 0) plainUs = us;
    costUs[r] = us - plainUs;
    std::printf("%-24s %8.1f fps  %8.1f us a frame  +%7.1f us over the plain console\n", rows[r].name, best,
                us, costUs[r]);
  }
  for (const int pair : {4, 5}) {
    const double alone = costUs[1] + costUs[pair == 4 ? 2 : 3];
    std::printf("%-24s costs %7.1f us a frame, the boards alone %7.1f us together (%+.1f %%)\n",
                rows[pair].name, costUs[pair], alone, 100.0 * (costUs[pair] - alone) / alone);
  }
  return 0;
}
