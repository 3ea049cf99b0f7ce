#pragma once
// The console's frame rate from its video timing, the pacing wait that runs
// each host frame at that rate, and the per-pass timing figures of the
// performance overlay. The performance counter is injectable.
#include <cstdint>

// The host's performance counter and sleep. The default is SDL's.
class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual uint64_t counter();
  virtual uint64_t frequency();
  virtual void delayMs(uint32_t ms);
};

class Genesis;

struct ConsoleFrameTiming {
  double linesPerFrame = 262;
  int wholeLines = 262;  // 262 or 313, what the interface shows
  double masterClockHz = 53693175.0;
  double emulatedFps = 0;
};

// NTSC 262 lines at 53,693,175 Hz, PAL 313 at 53,203,424 Hz, 3420 master
// clocks a line; interlace modes 1 and 3 add half a line (NTSC only with 224
// active lines).
ConsoleFrameTiming consoleFrameTiming(bool pal, int interlaceMode, int activeLines);
// The same for the mode the console's VDP runs.
ConsoleFrameTiming consoleFrameTiming(const Genesis& console);

// Fast forward: on while its key is held (active), or latched by the toggle.
struct FastForwardFlags {
  bool active = false;
  bool toggled = false;
};

struct PacingRecord {
  double emulatedFps = 0;
  uint64_t ticksPerFrame = 0;
  uint64_t counterFrequency = 0;
  uint64_t nextDeadline = 0;
};

// ticksPerFrame from the rate (truncated) and the deadline re-armed.
void setPacingRate(PacingRecord& pacing, double emulatedFps, uint64_t now, bool slowMotion);
// nextDeadline = now + (ticksPerFrame << slowMotion).
void rearmDeadline(PacingRecord& pacing, uint64_t now, bool slowMotion);

bool pacingApplies(bool rewindHold, int timelineFrames, int fastForwardFrames, bool frameLimiter,
                   bool slowMotion);
// Waits for the deadline (sleeping the remaining time less 0.5 ms in whole
// milliseconds, spinning the rest) and advances it on the grid, or restarts
// it from now when the pass is more than a period late. Returns the idle
// time in milliseconds.
double paceToDeadline(PacingRecord& pacing, HostClock& clock, bool slowMotion, bool rewindHold);

// The 19 figures of the performance overlay in the interface's order.
struct PerformanceStats {
  int fps = 0;
  float frame = 0, busy = 0, sdl = 0, emulation = 0, cheats = 0, m68k = 0, z80 = 0, vdp = 0, ym2612 = 0,
        psg = 0, mix = 0, emuOther = 0, audioIO = 0, render = 0, ui = 0, swap = 0, idle = 0, other = 0;
};

// This pass's figures in milliseconds, from its stage timings and the
// console's profile of the last frame (read only when frames ran).
struct PassFigures {
  double frame = 0, sdl = 0, emulation = 0, audioIO = 0, render = 0, ui = 0, swap = 0, idle = 0;
  double cheats = 0, m68k = 0, z80 = 0, vdp = 0, ym2612 = 0, psg = 0, mix = 0;
};
// Derives busy, emu other and other (never negative); the first pass is
// stored as measured, later ones smoothed by 0.15; fps is never smoothed.
void accumulatePerformanceStats(PerformanceStats& stored, const PassFigures& pass, int fps, bool first);
