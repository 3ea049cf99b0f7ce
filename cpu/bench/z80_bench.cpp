// Z80 speed through the staged execute path, the way the console drives it:
// one scanline's worth of T-states (228) is owed per line and paid by one run
// of calls with the remaining debt, an overrun carried into the next line.
// The program is a small sound-driver-like loop over a flat memory (table
// walk, calls, stack traffic, indexed loads and stores).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cpu/z80_flat_bus.h"

namespace {

using zudarodi::FlatZ80;
using zudarodi::Z80FlatBus;

constexpr uint8_t kProgram[] = {
    0x31, 0x00, 0x20,        // 0000 LD SP,0x2000
    0x21, 0x00, 0x10,        // 0003 LD HL,0x1000
    0x06, 0x40,              // 0006 LD B,64
    0x7E,                    // 0008 LD A,(HL)
    0xC6, 0x03,              // 0009 ADD A,3
    0x77,                    // 000B LD (HL),A
    0x23,                    // 000C INC HL
    0xCD, 0x20, 0x00,        // 000D CALL 0x0020
    0x10, 0xF6,              // 0010 DJNZ 0x0008
    0xDD, 0x21, 0x00, 0x11,  // 0012 LD IX,0x1100
    0xDD, 0x7E, 0x02,        // 0016 LD A,(IX+2)
    0xDD, 0x77, 0x03,        // 0019 LD (IX+3),A
    0x18, 0xE5,              // 001C JR 0x0003
    0x00, 0x00,              // 001E
    0x3A, 0x00, 0x18,        // 0020 LD A,(0x1800)
    0x3C,                    // 0023 INC A
    0x32, 0x00, 0x18,        // 0024 LD (0x1800),A
    0xE5,                    // 0027 PUSH HL
    0xE1,                    // 0028 POP HL
    0xC9,                    // 0029 RET
};

struct Figures {
  double instructionsPerSecond;
  double tstatesPerSecond;
};

Figures run(int budgetPerLine, double seconds) {
  auto bus = std::make_unique<Z80FlatBus>();
  std::copy(std::begin(kProgram), std::end(kProgram), bus->memory.begin());
  FlatZ80 cpu;
  cpu.reset();
  cpu.bus = bus.get();

  uint64_t instructions = 0, tstates = 0;
  int64_t debt = 0;
  const auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  while (elapsed < seconds) {
    for (uint64_t target = tstates + 20000000; tstates < target;) {
      debt += budgetPerLine;
      const auto budget = [&] { return debt > 0 ? int(std::min<int64_t>(debt, 1 << 30)) : 0; };
      cpu.executeRun(budget(), false, [&](int used) {
        if (tstates >= target) debt = 0;
        if (used < 1) return 0;
        debt -= used;
        tstates += uint64_t(used);
        if (!cpu.resumeState.inProgress) ++instructions;
        return budget();
      });
    }
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return {double(instructions) / elapsed, double(tstates) / elapsed};
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
  constexpr double kConsoleNeed = 0.9e6;  // instructions per second the console asks of its Z80
  for (const int budget : {228, 1 << 20}) {
    const Figures f = run(budget, seconds);
    std::printf(
        "z80_bench: budget %d T-states per line: %.1f million instructions/s, %.1f million T-states/s, %.0fx "
        "the console's need\n",
        budget, f.instructionsPerSecond / 1e6, f.tstatesPerSecond / 1e6,
        f.instructionsPerSecond / kConsoleNeed);
  }
  return 0;
}
