#pragma once
// Drives a bare VDP through whole frames the way the scheduler does (line
// start, 68000 chunks up to the next event, line end) with no CPU activity.
#include <chrono>

#include "video/vdp.h"

// Returns the seconds taken; the CPU runs to each VDP event in steps of at
// most `step` cycles (8 is one short instruction at a time, 40 a chunk of
// several). Interrupts are acknowledged as soon as they are raised.
inline double runBenchFrames(VDP& vdp, int frames, int step) {
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    do {
      vdp.beginScanlineCommon();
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
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
