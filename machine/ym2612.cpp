// YM2612 outside: registers, the slot-timed write pipeline, busy and status,
// the test reads and the log of badly timed writes.
#include "machine/ym2612.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cpu/debug_mode.h"
#include "machine/ym2612_dump.h"
#include "machine/ym2612_tables.h"

using namespace ym2612;

namespace {

// GENESIS_LOG_YM_WRITES: every write, so only in the developer mode. Read once.
bool logWritesEnabled() {
  static const bool enabled = zudarodi::debugSwitchOn("GENESIS_LOG_YM_WRITES");
  return enabled;
}

uint8_t keyCodeOf(int fnum, int block) {
  return static_cast<uint8_t>(block << 2 | fn_note[(fnum >> 7) & 15]);
}

}  // namespace

YM2612::YM2612() {
  faultLog.clear();
  initTables();
  reset();
  dumpChannels = channelDumpRequested();
}

void YM2612::reset() {
  // Everything returns to the power-on values of the member initialisers,
  // except the host's debug settings; the fault ring starts empty.
  YM2612 fresh{Blank{}};
  fresh.dumpChannels = dumpChannels;
  fresh.exactSlots = exactSlots;
  fresh.debugTracking = debugTracking;
  fresh.stabilizationWindowActive = stabilizationWindowActive;
  fresh.stabilizationWindowStart = stabilizationWindowStart;
  fresh.accessTime = accessTime;
  fresh.recomputeDac();
  *this = fresh;
}

void YM2612::recomputeAmShifts(int channel) {
  const Channel& c = channels[channel];
  for (int op = 0; op < 4; ++op) {
    Operator& o = ops[slotOf(channel, op)];
    o.amShift = (o.am && c.ams) ? kAmShift[c.ams] : 8;
  }
}

void YM2612::recomputeDac() {
  dacValue = ((dacData * 2 | ((test2C >> 3) & 1)) - 256) * 32;
}

void YM2612::writeData(uint8_t value, int port) {
  if (logWritesEnabled()) std::fprintf(stderr, "[YM] p%d r%03X=%02X\n", port & 1, addressRegister, value);
  if (debugTracking) {
    if (busyBit && !statusPolled)
      logFault(YMAccessFaultKind::BusyNoPoll, value, port, -1, std::max(busyCounter, 6));
    if (stabilizationWindowActive && accessTime >= stabilizationWindowStart) {
      const int64_t cycles = (accessTime - stabilizationWindowStart) / 7;
      if (cycles <= 191) logFault(YMAccessFaultKind::Stabilization, value, port, static_cast<int>(cycles), 0);
    }
    statusPolled = false;
  }
  pendingWrites |= 2;
  accessPort = static_cast<uint8_t>(port & 1);
  accessByte = value;
}

void YM2612::logFault(YMAccessFaultKind kind, uint8_t value, int port, int cyclesSinceLift, int busyCycles) {
  YMAccessFault f;
  f.kind = kind;
  f.registerAddress = addressRegister;
  f.value = value;
  f.port = uint32_t(port & 1);
  f.masterClock = uint64_t(accessTime);
  f.cyclesSinceResetLift = cyclesSinceLift;
  f.busyCycles = busyCycles;
  faultLog.record(f);
}

void YM2612::setDebugAccessTrackingEnabled(bool enabled) {
  debugTracking = enabled;
  if (!enabled) {
    statusPolled = false;
    faultLog.clear();
  }
}

uint8_t YM2612::readStatus(int offset) {
  if (debugTracking) statusPolled = true;
  if ((offset & 3) != 0) return statusHoldCounter > 0 ? heldStatus : 0;

  uint8_t status;
  if (test21 & 0x40) {
    const int testValue = (test2C & 0x10) ? ((groupValue >> 5) & 0x1FF) : (currentOutput & 0x3FFF);
    if (test21 & 0x80) {
      status = static_cast<uint8_t>(testValue & 0xFF);
    } else {
      const int x = (test21 & 1) ? (testShiftB & 1) : (eg.incNonZero2 ? 1 : 0);
      status = static_cast<uint8_t>((testShiftA & 1) << 7 | x << 6 | ((testValue >> 8) & 0x3F));
    }
  } else {
    status = static_cast<uint8_t>((busyBit ? 0x80 : 0) | (timerB.status ? 2 : 0) | (timerA.status ? 1 : 0));
  }
  heldStatus = status;
  statusHoldCounter = kStatusHoldCycles;
  return status;
}

