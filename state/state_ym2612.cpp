/*
 * Saves and loads the YM2612's block with shared field lists for both directions: the chip's main
 * state, a four-byte mark, then the slot timing.
 */
#include "state/state_ym2612.h"

#include <cstring>
#include <memory>

#include "machine/ym2612.h"
#include "state/state_stream.h"
#include "state/state_visitor.h"

namespace ym2612_state {

void write(std::ostream& os, const YM2612& ym) {
  state_visitor::Writer w{os};
  w(ym);
  os.write(state_io::STATE_YM_SLOT_TIMING_MAGIC, 4);
  const_cast<YM2612&>(ym).visitSlotTiming(w);
}

bool read(std::istream& is, YM2612& live) {
  // Whole-object copy: the chip caches values derived from its registers.
  auto ym = std::make_unique<YM2612>(live);
  state_visitor::Reader r{is};
  r(*ym);
  if (!r.ok) return false;
  char magic[4] = {};
  // The mark is read without going through r, so the stream itself is tested; r.ok would not show
  // a short read.
  is.read(magic, 4);
  if (!is || std::memcmp(magic, state_io::STATE_YM_SLOT_TIMING_MAGIC, 4) != 0) return false;
  ym->visitSlotTiming(r);
  if (!r.ok) return false;
  live = *ym;
  return true;
}

}  // namespace ym2612_state
