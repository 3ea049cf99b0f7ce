// Runs a ROM for N frames and prints emulated frames per second with the
// console's per-frame counters, to see where the time of a frame goes.
//   console_bench ROM [frames] [--trace] [--no-phases]
// --no-phases leaves the console's phase timers off: they read the clock
// around every 68000 instruction's hardware catch-up, which costs a tenth of
// the frame on hosts with a slow clock source.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "machine/genesis.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: console_bench ROM [frames] [--trace] [--no-phases]\n");
    return 1;
  }
  const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
  bool trace = false, phases = true;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--trace") == 0) {
      trace = true;
    } else if (std::strcmp(argv[i], "--no-phases") == 0) {
      phases = false;
    } else {
      std::fprintf(stderr, "error: unknown option '%s'\n", argv[i]);
      return 1;
    }
  }
  auto g = std::make_unique<Genesis>();
  if (!g->loadROM(argv[1])) {
    std::fprintf(stderr, "error: %s\n", g->loadError.c_str());
    return 1;
  }
  g->profilingEnabled = phases;
  double m68k = 0, vdp = 0, psg = 0, samples = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    g->runFrame();
    m68k += g->timings.m68k;
    vdp += g->timings.vdpSync;
    psg += g->timings.psg;
    samples += g->timings.samples;
    if (trace && (f < 4 || f % 60 == 0)) {
      const auto& c = g->counters;
      std::printf(
          "frame %d pc=%06X sr=%04X int=%d z80pc=%04X z80reset=%d z80exec=%llu z80halt=%llu ymWrites=%llu "
          "psgWrites=%llu pulses=%llu ymTicks=%llu samples=%d bank=%llu dma=%llu\n",
          g->frameCount, g->m68k.pc, g->m68k.sr, g->m68k.pendingInterruptLevel, g->z80.pc,
          int(g->bus.z80ResetHeld), (unsigned long long)c.z80Exec, (unsigned long long)c.z80Halt,
          (unsigned long long)c.ymWrites, (unsigned long long)c.psgWrites, (unsigned long long)c.z80IntPulses,
          (unsigned long long)c.ymTicks, g->audio.frameAudioSampleCount, (unsigned long long)c.bankAccesses,
          (unsigned long long)c.dmaStallCycles);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double fps = frames / seconds;
  std::printf("frames=%d fps=%.1f realtime=%.2f\n", frames, fps, fps / (g->isPal() ? 49.70 : 59.92));
  if (!phases) {
    std::printf("time per frame (ms): total %.3f\n", 1000.0 * seconds / frames);
    return 0;
  }
  std::printf(
      "time per frame (ms): total %.3f, 68000 chunks %.3f (of which frontier: VDP sync and sound %.3f), "
      "PSG %.3f, sample output %.3f\n",
      1000.0 * seconds / frames, m68k / frames, vdp / frames, psg / frames, samples / frames);
  return 0;
}