bool YM2612::startStatusAhead(StatusAhead& s) const {
  if (test21 != 0 || pendingWrites != 0 || previousPendingWrites != 0 || deferred.armed) return false;
  s = {timerA, timerB, busyCounter, statusHoldCounter, busyBit, heldStatus, slot};
  return true;
}

// The timer stage of the slots (test bits clear), the busy count and the
// held status as clockSlots moves them with the pipeline idle (its calls'
// chunking leaves the same values): the stretches where the timers only
// wait pass at once.
void YM2612::clockStatusAhead(StatusAhead& s, int slots) {
  auto busyAndHeld = [&s](int n) {
    s.busyBit = s.busyCounter > kM68kCyclesPerSlot * (n - 1);
    s.busyCounter = std::max(0, s.busyCounter - kM68kCyclesPerSlot * n);
    if (s.holdCounter > 0) {
      s.holdCounter -= kM68kCyclesPerSlot * n;
      if (s.holdCounter <= 0) {
        s.holdCounter = 0;
        s.held = 0;
      }
    }
  };
  while (slots > 0) {
    const int w = s.slot;
    const Timer& ta = s.timerA;
    const Timer& tb = s.timerB;
    if (w != 1 && w != 2 &&
        !(ta.reload | ta.overflow | ta.resetRequest | tb.reload | tb.overflow | tb.resetRequest)) {
      // Whole samples back to this slot in which neither timer overflows
      // nor sees a load edge: slot 1 counts A once (while loaded) and B's
      // prescaler once (B itself at every 16th), slot 2 only latches the
      // load bits, and the timers are idle again after it.
      if (slots >= 24 && !(ta.load && !ta.prevLoad) && !(tb.load && !tb.prevLoad)) {
        int k = slots / 24;
        if (ta.load) k = std::min(k, 0x3FF - ta.counter);
        // B counts at the samples where its prescaler stands at 15.
        if (tb.load) k = std::min(k, 16 * (0x100 - tb.counter) - 1 - tb.prescaler);
        if (k > 0) {
          Timer& a = s.timerA;
          Timer& b = s.timerB;
          if (a.load) a.counter += k;
          if (b.load) b.counter += (b.prescaler + k) >> 4;
          b.prescaler = (b.prescaler + k) & 15;
          a.prevLoad = a.load;
          b.prevLoad = b.load;
          busyAndHeld(24 * k);
          slots -= 24 * k;
          continue;
        }
      }
      // Up to the next slot 1 the timers keep their state.
      const int n = std::min(slots, w == 0 ? 1 : 25 - w);
      s.slot = uint8_t((w + n) % 24);
      busyAndHeld(n);
      slots -= n;
      continue;
    }
    --slots;
    s.slot = uint8_t(w == 23 ? 0 : w + 1);
    Timer& a = s.timerA;
    if (w == 1 || w == 2 || a.reload || a.overflow || a.resetRequest) {
      bool edge = false;
      if (w == 2) {
        edge = a.load && !a.prevLoad;
        a.prevLoad = a.load;
      }
      a.count(edge, w == 1 && a.load, 0x3FF);
    }
    Timer& b = s.timerB;
    if (w == 1 || w == 2 || b.reload || b.overflow || b.resetRequest) {
      bool edge = false, tick = false;
      if (w == 1) {
        tick = b.load && b.prescaler == 15;
        b.prescaler = (b.prescaler + 1) & 15;
      }
      if (w == 2) {
        edge = b.load && !b.prevLoad;
        b.prevLoad = b.load;
      }
      b.count(edge, tick, 0xFF);
    }
    busyAndHeld(1);
  }
}

