// The register file the 68000 ($A15100-$A1518F) and each SH-2 ($4000-$4039)
// share: adapter control, command interrupts, the DREQ FIFO, the
// communication ports, the SH-2 interrupt masks and H count, and the PWM
// registers.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "addons/mars/mars_board.h"
#include "cpu/debug_mode.h"

namespace {

// GENESIS_LOG_MARS (read once), in any mode as the board's other lines.
bool logMars() {
  static const bool on = zudarodi::devSwitchOn("GENESIS_LOG_MARS");
  return on;
}

// The 68000 side numbers registers by word from here: $A15120 is word 16, the first communication
// port, and $A15180 is word 64, the first video register.
constexpr uint32_t kWindow = 0xA15100;

bool portsHold(const std::array<uint16_t, 8>& ports, const char* text) {
  const auto word = [](const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) << 8 | static_cast<uint8_t>(p[1]));
  };
  // The text must have at least four characters; each port holds two, the first in its high byte,
  // so "M_OK" is 0x4D5F then 0x4F4B.
  return ports[0] == word(text) && ports[1] == word(text + 2);
}

}  // namespace

bool ThirtyTwoXHardware::isMappedSystemRegister(uint32_t address) {
  address &= 0xFFFFFF;
  if (address < kWindow || address > 0xA1518F || (address & 1)) return false;
  const uint32_t word = (address - kWindow) >> 1;
  // The gaps between the ranges count as unmapped: reads there give 0 and writes are dropped
  // before either switch is reached.
  return word <= 9 || word == 13 || (word >= 16 && word <= 28) || word >= 64;
}

// --- 68000 side ---

uint16_t ThirtyTwoXHardware::readSystemRegister(uint32_t address, SystemRegisterReadKind kind) {
  if (!isMappedSystemRegister(address)) return 0;
  const uint32_t word = ((address & 0xFFFFFF) - kWindow) >> 1;
  switch (word) {
    case 0: return static_cast<uint16_t>(vdpOwnedBySh2 << 15 | 0x80 | sh2ResetReleased << 1 | adapterEnabled);
    case 1: return interruptControl & 3;
    case 2: return bankSet;
    case 3: {
      uint16_t v = dreqControl & 7;
      // The full bit shows only while 68S is set. The buffer due to be written next is full only
      // when the other one has been filled too and neither has room.
      if (dreqControl & 4) v |= static_cast<uint16_t>(fifoFull[fifoWriteBuffer] << 7);
      return v;
    }
    case 4: return dreqSourceHigh;
    case 5: return dreqSourceLow & 0xFFFE;
    case 6: return dreqDestinationHigh;
    case 7: return dreqDestinationLow;
    // A full length of 65536 does not fit in 16 bits and reads back as 0, matching the value that
    // was written to ask for it.
    case 8: return static_cast<uint16_t>(dreqLength);
    case 9: return 0;
    case 13: return tvRegister;
    default: break;
  }
  if (word >= 16 && word <= 23) return commPorts[word - 16];
  if (word >= 24 && word <= 28) return pwm.readRegister(word - 24);
  // The 32X video registers belong to the 68000 only while FM is 0.
  if (!adapterEnabled || vdpOwnedBySh2) return 0;
  const uint16_t reg = static_cast<uint16_t>(word - 64);
  if (kind == SystemRegisterReadKind::readForModify) return vdp.readRegisterForModify(reg, true);
  return vdp.readRegisterValue(reg, true, kind == SystemRegisterReadKind::ordinary && reg == 5);
}

