/*
 * Runs the chip's registers, auto fill, frame swap and line timing on one master clock. Register
 * writes act at the current `clock`, so a caller brings the chip forward with advanceToMasterClock
 * before it writes. That method first decodes the pixels the clock has passed, then steps through
 * the due events one by one; on the way it copies the written mode registers into the active ones
 * and carries out a waiting frame swap. Status reads combine the state left by those events with a
 * PEN bit worked out from the clock, and statusSteadyUntil tells how long such a reading holds.
 */
#include "addons/mars/mars_vdp.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint64_t kNever = ~uint64_t{0};
constexpr uint64_t kNtscFrameClocks = 262ull * kMarsLineClocks;
constexpr uint64_t kPalFrameClocks = 313ull * kMarsLineClocks;

// Line positions of the chip's events.
constexpr int32_t kPastActive = 2560;
constexpr int32_t kPaletteFree = 2584;
constexpr int32_t kApplyRegisters = 3228;

}  // namespace

MarsVdp::MarsVdp() {
  for (auto& b : frameBuffers) b = std::make_unique<uint8_t[]>(kMarsFrameBufferBytes);  // zeroed
  reset();
}

void MarsVdp::reset() {
  for (auto& b : frameBuffers) std::memset(b.get(), 0, kMarsFrameBufferBytes);
  palette.fill(0);
  bitmapMode = lines240 = priority = shift = 0;
  activeBitmapMode = activeLines240 = activePriority = activeShift = 0;
  fillLength = fillAddress = fillData = 0;
  requestedFrame = displayedFrame = 0;
  displayBuffer = frameBuffers[0].get();
  drawBuffer = frameBuffers[1].get();
  vblank = 1;
  hblank = 0;
  fenHold = 0;
  fenHoldWord = 0;
  statusReadCount = 0;
  fillEndClock = 0;
  lastDisplayLine = 0;
  resetSlotTiming(0);
  lineState = MarsLineState{};
  span = MarsCompositeSpan{};
}

void MarsVdp::resetSlotTiming(uint64_t masterClock) {
  clock = masterClock;
  nextEventClock = marsClockAdd(masterClock, kPastActive);
  lineCounter = 0;
  linePosition = 0;
  pastActivePixels = 0;
  inVBlank = 0;
}

MarsVdp::FramePlace MarsVdp::framePlace(uint64_t t) const {
  const uint64_t frame = ntsc ? kNtscFrameClocks : kPalFrameClocks;
  const uint64_t u = t % frame;
  return {frame, u, u / kMarsLineClocks, u % kMarsLineClocks};
}

bool MarsVdp::paletteAccessAt(uint64_t t) const {
  // Modes 0 and 2 take no colours from the palette, so the picture never keeps it busy.
  if (activeBitmapMode == 0 || activeBitmapMode == 2) return true;
  const FramePlace p = framePlace(t);
  return !(p.line < static_cast<uint64_t>(displayLineCount()) && p.position < kPaletteFree);
}

uint16_t MarsVdp::readRegisterValue(uint16_t reg, bool m68kSide, bool countedRead) {
  switch (reg) {
    case 0: return static_cast<uint16_t>(bitmapMode | lines240 << 6 | priority << 7 | ntsc << 15);
    case 1: return shift;
    case 2: return fillLength;
    case 3: return fillAddress;
    case 4: return fillData;
    case 5: {
      // Only counted reads move the counter; the read half of a byte write passes false and leaves
      // the polling sequence undisturbed.
      if (countedRead) statusReadCount = (statusReadCount + 1) & 7;
      uint16_t v = statusAt(clock, m68kSide);
      // Every eighth counted read shows FEN: software polling FEN still
      // sees it toggle.
      if (countedRead && statusReadCount == 0) v |= 2;
      return v;
    }
    default: return 0;
  }
}

uint16_t MarsVdp::statusAt(uint64_t at, bool m68kSide) const {
  // Only PEN is worked out for `at`; the other bits are the present state, so the result holds for
  // a later clock only within statusSteadyUntil.
  uint16_t v = displayedFrame;
  if (fillEndClock != 0 || (m68kSide && fenHold)) v |= 2;
  v |= static_cast<uint16_t>(vblank << 15 | hblank << 14);
  if (inVBlank || paletteAccessAt(at)) v |= 0x2000;
  return v;
}

