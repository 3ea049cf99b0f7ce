#pragma once
// The 32X video chip: two frame buffers (one shown while the SH-2s draw into
// the other), the palette, six registers with the auto fill, the chip's own
// line timing behind VBLK/PEN/FEN, and the per-line picture that is merged
// into the Mega Drive VDP's output planes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "video/vdp_output.h"

class VDP;

inline constexpr size_t kMarsFrameBufferBytes = 131072;
inline constexpr uint32_t kMarsFrameBufferMask = kMarsFrameBufferBytes - 1;
inline constexpr int32_t kMarsLineClocks = 3420;
inline constexpr int32_t kMarsActivePixels = 320;

// The state of the display line being decoded.
struct MarsLineState {
  std::array<uint16_t, 320> lineColours{};
  std::array<uint8_t, 320> lineIndices{};
  uint32_t lineAddress = 0;
  uint16_t renderedPixels = 0;
  int32_t latchedLine = -1;
  uint8_t latchedMode = 0;
  uint8_t latchedPriority = 0;
  uint16_t latchedDisplayLines = 224;
  uint8_t latchedShift = 0;
  uint8_t lineAddressValid = 0;
  uint32_t runAddress = 0;
  uint16_t runRemaining = 0;
  uint8_t runIndex = 0;
  int16_t runPosition = 0;
};

// The last merged line, kept for the 15 pixels the VDP emits after the line
// has ended.
struct MarsCompositeSpan {
  int32_t spanLine = -1;
  uint16_t tailStart = 0;
  uint16_t spanWidth = 0;
  uint8_t spanMode = 0;
  uint8_t spanPriority = 0;
  uint8_t pendingTails = 0;  // bit 0 active output row, bit 1 full-output row
  std::array<uint16_t, 15> tailColours{};
  std::array<uint8_t, 15> tailIndices{};
};

// What the compositor needs of the VDP for one line, and where its rows are
// (tests fill it by hand over planes of their own).
struct MarsVdpOutputTarget {
  VDPOutputFacts facts;
  // Row handles at column 0 (planes 0-5 at least); null colour when none.
  VDPOutputRow (*activeRow)(void* context, int32_t line, int32_t row) = nullptr;
  VDPOutputRow (*fullRow)(void* context, int32_t row) = nullptr;
  void* context = nullptr;
};

class MarsVdp {
 public:
  MarsVdp();
  MarsVdp(const MarsVdp&) = delete;
  MarsVdp& operator=(const MarsVdp&) = delete;

  // Memory.
  std::array<std::unique_ptr<uint8_t[]>, 2> frameBuffers;
  std::array<uint16_t, 256> palette{};
  uint8_t* displayBuffer = nullptr;
  uint8_t* drawBuffer = nullptr;

  // Registers as written, and the copies applied at line position 3,228.
  uint8_t bitmapMode = 0;
  uint8_t lines240 = 0;
  uint8_t priority = 0;
  uint8_t ntsc = 1;
  uint8_t shift = 0;
  uint8_t activeBitmapMode = 0;
  uint8_t activeLines240 = 0;
  uint8_t activePriority = 0;
  uint8_t activeShift = 0;
  uint16_t fillLength = 0;
  uint16_t fillAddress = 0;
  uint16_t fillData = 0;
  uint8_t requestedFrame = 0;
  uint8_t displayedFrame = 0;
  uint8_t vblank = 1;
  uint8_t hblank = 0;
  uint8_t fenHold = 0;
  uint16_t fenHoldWord = 0;
  uint8_t statusReadCount = 0;
  uint64_t fillEndClock = 0;  // 0: no fill running
  int32_t lastDisplayLine = 0;

  // Timing.
  uint64_t clock = 0;
  uint64_t nextEventClock = 2560;  // all ones: never
  int32_t lineCounter = 0;
  int32_t linePosition = 0;
  uint8_t pastActivePixels = 0;
  uint8_t inVBlank = 0;

  MarsLineState lineState;
  MarsCompositeSpan span;