void ThirtyTwoXHardware::writeSystemRegister(uint32_t address, uint16_t value) {
  if (!isMappedSystemRegister(address)) return;
  const uint32_t word = ((address & 0xFFFFFF) - kWindow) >> 1;
  switch (word) {
    case 0: writeAdapterControl(value, true); return;
    case 1:
      interruptControl = value & 3;
      syncCmdInterruptLevels();
      return;
    case 2: bankSet = value & 3; return;
    case 3: writeDreqControl(value); return;
    case 4: dreqSourceHigh = value & 0xFF; return;
    case 5: dreqSourceLow = value & 0xFFFE; return;
    case 6: dreqDestinationHigh = value & 0xFF; return;
    case 7: dreqDestinationLow = value; return;
    case 8:
      // A length of 0 means the whole 64 Ki words.
      dreqLength = value & 0xFFFC;
      if (dreqLength == 0) dreqLength = 65536;
      return;
    case 9: writeFifoWord(value); return;
    case 13: tvRegister = value & 0x0101; return;
    case 24: {
      // The 68000 reaches the low five bits only; the rest keep their value, so 0x0185 written
      // with 0x000A becomes 0x018A. A pending PWM request is dropped if bit 7 was clear.
      const uint16_t previous = pwm.control;
      pwm.writeRegister(0, static_cast<uint16_t>((previous & ~0x1Fu) | (value & 0x1F)));
      if (!(previous & 0x80)) pwmDreqRequested = false;
      return;
    }
    default: break;
  }
  if (word >= 16 && word <= 23) {
    const uint32_t slot = word - 16;
    // The value is stored before clearCommWait, so a core let go by that call finds the new word.
    commPorts[slot] = value;
    if (logMars())
      std::fprintf(stderr, "[MARS] comm write core=%s slot=%u value=%04X pc=%08X\n", "m68k", slot, value, 0u);
    clearCommWait(slot);
    return;
  }
  if (word >= 25 && word <= 28) {
    pwm.writeRegister(word - 24, value);
    return;
  }
  if (word >= 64 && adapterEnabled && !vdpOwnedBySh2) {
    // The same ownership test as for reads: with FM set or the adapter off, the write is dropped.
    vdp.writeRegister(static_cast<uint16_t>(word - 64), value);
    frameBufferViewChange();
  }
}

void ThirtyTwoXHardware::writeAdapterControl(uint16_t value, bool wordWrite) {
  // The old state is kept because the steps below act on the edges of RES, not its level; writing
  // the same value again does not restart or interrupt the SH-2s.
  const bool oldRes = sh2ResetReleased;
  sh2ResetReleased = value & 2;
  // FM is in the high byte, so when wordWrite is false it keeps its value instead of being taken
  // from bits that were not written.
  if (wordWrite) {
    const bool fm = value & 0x8000;
    if (fm != vdpOwnedBySh2) {
      vdpOwnedBySh2 = fm;
      frameBufferViewChange();
    }
  }
  // Only power-on clears ADEN.
  if (value & 1) adapterEnabled = true;
  // Releasing reset also starts the FEN hold, which writeSh2SystemRegister ends once the master
  // posts a hand-over string. The opposite edge delivers VRES.
  if (!oldRes && sh2ResetReleased) {
    holdSh2CoresInReset();
    vdp.fenHold = 1;
    vdp.fenHoldWord = 0;
  } else if (oldRes && !sh2ResetReleased) {
    deliverVresInterrupt();
  }
  // The gate needs both ADEN and RES, so it is worked out after both have been updated and before
  // the output is recorded.
  pwm.gate = adapterEnabled && sh2ResetReleased;
  pwm.recordOutput(true);
  refreshSh2ExternalExecutionBlocked(kMaster);
  refreshSh2ExternalExecutionBlocked(kSlave);
}

