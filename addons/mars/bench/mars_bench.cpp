// The 32X scheduler timed on the board driven line by line as the console
// drives it, in emulated frames per second and as a multiple of real time:
// - both cores idle in BRA-to-itself loops;
// - the master drawing into the frame buffer every frame, the slave idle;
// - the slave keeping the PWM's mono FIFO full (a tick every 1,046 cycles),
//   the master idle;
// each with Fast 32X off and on. Also the scheduler steps and idle skips per
// emulated second, which show how the time was cut.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "addons/mars/mars_board.h"

namespace {

using Clock = std::chrono::steady_clock;
using BootRom = std::array<uint8_t, kMarsBootRomBytes>;

constexpr uint64_t kLineClocks = 3420;
constexpr uint64_t kFrameClocks = 262 * kLineClocks;
constexpr double kNtscFramesPerSecond = 53693175.0 / kFrameClocks;

BootRom loadProgram(const std::string& name) {
  std::ifstream in(std::string(MARS_SH2_PROGRAM_DIR) + "/mars_sh2_" + name + ".bin", std::ios::binary);
  if (!in) std::fprintf(stderr, "missing SH-2 program %s\n", name.c_str());
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BootRom rom{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), rom.size()), rom.begin());
  return rom;
}

struct Bench {
  std::unique_ptr<ThirtyTwoXHardware> board =
      std::make_unique<ThirtyTwoXHardware>(std::vector<uint8_t>(512, 1));
  ThirtyTwoXHardware& m = *board;
  uint64_t clock = 0;
  int line = 0;

  Bench(const std::string& master, const std::string& slave, bool fast32x) {
    m.applyBootRoms(loadProgram(master), loadProgram(slave));
    m.fast32x = fast32x;
    HardwareAccessContext c;
    m.write16(0xA15100, 0x0001, c);
    m.write16(0xA15100, 0x0003, c);
  }
  // One scanline: the H-blank edge, the line's end, the vertical blank
  // after line 223.
  void runLine() {
    const uint64_t start = clock;
    m.advanceToMasterClock(start + 2584);
    m.syncMarsVdpHBlankStatus(true);
    m.notifyVdpHBlank(line >= 224);
    clock = start + kLineClocks;
    m.advanceToMasterClock(clock);
    m.syncMarsVdpHBlankStatus(false);
    if (line == 223) m.notifyVdpVBlank();
    line = (line + 1) % 262;
  }
  void runFrame() {
    for (int i = 0; i < 262; ++i) runLine();
  }
};

void measure(const char* what, const std::string& master, const std::string& slave) {
  for (bool fast : {false, true}) {
    Bench b(master, slave, fast);
    for (int i = 0; i < 10; ++i) b.runFrame();  // past the start-up
    const uint64_t steps = b.m.schedulerSteps, skips = b.m.idleSkips;
    int frames = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 1.5 || frames < 5) {
      b.runFrame();
      ++frames;
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double fps = frames / seconds, emulated = frames / kNtscFramesPerSecond;
    std::printf(
        "%-28s Fast 32X %s: %8.1f frames/s, %6.2f x real time, %6.2f M steps and %5.2f M idle skips per "
        "emulated second\n",
        what, fast ? "on " : "off", fps, fps / kNtscFramesPerSecond,
        (b.m.schedulerSteps - steps) / emulated / 1e6, (b.m.idleSkips - skips) / emulated / 1e6);
  }
}

}  // namespace

int main() {
  measure("both cores idle", "idle", "idle");
  measure("master drawing, slave idle", "bench_draw", "idle");
  measure("slave feeding the PWM", "idle", "console_slave");
  return 0;
}
