// Pin-level rules of the controller-port devices: the Mega Mouse handshake and
// its data nibbles, and the Menacer and Justifier port reads.
#include "machine/io_devices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/debug_mode.h"

namespace {

// 68000 cycles the mouse's microcontroller takes, per handshake step, beyond
// the common 672 master clocks before it answers a TR edge.
constexpr uint8_t kMouseTrReadySlackM68k[8] = {16, 24, 0, 36, 8, 0, 16, 0};
// Has to match the default of MousePortState::readyMclk, which marks a port with no handshake step
// pending.
constexpr uint64_t kNoReadyTime = ~0ull;

// Both ports share these counters and nothing resets them, so the capped traces end after the
// first 60 reads and 80 writes of a run.
int mouseReadLogLines = 0;
int mouseWriteLogLines = 0;

// The nibbles of one transfer are cut from this snapshot, because the host may go on adding motion
// between the reads.
void latchMotion(MousePortState& m) {
  m.latchedX = m.accumulatedX;
  m.latchedY = m.accumulatedY;
}

// A pending handshake step completes once the master clock reaches its time.
void completeMouseStep(MousePortState& m, uint64_t mclk) {
  if (m.readyMclk == kNoReadyTime || mclk < m.readyMclk) return;
  const uint8_t was = m.phase;
  ++m.phase;
  m.readyMclk = kNoReadyTime;
  // Reaching step 3 freezes the motion, unless an early read in readMousePort already did;
  // latching again would mix two samples in one transfer.
  if (was == 2 && m.highestPhase < 3) latchMotion(m);
}

}  // namespace

// Every device type starts from a zero offset.
LightgunCalibration lightgunCalibrationForDevice(IoDeviceType) {
  return {0, 0};
}

LightgunCalibration combineLightgunCalibration(LightgunCalibration base, int userX, int userY) {
  // Only the user's part is clamped: a base of 50 with a user offset of 500 gives 250.
  base.x += std::clamp(userX, -200, 200);
  base.y += std::clamp(userY, -200, 200);
  return base;
}

bool pointerInputLogEnabled() {
  static const bool enabled = zudarodi::debugSwitchOn("GENESIS_LOG_POINTER_INPUT");
  return enabled;
}

uint8_t readMousePort(MousePortState& m, uint8_t ctrl, uint64_t mclk) {
  completeMouseStep(m, mclk);
  const uint8_t v = ioPortOutputValue(m.outputState, ctrl);
  if (pointerInputLogEnabled() && mouseReadLogLines < 60) {
    ++mouseReadLogLines;
    std::fprintf(stderr,
                 "[POINTER] readMousePort counter=%u thHigh=%d ioState=%02x acc=(%d,%d) latched=(%d,%d) "
                 "last=(%d,%d)\n",
                 unsigned(m.phase), (v & 0x40) ? 1 : 0, unsigned(m.outputState), m.accumulatedX,
                 m.accumulatedY, m.latchedX, m.latchedY, m.previousLatchedX, m.previousLatchedY);
  }
  // TH high: idle, TL follows TR and the data nibble reads 0.
  if (v & 0x40) return uint8_t((v >> 1) & 0x10);

  // A read up to 259 clocks before the ready time already gets the next step's nibble: with
  // readyMclk 1000, from 741 on. The test for small values keeps the unsigned subtraction from
  // wrapping.
  const bool soon = m.readyMclk != kNoReadyTime && mclk >= (m.readyMclk < 259 ? 0 : m.readyMclk - 259);
  const int p = m.phase + (soon ? 1 : 0);
  if (p == 3 && m.phase <= 2 && m.highestPhase <= 2) latchMotion(m);
  // writeMousePort uses this mark to tell which deltas were read.
  m.highestPhase = uint8_t(std::max<int>(m.highestPhase, p));

  // Narrowing to 16 bits keeps the difference right when the accumulator wraps: from 32767 to
  // -32768 counts as 1.
  const int16_t dx = int16_t(m.latchedX - m.previousLatchedX);
  const int16_t dy = int16_t(m.latchedY - m.previousLatchedY);
  if (pointerInputLogEnabled() && m.phase > 4 && (dx != 0 || dy != 0)) {
    std::fprintf(stderr, "[POINTER] mouse read phase=%u delta=(%d,%d) acc=(%d,%d)\n", unsigned(m.phase), dx,
                 dy, m.accumulatedX, m.accumulatedY);
  }
  uint8_t nibble;
  switch (p - 1) {
    case -1: nibble = 0xB; break;
    case 0:
    case 1: nibble = 0xF; break;
    case 2: {
      const int ax = dx < 0 ? -dx : dx;
      const int ay = dy < 0 ? -dy : dy;
      // Sign and overflow flags for the low bytes that follow: dx = -300, dy = 5 gives 4 | 1 = 5,
      // then X nibbles D and 4.
      nibble = uint8_t((ay >= 256 ? 8 : 0) | (ax >= 256 ? 4 : 0) | (dy < 0 ? 2 : 0) | (dx < 0 ? 1 : 0));
      break;
    }
    case 3: nibble = m.buttons & 0xF; break;
    case 4: nibble = uint8_t((dx >> 4) & 0xF); break;
    case 5: nibble = uint8_t(dx & 0xF); break;
    case 6: nibble = uint8_t((dy >> 4) & 0xF); break;
    default: nibble = uint8_t(dy & 0xF); break;
  }
  // TL follows the completed phase, not p, so an early nibble still carries the old handshake
  // level.
  return uint8_t(nibble | ((m.phase & 1) == 0 ? 0x10 : 0));
}

