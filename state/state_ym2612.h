#pragma once
// Save-state block of the YM2612: operators and channels, the register
// pipeline, timers, LFO, envelope generator, DAC, the per-slot timing
// records ("YMS1") and the output sums. Little-endian. Values the chip
// derives from registers are rebuilt after a load rather than stored.
#include <istream>
#include <ostream>

class YM2612;

namespace ym2612_state {

void write(std::ostream& os, const YM2612& ym);
// Reads into a copy and stores it only when the whole block is valid.
bool read(std::istream& is, YM2612& ym);

}  // namespace ym2612_state
