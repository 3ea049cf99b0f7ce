// Spinning SH-2 cores parked until what they poll can have changed: the
// spin-poll detector, the parks (a detected poll, or a cartridge read while
// the 68000 holds the ROM for RV) and their release paths, with the
// diagnostic lines.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "addons/mars/mars_board.h"
#include "cpu/debug_mode.h"

namespace {

using zudarodi::devSwitchOn;

bool logMars() {
  static const bool on = devSwitchOn("GENESIS_LOG_MARS");
  return on;
}

const char* coreName(ThirtyTwoXHardware::CoreId k) {
  return k == ThirtyTwoXHardware::kMaster ? "master" : "slave";
}

constexpr bool isPortOffset(uint32_t a) {
  return a >= 0x20 && a <= 0x2F;
}

// Area 1 folded onto area 0.
constexpr uint32_t foldCacheThrough(uint32_t a) {
  return ((a >> 29) & 3) == 1 ? a & 0x1FFFFFFF : a;
}

}  // namespace

bool ThirtyTwoXHardware::inMarsVdpRegisterPage(uint32_t address) {
  const uint32_t a = foldCacheThrough(address);
  if (((a >> 8) & 0x7FFFFF) == 0x41) return true;
  return ((a >> 20) & 0x7FF) == 0x060 && ((a >> 8) & 0xFF) == 0x41;
}

void ThirtyTwoXHardware::detectSh2SpinPoll(CoreId k, uint32_t address, uint32_t threshold, bool armed) {
  address &= ~1u;
  detectorCounter[k] += 4;
  const zudarodi::Sh2Core& c = core(k);
  const uint64_t now =
      cyclesTotal[k] +
      (c.batchRunning && c.batchConsumedSoFar != 0 ? c.batchConsumedSoFar + 4 : detectorCounter[k]);
  if (address == wakeAddress[k]) woken &= static_cast<uint8_t>(~(1u << k));
  Sh2CommPollDetectState& d = pollDetect[k];
  const bool samePoll = c.pc != 0 && c.pc == d.pollPc && address == d.pollAddress;
  const uint64_t elapsed = now - d.pollTime;
  const bool parked = waitReason[k] != Sh2WaitReason::none;
  if (address - d.pollAddress > 3 || (elapsed >= 21 && !samePoll)) {
    if (!parked) {
      d.pollRepeats = 0;
      d.pollAddress = address;
    }
  } else if (elapsed > 2 || samePoll) {
    ++d.pollRepeats;
    if (armed && d.pollRepeats >= threshold && !parked) {
      woken &= static_cast<uint8_t>(~(1u << k));
      waitReason[k] = Sh2WaitReason::commPoll;
      parkedCommSlot[k] = static_cast<uint8_t>(isPortOffset(address) ? address / 2 - 16 : 0);
      refreshSh2ExternalExecutionBlocked(k);
      if (logMars())
        std::fprintf(stderr, "[MARS] poll-park enter core=%s pc=%08X reason=%s comm=%u pollAddr=%06X\n",
                     coreName(k), c.pc, "commPoll", static_cast<unsigned>(parkedCommSlot[k]), d.pollAddress);
    }
  }
  d.pollTime = now;
  d.pollPc = c.pc;
}

void ThirtyTwoXHardware::countSpinPollRepeats(CoreId k, uint32_t m) {
  detectorCounter[k] += 4 * uint64_t{m};
  const zudarodi::Sh2Core& c = core(k);
  Sh2CommPollDetectState& d = pollDetect[k];
  d.pollRepeats += m;
  d.pollTime = cyclesTotal[k] +
               (c.batchRunning && c.batchConsumedSoFar != 0 ? c.batchConsumedSoFar + 4 : detectorCounter[k]);
}

uint64_t ThirtyTwoXHardware::statusPollClock(CoreId k, uint64_t position) {
  zudarodi::Sh2Core& c = core(k);
  const uint64_t held = c.batchConsumedSoFar;
  c.batchConsumedSoFar = position;
  const uint64_t clock = currentSh2CompletionMasterClock(k, kStatusReadOffset);
  c.batchConsumedSoFar = held;
  return clock;
}