// PEN follows the clock's place in its frame (paletteAccessAt): in the
// display lines of the packed-pixel and run-length modes it is clear up to
// the line's position 2,584 and set from there to the line's end; in the
// blank lines it is set until the frame starts again. Everything else in the
// status moves only at the chip's events.
uint64_t MarsVdp::statusSteadyUntil(uint64_t t) const {
  const uint64_t until = nextStatusChangeClock();
  if (inVBlank || activeBitmapMode == 0 || activeBitmapMode == 2) return until;
  const FramePlace p = framePlace(t);
  const uint64_t lineClocks = kMarsLineClocks, free = kPaletteFree;
  // In a display line at position 2,000 PEN next moves after 2,584 - 2,000 = 584 clocks, at 3,000
  // after 3,420 - 3,000 = 420.
  const uint64_t pen = p.line < static_cast<uint64_t>(displayLineCount())
                           ? (p.position < free ? free : lineClocks) - p.position
                           : p.frame - p.sinceStart;
  return std::min(until, marsClockAdd(t, pen));
}

// Exchanges the two pointers without copying pixels. `frame` must be 0 or 1, since it also picks
// the other buffer as 1 - frame.
void MarsVdp::swapTo(uint8_t frame) {
  displayedFrame = frame;
  displayBuffer = frameBuffers[frame].get();
  drawBuffer = frameBuffers[1 - frame].get();
}

void MarsVdp::writeRegister(uint16_t reg, uint16_t value) {
  switch (reg) {
    case 0:
      bitmapMode = value & 3;
      lines240 = (value >> 6) & 1;
      priority = (value >> 7) & 1;
      break;
    case 1: shift = value & 1; break;
    case 2: fillLength = value & 0xFF; break;
    case 3: fillAddress = value; break;
    case 4: {
      fillData = value;
      const uint8_t hi = static_cast<uint8_t>(value >> 8), lo = static_cast<uint8_t>(value);
      // The address's low byte wraps inside its 256-word block.
      const uint16_t block = fillAddress & 0xFF00;
      uint8_t low = static_cast<uint8_t>(fillAddress);
      // Writes fillLength + 1 words, so length 0 still writes one. Address 0x12FE with length 3
      // fills words 0x12FE, 0x12FF, 0x1200 and 0x1201 and leaves 0x1202 as the next address.
      for (uint32_t n = 0; n <= fillLength; ++n, ++low) {
        const uint32_t at = (2u * (block | low)) & kMarsFrameBufferMask;
        drawBuffer[at] = hi;
        drawBuffer[at + 1] = lo;
      }
      fillAddress = block | low;
      // The memory is already filled here; only FEN stays set for the duration, 7 x 3 + 24 = 45
      // clocks for length 3.
      fillEndClock = marsClockAdd(clock, 7ull * fillLength + 24);
      break;
    }
    case 5: {
      requestedFrame = value & 1;
      // Outside vertical blank, with a picture mode active, the request waits until
      // advanceToMasterClock reaches the blank. Writing the displayed frame's number before then
      // cancels it.
      if ((vblank || activeBitmapMode == 0) && requestedFrame != displayedFrame) swapTo(requestedFrame);
      break;
    }
    default: break;
  }
}

void MarsVdp::writeRegisterByte(uint16_t reg, bool lowByte, uint8_t value) {
  // The other byte comes from an uncounted read, so a low-byte write to register 4 starts a fill
  // with the high byte stored earlier.
  const uint16_t old = readRegisterValue(reg, false, false);
  if (lowByte) {
    writeRegister(reg, static_cast<uint16_t>((old & 0xFF00) | value));
    return;
  }
  const uint16_t v = static_cast<uint16_t>(value << 8 | (old & 0xFF));
  if (reg == 4) {
    fillData = v;  // the high byte alone does not start a fill
  } else {
    writeRegister(reg, v);
  }
}

