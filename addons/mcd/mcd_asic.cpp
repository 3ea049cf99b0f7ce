#include "addons/mcd/mcd_asic.h"

// Stand-ins until the conversion itself is built: a start only stores the
// base, and no line is drawn.
void McdAsic::start(uint16_t value, bool oneMegMode, uint8_t pm) {
  (void)oneMegMode, (void)pm;
  traceVectorBase = value;
  reserved = false;
}

void McdAsic::convertLine(uint32_t line, McdWordRam& wordRam, McdPriorityMode mode) const {
  (void)line, (void)wordRam, (void)mode;
}
