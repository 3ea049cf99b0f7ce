#pragma once
// Save-state blocks of the two base-console processors: the 68000 and the
// Z80, each with the transcript of an instruction suspended in a bus access.
// Big-endian, fixed field order, every field range-checked on read; a failed
// read leaves the processor untouched.
#include <cstdint>
#include <istream>
#include <ostream>

#include "cpu/z80.h"
#include "state/state_io.h"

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

void writeRegisters(std::ostream& os, const Z80State& s);
bool readRegisters(std::istream& is, Z80State& s);
void writeEvent(std::ostream& os, const Z80ResumeEvent& e);
bool readEvent(std::istream& is, Z80ResumeEvent& e);

template <class BusT>
std::ostream& write(std::ostream& os, const Z80Core<BusT>& cpu) {
  using namespace state_io;
  const Z80ResumeState& rs = cpu.resumeState;
  Z80State regs = cpu.registers();
  regs.cycles = rs.inProgress ? uint32_t(rs.lastResult) : 0;
  writeRegisters(os, regs);
  const bool resume = rs.inProgress || rs.nmiRequest;
  writeU8(os, resume ? 1 : 0);
  if (!resume) return os;
  writeU8(os, rs.inProgress);
  writeU8(os, rs.accessPending);
  writeU8(os, rs.allowBoundary);
  writeU8(os, rs.nmiRequest);
  writeU8(os, rs.completed);
  if (!rs.inProgress) return os;
  writeRegisters(os, rs.committed);
  writeRegisters(os, rs.completedState);
  writeU32BE(os, rs.eventCount);
  writeU32BE(os, uint32_t(rs.lastResult));
  // The stage position is kept apart from the last result: both decide where
  // a resumed stage continues.
  writeU32BE(os, uint32_t(rs.stagePosition));
  writeU32BE(os, uint32_t(rs.instructionCycles));
  writeU8(os, rs.prefix);
  writeU8(os, rs.latchedPrefix);
  writeU8(os, rs.interruptKind);
  for (uint32_t i = 0; i < rs.eventCount && i < kZ80MaxStageEvents; ++i) writeEvent(os, rs.events[i]);
  writeEvent(os, rs.pending);
  return os;
}

// Reads the block into locals; the Z80 changes only when all of it is valid.
bool readResume(std::istream& is, Z80State& regs, Z80ResumeState& rs);

template <class BusT>
bool read(std::istream& is, Z80Core<BusT>& cpu) {
  Z80State regs{};
  Z80ResumeState rs{};
  if (!readResume(is, regs, rs)) return false;
  if (!cpu.restoreBusAccessResumeState(rs, &regs)) return false;
  cpu.registers() = regs;
  return true;
}

}  // namespace zudarodi::z80_state
