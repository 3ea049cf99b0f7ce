#pragma once
// Save-state blocks of the two base-console processors: the 68000 and the
// Z80, each with the transcript of an instruction suspended in a bus access.
// Big-endian, fixed field order, every field range-checked on read; a failed
// read leaves the processor untouched.
#include <cstdint>
#include <istream>
#include <ostream>

#include "cpu/z80.h"
#include "state/state_visitor.h"

namespace zudarodi {
class M68K;
struct M68KResumeState;
}  // namespace zudarodi

namespace zudarodi::m68k_state {

inline constexpr size_t kRegisterBlockBytes = 90;
inline constexpr size_t kClockArrayBytes = 48;
inline constexpr size_t kPrefetchBlockBytes = 29;
inline constexpr size_t kEventBytes = 81;
inline constexpr size_t kHoldBytes = 29;

// The transcript section that follows a transcript flag of 1 (its
// `suspended` field is not stored: the flag carries it).
void writeTranscript(std::ostream& os, const M68KResumeState& t);
bool readTranscript(std::istream& is, M68KResumeState& t);

std::ostream& write(std::ostream& os, const M68K& cpu);
bool read(std::istream& is, M68K& cpu);

}  // namespace zudarodi::m68k_state

namespace zudarodi::z80_state {

inline constexpr size_t kRegisterBlockBytes = 36;
inline constexpr size_t kEventBytes = 9;

template <class BusT>
std::ostream& write(std::ostream& os, const Z80Core<BusT>& cpu) {
  state_visitor::BigEndianWriter w{os};
  w(cpu);
  return os;
}

// The Z80 changes only when all of the block is valid.
template <class BusT>
bool read(std::istream& is, Z80Core<BusT>& cpu) {
  state_visitor::BigEndianReader r{is};
  r(cpu);
  return r.ok;
}

}  // namespace zudarodi::z80_state
