// Microseconds per 224-line frame to decode and merge each 32X bitmap mode
// into the VDP's output planes, and PWM mixSample calls per
// second with a busy transition queue.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "addons/mars/mars_pwm.h"
#include "addons/mars/mars_vdp.h"
#include "video/vdp.h"

namespace {

using Clock = std::chrono::steady_clock;

double frameMicroseconds(uint8_t mode) {
  MarsVdp v;
  auto vdp = std::make_unique<VDP>();
  vdp->setRichMetadataCapture(true);
  // Every other VDP pixel is a plane pixel, so both sides of the merge rule run.
  for (int row = 0; row < 224; ++row) {
    const VDPOutputRow r = vdp->resolveOutputRow(row, row, true, false, false);
    for (int x = 0; x < 320; x += 2) r.layer[x] = 2;
  }
  for (uint32_t at = 0x200; at < kMarsFrameBufferBytes; at += 640) {
    const uint32_t line = at / 640;
    for (uint32_t x = 0; x < 640; ++x)
      v.displayBuffer[(at + x) & kMarsFrameBufferMask] =
          static_cast<uint8_t>(mode == 3 ? (x & 1 ? x * 7 : x % 5) : x * 13 + line);
  }
  // The line table last; lines past the buffer's end share data.
  for (int line = 0; line < 256; ++line) {
    const uint32_t at = (0x200 + static_cast<uint32_t>(line % 204) * 640) / 2;
    v.displayBuffer[2 * line] = static_cast<uint8_t>(at >> 8);
    v.displayBuffer[2 * line + 1] = static_cast<uint8_t>(at);
  }
  for (int i = 0; i < 256; ++i) v.palette[i] = static_cast<uint16_t>(i * 0x0421 | (i & 1) << 15);
  v.writeRegister(0, mode);
  v.advanceToMasterClock(3228, nullptr);
  const int frames = 300;
  uint64_t clock = 3420;
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    for (int line = 0; line < 224; ++line) {
      v.advanceToMasterClock(clock, nullptr);
      v.notifyDisplayScanline(line);
      // The scheduler advances the chip a few times within each line.
      for (int k = 1; k <= 4; ++k) v.advanceToMasterClock(clock + 855 * k, nullptr);
      v.compositeScanline(*vdp, line);
      clock += 3420;
    }
    clock += 38 * 3420;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / frames;
}

double mixCallsPerSecond() {
  MarsPwm p;
  p.writeRegister(1, 1047);
  p.writeRegister(0, 0x5);
  const uint64_t period = p.periodThirds();
  uint64_t position = 0, width = 0;
  int32_t sink = 0;
  const int samples = 48000 * 20;
  const auto start = Clock::now();
  for (int i = 0; i < samples; ++i) {
    const uint64_t instant = 53693175ull * (i + 1);
    const uint64_t t = instant / 48000;
    // Each sample's worth of ticks changes the level (about two a sample).
    while (position <= t) {
      position += 500;
      p.nowClock = position;
      p.timerPhase += 1500;
      if (p.timerPhase >= period) {
        p.runPendingPwmTicks(period, nullptr);
        while (p.readRegister(4) != 0x8000) p.pushMono(static_cast<uint16_t>(100 + (width++ % 900)));
      }
      p.tickClock = position;
      p.tickThirds = 0;
    }
    int32_t l = 0, r = 0;
    p.mixSample(l, r, t, static_cast<uint32_t>(instant % 48000), 48000);
    sink += l;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (sink == 42) std::puts("");
  return samples / seconds;
}

}  // namespace

int main() {
  const char* names[] = {"blank", "packed pixel", "direct colour", "run length"};
  for (uint8_t mode = 1; mode <= 3; ++mode)
    std::printf("%-14s %8.1f us per 224-line frame\n", names[mode], frameMicroseconds(mode));
  const double rate = mixCallsPerSecond();
  std::printf("PWM mixSample  %8.0f calls per second (%.0f x 48,000; includes stepping the timer)\n", rate,
              rate / 48000);
  return 0;
}
