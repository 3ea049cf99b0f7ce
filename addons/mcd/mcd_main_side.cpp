// The Mega-CD as the main 68000 sees it: the BIOS, the PRG-RAM window, word
// RAM in its two modes and the gate array's registers.
#include "addons/mcd/mcd_board.h"

namespace {

// Byte index of a word in the 1M cell image view (offsets $20000-$3FFFF of
// the main bank): the bank is a 512-pixel-wide bitmap of 256-byte lines and
// the view walks it as 8 x 8 cells, N cells per column, in four regions of
// decreasing column height. Without the bank's 2·RET.
uint32_t cellImageIndex(uint32_t offset) {
  // The offset must be at least $20000; a lower one would wrap around.
  const uint32_t g = offset - 0x20000;
  // The shift is the base-2 logarithm of the column height: 32, 16 and 8 cells, then 4 in both of
  // the last two regions.
  uint32_t base = 0x1E000, shift = 2;
  if (g < 0x10000) {
    base = 0, shift = 5;
  } else if (g < 0x18000) {
    base = 0x10000, shift = 4;
  } else if (g < 0x1C000) {
    base = 0x18000, shift = 3;
  } else if (g < 0x1E000) {
    base = 0x1C000, shift = 2;
  }
  // A cell is 32 bytes, so r numbers the cells of the region; its low bits give the cell's place
  // in the column and the rest the column.
  const uint32_t r = (g - base) >> 5;
  const uint32_t column = r >> shift;
  const uint32_t row = r & ((1u << shift) - 1);
  return (column * 8 + 2 * (base | (offset & 2) | (((offset >> 2) & 7) << 8)) + row * 4096) & 0x3FFFC;
}

}  // namespace

// ---------------------------------------------------------------------------
// BIOS

uint16_t MegaCdHardware::biosRead16(uint32_t offset) const {
  offset &= 0x1FFFE;
  // $70-$73 is the 68000's level 4 interrupt vector. Its upper word reads as $FFFF and its lower
  // word comes from the gate array, so the game can choose the handler although the BIOS is
  // read-only.
  if (offset == 0x70) return 0xFFFF;
  if (offset == 0x72) return gate.hintVector;
  return uint16_t(biosRead8(offset) << 8 | biosRead8(offset + 1));
}

uint8_t MegaCdHardware::biosRead8(uint32_t offset) const {
  offset &= 0x1FFFF;
  if (offset == 0x70 || offset == 0x71) return 0xFF;
  if (offset == 0x72) return uint8_t(gate.hintVector >> 8);
  if (offset == 0x73) return uint8_t(gate.hintVector);
  // Addresses past the end of a short BIOS image read as $FF.
  return offset < bios.size() ? bios[offset] : 0xFF;
}

// ---------------------------------------------------------------------------
// PRG-RAM window

uint16_t MegaCdHardware::prgWindowPeek16(uint32_t offset) const {
  // The bank picks one of four 128 KiB pieces: offset $10 in bank 2 is $40010. Unlike
  // prgWindowRead8, this peek answers even while the sub CPU runs.
  const uint32_t o = (offset + uint32_t(prgRam.bank) * 0x20000) & 0x7FFFF;
  return uint16_t(prgRam.data[o] << 8 | prgRam.data[(o + 1) & 0x7FFFF]);
}

uint8_t MegaCdHardware::prgWindowRead8(uint32_t offset) const {
  // The window is open only while the sub CPU is in reset or its bus is requested; otherwise reads
  // give $FF and writes are dropped.
  if (gate.subRunsFreely()) return 0xFF;
  return prgRam.data[(offset + uint32_t(prgRam.bank) * 0x20000) & 0x7FFFF];
}

void MegaCdHardware::prgWindowWrite8(uint32_t offset, uint8_t value) {
  if (gate.subRunsFreely()) return;
  // The write protect is not consulted, as it limits the sub CPU's writes alone.
  prgRam.data[(offset + uint32_t(prgRam.bank) * 0x20000) & 0x7FFFF] = value;
}

