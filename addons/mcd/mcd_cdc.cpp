#include "addons/mcd/mcd_cdc.h"

void McdCdc::reset() {
  const McdDisc* keep = disc;
  *this = McdCdc{};
  disc = keep;
}

uint16_t McdCdc::peekReg(uint32_t offset) const {
  switch (offset) {
    case 0x04:
      return uint16_t((edt ? 0x8000 : 0) | (dsr ? 0x4000 : 0) | ((destination & 7) << 8) |
                      (registerPointer & 0x1F));
    case 0x08: return 0xFFFF;  // nothing to give until the host port is built
    case 0x0A: return dmaAddress;
    default: return 0;
  }
}

void McdCdc::resetTransferCircuit() {
  byteLatchValid = false;
  dmaAddress = 0;
  hostLatch = 0;
  dsr = edt = false;
}

// Stand-ins until the register file, the host port and the decoder are
// built: the board already calls them where they belong.
uint8_t McdCdc::readRegisterFile() {
  return 0;
}
void McdCdc::writeRegisterFile(uint8_t value) {
  (void)value;
}
uint16_t McdCdc::hostReadWord(bool mainCpu) {
  (void)mainCpu;
  return 0xFFFF;
}
void McdCdc::decodeFrame(bool dataSector, int32_t sector) {
  (void)dataSector, (void)sector;
}