  void reset();
  void resetSlotTiming(uint64_t masterClock);
  bool advanceToMasterClock(uint64_t target, bool* statusChanged);

  uint16_t readRegisterValue(uint16_t reg, bool m68kSide, bool countedRead);
  // The status register as read at clock `at`, uncounted (the FEN of every
  // eighth counted read apart).
  uint16_t statusAt(uint64_t at, bool m68kSide) const;
  // The first clock after t by which a status read may see another status
  // than at t (the read count's FEN apart), or bringing the chip forward
  // would cross one of its events; up to it a read needs no advance but the
  // clock's.
  uint64_t statusSteadyUntil(uint64_t t) const;
  // The clock of the chip's next status change by its own timing: the running
  // fill's end or its next event, whichever comes first.
  uint64_t nextStatusChangeClock() const {
    return fillEndClock != 0 ? std::min(fillEndClock, nextEventClock) : nextEventClock;
  }
  uint16_t readRegisterForModify(uint16_t reg, bool m68kSide) {
    return readRegisterValue(reg, m68kSide, false);
  }
  void writeRegister(uint16_t reg, uint16_t value);
  void writeRegisterByte(uint16_t reg, bool lowByte, uint8_t value);

  int32_t displayLineCount() const { return ntsc ? 224 : activeLines240 ? 240 : 224; }
  // PEN by the absolute master clock (the palette is free outside the
  // display lines' active part, and always in blank and direct-colour modes).
  bool paletteAccessAt(uint64_t t) const;

  // Picture.
  void notifyDisplayScanline(int32_t line);
  void beginDisplayLine(int32_t line);
  void compositeScanline(VDP& vdp, int32_t line);
  void compositeScanline(const MarsVdpOutputTarget& target, int32_t line);
  void compositeOutputRow(const VDPOutputRow& row, const uint16_t* colours, const uint8_t* indices,
                          int32_t firstColumn, int32_t count, uint8_t mode, uint8_t priority) const;
  void compositeVdpOutputSpan(int32_t line, const VDPOutputRow& row, int32_t start, int32_t column,
                              int32_t count);
  // The VDP's output-tail hook, with this chip as its context.
  static void outputSpanHook(void* context, int line, const VDPOutputRow& row, int pixel, int column,
                             int count) {
    static_cast<MarsVdp*>(context)->compositeVdpOutputSpan(line, row, pixel, column, count);
  }

  // The ARGB colour of a 32X colour word (through bit ignored).
  static uint32_t argbOf(uint16_t colour);

  // The record of the 32X save state, in its field order (big-endian).
  template <class F>
  void visitState(F& f);

 private:
  // Where clock t falls in its frame: the frame's length, the clocks since
  // the frame began, the line and the position in the line.
  struct FramePlace {
    uint64_t frame, sinceStart, line, position;
  };
  FramePlace framePlace(uint64_t t) const;
  void swapTo(uint8_t frame);
  void decodeUpTo(int32_t limit);
  void decodeRunLength(int32_t limit);
  uint64_t rebuiltNextEventClock() const;
};

// Saturating master-clock addition: an event that would overflow never comes.
inline uint64_t marsClockAdd(uint64_t clock, uint64_t delta) {
  return clock > ~uint64_t{0} - delta ? ~uint64_t{0} : clock + delta;
}

