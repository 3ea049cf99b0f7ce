#pragma once
// The Mega-CD's CD data controller: register pointer and destination, the
// register file, the host data port, the buffer RAM and the subcode buffer.
#include <cstdint>

class McdDisc;

class McdCdc {
 public:
  static constexpr uint32_t kBufferSize = 16384;
  // The decoder interrupt stays up this long after each sector.
  static constexpr uint64_t kDeciTicks = 266667;

  uint8_t registerPointer = 0;
  uint8_t destination = 0;
  bool decien = false;
  bool dteien = false;
  bool douten = false;
  uint8_t ifctrl = 0;
  uint8_t statusTransferState = 0;
  bool dtbsy = false;
  bool transferHeld = false;
  bool decen = false;
  bool wrrq = false;
  uint8_t ctrl0 = 0;
  uint8_t ctrl1 = 0;
  uint16_t dac = 0;
  uint16_t dbc = 0;
  uint16_t wordsLeft = 0;
  uint16_t wa = 0;
  uint16_t pt = 0;
  uint16_t dmaAddress = 0;
  uint16_t hostLatch = 0;
  bool dsr = false;
  bool edt = false;
  bool transferActive = false;
  bool byteLatchValid = false;
  uint8_t byteLatchHalf = 0;
  uint8_t latchedByte = 0;
  uint8_t head[4] = {};
  bool statusValid = false;
  bool deciPending = false;
  bool dteiPending = false;
  uint64_t deciCountdown = 0;
  uint8_t bufferRam[kBufferSize] = {};
  uint16_t subcodeAddress = 0;
  uint16_t subcodeBuffer[64] = {};
  const McdDisc* disc = nullptr;

  // Every field but the disc pointer cleared.
  void reset();
  // The CDC interrupt line (level 5 when it rises).
  bool interruptLine() const { return (decien && deciPending) || (dteien && dteiPending); }

  uint8_t readRegisterFile();
  void writeRegisterFile(uint8_t value);
  void resetTransferCircuit();
  uint16_t hostReadWord(bool mainCpu);
  void decodeFrame(bool dataSector, int32_t sector);
  uint16_t peekReg(uint32_t offset) const;
  // The end of a transfer as the host port and the DMA both signal it.
  void signalTransferEnd();
  // Save state, with the checks that tie the status transfer, DTBSY and a
  // held transfer to the interface control bits.
  template <class F>
  void visitState(F& f) {
    f(registerPointer), f(destination), f(decien), f(dteien), f(douten), f(ifctrl), f(statusTransferState);
    f(dtbsy), f(transferHeld), f(decen), f(wrrq), f(ctrl0), f(ctrl1), f(dac), f(dbc), f(wordsLeft), f(wa);
    f(pt), f(dmaAddress), f(dsr), f(edt), f(transferActive), f(byteLatchValid);
    f.template as<bool>(byteLatchHalf);
    f(latchedByte), f(head), f(statusValid), f(deciPending), f(dteiPending), f(deciCountdown), f(bufferRam);
    f(subcodeAddress), f(subcodeBuffer), f(hostLatch);
    if constexpr (F::kReading) f.refuseUnless(stateConsistent());
  }
  // The rules a loaded record must keep (see visitState).
  bool stateConsistent() const {
    const bool souten = ifctrl & 1, doutenBit = ifctrl & 2, stwai = ifctrl & 4, dtwai = ifctrl & 8;
    if (statusTransferState > 2 || (statusTransferState != 0 && !souten)) return false;
    if (dtbsy && !(douten && doutenBit)) return false;
    if (statusTransferState == 1) return !stwai && dtbsy && !transferHeld;
    if (transferHeld)
      return dtbsy && douten && statusTransferState == 2 && !dtwai && transferActive && !dsr && !edt &&
             !byteLatchValid;
    return true;
  }

  uint16_t bufferWord(uint16_t address) const {
    return uint16_t(bufferRam[address & (kBufferSize - 1)] << 8 |
                    bufferRam[(address + 1) & (kBufferSize - 1)]);
  }

 private:
  uint8_t registerValue(uint8_t index) const;
  uint16_t recomputedWords() const;
  void cpuPreload();
  void finishStatusTransfer();
  void copyIntoBuffer(uint16_t address, const uint8_t* bytes, uint32_t count);
};
