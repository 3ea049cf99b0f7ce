/*
 * Walks the board's fields in one fixed order with a visitor whose kReading flag picks the
 * direction, so the sequence of f calls is the record's layout and moving one changes the format.
 * On a write, values saved in another form are first derived into the staging struct. On a read
 * they stay there until finishStateLoad. Ranges that depend on nothing read later can be refused
 * on the spot through refuseUnless, and loops over counted items also stop once f.ok drops.
 */
#pragma once
// The board's save-state record, "MARS" version 69: one field list that
// writes the record and reads it back. A read goes straight into the board
// (the caller's transaction puts the board back when it fails); the items
// that need a cross-check before they may stand are read into
// MarsStateStaging, and finishStateLoad checks and commits them.
#include <span>

#include "addons/mars/mars_board.h"

inline constexpr uint32_t kMarsStateMagic = 0x4D415253;  // "MARS"
inline constexpr uint16_t kMarsStateVersion = 69;
inline constexpr uint32_t kMaxSavedMarsVdpWrites = 4096;

// Serves both directions: a write fills it from the board just before each item goes out, a read
// leaves it for finishStateLoad, which moves deferred out.
struct MarsStateStaging {
  uint32_t magic = 0;
  uint16_t version = 0;
  uint16_t dreqLengthLow = 0;
  std::array<uint8_t, 2> waitReason{};
  bool vectorRomPresent = false;
  uint64_t vectorRomIdentity = 0;
  std::array<uint8_t, 4> vectorRomBytes{};
  std::vector<ThirtyTwoXHardware::TimedMarsVdpWrite> deferred;
  std::array<ThirtyTwoXHardware::PendingSh2ExternalClear, 2> clear{};
  std::array<std::array<ThirtyTwoXHardware::PendingSh2ExternalClear, ThirtyTwoXHardware::kMaxQueuedClears>, 2>
      queue{};
  std::array<uint8_t, 2> queueCount{};
  uint64_t pwmClockAhead = 0;
};

template <class F>
void visitState(F& f, ThirtyTwoXHardware::Sh2CommPollDetectState& p) {
  f(p.pollAddress), f(p.pollPc), f(p.pollRepeats), f(p.pollTime);
}

template <class F>
void visitState(F& f, ThirtyTwoXHardware::PendingSh2ExternalClear& c) {
  f(c.active), f(c.offset), f(c.level), f(c.source), f(c.clock), f(c.blocked), f(c.phase);
}

// The architectural state of a core; its memos, statistics and batch fields
// stay out.
template <class F>
void visitSh2Snapshot(F& f, zudarodi::Sh2Core& c) {
  f(c.r), f(c.pc), f(c.pr), f(c.sr), f(c.gbr), f(c.vbr), f(c.mach), f(c.macl);
  f(c.lastStep.stopped), f(c.lastStep.exception), f(c.lastStep.vector);
  f(c.lastStep.opcode), f(c.lastStep.pc), f(c.lastStep.cycles);
  f(c.sleeping), f(c.interruptBlocked), f(c.interruptPending), f(c.pendingLevel), f(c.pendingVector);
  f(c.pendingLevelMask), f(c.levelVectors);
  // finishStateLoad does not look at these two fields, so their ranges are checked here.
  if constexpr (F::kReading)
    f.refuseUnless(static_cast<uint8_t>(c.lastStep.exception) <= 5 && c.pendingLevel <= 16);
}

