// The SH-2s run ahead of the 32X video chip inside a scheduler segment, so
// their writes to its registers and palette made inside a batch wait as
// time-stamped records and are applied in clock order, the chip brought to
// each record's clock first; accesses that see the chip bring it up to the
// accessing core's clock.
#include <algorithm>

#include "addons/mars/mars_board.h"

bool ThirtyTwoXHardware::stageMarsVdpWrite(CoreId k, uint16_t target, uint16_t value, bool byteWrite,
                                           bool lowByte, bool palette, uint64_t offset) {
  if (!inBatch[k] || stagedVdpWriteCount[k] >= 2) return false;
  TimedMarsVdpWrite& w = stagedVdpWrites[k][stagedVdpWriteCount[k]++];
  w = TimedMarsVdpWrite{target,  value, byteWrite, lowByte,
                        palette, false, k,         currentSh2CompletionMasterClock(k, offset)};
  stagedVdpWritePending[k] = true;
  refreshSh2ExternalExecutionBlocked(k);
  return true;
}

void ThirtyTwoXHardware::scheduleDeferredMarsVdpWrites(CoreId k) {
  stagedVdpWritePending[k] = false;
  const uint8_t n = stagedVdpWriteCount[k];
  stagedVdpWriteCount[k] = 0;
  for (uint8_t i = 0; i < n; ++i) pendingMarsVdpWrites.push_back(stagedVdpWrites[k][i]);
  refreshSh2ExternalExecutionBlocked(k);
}

bool ThirtyTwoXHardware::applyPendingMarsVdpWritesThrough(uint64_t clock, bool releaseEach) {
  bool statusChanged = false;
  if (pendingMarsVdpWrites.empty()) return false;
  std::stable_sort(pendingMarsVdpWrites.begin(), pendingMarsVdpWrites.end(),
                   [](const TimedMarsVdpWrite& a, const TimedMarsVdpWrite& b) { return a.clock < b.clock; });
  size_t applied = 0;
  for (; applied < pendingMarsVdpWrites.size() && pendingMarsVdpWrites[applied].clock <= clock; ++applied) {
    const TimedMarsVdpWrite w = pendingMarsVdpWrites[applied];
    const uint8_t frame = vdp.displayedFrame;
    bool changed = false;
    vdp.advanceToMasterClock(w.clock, &changed);
    if (vdp.displayedFrame != frame) frameBufferViewChange();
    if (changed && releaseEach) clearSh2VdpPollWaits();
    statusChanged |= changed;
    if (w.clearWakeup) {
      commitDueSh2ExternalClears(kMaster, w.clock);
      commitDueSh2ExternalClears(kSlave, w.clock);
      continue;
    }
    if (w.palette) {
      if (w.target < 0x200) vdp.palette[w.target >> 1] = w.value;
      continue;
    }
    if (w.byteWrite)
      vdp.writeRegisterByte(w.target, w.lowByte, static_cast<uint8_t>(w.value));
    else
      vdp.writeRegister(w.target, w.value);
    frameBufferViewChange();
  }
  pendingMarsVdpWrites.erase(pendingMarsVdpWrites.begin(), pendingMarsVdpWrites.begin() + applied);
  return statusChanged;
}

void ThirtyTwoXHardware::flushPendingMarsVdpWritesThrough(uint64_t clock) {
  applyPendingMarsVdpWritesThrough(clock, true);
}

void ThirtyTwoXHardware::synchronizeMarsVdpForAccess(uint64_t clock) {
  bool statusChanged = applyPendingMarsVdpWritesThrough(clock, false);
  if (vdp.clock < clock) {
    const uint8_t frame = vdp.displayedFrame;
    bool changed = false;
    vdp.advanceToMasterClock(clock, &changed);
    statusChanged |= changed;
    if (vdp.displayedFrame != frame) frameBufferViewChange();
  }
  if (statusChanged) releaseSh2VdpPollWaits();
}

void ThirtyTwoXHardware::synchronizeMarsVdpStatusForSh2Read(CoreId k, uint64_t extraCycles) {
  if (!pendingMarsVdpWrites.empty() || statusReadBringsVdp())
    synchronizeMarsVdpForAccess(currentSh2CompletionMasterClock(k, extraCycles));
}

// A status change of the video chip releases the cores parked on one of its
// registers.
void ThirtyTwoXHardware::releaseSh2VdpPollWaits() {
  clearSh2VdpPollWaits();
}
