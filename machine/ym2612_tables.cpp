/*
 * Computes the log-sine table and the power table that undoes it; both hold zeros until
 * initTables() has run.
 */
#include "machine/ym2612_tables.h"

#include <cmath>
#include <mutex>

namespace ym2612 {

std::array<uint16_t, 512> logSinTable{};
std::array<uint16_t, 8192> powTable{};

void initTables() {
  static std::once_flag once;
  std::call_once(once, [] {
    const double pi = std::acos(-1.0);
    for (int k = 0; k < 512; ++k) {
      // The odd multiple keeps the sine above zero, so log2 stays finite; k = 0 gives 2137.
      const double s = std::sin((2 * k + 1) * pi / 1024.0);
      logSinTable[k] = static_cast<uint16_t>(std::trunc(-256.0 * std::log2(s) + 0.5));
    }
    for (int n = 0; n < 8192; ++n) {
      const int mantissa = static_cast<int>(std::trunc(2048.0 * std::exp2(-((n & 255) + 1) / 256.0) + 0.5));
      // n = 0 gives 8168, n = 256 half that, 4084.
      powTable[n] = static_cast<uint16_t>((mantissa * 4) >> (n >> 8));
    }
  });
}

}  // namespace ym2612
