// The board's interrupt sources (VRES, V, H, CMD, PWM) folded with the
// on-chip levels into each core's pending set, and the VBlank and HBlank
// notifications that raise them.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "addons/mars/mars_board.h"
#include "cpu/debug_mode.h"

namespace {

// The switch is looked up once, on the first call, and the answer is kept for the rest of the run.
bool logMars() {
  static const bool on = zudarodi::devSwitchOn("GENESIS_LOG_MARS");
  return on;
}

// The level serves twice in refreshCoreInterrupts: as the bit number in pendingLevelMask and as
// the index into levelVectors. A maskBit of 0 means no mask can hold the source back.
struct BoardSource {
  uint8_t level, vector, maskBit;
};
// VRES has no mask bit.
constexpr BoardSource kVres{14, 71, 0}, kV{12, 70, 8}, kH{10, 69, 4}, kCmd{8, 68, 2}, kPwm{6, 67, 1};

}  // namespace

// Levels 1-15 are rebuilt from the stored flags on each call, so it must run after a change to a
// pending flag or mask.
void ThirtyTwoXHardware::refreshCoreInterrupts(CoreId k) {
  zudarodi::Sh2Core& c = core(k);
  ++idleViewChanges[k];
  c.pendingLevelMask &= ~0xFFFEu;  // levels 1-15; 0 and 16 stay
  // The on-chip units claim their levels first.
  const uint32_t claimed = onChip[k].claimInterruptLevels(c);
  const uint16_t mask = interruptMask[k];
  // A source whose level an on-chip unit has claimed is left out, but its pending flag stays set,
  // so a later refresh can still raise it.
  const auto raise = [&](const BoardSource& s, bool pending) {
    if (!pending || (s.maskBit != 0 && !(mask & s.maskBit)) || (claimed >> s.level & 1)) return;
    c.pendingLevelMask |= 1u << s.level;
    c.levelVectors[s.level] = s.vector;
  };
  raise(kVres, vresPending[k]);
  raise(kV, vPending[k]);
  raise(kH, hPending[k]);
  raise(kCmd, cmdPending[k]);
  raise(kPwm, pwmPending[k]);
  c.refreshPendingInterruptView();
  // A parked core wakes only for an interrupt it would accept: level 16, or one above the mask in
  // SR bits 4-7. With SR at 0x80, level 12 wakes it and level 8 does not.
  if (waitReason[k] == Sh2WaitReason::commPoll && c.interruptPending &&
      (c.pendingLevel == 16 || c.pendingLevel > ((c.sr >> 4) & 0xF)))
    clearSh2PollWaitIfParked(k);
}

void ThirtyTwoXHardware::deliverVresInterrupt() {
  vresPending = {true, true};
  refreshCoreInterrupts(kMaster);
  refreshCoreInterrupts(kSlave);
}

// CMD follows its inputs instead of latching: clearing either the mask bit or the core's control
// bit drops the request here.
void ThirtyTwoXHardware::syncCmdInterruptLevels() {
  cmdPending[kMaster] = (interruptMask[kMaster] & 2) && (interruptControl & 1);
  cmdPending[kSlave] = (interruptMask[kSlave] & 2) && (interruptControl & 2);
  refreshCoreInterrupts(kMaster);
  refreshCoreInterrupts(kSlave);
  if (logMars()) {
    std::fprintf(
        stderr,
        "[MARS] cmd irq sync ctl=%04X maskM=%04X maskS=%04X pendingM=%d levelM=%u pendingS=%d levelS=%u\n",
        interruptControl, interruptMask[kMaster], interruptMask[kSlave], masterCore.interruptPending ? 1 : 0,
        static_cast<unsigned>(masterCore.pendingLevel), slaveCore.interruptPending ? 1 : 0,
        static_cast<unsigned>(slaveCore.pendingLevel));
  }
}

void ThirtyTwoXHardware::notifyVdpVBlank() {
  // Sampled before the blank flags and frame swap change it, so the comparison below can tell
  // whether pollers have something new to see.
  const uint16_t status = vdp.readRegisterValue(5, false, false);
  vdp.vblank = 1;
  vdp.inVBlank = 1;
  vdp.fenHold = 0;
  vdp.fenHoldWord = 0;
  if (vdp.requestedFrame != vdp.displayedFrame) {
    vdp.writeRegister(5, vdp.requestedFrame);  // swaps, as in blank
    frameBufferViewChange();
  }
  if (vdp.readRegisterValue(5, false, false) != status) clearSh2VdpPollWaits();
  // Whatever a core polls outside the video chip may have changed in the
  // blank; a video-chip poll waits for the chip itself.
  for (CoreId k : {kMaster, kSlave})
    if (waitReason[k] == Sh2WaitReason::commPoll && !inMarsVdpRegisterPage(pollDetect[k].pollAddress))
      clearSh2PollWaitIfParked(k);
  // The frame swap and poll releases above happen even with the adapter off or the SH-2s in reset;
  // only the interrupts are held back.
  if (!adapterEnabled || !sh2ResetReleased) return;
  vblankSeen = true;
  for (CoreId k : {kMaster, kSlave})
    if (interruptMask[k] & 8) vPending[k] = true;
  refreshCoreInterrupts(kMaster);
  refreshCoreInterrupts(kSlave);
}

void ThirtyTwoXHardware::notifyVdpHBlank(bool inVerticalBlank) {
  for (CoreId k : {kMaster, kSlave}) {
    if (waitReason[k] != Sh2WaitReason::commPoll) continue;
    uint32_t a = pollDetect[k].pollAddress;
    // A cache-through address is folded first, so 0x20004004 matches 0x4004.
    if (((a >> 29) & 3) == 1) a &= 0x1FFFFFFF;
    const uint32_t low = a & 0xFFFF;
    const bool hCount = a == 0x4004 || a == 0x4005 || a == 0x0004 || a == 0x0005 ||
                        (a >= 0x06000000 && a <= 0x060FFFFF && (low == 0x4004 || low == 0x4005));
    if (hCount) clearSh2PollWaitIfParked(k);
  }
  if (!adapterEnabled || !sh2ResetReleased || (inVerticalBlank && !hIntInVBlank)) return;
  if (!((interruptMask[kMaster] | interruptMask[kSlave]) & 4)) {
    // While neither core enables H, the counter is held at its reload value, so counting starts
    // afresh once one does.
    hLineCounter = hCountRegister;
    return;
  }
  // With a reload value of 2, two notifications count down to 0 and the third raises H: one
  // interrupt every three counted lines. A value of 0 raises it each time.
  if (hLineCounter != 0) {
    --hLineCounter;
    return;
  }
  // With the reload latched, the counter stays at 0 here and is loaded by syncMarsVdpHBlankStatus
  // when the blank ends.
  if (!hCounterReloadLatched) hLineCounter = hCountRegister;
  for (CoreId k : {kMaster, kSlave})
    if (interruptMask[k] & 4) hPending[k] = true;
  refreshCoreInterrupts(kMaster);
  refreshCoreInterrupts(kSlave);
}

void ThirtyTwoXHardware::syncMarsVdpHBlankStatus(bool hblank) {
  const bool was = vdp.hblank;
  vdp.hblank = hblank;
  if (was != hblank)
    for (CoreId k : {kMaster, kSlave})
      if (waitReason[k] == Sh2WaitReason::commPoll && (pollDetect[k].pollAddress & 0x80000000u))
        clearSh2PollWaitIfParked(k);
  if (was && !hblank && hCounterReloadLatched) {
    hLineCounter = hCountRegister;
    hCounterReloadLatched = false;
  }
}