void ThirtyTwoXHardware::writeDreqControl(uint16_t value) {
  const uint16_t old = dreqControl;
  // Setting 68S starts a transfer. Leftovers are wiped only after an abandoned one; otherwise
  // words still in the FIFO stay and can be drained.
  const bool rising68s = !(old & 4) && (value & 4);
  if (rising68s) {
    fifoLastWord = 0;
    if (fifoAbandoned) {
      fifoAbandoned = false;
      fifoWords = {};
      fifoFull = {};
      fifoWriteBuffer = fifoReadBuffer = fifoWritePosition = fifoReadPosition = 0;
      dreqRequested = dreqRecheckPending = false;
    }
    // A finished transfer leaves the length at 0, and writeFifoWord refuses words at that length.
    // Starting again without a new length therefore means 65536 words.
    if (dreqLength == 0) dreqLength = 65536;
  }
  const bool holdsData =
      fifoWritePosition != 0 || fifoFull[0] || fifoFull[1] || dreqRequested || dreqRecheckPending;
  // Clearing 68S with length left and data or a request pending abandons the transfer. One that
  // ran out has already had 68S cleared by writeFifoWord, so it does not get here and its last
  // words remain readable.
  if ((old & 4) && !(value & 4) && dreqLength != 0 && holdsData) {
    dreqRequested = dreqRecheckPending = false;
    fifoAbandoned = true;
  }
  dreqControl = value & 7;
  // When RV falls, the cores parked waiting for the cartridge ROM are let go; cores waiting for
  // another reason are left alone.
  if ((old & 1) && !(value & 1)) {
    for (CoreId k : {kMaster, kSlave})
      if (waitReason[k] == Sh2WaitReason::cartridgeRom) clearSh2PollWaitIfParked(k);
  }
}

void ThirtyTwoXHardware::recheckDreq() {
  if (!dreqRecheckPending) return;
  dreqRecheckPending = false;
  // The request is worked out afresh from the buffer being read, so it drops if that buffer has
  // not been filled yet.
  dreqRequested = fifoFull[fifoReadBuffer] && !fifoAbandoned;
}

void ThirtyTwoXHardware::writeFifoWord(uint16_t value) {
  // Recorded ahead of the tests, so an SH-2 read of offset 0x12 shows the last word written even
  // if the FIFO did not take it.
  fifoLastWord = value;
  // With nothing drained, words 1 to 4 fill one buffer and 5 to 8 the other; a ninth finds its
  // buffer still full and is lost without using up length.
  if (!(dreqControl & 4) || fifoAbandoned || dreqLength == 0 || fifoFull[fifoWriteBuffer]) return;
  fifoWords[fifoWriteBuffer][fifoWritePosition++] = value;
  if (fifoWritePosition == 4) {
    fifoFull[fifoWriteBuffer] = true;
    fifoWriteBuffer ^= 1;
    fifoWritePosition = 0;
    // While a recheck is pending the request is left to recheckDreq, which looks at the buffers
    // itself.
    if (!dreqRecheckPending && !fifoAbandoned) dreqRequested = true;
  }
  // The last word clears 68S, but the full buffers and the request stay, so the DMAC can still
  // fetch what is left.
  if (--dreqLength == 0) dreqControl &= ~4u;
  serviceDmacForBothCores();
}

// --- SH-2 side ---

uint16_t ThirtyTwoXHardware::readSh2SystemRegisterInternal(uint32_t offset, CoreId k, bool live) {
  if (offset & 1) return 0;
  // A read with live false skips the poll detection, the clear synchronisation and the PWM
  // stepping, so it leaves the machine as it was. The H count and the communication ports are the
  // registers watched for spin loops.
  if (live && (offset == 0x04 || (offset >= 0x20 && offset <= 0x2E)))
    detectSh2SpinPoll(k, offset, offset == 0x04 ? 5 : 9, true);
  switch (offset) {
    case 0x00:
      return static_cast<uint16_t>(vdpOwnedBySh2 << 15 | adapterEnabled << 9 | cartridgeImage.empty() << 8 |
                                   hIntInVBlank << 7 | (interruptMask[k] & 0xF));
    case 0x04: return hCountRegister;
    case 0x06:
      // Bit 15 is set when there is no room for another word, bit 14 when the buffer to be read is
      // not full; a partly filled buffer thus still reads as empty.
      return static_cast<uint16_t>(fifoFull[fifoWriteBuffer] << 15 | !fifoFull[fifoReadBuffer] << 14 |
                                   (dreqControl & 7));
    case 0x08: return dreqSourceHigh;
    case 0x0A: return dreqSourceLow & 0xFFFE;
    case 0x0C: return dreqDestinationHigh;
    case 0x0E: return dreqDestinationLow;
    case 0x10: return static_cast<uint16_t>(dreqLength);
    case 0x12: return fifoLastWord;
    default: break;
  }
  if (offset >= 0x20 && offset <= 0x2E) return commPorts[(offset - 0x20) >> 1];
  if (live && offset >= 0x14 && offset <= 0x1C && pendingClearMask != 0)
    synchronizeSh2ExternalClearRead(k, offset);
  if (offset >= 0x30 && offset <= 0x38) {
    // Queued writes of this or the other core that are due by now count.
    if (live && timedPwmWriteCount != 0)
      stepPwmTo(std::min(currentSh2CompletionMasterClock(k, 0), frontierClock));
    return pwm.readRegister((offset - 0x30) >> 1);
  }
  return 0;  // standby change, the clear registers and the gaps
}