// A core's read of the status byte (readSh2ByteInternal) in its batch waits
// the same each time, counts toward FEN and feeds the detector; it brings the
// chip to the read's completion clock when the chip has an event due in the
// segment (synchronizeMarsVdpStatusForSh2Read) and reads it where it stands
// otherwise. Alike are, from a detector that already counts the loop's reads
// (their address and pc recorded) or that a read of the byte restarts (its
// address more than 3 away), the reads before the one that parks the core
// (each of them but a restart counts one more repeat) and, when the chip is
// brought forward, those whose clocks come before its status may change or
// an event would be crossed: each of them only moves the chip's clock.
uint32_t ThirtyTwoXHardware::alikeStatusPolls(CoreId k, const zudarodi::Sh2Host::PollReads& reads,
                                              uint16_t& value, uint32_t& wait, bool& endsInLoad) {
  if (!foldsStatusPolls || reads.word || (reads.address >> 29) > 1 || (reads.address & 0x1FFFFFFF) != 0x410A)
    return 0;
  if (!adapterEnabled || !vdpOwnedBySh2 || !pendingMarsVdpWrites.empty() ||
      waitReason[k] != Sh2WaitReason::none || reads.head == 0)
    return 0;
  const Sh2CommPollDetectState& d = pollDetect[k];
  // The reads before the one that parks.
  uint64_t free = 0;
  if (kStatusBytePoll - d.pollAddress > 3)
    free = kStatusPollThreshold;  // the first restarts the count
  else if (d.pollAddress == kStatusBytePoll && d.pollPc == reads.head &&
           d.pollRepeats + 1 < kStatusPollThreshold)
    free = kStatusPollThreshold - 1 - d.pollRepeats;
  else if (d.pollAddress != kStatusBytePoll || d.pollPc != reads.head)
    return 0;
  wait = kStatusReadWait;
  const uint64_t pass = reads.loopCycles + kStatusReadWait;
  uint64_t n = std::min(free, reads.room / pass);
  // The parking read too, its pass's load alone: it starts where the passes
  // before it end, no closer to the budget's end than they may.
  bool parks = reads.mayEndInLoad && n == free;
  if (parks) ++n;
  if (n == 0) return 0;
  uint64_t at = vdp.clock;
  if (statusReadBringsVdp()) {
    at = std::max(statusPollClock(k, reads.first), vdp.clock);
    const uint64_t steady = vdp.statusSteadyUntil(at);
    if (at >= steady) return 0;
    for (;; --n) {
      if (n == 0) return 0;
      if (statusPollClock(k, reads.first + (n - 1) * pass) < steady) break;
      parks = false;
    }
  }
  value = static_cast<uint8_t>(vdp.statusAt(at, false) >> 8);
  endsInLoad = parks;
  return static_cast<uint32_t>(n);
}

void ThirtyTwoXHardware::takeStatusPolls(CoreId k, const zudarodi::Sh2Host::PollReads& reads, uint32_t n) {
  const uint64_t pass = reads.loopCycles + kStatusReadWait;
  // Where alikeStatusPolls saw the last read's clock: only the loop's test
  // (R0 and T) has run since.
  if (statusReadBringsVdp()) synchronizeMarsVdpForAccess(statusPollClock(k, reads.first + (n - 1) * pass));
  vdp.statusReadCount = static_cast<uint8_t>((vdp.statusReadCount + n) & 7);
  // Each read is counted by the detector at its batch position: all but a
  // parking one only count (alikeStatusPolls).
  zudarodi::Sh2Core& c = core(k);
  const uint64_t held = c.batchConsumedSoFar;
  c.batchConsumedSoFar = reads.first;
  detectSh2SpinPoll(k, kStatusBytePoll, kStatusPollThreshold, true);
  // Past the first read (which may restart the count) the detector records
  // this very poll: a read short of the threshold only counts one more
  // repeat at its clock, so those before the last are counted at once.
  const Sh2CommPollDetectState& d = pollDetect[k];
  uint32_t i = 1;
  if (n > 2 && c.pc != 0 && d.pollPc == c.pc && d.pollAddress == kStatusBytePoll &&
      waitReason[k] == Sh2WaitReason::none && d.pollRepeats + (n - 2) < kStatusPollThreshold) {
    i = n - 1;
    c.batchConsumedSoFar = reads.first + (n - 2) * pass;
    countSpinPollRepeats(k, n - 2);
  }
  for (; i < n; ++i) {
    c.batchConsumedSoFar = reads.first + i * pass;
    detectSh2SpinPoll(k, kStatusBytePoll, kStatusPollThreshold, true);
  }
  c.batchConsumedSoFar = held;
}

void ThirtyTwoXHardware::setSh2WaitReason(CoreId k, Sh2WaitReason reason, uint8_t commSlot) {
  const bool wasParked = waitReason[k] != Sh2WaitReason::none;
  woken &= static_cast<uint8_t>(~(1u << k));
  waitReason[k] = reason;
  parkedCommSlot[k] = commSlot;
  refreshSh2ExternalExecutionBlocked(k);
  if (!wasParked && logMars())
    std::fprintf(stderr, "[MARS] poll-park enter core=%s pc=%08X reason=%s comm=%u pollAddr=%06X\n",
                 coreName(k), core(k).pc, reason == Sh2WaitReason::cartridgeRom ? "cartridgeRom" : "commPoll",
                 static_cast<unsigned>(commSlot), pollDetect[k].pollAddress);
}