uint8_t YM2612::readStatusAhead(StatusAhead& s, int offset) {
  if ((offset & 3) != 0) return s.holdCounter > 0 ? s.held : 0;
  const uint8_t status =
      static_cast<uint8_t>((s.busyBit ? 0x80 : 0) | (s.timerB.status ? 2 : 0) | (s.timerA.status ? 1 : 0));
  s.held = status;
  s.holdCounter = kStatusHoldCycles;
  return status;
}

void YM2612::processWritePipeline(int w) {
  // A deferred operator or channel write lands when the slot sequence reaches
  // its channel (and, for operator registers, its operator group).
  if (deferred.armed) {
    const int reg = deferred.address & 0xFF;
    const int port = deferred.address >> 8;
    if ((reg & 3) == 3) {
      deferred.armed = false;
    } else if ((reg & 3) + 3 * port == w % 6 && (reg >= 0xA0 || ((reg >> 2) & 1) == ((w / 6) & 1))) {
      writeRegister(reg, deferred.value, port);
      deferred.armed = false;
    }
  }

  const uint8_t newFlags = pendingWrites & ~previousPendingWrites;
  previousPendingWrites = pendingWrites;
  if (pendingWrites == 0) return;
  pendingWrites = 0;
  writeSlot = static_cast<uint8_t>(w);

  if (newFlags & 1) {
    dataEnable = false;
    deferred.armed = false;
  }
  if (newFlags & 2) {
    if (addressRegister & 0xF0) dataEnable = true;
    if (busyCounter == 0) busyCounter = kBusyCycles;
    if (accessPort == 0 && addressRegister >= 0x20 && addressRegister <= 0x2F)
      writeRegister(addressRegister, accessByte, 0);
  }
  if (newFlags & 1) {
    addressRegister = static_cast<uint16_t>(accessPort << 8 | accessByte);
    if (accessByte > 0x0F) deferred.address = addressRegister;
  }
  if (dataEnable && ((deferred.address >> 4) & 0xF) >= 3) {
    if (newFlags != 0 || accessByte != deferred.value) {
      deferred.armed = true;
      deferred.value = accessByte;
    }
  }
}

void YM2612::updatePhase(int channel) {
  const Channel& c = channels[channel];
  for (int op = 0; op < 4; ++op) {
    Operator& o = ops[slotOf(channel, op)];
    if (channel == 2 && op != 3 && ch3Special)
      o.baseIncrement = phaseIncrement(o, ch3Fnum[op], ch3Block[op], ch3KeyCode[op], 0);
    else
      o.baseIncrement = phaseIncrement(o, c.fnum, c.block, c.keyCode, 0);
  }
}