template <class F>
void MarsVdp::visitState(F& f) {
  std::span<uint8_t, kMarsFrameBufferBytes> buffer0(frameBuffers[0].get(), kMarsFrameBufferBytes);
  std::span<uint8_t, kMarsFrameBufferBytes> buffer1(frameBuffers[1].get(), kMarsFrameBufferBytes);
  f(buffer0), f(buffer1);
  f(palette);
  f(bitmapMode), f(priority), f(lines240), f(shift);
  f(activeBitmapMode), f(activePriority), f(activeLines240), f(activeShift);
  f(fillLength), f(fillAddress), f(fillData);
  f(requestedFrame), f(displayedFrame), f(vblank), f(hblank), f(fenHold);
  f(fenHoldWord), f(statusReadCount), f(fillEndClock);
  f.template as<uint16_t>(lastDisplayLine);
  f(clock), f(nextEventClock);
  f.template as<uint32_t>(lineCounter), f.template as<uint32_t>(linePosition);
  f(pastActivePixels), f(inVBlank);
  MarsLineState& s = lineState;
  f(s.lineColours), f(s.lineIndices), f(s.lineAddress), f(s.renderedPixels);
  f.template as<uint16_t>(s.latchedLine);
  f(s.latchedMode), f(s.latchedPriority), f(s.latchedDisplayLines), f(s.latchedShift), f(s.lineAddressValid);
  f(s.runAddress), f(s.runRemaining), f(s.runIndex), f.template as<uint16_t>(s.runPosition);
  f.template as<uint16_t>(span.spanLine);
  f(span.tailStart), f(span.spanWidth), f(span.spanMode), f(span.spanPriority), f(span.pendingTails);
  f(span.tailColours), f(span.tailIndices);
  if constexpr (F::kReading) {
    // -1 travels as $FFFF; the 16-bit images come back sign-extended.
    lastDisplayLine = static_cast<uint16_t>(lastDisplayLine);
    if (s.latchedLine == 0xFFFF) s.latchedLine = -1;
    if (span.spanLine == 0xFFFF) span.spanLine = -1;
    fillLength &= 0xFF;
    f.refuseUnless(lineCounter >= 0 && lineCounter <= 312 && linePosition >= 0 && linePosition <= 3419 &&
                   clock >= static_cast<uint64_t>(linePosition));
    f.refuseUnless(fillEndClock == 0 || fillEndClock > clock);
    f.refuseUnless(nextEventClock == ~uint64_t{0} || nextEventClock >= clock);
    f.refuseUnless(requestedFrame <= 1 && displayedFrame <= 1 && pastActivePixels <= 1 && inVBlank <= 1);
    f.refuseUnless(bitmapMode <= 3 && activeBitmapMode <= 3);
    f.refuseUnless(s.renderedPixels <= 320 && (s.latchedLine == -1 || s.latchedLine <= 255));
    f.refuseUnless(s.latchedMode <= 3 && s.latchedPriority <= 1 && s.latchedShift <= 1 &&
                   s.lineAddressValid <= 1 && (s.latchedDisplayLines == 224 || s.latchedDisplayLines == 240));
    f.refuseUnless(s.latchedLine >= 0 || s.lineAddressValid == 0);
    f.refuseUnless(s.renderedPixels == 0 || (s.latchedLine >= 0 && s.latchedMode != 0));
    f.refuseUnless((s.lineAddress & 1) == 0 &&
                   (!s.lineAddressValid || s.lineAddress <= kMarsFrameBufferBytes - 2));
    f.refuseUnless((s.runAddress & 1) == 0 && s.runAddress <= kMarsFrameBufferBytes &&
                   s.runRemaining <= 256 && s.runPosition >= -1 && s.runPosition <= 320);
    if (s.latchedMode == 3 && s.renderedPixels == 0)
      f.refuseUnless(s.runAddress == s.lineAddress && s.runRemaining == 0 &&
                     s.runPosition == -s.latchedShift);
    if (s.latchedMode == 3 && s.renderedPixels != 0) f.refuseUnless(s.runPosition == s.renderedPixels);
    if (span.spanLine == -1) {
      f.refuseUnless(span.tailStart == 0 && span.spanWidth == 0 && span.spanMode == 0 &&
                     span.spanPriority == 0 && span.pendingTails == 0);
    } else {
      f.refuseUnless(span.spanLine >= 0 && span.spanLine <= 239 &&
                     (span.spanWidth == 256 || span.spanWidth == 320) &&
                     span.tailStart == span.spanWidth - 15 && span.spanMode >= 1 && span.spanMode <= 3 &&
                     span.spanPriority <= 1 && span.pendingTails <= 3);
    }
    if (f.ok) {
      nextEventClock = rebuiltNextEventClock();
      displayBuffer = frameBuffers[displayedFrame].get();
      drawBuffer = frameBuffers[1 - displayedFrame].get();
    }
  }
}
