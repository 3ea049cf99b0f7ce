// The board's interrupt sources (VRES, V, H, CMD, PWM) folded with the
// on-chip levels into each core's pending set, and the VBlank and HBlank
// notifications that raise them.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "addons/mars/mars_board.h"

namespace {

bool logMars() {
  static const bool on = [] {
    const char* v = std::getenv("GENESIS_LOG_MARS");
    return v && v[0] && std::string_view(v) != "0";
  }();
  return on;
}

struct BoardSource {
  uint8_t level, vector, maskBit;
};
// VRES has no mask bit.
constexpr BoardSource kVres{14, 71, 0}, kV{12, 70, 8}, kH{10, 69, 4}, kCmd{8, 68, 2}, kPwm{6, 67, 1};

// IPRB bits 11-8: the free-running timer's level.
constexpr uint32_t frtLevel(uint16_t iprb) {
  return iprb >> 8 & 15;
}

}  // namespace

void ThirtyTwoXHardware::refreshCoreInterrupts(bool master) {
  const int k = index(master);
  zudarodi::Sh2Core& c = core(master);
  c.pendingLevelMask &= ~0xFFFEu;  // levels 1-15; 0 and 16 stay
  // The on-chip units claim their levels first, in the interrupt
  // controller's order; a level keeps its first claimant.
  Sh7604Units& u = onChip[k];
  uint32_t claimed = 0;
  const auto claim = [&](uint8_t level, bool request, uint8_t vector) {
    if (!request || level == 0 || (claimed >> level & 1)) return;
    claimed |= 1u << level;
    c.pendingLevelMask |= 1u << level;
    c.levelVectors[level] = vector;
  };
  claim(u.divu.divuLevel, (u.divu.dvcr & 3) == 3, static_cast<uint8_t>(u.divu.vcrdiv & 0x7F));
  for (uint32_t n = 0; n < 2; ++n)
    claim(u.dmac.dmacLevel, (u.dmac.chcr[n] & 6) == 6, static_cast<uint8_t>(u.dmac.vcrdma[n]));
  const bool wdtRequest = (u.wdt.wtcsr & 0xC0) == 0x80;
  u.wdt.wdtRequestLevel = wdtRequest ? u.wdt.wdtLevel : 0;
  claim(u.wdt.wdtLevel, wdtRequest, u.wdt.wdtVector);
  {
    const Sh7604SciState& s = u.sci;
    const uint8_t level = static_cast<uint8_t>(s.iprb >> 12);
    uint8_t vector = 0;
    bool request = true;
    if ((s.ssr & 0x38) && (s.scr & 0x40))
      vector = static_cast<uint8_t>(s.vcra >> 8 & 0x7F);
    else if ((s.ssr & 0x40) && (s.scr & 0x40))
      vector = static_cast<uint8_t>(s.vcra & 0x7F);
    else if ((s.ssr & 0x80) && (s.scr & 0x80))
      vector = static_cast<uint8_t>(s.vcrb >> 8 & 0x7F);
    else if ((s.ssr & 0x04) && (s.scr & 0x04))
      vector = static_cast<uint8_t>(s.vcrb & 0x7F);
    else
      request = false;
    u.sci.sciRequestLevel = request ? level : 0;
    claim(level, request, vector);
  }
  {
    const Sh7604FrtState& f = u.frt;
    const uint8_t level = static_cast<uint8_t>(frtLevel(u.sci.iprb));
    uint8_t vector = 0;
    bool request = true;
    if ((f.ftcsr & 0x80) && (f.tier & 0x80))
      vector = static_cast<uint8_t>(f.vcrc >> 8 & 0x7F);
    else if (f.ftcsr & f.tier & 0x0C)
      vector = static_cast<uint8_t>(f.vcrc & 0x7F);
    else if (f.ftcsr & f.tier & 0x02)
      vector = static_cast<uint8_t>(f.vcrd >> 8 & 0x7F);
    else
      request = false;
    u.frt.frtRequestLevel = request ? level : 0;
    claim(level, request, vector);
  }
  const uint16_t mask = interruptMask[k];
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
  if (waitReason[k] == Sh2WaitReason::commPoll && c.interruptPending &&
      (c.pendingLevel == 16 || c.pendingLevel > ((c.sr >> 4) & 0xF)))
    clearSh2PollWaitIfParked(master);
}

void ThirtyTwoXHardware::deliverVresInterrupt() {
  vresPending = {true, true};
  refreshCoreInterrupts(true);
  refreshCoreInterrupts(false);
}

void ThirtyTwoXHardware::syncCmdInterruptLevels() {
  cmdPending[kMaster] = (interruptMask[kMaster] & 2) && (interruptControl & 1);
  cmdPending[kSlave] = (interruptMask[kSlave] & 2) && (interruptControl & 2);
  refreshCoreInterrupts(true);
  refreshCoreInterrupts(false);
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
  for (bool m : {true, false})
    if (waitReason[index(m)] == Sh2WaitReason::commPoll &&
        !inMarsVdpRegisterPage(pollDetect[index(m)].pollAddress))
      clearSh2PollWaitIfParked(m);
  if (!adapterEnabled || !sh2ResetReleased) return;
  vblankSeen = true;
  for (int k : {kMaster, kSlave})
    if (interruptMask[k] & 8) vPending[k] = true;
  refreshCoreInterrupts(true);
  refreshCoreInterrupts(false);
}

void ThirtyTwoXHardware::notifyVdpHBlank(bool inVerticalBlank) {
  for (bool m : {true, false}) {
    if (waitReason[index(m)] != Sh2WaitReason::commPoll) continue;
    uint32_t a = pollDetect[index(m)].pollAddress;
    if (((a >> 29) & 3) == 1) a &= 0x1FFFFFFF;
    const uint32_t low = a & 0xFFFF;
    const bool hCount = a == 0x4004 || a == 0x4005 || a == 0x0004 || a == 0x0005 ||
                        (a >= 0x06000000 && a <= 0x060FFFFF && (low == 0x4004 || low == 0x4005));
    if (hCount) clearSh2PollWaitIfParked(m);
  }
  if (!adapterEnabled || !sh2ResetReleased || (inVerticalBlank && !hIntInVBlank)) return;
  if (!((interruptMask[kMaster] | interruptMask[kSlave]) & 4)) {
    hLineCounter = hCountRegister;
    return;
  }
  if (hLineCounter != 0) {
    --hLineCounter;
    return;
  }
  if (!hCounterReloadLatched) hLineCounter = hCountRegister;
  for (int k : {kMaster, kSlave})
    if (interruptMask[k] & 4) hPending[k] = true;
  refreshCoreInterrupts(true);
  refreshCoreInterrupts(false);
}

void ThirtyTwoXHardware::syncMarsVdpHBlankStatus(bool hblank) {
  const bool was = vdp.hblank;
  vdp.hblank = hblank;
  if (was != hblank)
    for (bool m : {true, false})
      if (waitReason[index(m)] == Sh2WaitReason::commPoll && (pollDetect[index(m)].pollAddress & 0x80000000u))
        clearSh2PollWaitIfParked(m);
  if (was && !hblank && hCounterReloadLatched) {
    hLineCounter = hCountRegister;
    hCounterReloadLatched = false;
  }
}