void writeMousePort(MousePortState& m, uint8_t ctrl, uint8_t value, uint64_t mclk) {
  completeMouseStep(m, mclk);
  const uint8_t oldState = m.outputState;
  const uint8_t oldOut = ioPortOutputValue(oldState, ctrl);
  m.outputState = uint8_t((value & ctrl) | (oldState & ~ctrl));
  const uint8_t newOut = ioPortOutputValue(m.outputState, ctrl);
  if (newOut & 0x40) {
    // TH high ends the transfer; the sent deltas become the new reference.
    if (m.highestPhase > 5) m.previousLatchedX = m.latchedX;
    // An axis moves its reference only once its low nibble was read, at step 6 for X and 8 for Y;
    // motion from a transfer cut short stays in the next delta.
    if (m.highestPhase > 7) m.previousLatchedY = m.latchedY;
    m.phase = m.highestPhase = 0;
    m.readyMclk = kNoReadyTime;
  } else if ((oldOut ^ newOut) & 0x20) {
    // In phase 0 this is 672 + 7 * 16 = 784 clocks after the edge. A further edge before then
    // restarts the wait.
    m.readyMclk = mclk + 7ull * kMouseTrReadySlackM68k[std::min<int>(m.phase, 7)] + 672;
  }
  if (pointerInputLogEnabled() && mouseWriteLogLines < 80) {
    ++mouseWriteLogLines;
    std::fprintf(
        stderr,
        "[POINTER] writeMousePort val=%02x ctrl=%02x mask=%02x state=%02x->%02x out=%02x->%02x counter=%u "
        "readyCycle=%llu mclk=%llu\n",
        unsigned(value), unsigned(ctrl), unsigned(ctrl & 0x7F), unsigned(oldState), unsigned(m.outputState),
        unsigned(oldOut), unsigned(newOut), unsigned(m.phase), (unsigned long long)m.readyMclk,
        (unsigned long long)mclk);
  }
}

// TH reads 0 while the beam is on the gun's line.
uint8_t readMenacerPort(const LightgunPortState& gun, bool beamOnLine) {
  return uint8_t((gun.buttons & 0xF) | (beamOnLine ? 0 : 0x40));
}

uint8_t readJustifierPort(const LightgunPortState& gun, uint8_t padButtons) {
  if (gun.outputBits & 0x40) return 0x30;
  if (gun.outputBits & 0x10) return 0x73;
  // The pad's bits 6 and 7 move to bits 0 and 1, and a pressed gun button clears its bit: the
  // trigger bit 0, start bit 1. With an idle pad (0xFF) and the trigger held the result is 0x72.
  uint8_t a = uint8_t((padButtons >> 6) & 3);
  if (gun.buttons & 0x02) a &= 0x02;
  if (gun.buttons & 0x08) a &= 0x01;
  return uint8_t(0x70 | a);
}