// The record in its order. Writing reads the board only; reading fills the
// board and `s`, and the caller ends with finishStateLoad(s).
template <class F>
void ThirtyTwoXHardware::visitState(F& f, MarsStateStaging& s) {
  using W = TimedMarsVdpWrite;
  constexpr bool reading = F::kReading;
  s.magic = kMarsStateMagic, s.version = kMarsStateVersion;
  // Cleared before a read so that the constants set above cannot pass the check below if the
  // visitor leaves the fields untouched.
  if constexpr (reading) s.magic = s.version = 0;
  f(s.magic), f(s.version);
  f.refuseUnless(s.magic == kMarsStateMagic && s.version == kMarsStateVersion);
  f(adapterEnabled), f(sh2ResetReleased), f(vdpOwnedBySh2);
  f(interruptControl), f(bankSet);
  f(dreqControl), f(dreqSourceHigh), f(dreqSourceLow), f(dreqDestinationHigh), f(dreqDestinationLow);
  // The low 16 bits are stored beside the full length, and finishStateLoad refuses a record where
  // they disagree. A length of 65536 stores 0 here.
  if constexpr (!reading) s.dreqLengthLow = static_cast<uint16_t>(dreqLength);
  f(s.dreqLengthLow), f(fifoLastWord), f(dreqLength);
  f(fifoWords), f(fifoWriteBuffer), f(fifoReadBuffer), f(fifoWritePosition), f(fifoReadPosition);
  f(fifoFull), f(dreqRequested), f(dreqRecheckPending), f(fifoAbandoned), f(pwmDreqRequested);
  f(tvRegister), f(commPorts);
  using Part = Sh7604OnChip::StatePart;
  // The units' parts, each for both cores.
  const auto units = [&](Part part) {
    for (Sh7604OnChip& u : onChip) u.visitState(f, part);
  };
  units(Part::dmac), units(Part::divu), units(Part::sci), units(Part::wdt), units(Part::frt);
  f(pwmPulseHighByteLatch);
  pwm.visitState(f);
  vdp.visitState(f);
  // The span below covers kMarsSdramBytes, so the vector must have that size before its data
  // pointer is taken.
  if constexpr (reading) sdram.resize(kMarsSdramBytes);
  std::span<uint8_t> sdramBytes(sdram.data(), kMarsSdramBytes);
  f(sdramBytes);
  units(Part::cacheData), units(Part::cacheAddressArray), units(Part::ccr);
  f(interruptMask);
  f(hCountRegister), f(hLineCounter), f(hIntInVBlank), f(vblankSeen);
  f(vresPending);
  for (int k = 0; k < 2; ++k) f(vPending[k]), f(hPending[k]), f(cmdPending[k]), f(pwmPending[k]);
  visitSh2Snapshot(f, masterCore);
  visitSh2Snapshot(f, slaveCore);
  f(masterHost.fetchMemoAddress), f(masterHost.fetchMemoWord);
  f(slaveHost.fetchMemoAddress), f(slaveHost.fetchMemoWord);
  f(frontierClock), f(advancedClocks), f(masterClockHz), f(cycleRemainder);
  f(credit), f(busDebt), f(halted);
  // Kept as a plain byte, so that finishStateLoad can refuse values above 2 before casting to the
  // enum.
  if constexpr (!reading)
    for (int k = 0; k < 2; ++k) s.waitReason[k] = static_cast<uint8_t>(waitReason[k]);
  f(s.waitReason), f(parkedCommSlot), f(woken), f(wakeAddress), f(cyclesTotal);
  for (int k = 0; k < 2; ++k) ::visitState(f, pollDetect[k]);
  if constexpr (!reading) {
    s.vectorRomPresent = vectorRomPresent;
    s.vectorRomIdentity = vectorRomPresent ? vectorRomIdentity() : 0;
    // vectorRomIdentity skips bytes $70 to $73, so they travel on their own and are copied into
    // the matching image on load.
    for (int i = 0; i < 4; ++i) s.vectorRomBytes[i] = vectorRomPresent ? vectorRom[0x70 + i] : 0;
  }
  f(s.vectorRomPresent), f(s.vectorRomIdentity), f(s.vectorRomBytes);
  // Counts the register and palette writes. Entries with clearWakeup are left out because
  // finishStateLoad arms them again from the pending clears.
  uint32_t n = 0;
  if constexpr (!reading)
    for (const W& w : pendingMarsVdpWrites) n += w.clearWakeup ? 0 : 1;
  f(n);
  if constexpr (reading) {
    f.refuseUnless(n <= kMaxSavedMarsVdpWrites);
    s.deferred.clear();
    for (uint32_t i = 0; i < n && f.ok; ++i) {
      W w;
      f(w.target), f(w.value), f(w.byteWrite), f(w.lowByte), f(w.palette), f(w.clock);
      // A palette write is never a byte write, and lowByte needs byteWrite. Palette targets are
      // byte offsets: 0x1FE is halved to entry 255 when applied. The clock test relies on vdp
      // having been read earlier in the record.
      f.refuseUnless(!(w.palette && w.byteWrite) && (!w.lowByte || w.byteWrite) &&
                     (w.palette ? w.target < 0x200 : w.target <= 5) && w.clock > vdp.clock);
      s.deferred.push_back(w);
    }
  } else {
    for (const W& w : pendingMarsVdpWrites) {
      if (w.clearWakeup) continue;
      W c = w;
      f(c.target), f(c.value), f(c.byteWrite), f(c.lowByte), f(c.palette), f(c.clock);
    }
  }
  if constexpr (!reading) {
    s.clear = pendingClear;
    s.queue = pendingClearQueue;
    s.queueCount = pendingClearQueueCount;
  }
  for (int k = 0; k < 2; ++k) ::visitState(f, s.clear[k]);
  for (int k = 0; k < 2; ++k) {
    f(s.queueCount[k]);
    f.refuseUnless(s.queueCount[k] <= kMaxQueuedClears);
    // The second bound keeps i inside the array whatever count was read.
    for (uint8_t i = 0; i < s.queueCount[k] && i < kMaxQueuedClears && f.ok; ++i)
      ::visitState(f, s.queue[k][i]);
  }
  units(Part::breakAddresses);
  f(busOwner), f(busLastAccessClock), f(busBusyUntilClock);
  units(Part::sciShift);
  // Stored as a distance from frontierClock: clocks 1040 and 1000 give 40. finishStateLoad adds it
  // back, refusing an overflow or a sum that differs from pwm.nowClock.
  if constexpr (!reading) s.pwmClockAhead = pwmClock > frontierClock ? pwmClock - frontierClock : 0;
  f(s.pwmClockAhead);
  f(hCounterReloadLatched);
  units(Part::sciReadAsOne), units(Part::divuBusy);
}