void YM2612::writeRegister(int reg, uint8_t value, int port) {
  // The write may end the whole chip's silence; it can only end that of the
  // channels it addresses, of channel 3 and the channel key sampling targets
  // (CSM and special mode), or of all (test registers).
  silence.valid = false;
  reg &= 0xFF;
  port &= 1;
  if (reg < 0x30) {
    if (port != 0) return;
    switch (reg) {
      case 0x21:
        silence = SilenceProof{};
        test21 = value;
        break;
      case 0x22:
        silence.incrementsSteady = false;
        lfo.enabled = (value & 8) != 0;
        lfo.frequency = value & 7;
        lfo.dividerMask = lfo_divider_masks[lfo.frequency];
        break;
      case 0x24: timerA.value = static_cast<uint16_t>((timerA.value & 3) | value << 2); break;
      case 0x25: timerA.value = static_cast<uint16_t>((timerA.value & 0x3FC) | (value & 3)); break;
      case 0x26: timerB.value = value; break;
      case 0x27:
        // Drivers write here to reset the timer flags, often: only the mode
        // bits (channel 3's own frequencies, CSM keying) reach the output.
        if ((value ^ reg27) & 0xC0) {
          silence.forgetChannel(2);
          silence.forgetChannel(keyTarget);
        }
        reg27 = value;
        ch3Special = (value & 0xC0) != 0;
        csmMode = (value & 0xC0) == 0x80;
        timerA.load = (value & 1) != 0;
        timerB.load = (value & 2) != 0;
        timerA.enable = (value & 4) != 0;
        timerB.enable = (value & 8) != 0;
        // The reset bits clear a timer's flag once (at its next evaluation);
        // they are not held, so a driver may leave them set in later writes.
        if (value & 0x10) timerA.resetRequest = true;
        if (value & 0x20) timerB.resetRequest = true;
        updatePhase(2);
        break;
      case 0x28: {
        keyBits = value >> 4;
        if ((value & 3) == 3)
          keyTarget = 255;
        else
          keyTarget = static_cast<uint8_t>((value & 3) + ((value & 4) ? 3 : 0));
        silence.forgetChannel(keyTarget);
        const int next = (writeSlot + 1) % 24;
        const int distance = (((keyTarget - next) % 24) + 24) % 24;
        keyCountdown = std::max(keyCountdown, distance + 27);
        break;
      }
      case 0x2A:
        dacData = value;
        recomputeDac();
        break;
      case 0x2B: dacEnabled = (value & 0x80) != 0; break;
      case 0x2C:
        silence = SilenceProof{};
        test2C = value;
        recomputeDac();
        break;
      default: break;
    }
    return;
  }

  if ((reg & 3) == 3 || reg >= 0xB8) return;
  const int channel = (reg & 3) + 3 * port;
  silence.forgetChannel(channel);
  if (reg >= 0xA8 && reg < 0xB0) silence.forgetChannel(2);

  if (reg < 0xA0) {
    const int op = ((reg >> 2) & 1) * 2 + ((reg >> 3) & 1);
    Operator& o = ops[slotOf(channel, op)];
    if (reg >= 0x50 && reg < 0x90) records[slotOf(channel, op)].rateLatchNote = SlotRecord::kNoLatchNote;
    switch (reg & 0xF0) {
      case 0x30:
        o.dt = (value >> 4) & 7;
        o.mul = value & 15;
        o.incrementRegKey = static_cast<uint32_t>(o.dt) << 22 | static_cast<uint32_t>(o.mul) << 25;
        updatePhase(channel);
        break;
      case 0x40: o.tl = value & 0x7F; break;
      case 0x50:
        o.ks = value >> 6;
        o.ar = value & 0x1F;
        break;
      case 0x60:
        o.am = value >> 7;
        o.d1r = value & 0x1F;
        recomputeAmShifts(channel);
        break;
      case 0x70: o.d2r = value & 0x1F; break;
      case 0x80:
        o.sl = value >> 4;
        o.rr = value & 15;
        break;
      case 0x90: o.ssg = value & 15; break;
      default: break;
    }
    return;
  }

  Channel& c = channels[channel];
  switch (reg & 0xFC) {
    case 0xA0:
      c.fnum = static_cast<uint16_t>(value | (latchA4 & 7) << 8);
      c.block = (latchA4 >> 3) & 7;
      c.keyCode = keyCodeOf(c.fnum, c.block);
      updatePhase(channel);
      break;
    case 0xA4: latchA4 = value; break;
    case 0xA8: {
      if (port != 0) break;
      const int index = ch3RegToOp[reg & 3];
      ch3Fnum[index] = static_cast<uint16_t>(value | (latchAC & 7) << 8);
      ch3Block[index] = (latchAC >> 3) & 7;
      ch3KeyCode[index] = keyCodeOf(ch3Fnum[index], ch3Block[index]);
      if (ch3Special) updatePhase(2);
      break;
    }
    case 0xAC: latchAC = value; break;
    case 0xB0:
      c.feedback = (value >> 3) & 7;
      c.algorithm = value & 7;
      break;
    case 0xB4:
      c.pan = value & 0xC0;
      c.ams = (value >> 4) & 3;
      c.pms = value & 7;
      recomputeAmShifts(channel);
      break;
    default: break;
  }
}
