#pragma once
// The Mega-CD's stamp-rotation graphics chip: its registers and the pacing of
// a conversion, which the board runs line by line.
#include <cstdint>

struct McdWordRam;

enum class McdPriorityMode : uint8_t { Replace = 0, Underwrite = 1, Overwrite = 2, NoChange = 3 };

class McdAsic {
 public:
  uint16_t stampSize = 0;
  uint16_t stampMapBase = 0;
  uint16_t vCellSize = 0;
  uint16_t imageBufferStart = 0;
  uint16_t imageBufferOffset = 0;
  uint16_t hDotSize = 0;
  uint16_t vDotSize = 0;
  uint16_t traceVectorBase = 0;
  bool reserved = false;
  bool busy = false;
  uint8_t priorityMode = 0;
  uint32_t lineCount = 0;
  uint32_t currentLine = 0;
  uint64_t ticksPerLine = 0;
  uint64_t startTime = 0;
  uint64_t elapsed = 0;

  void reset() { *this = McdAsic{}; }
  // Tick offset at which line `line` of the conversion is due, with the 12
  // ticks of contention allowed for every whole 648.
  uint64_t lineDue(uint32_t line) const {
    uint64_t due = startTime + ticksPerLine * (uint64_t{line} + 1);
    return due + (due / 648) * 12;
  }
  // A write of the trace vector base; the board passes the memory mode.
  void start(uint16_t value, bool oneMegMode, uint8_t pm);
  void convertLine(uint32_t line, McdWordRam& wordRam, McdPriorityMode mode) const;

  template <class F>
  void visitState(F& f) {
    f(stampSize), f(stampMapBase), f(vCellSize), f(imageBufferStart), f(imageBufferOffset), f(hDotSize);
    f(vDotSize), f(traceVectorBase), f(reserved), f(busy), f(priorityMode);
    f(lineCount), f(currentLine), f(ticksPerLine), f(startTime), f(elapsed);
    if constexpr (F::kReading) {
      priorityMode &= 3;
      f.refuseUnless(vDotSize <= 255);
    }
  }
};