uint8_t ThirtyTwoXHardware::readSh2InterruptMaskByte(uint32_t address, CoreId k) {
  const uint16_t v = readSh2SystemRegisterInternal(0, k, true);
  return static_cast<uint8_t>(address & 1 ? v : v >> 8);
}

void ThirtyTwoXHardware::writeSh2InterruptMaskLow(uint8_t low, CoreId k) {
  // The H interrupt enables of both cores are taken together, as they share one line counter. It
  // is reloaded only when the first of them turns the interrupt on, and not if a reload is already
  // latched.
  const bool hadH = (interruptMask[0] | interruptMask[1]) & 4;
  // This bit is common to both cores, unlike the mask below, so the last core to write decides it.
  hIntInVBlank = low & 0x80;
  interruptMask[k] = low & 0xF;
  const bool hasH = (interruptMask[0] | interruptMask[1]) & 4;
  if (!hadH && hasH && !hCounterReloadLatched) hLineCounter = hCountRegister;
  syncCmdInterruptLevels();
}

void ThirtyTwoXHardware::writeSh2SystemRegister(uint32_t offset, uint16_t value, CoreId k, bool fromDma) {
  if (offset & 1) return;
  switch (offset) {
    case 0x00: {
      const bool fm = value & 0x8000;
      // The view is refreshed only on a real change of FM, so a core that writes just its
      // interrupt mask with FM unchanged does not trigger it.
      if (fm != vdpOwnedBySh2) {
        vdpOwnedBySh2 = fm;
        frameBufferViewChange();
      }
      writeSh2InterruptMaskLow(static_cast<uint8_t>(value), k);
      return;
    }
    case 0x04:
      hCountRegister = static_cast<uint8_t>(value);
      // With H interrupts enabled on either core the new count is latched and the running one goes
      // on; with both off the counter takes it at once.
      hCounterReloadLatched = (interruptMask[0] | interruptMask[1]) & 4;
      if (!hCounterReloadLatched) hLineCounter = hCountRegister;
      return;
    case 0x14:
    case 0x16:
    case 0x18:
    case 0x1A:
    // The value written plays no part: the access alone schedules the clear, which is not carried
    // out on the spot here.
    case 0x1C: scheduleSh2ExternalClear(k, offset, fromDma); return;
    case 0x30:
    case 0x32:
    case 0x34:
    case 0x36:
    case 0x38: writeSh2PwmRegister(offset, value, k); return;
    default:
      if (offset >= 0x20 && offset <= 0x2E) {
        const uint32_t slot = (offset - 0x20) >> 1;
        // As on the 68000 side, the store comes before clearCommWait. The hand-over check below
        // also needs the new word in place, since a string spans ports 0 and 1 and is complete
        // only after the second write.
        commPorts[slot] = value;
        if (logMars())
          std::fprintf(stderr, "[MARS] comm write core=%s slot=%u value=%04X pc=%08X\n",
                       k == kMaster ? "master" : "slave", slot, value, core(k).pc);
        clearCommWait(slot);
        // The master's hand-over strings end the FEN hold of a RES rise.
        if (k == kMaster &&
            (portsHold(commPorts, "M_OK") || portsHold(commPorts, "SDER") || portsHold(commPorts, "SQER"))) {
          vdp.fenHold = 0;
          vdp.fenHoldWord = 0;
        }
      }
      return;
  }
}