void MegaCdHardware::prgWindowWrite16(uint32_t offset, uint16_t value) {
  if (gate.subRunsFreely()) return;
  const uint32_t o = (offset + uint32_t(prgRam.bank) * 0x20000) & 0x7FFFF;
  prgRam.data[o] = uint8_t(value >> 8);
  prgRam.data[(o + 1) & 0x7FFFF] = uint8_t(value);
}

// ---------------------------------------------------------------------------
// Word RAM, main side

uint16_t MegaCdHardware::wordRamMainRead16(uint32_t offset) const {
  offset &= 0x3FFFE;
  uint32_t i = 0;
  // In 2M mode the whole memory belongs to one CPU at a time. In 1M mode ret is the number of the
  // main CPU's bank, and mainOwns plays no part.
  if (!wordRam.oneMeg) {
    if (!wordRam.mainOwns) return 0xFFFF;
    i = offset;
  } else if (offset < 0x20000) {
    // Byte 6 of bank 1 is word 3, stored at 4 * 3 + 2 = 14.
    i = McdWordRam::bankByte(wordRam.ret, offset);
  } else {
    i = cellImageIndex(offset) + (wordRam.ret ? 2 : 0);
  }
  return uint16_t(wordRam.data[i] << 8 | wordRam.data[i + 1]);
}

// The word read drops bit 0 itself, so the odd address can be passed on as it is.
uint8_t MegaCdHardware::wordRamMainRead8(uint32_t offset) const {
  const uint16_t w = wordRamMainRead16(offset);
  return (offset & 1) ? uint8_t(w) : uint8_t(w >> 8);
}

void MegaCdHardware::wordRamMainWrite16(uint32_t offset, uint16_t value) {
  offset &= 0x3FFFE;
  uint32_t i = 0;
  if (!wordRam.oneMeg) {
    if (!wordRam.mainOwns) return;
    i = offset;
  } else if (offset < 0x20000) {
    i = McdWordRam::bankByte(wordRam.ret, offset);
  } else {
    i = cellImageIndex(offset) + (wordRam.ret ? 2 : 0);
  }
  wordRam.data[i] = uint8_t(value >> 8);
  wordRam.data[i + 1] = uint8_t(value);
}

void MegaCdHardware::wordRamMainWrite8(uint32_t offset, uint8_t value) {
  offset &= 0x3FFFF;
  uint32_t i = 0;
  if (!wordRam.oneMeg) {
    if (!wordRam.mainOwns) return;
    i = offset;
  } else if (offset < 0x20000) {
    i = McdWordRam::bankByte(wordRam.ret, offset);
  } else {
    // cellImageIndex yields a multiple of 4, so the bank and the byte within the word are added
    // afterwards.
    i = cellImageIndex(offset & ~1u) + (wordRam.ret ? 2 : 0) + (offset & 1);
  }
  wordRam.data[i] = value;
}

// ---------------------------------------------------------------------------
// Gate array, main side

uint16_t McdGateArray::readMain(uint32_t offset) const {
  switch (offset) {
    case 0x00:
      // Bit 15 mirrors bit 2 of the interrupt mask, bit 8 the pending level 2 request, and bits 1
      // and 0 are sbrq and sres.
      return uint16_t(((interruptMask >> 2) & 1) << 15 | (level2Pending ? 0x100 : 0) | (sbrq ? 2 : 0) |
                      (sres ? 1 : 0));
    case 0x02: return uint16_t(prgRam->writeProtect << 8 | (prgRam->bank & 3) << 6 | wordRam->modeBits());
    case 0x06: return hintVector;
    case 0x0C: return stopwatch;
    case 0x0E: return uint16_t(mainCommFlag << 8 | subCommFlag);
    default: break;
  }
  if (offset >= 0x10 && offset <= 0x1E && !(offset & 1)) return command[(offset - 0x10) >> 1];
  if (offset >= 0x20 && offset <= 0x2E && !(offset & 1)) return status[(offset - 0x20) >> 1];
  return 0;
}

