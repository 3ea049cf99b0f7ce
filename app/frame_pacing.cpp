/*
 * Works out the console's frame rate from its video timing and holds each host pass to it.
 * setPacingRate turns a rate into counter ticks and a deadline, and paceToDeadline waits for that
 * deadline and moves it on, so PacingRecord must be set up before the first wait. The last
 * function turns a pass's stage timings into the overlay's smoothed figures.
 */
#include "app/frame_pacing.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "machine/genesis.h"

uint64_t HostClock::counter() {
  return SDL_GetPerformanceCounter();
}
uint64_t HostClock::frequency() {
  return SDL_GetPerformanceFrequency();
}
void HostClock::delayMs(uint32_t ms) {
  SDL_Delay(ms);
}

ConsoleFrameTiming consoleFrameTiming(const Genesis& console) {
  return consoleFrameTiming(console.isPal(), console.interlaceMode(), console.activeLines());
}

ConsoleFrameTiming consoleFrameTiming(bool pal, int interlaceMode, int activeLines) {
  ConsoleFrameTiming t;
  t.wholeLines = pal ? 313 : 262;
  t.linesPerFrame = t.wholeLines;
  // Only linesPerFrame takes the half line; wholeLines keeps 262 or 313. PAL goes down from 313 to
  // 312.5, NTSC up from 262 to 262.5.
  if (interlaceMode == 1 || interlaceMode == 3) {
    if (pal)
      t.linesPerFrame = 312.5;
    else if (activeLines == 224)
      t.linesPerFrame = 262.5;
  }
  t.masterClockHz = pal ? 53203424.0 : 53693175.0;
  // NTSC without interlace gives 53693175 / (262 * 3420), about 59.92 frames a second; PAL gives
  // about 49.70.
  t.emulatedFps = t.masterClockHz / (t.linesPerFrame * 3420.0);
  return t;
}

void rearmDeadline(PacingRecord& pacing, uint64_t now, bool slowMotion) {
  pacing.nextDeadline = now + (pacing.ticksPerFrame << (slowMotion ? 1 : 0));
}

void setPacingRate(PacingRecord& pacing, double emulatedFps, uint64_t now, bool slowMotion) {
  pacing.emulatedFps = emulatedFps;
  // counterFrequency must be filled in already and the rate be above zero. A 10 MHz counter at
  // 59.92 fps gives 166881 ticks.
  pacing.ticksPerFrame = uint64_t(double(pacing.counterFrequency) / emulatedFps);
  rearmDeadline(pacing, now, slowMotion);
}

bool pacingApplies(bool rewindHold, int timelineFrames, int fastForwardFrames, bool frameLimiter,
                   bool slowMotion) {
  // A held rewind is paced even with the limiter off. Otherwise a pass that runs several frames
  // must not wait.
  if (rewindHold) return true;
  return timelineFrames <= 1 && fastForwardFrames <= 1 && (frameLimiter || slowMotion);
}

double paceToDeadline(PacingRecord& pacing, HostClock& clock, bool slowMotion, bool rewindHold) {
  const uint64_t waitStart = clock.counter();
  uint64_t now = clock.counter();
  if (now < pacing.nextDeadline) {
    // With 5.3 ms left the sleep takes 4 ms and the loop spins through the rest; at 1 ms or less
    // it only spins.
    const double remaining = double(pacing.nextDeadline - now) * 1000.0 / double(pacing.counterFrequency);
    // The sleep leaves half a millisecond to the spin, so the pass starts on
    // time whatever the host's sleep granularity.
    if (remaining > 1.0) clock.delayMs(uint32_t(remaining - 0.5));
    while (now < pacing.nextDeadline) now = clock.counter();
  }
  now = clock.counter();
  const uint64_t period = rewindHold ? pacing.ticksPerFrame : pacing.ticksPerFrame << (slowMotion ? 1 : 0);
  // Adding to the old deadline keeps small delays from piling up. With deadline 1000 and period
  // 100, arriving at 1030 gives 1100, but arriving at 1250 gives 1350.
  if (now < pacing.nextDeadline + period)
    pacing.nextDeadline += period;
  else
    pacing.nextDeadline = now + period;  // more than a period late: no burst of catch-up frames
  return double(clock.counter() - waitStart) * 1000.0 / double(pacing.counterFrequency);
}

void accumulatePerformanceStats(PerformanceStats& stored, const PassFigures& pass, int fps, bool first) {
  PerformanceStats now;
  now.frame = float(pass.frame);
  now.idle = float(pass.idle);
  now.busy = float(std::max(pass.frame - pass.idle, 0.0));
  now.sdl = float(pass.sdl);
  now.emulation = float(pass.emulation);
  // Without emulation in this pass the profile still describes an earlier frame, so its figures
  // count as zero.
  const bool ran = pass.emulation > 0;
  now.cheats = ran ? float(pass.cheats) : 0;
  now.m68k = ran ? float(pass.m68k) : 0;
  now.z80 = ran ? float(pass.z80) : 0;
  now.vdp = ran ? float(pass.vdp) : 0;
  now.ym2612 = ran ? float(pass.ym2612) : 0;
  now.psg = ran ? float(pass.psg) : 0;
  now.mix = ran ? float(pass.mix) : 0;
  const double profiled =
      ran ? pass.cheats + pass.m68k + pass.z80 + pass.vdp + pass.ym2612 + pass.psg + pass.mix : 0;
  now.emuOther = float(std::max(pass.emulation - profiled, 0.0));
  now.audioIO = float(pass.audioIO);
  now.render = float(pass.render);
  now.ui = float(pass.ui);
  now.swap = float(pass.swap);
  const double accounted = pass.emulation + pass.sdl + pass.audioIO + pass.render + pass.ui + pass.swap;
  now.other = float(std::max(double(now.busy) - accounted, 0.0));
  if (first) {
    stored = now;
  } else {
    // A field missing from this list would keep the value of the first pass for good.
    static constexpr float PerformanceStats::*kFields[] = {
        &PerformanceStats::frame,     &PerformanceStats::busy,   &PerformanceStats::sdl,
        &PerformanceStats::emulation, &PerformanceStats::cheats, &PerformanceStats::m68k,
        &PerformanceStats::z80,       &PerformanceStats::vdp,    &PerformanceStats::ym2612,
        &PerformanceStats::psg,       &PerformanceStats::mix,    &PerformanceStats::emuOther,
        &PerformanceStats::audioIO,   &PerformanceStats::render, &PerformanceStats::ui,
        &PerformanceStats::swap,      &PerformanceStats::idle,   &PerformanceStats::other};
    // Each pass closes 15 percent of the gap: a stored 10 and a new 20 give 11.5.
    for (auto field : kFields) stored.*field += 0.15f * (now.*field - stored.*field);
  }
  // Set last, because the first pass overwrites the whole record, fps included.
  stored.fps = fps;
}
