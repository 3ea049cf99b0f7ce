// Interrupt acknowledges by the SH-2s: a write to a clear register takes
// effect two cycles after the writing access completes, not at once, and
// each core keeps the outstanding clear plus a queue behind it. A clear
// written inside a batch also waits for its core to run one more
// instruction, which the core yields after.
#include <algorithm>

#include "addons/mars/mars_board.h"

namespace {

constexpr uint8_t kClearLevels[9] = {14, 0, 12, 0, 10, 0, 8, 0, 6};
// Two SH-2 cycles between two clears of one core.
constexpr uint64_t kQueuedClearSpacingThirds = 14;

uint64_t ceilDiv3(uint64_t v) {
  return v / 3 + (v % 3 != 0 ? 1 : 0);
}

ThirtyTwoXHardware::PendingSh2ExternalClear clearAt(uint32_t offset, uint64_t thirds, bool blocked) {
  ThirtyTwoXHardware::PendingSh2ExternalClear c;
  c.offset = offset;
  c.level = kClearLevels[offset - 0x14];
  c.source = static_cast<uint8_t>((offset - 0x14) / 2);
  c.clock = ceilDiv3(thirds);
  c.phase = static_cast<uint8_t>(thirds % 3);
  c.active = true;
  c.blocked = blocked;
  return c;
}

}  // namespace

void ThirtyTwoXHardware::scheduleSh2ExternalClear(CoreId k, uint32_t offset, bool fromDma) {
  Sh2BoardHost& h = host(k);
  const uint64_t extra = fromDma ? 2 + uint64_t{h.extraCycles} : 2;
  PendingSh2ExternalClear& record = pendingClear[k];
  if (!record.active) {
    record = clearAt(offset, currentSh2CompletionThirds(k, extra), inBatch[k]);
    pendingClearMask = static_cast<uint8_t>(pendingClearMask | (1u << k));
    if (record.blocked) {
      clearYieldClock[k] = record.clock;
      h.stopBatch = false;
      h.stopAfterNextInstruction = true;
      ++idleViewChanges[k];
    } else {
      armSh2ExternalClearWakeup(k);
    }
    if (fromDma) h.extraCycles += 2;
    return;
  }
  uint8_t& count = pendingClearQueueCount[k];
  if (count == kMaxQueuedClears) {
    // A ninth clear behind an outstanding one: the oldest takes effect now,
    // as a read-back would make it, so that no acknowledge is lost.
    commitSh2ExternalClear(k);
    if (!record.active) {
      scheduleSh2ExternalClear(k, offset, fromDma);
      return;
    }
  }
  const PendingSh2ExternalClear& previous = count != 0 ? pendingClearQueue[k][count - 1] : record;
  uint64_t thirds = previous.exactThirds() + kQueuedClearSpacingThirds;
  if (fromDma) thirds = std::max(thirds, currentSh2CompletionThirds(k, extra));
  pendingClearQueue[k][count++] = clearAt(offset, thirds, inBatch[k]);
  if (fromDma || inBatch[k]) h.extraCycles += 2;
}

void ThirtyTwoXHardware::commitSh2ExternalClear(CoreId k) {
  PendingSh2ExternalClear& record = pendingClear[k];
  if (!record.active) return;
  const uint32_t offset = record.offset;
  const uint8_t level = record.level;
  uint8_t& count = pendingClearQueueCount[k];
  if (count == 0) {
    record = PendingSh2ExternalClear{};
    pendingClearMask = static_cast<uint8_t>(pendingClearMask & ~(1u << k));
  } else {
    auto& queue = pendingClearQueue[k];
    record = queue[0];
    std::copy(queue.begin() + 1, queue.begin() + count, queue.begin());
    queue[--count] = PendingSh2ExternalClear{};
    armSh2ExternalClearWakeup(k);
  }
  if (offset == 0x1A) {
    interruptControl &= k == kMaster ? ~1u : ~2u;
    syncCmdInterruptLevels();
  } else {
    switch (level) {
      case 6: pwmPending[k] = false; break;
      case 8: cmdPending[k] = false; break;
      case 10: hPending[k] = false; break;
      case 12: vPending[k] = false; break;
      case 14: vresPending[k] = false; break;
      default: break;
    }
  }
  refreshCoreInterrupts(k);
}

void ThirtyTwoXHardware::commitDueSh2ExternalClears(CoreId k, uint64_t clock) {
  const PendingSh2ExternalClear& record = pendingClear[k];
  while (record.active && !record.blocked && record.clock <= clock) commitSh2ExternalClear(k);
}

void ThirtyTwoXHardware::armSh2ExternalClearWakeup(CoreId k) {
  const PendingSh2ExternalClear& record = pendingClear[k];
  if (!record.active) return;
  auto& q = pendingMarsVdpWrites;
  for (const TimedMarsVdpWrite& w : q)
    if (w.clearWakeup && w.core == k && w.clock == record.clock) return;
  TimedMarsVdpWrite wake;
  wake.clearWakeup = true;
  wake.core = k;
  wake.clock = record.clock;
  // After every record at or before its clock: the queue is applied in
  // clock order, equal clocks in queue order.
  auto at =
      std::find_if(q.begin(), q.end(), [&](const TimedMarsVdpWrite& w) { return w.clock > wake.clock; });
  q.insert(at, wake);
}

void ThirtyTwoXHardware::synchronizeSh2ExternalClearRead(CoreId k, uint32_t offset) {
  if (!(pendingClearMask >> k & 1) || pendingClear[k].offset != offset) return;
  host(k).extraCycles += 1;
  commitSh2ExternalClear(k);
}

void ThirtyTwoXHardware::releaseBlockedSh2ExternalClear(CoreId k, uint64_t rememberedClock) {
  PendingSh2ExternalClear& record = pendingClear[k];
  if (record.active && record.blocked && record.clock == rememberedClock) record.blocked = false;
  if (!record.active || record.blocked) return;
  if (segment.active && record.clock > segment.endClock)
    armSh2ExternalClearWakeup(k);
  else
    commitDueSh2ExternalClears(k, rememberedClock);
}