// Answers without taking a word from the CD controller: offset 8 goes through peekReg here, where
// gateRead16 calls hostReadWord.
uint16_t MegaCdHardware::gatePeek16(uint32_t offset) const {
  offset &= 0xFE;
  if (offset == 8) return cdc.peekReg(8);
  if (offset == 4) return uint16_t(cdc.peekReg(4) & 0xC700);
  return gate.readMain(offset);
}

uint16_t MegaCdHardware::gateRead16(uint32_t offset) {
  offset &= 0xFE;
  if (offset == 8) {
    const uint16_t v = cdc.hostReadWord(true);
    reconcileSubPendingIpl();
    return v;
  }
  if (offset == 4) return uint16_t(cdc.peekReg(4) & 0xC700);
  return gate.readMain(offset);
}

uint8_t MegaCdHardware::gateRead8(uint32_t offset) {
  offset &= 0xFF;
  if (offset == 4) return uint8_t((cdc.peekReg(4) >> 8) & 0xC7);
  if (offset == 5) return 0;
  if (offset == 8 || offset == 9) return hostDataByte(offset, true);
  const uint16_t w = gate.readMain(offset & 0xFE);
  return (offset & 1) ? uint8_t(w) : uint8_t(w >> 8);
}

// The host data port read a byte at a time: the controller's word is read
// once and its other byte kept for the matching read of the pair.
uint8_t MegaCdHardware::hostDataByte(uint32_t address, bool mainCpu) {
  const uint8_t half = address & 1;
  uint8_t v = 0xFF;
  // While the transfer is held the byte reads as $FF, and neither the controller nor the latch is
  // touched.
  if (!cdc.transferHeld) {
    if (cdc.destination == (mainCpu ? 2 : 3)) {
      // The latch serves only the half it was kept for. If the word is $1234, reading offset 8
      // gives $12 and keeps $34 for offset 9; the reverse order works too, but reading the same
      // half twice fetches a new word.
      if (cdc.byteLatchValid && cdc.byteLatchHalf == half) {
        v = cdc.latchedByte;
        cdc.byteLatchValid = false;
      } else {
        const uint16_t w = cdc.hostReadWord(mainCpu);
        v = half ? uint8_t(w) : uint8_t(w >> 8);
        cdc.latchedByte = half ? uint8_t(w >> 8) : uint8_t(w);
        cdc.byteLatchHalf = uint8_t(half ^ 1);
        cdc.byteLatchValid = true;
      }
    } else {
      // The other CPU is not the selected destination, so its read leaves the latch alone and
      // cannot spoil a pair in progress.
      const uint16_t w = cdc.hostReadWord(mainCpu);
      v = half ? uint8_t(w) : uint8_t(w >> 8);
    }
  }
  reconcileSubPendingIpl();
  return v;
}

void MegaCdHardware::clearSubTranscript() {
  wordRam.subStalled = false;
  // The sub CPU may have no resume state, in which case clearing the stall is all there is to do.
  if (zudarodi::M68KResumeBus* t = sub.resumeState()) {
    t->clearTranscript();
    t->suspended = false;
  }
}

void MegaCdHardware::resetSubFromPrgRam() {
  sub.reset();
}

// Writing 1 in 2M mode hands word RAM to the sub CPU; writing 0 there changes nothing. In 1M mode
// the meaning is reversed: 0 asks for a swap, while 1 leaves dmna and ret as they are.
void MegaCdHardware::mainDmnaWrite(bool dmnaBit) {
  if (dmnaBit) {
    wordRam.mainOwns = false;
    wordRam.subStalled = false;
    if (!wordRam.oneMeg) {
      wordRam.dmna = true;
      wordRam.ret = false;
    }
  } else if (wordRam.oneMeg) {
    wordRam.dmna = true;  // a bank swap request, completed by the sub CPU's RET
  }
}

