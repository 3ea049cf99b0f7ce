/*
 * Passes the 68000, or its resume state alone, through a big-endian visitor made per call; reads
 * report failure through the reader's flag.
 */
#include "state/state_cpu.h"

#include "cpu/m68k.h"

namespace zudarodi::m68k_state {

void writeTranscript(std::ostream& os, const M68KResumeState& t) {
  state_visitor::BigEndianWriter w{os};
  w(t);
}

bool readTranscript(std::istream& is, M68KResumeState& t) {
  state_visitor::BigEndianReader r{is};
  r(t);
  return r.ok;
}

std::ostream& write(std::ostream& os, const M68K& cpu) {
  state_visitor::BigEndianWriter w{os};
  w(cpu);
  // No result of its own: callers learn of a failed write from the stream's state.
  return os;
}

bool read(std::istream& is, M68K& cpu) {
  state_visitor::BigEndianReader r{is};
  r(cpu);
  return r.ok;
}

}  // namespace zudarodi::m68k_state