void ThirtyTwoXHardware::logSh2PollParkExit(CoreId k, const char* cause) {
  if (logMars())
    std::fprintf(stderr, "[MARS] poll-park exit core=%s pc=%08X cause=%s\n", coreName(k), core(k).pc, cause);
}

void ThirtyTwoXHardware::clearSh2PollWaitIfParked(CoreId k) {
  if (waitReason[k] != Sh2WaitReason::none) {
    logSh2PollParkExit(k, "clear");
    waitReason[k] = Sh2WaitReason::none;
    pollDetect[k] = Sh2CommPollDetectState{};
  }
  refreshSh2ExternalExecutionBlocked(k);
}

// A core reset forgets every park and the detector with it.
void ThirtyTwoXHardware::clearSh2PollState(CoreId k) {
  ++idleViewChanges[k];
  woken &= static_cast<uint8_t>(~(1u << k));
  waitReason[k] = Sh2WaitReason::none;
  parkedCommSlot[k] = 0;
  wakeAddress[k] = 0;
  pollDetect[k] = Sh2CommPollDetectState{};
}

void ThirtyTwoXHardware::wakeSh2Poll(CoreId k, uint32_t address) {
  wakeAddress[k] = address;
  woken |= static_cast<uint8_t>(1u << k);
  clearSh2PollWaitIfParked(k);
  // A running batch ends so that the scheduler re-plans around the woken core.
  for (CoreId m : {kMaster, kSlave}) {
    if (!inBatch[m]) continue;
    host(m).stopBatch = true;
    host(m).stopAfterNextInstruction = false;
    ++idleViewChanges[m];
  }
}

// A running core whose detector counts reads of a location that has just
// been written starts its count again: the read that would reach the
// threshold may be the one that sees the new value, and a park then would
// wait for a write that already happened.
void ThirtyTwoXHardware::restartSpinPollCount(CoreId k, uint32_t address) {
  if (waitReason[k] == Sh2WaitReason::none && foldCacheThrough(pollDetect[k].pollAddress) == address)
    pollDetect[k].pollRepeats = 0;
}

void ThirtyTwoXHardware::clearCommWait(uint32_t slot) {
  for (CoreId k : {kMaster, kSlave}) {
    restartSpinPollCount(k, 0x20 + 2 * slot);
    restartSpinPollCount(k, 0x4020 + 2 * slot);
    if (waitReason[k] != Sh2WaitReason::commPoll || parkedCommSlot[k] != slot) continue;
    const uint32_t a = foldCacheThrough(pollDetect[k].pollAddress);
    if (isPortOffset(a) || (a >= 0x4020 && a <= 0x402F)) wakeSh2Poll(k, 0x20 + 2 * slot);
  }
}

void ThirtyTwoXHardware::notifySdramPollExternalWrite(uint32_t address) {
  address = foldCacheThrough(address) & ~1u;
  // Most writes (a DMA transfer's every unit) meet neither detector's
  // location, folded or not.
  if (foldCacheThrough(pollDetect[kMaster].pollAddress) != address &&
      foldCacheThrough(pollDetect[kSlave].pollAddress) != address)
    return;
  for (CoreId k : {kMaster, kSlave}) {
    restartSpinPollCount(k, address);
    if (waitReason[k] == Sh2WaitReason::commPoll && pollDetect[k].pollAddress == address)
      wakeSh2Poll(k, address);
  }
}

void ThirtyTwoXHardware::clearSh2VdpPollWaits() {
  for (CoreId k : {kMaster, kSlave}) {
    if (waitReason[k] != Sh2WaitReason::commPoll) continue;
    if (inMarsVdpRegisterPage(pollDetect[k].pollAddress) || inMarsVdpRegisterPage(core(k).gbr))
      clearSh2PollWaitIfParked(k);
  }
}

void ThirtyTwoXHardware::logMasterBootPcCrossing(uint32_t pc) {
  if (!logMars()) return;
  static const char* const kNames[] = {"delayLoop", "delayInner", "mOkStore", "cdPoll"};
  static constexpr uint32_t kPcs[] = {0x278, 0x284, 0x2AC, 0x2DC};
  for (int i = 0; i < 4; ++i) {
    if (pc != kPcs[i] || pc == lastBootPcLogged) continue;
    static const bool withRegisters = devSwitchOn("GENESIS_LOG_MARS_BOOT");
    const zudarodi::Sh2Core& c = masterCore;
    if (withRegisters)
      std::fprintf(stderr, "[MARS] master boot pc %s=%08X r0=%08X r5=%08X r7=%08X r8=%08X\n", kNames[i], pc,
                   c.r[0], c.r[5], c.r[7], c.r[8]);
    else
      std::fprintf(stderr, "[MARS] master boot pc %s=%08X\n", kNames[i], pc);
  }
  lastBootPcLogged = pc;
}