bool MarsVdp::advanceToMasterClock(uint64_t target, bool* statusChanged) {
  if (statusChanged) *statusChanged = false;
  if (target <= clock) return false;
  if (lineState.latchedMode != 0 && lineState.latchedLine >= 0) {
    // Pixels are decoded before any event runs, so they still use the buffer and palette in force
    // while they were shown. One pixel lasts 8 clocks: 1,000 clocks into the line, 125 pixels are
    // due.
    const uint64_t lineStart = clock - static_cast<uint64_t>(linePosition);
    if (target > lineStart) {
      const int32_t limit =
          static_cast<int32_t>(std::min<uint64_t>((target - lineStart) / 8, kMarsActivePixels));
      if (limit > lineState.renderedPixels) decodeUpTo(limit);
    }
  }

  bool changed = false;
  bool counted = false;
  for (;;) {
    const uint64_t fillEnd = fillEndClock != 0 ? fillEndClock : kNever;
    const bool lineEventDue = nextEventClock != kNever && nextEventClock <= target;
    // On a tie the fill's end goes first; `continue` then lets the line event run on the same
    // clock.
    if (fillEnd <= target && fillEnd <= nextEventClock) {
      linePosition += static_cast<int32_t>(fillEnd - clock);
      clock = fillEnd;
      fillEndClock = 0;
      changed = counted = true;
      continue;  // a line event on the same clock comes next
    }
    if (!lineEventDue) break;
    linePosition += static_cast<int32_t>(nextEventClock - clock);
    clock = nextEventClock;
    if (!pastActivePixels) {
      pastActivePixels = 1;
      // The stop at 2,584 is needed only where PEN changes there; otherwise the next event is the
      // register copy at 3,228.
      const bool palettePhase = (activeBitmapMode == 1 || activeBitmapMode == 3) && !inVBlank;
      nextEventClock =
          marsClockAdd(clock, palettePhase ? kPaletteFree - kPastActive : kApplyRegisters - kPastActive);
      counted = true;
    } else if (linePosition == kApplyRegisters) {
      // Mode changes reach the picture here, after the active pixels, so a line is never split
      // between two modes.
      activeBitmapMode = bitmapMode;
      activePriority = priority;
      activeLines240 = lines240;
      activeShift = shift;
      nextEventClock = marsClockAdd(clock, kMarsLineClocks - kApplyRegisters);
    } else if (linePosition == kPaletteFree) {
      changed = counted = true;
      nextEventClock = marsClockAdd(clock, kApplyRegisters - kPaletteFree);
    } else {
      counted = true;
      const bool wasInVBlank = inVBlank;
      const bool penBefore = inVBlank || paletteAccessAt(clock);
      linePosition = 0;
      pastActivePixels = 0;
      ++lineCounter;
      bool vblankStarted = false;
      if (lineCounter == displayLineCount()) {
        vblankStarted = true;
        const bool hadVBlank = vblank, hadFenHold = fenHold;
        vblank = inVBlank = 1;
        // The start of vertical blank also releases a held FEN and performs the swap that a write
        // to register 5 left waiting.
        fenHold = 0;
        fenHoldWord = 0;
        const bool swap = requestedFrame != displayedFrame;
        if (swap) swapTo(requestedFrame);
        if (swap || !hadVBlank || hadFenHold) changed = true;
      }
      bool wrapped = false;
      if (lineCounter == (ntsc ? 262 : 313)) {
        lineCounter = 0;
        inVBlank = 0;
        wrapped = true;
        if (vblank) {
          vblank = 0;
          changed = true;
        }
      }
      const bool penAfter =
          wrapped ? paletteAccessAt(clock) : (wasInVBlank || vblankStarted) || paletteAccessAt(clock);
      if (penBefore != penAfter) changed = true;
      nextEventClock = marsClockAdd(clock, kPastActive);
    }
  }
  linePosition += static_cast<int32_t>(target - clock);
  clock = target;
  if (statusChanged) *statusChanged = changed;
  return counted;
}

// Derives the next event from the position alone, for use after a state load in place of the
// stored value. Position 2,570 in mode 1 outside the blank gives 2,584, thus clock + 14; position
// 3,228 has had its register copy and gives the line's end.
uint64_t MarsVdp::rebuiltNextEventClock() const {
  int32_t position;
  if (linePosition <= kPastActive - 1) {
    position = kPastActive;
  } else if (pastActivePixels && (activeBitmapMode == 1 || activeBitmapMode == 3) &&
             linePosition <= kPaletteFree - 1 && !inVBlank) {
    position = kPaletteFree;
  } else if (linePosition < kApplyRegisters) {
    position = kApplyRegisters;
  } else {
    position = kMarsLineClocks;
  }
  return marsClockAdd(clock, static_cast<uint64_t>(position - linePosition));
}