void MegaCdHardware::gateWrite16(uint32_t offset, uint16_t value) {
  offset &= 0xFE;
  switch (offset) {
    case 0x00: {
      // The old state is kept so that the sub CPU is reset only when sres goes from 0 to 1, not
      // each time 1 is written again.
      const bool wasRunning = gate.sres;
      gate.sres = value & 1;
      gate.sbrq = (value & 2) != 0;
      if (value & 0x100) gate.level2Pending = true;
      if (!gate.sres) clearSubTranscript();
      if (!wasRunning && gate.sres) resetSubFromPrgRam();
      // Comes after the new sres and sbrq are in place, so that a running transfer to destination
      // 5 is judged by them.
      if (cdc.destination == 5 && cdc.transferActive) {
        reevaluateDmaPrgRam();
        reconcileSubPendingIpl();
      }
      return;
    }
    case 0x02:
      // A word write sets the protect, the bank and the hand-over together; byte writes split them
      // between offsets 2 and 3.
      prgRam.writeProtect = uint8_t(value >> 8);
      prgRam.bank = uint8_t((value >> 6) & 3);
      mainDmnaWrite((value & 2) != 0);
      if (cdc.destination == 7 && cdc.transferActive && !cdc.transferHeld) {
        reevaluateDmaWordRam();
        reconcileSubPendingIpl();
      }
      return;
    case 0x06: gate.hintVector = value; return;
    case 0x08:
      // A write here calls for a word just as a read does, and the result is dropped.
      cdc.hostReadWord(true);
      reconcileSubPendingIpl();
      return;
    case 0x0E: gate.mainCommFlag = uint8_t(value >> 8); return;
    default: break;
  }
  // Offsets $20-$2E, the status words, match nothing here, so the main CPU can read but not change
  // them.
  if (offset >= 0x10 && offset <= 0x1E) gate.command[(offset - 0x10) >> 1] = value;
}

void MegaCdHardware::gateWrite8(uint32_t offset, uint8_t value) {
  offset &= 0xFF;
  switch (offset) {
    case 0x00:
      // The upper byte carries just the level 2 request, which is bit 8 of the word form; sres and
      // sbrq keep their values.
      if (value & 1) gate.level2Pending = true;
      if (!gate.sres) clearSubTranscript();
      if (cdc.destination == 5 && cdc.transferActive) {
        reevaluateDmaPrgRam();
        reconcileSubPendingIpl();
      }
      return;
    case 0x01: {
      const bool wasRunning = gate.sres;
      gate.sres = value & 1;
      gate.sbrq = (value & 2) != 0;
      if (!gate.sres) clearSubTranscript();
      if (!wasRunning && gate.sres) resetSubFromPrgRam();
      if (cdc.destination == 5 && cdc.transferActive) {
        reevaluateDmaPrgRam();
        reconcileSubPendingIpl();
      }
      return;
    }
    case 0x02: prgRam.writeProtect = value; return;
    case 0x03:
      // Shifting a byte by 6 leaves 0 to 3, so no mask is needed.
      prgRam.bank = uint8_t(value >> 6);
      mainDmnaWrite((value & 2) != 0);
      if (cdc.destination == 7 && cdc.transferActive && !cdc.transferHeld) {
        reevaluateDmaWordRam();
        reconcileSubPendingIpl();
      }
      return;
    case 0x04:
    case 0x05:
    case 0x08:
    case 0x09: return;
    case 0x0E:
    // Either byte address sets the main CPU's flag, whereas a word write takes it from the upper
    // byte.
    case 0x0F: gate.mainCommFlag = value; return;
    default: break;
  }
  const uint32_t even = offset & 0xFE;
  // Merges the byte into the word's present value: with $1234 in a command word, $56 written to
  // its odd address gives $1256. The result is stored only for the interrupt vector and the
  // command words.
  const uint16_t old = gate.readMain(even);
  const uint16_t word =
      (offset & 1) ? uint16_t((old & 0xFF00) | value) : uint16_t((old & 0x00FF) | value << 8);
  if (even == 0x06)
    gate.hintVector = word;
  else if (even >= 0x10 && even <= 0x1E)
    gate.command[(even - 0x10) >> 1] = word;
}
