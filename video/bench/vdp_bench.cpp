// Cost of advancing the VDP through whole frames with no CPU activity: the
// slot walk, interrupts and counters, driven the way the scheduler drives
// them (line start, 68000 chunks up to the next event, line end).
#include <chrono>
#include <cstdio>
#include <memory>

#include "video/bench/bench_frames.h"
#include "video/vdp.h"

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
      runBenchFrames(*vdp, 20, step);  // warm up
      const int frames = 2000;
      const double seconds = runBenchFrames(*vdp, frames, step);
      const double perFrameUs = seconds / frames * 1e6;
      // Share of one core when emulating 60 frames per second.
      const double corePercent = perFrameUs * 60.0 / 1e6 * 100.0;
      std::printf("%-16s step %2d cycles: %8.2f us/frame  %6.3f %% of one core at 60 fps\n", m.name, step,
                  perFrameUs, corePercent);
    }
  }
  return 0;
}
