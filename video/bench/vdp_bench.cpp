// Cost of advancing the VDP through whole frames with no CPU activity: the
// slot walk, interrupts and counters, driven the way the scheduler drives
// them (line start, 68000 chunks up to the next event, line end).
#include <chrono>
#include <cstdio>
#include <memory>

#include "video/vdp.h"

namespace {

double runFrames(VDP& vdp, int frames, int step) {
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    do {
      vdp.beginScanlineCommon();
      // The CPU runs to each VDP event in steps of `step` cycles (8 is one
      // short instruction at a time, 40 a chunk of several).
      while (vdp.lineCycle < 488) {
        const int event = vdp.nextCpuEventMclk();
        const int cycles = event < kLineMclk ? (event + 6) / 7 - vdp.lineCycle : 488 - vdp.lineCycle;
        vdp.clockM68K(cycles > 0 ? (cycles < step ? cycles : step) : 1);
        if (vdp.vintPending) vdp.vintPending = vdp.z80VintPending = false;
        if (vdp.hintPending) vdp.hintPending = false;
      }
      vdp.endScanline();
    } while (vdp.lineNumber != 0);
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(end - start).count();
}

}  // namespace

int main() {
  struct Mode {
    const char* name;
    uint16_t reg1, reg12;
  };
  const Mode modes[] = {{"H40 display on", 0x8164, 0x8C81},
                        {"H32 display on", 0x8164, 0x8C00},
                        {"H40 display off", 0x8124, 0x8C81}};
  for (const Mode& m : modes) {
    auto vdp = std::make_unique<VDP>();
    vdp->writeControl(0x8104);
    vdp->writeControl(m.reg12);
    vdp->writeControl(0x8A10);
    vdp->writeControl(m.reg1);
    for (const int step : {8, 40}) {
      runFrames(*vdp, 20, step);  // warm up
      const int frames = 2000;
      const double seconds = runFrames(*vdp, frames, step);
      const double perFrameUs = seconds / frames * 1e6;
      // Share of one core when emulating 60 frames per second.
      const double corePercent = perFrameUs * 60.0 / 1e6 * 100.0;
      std::printf("%-16s step %2d cycles: %8.2f us/frame  %6.3f %% of one core at 60 fps\n", m.name, step,
                  perFrameUs, corePercent);
    }
  }
  return 0;
}
