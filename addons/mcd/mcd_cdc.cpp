/*
 * Models the CD data controller: it decodes sectors into a ring buffer and hands the buffer's
 * words on to a destination. decodeFrame fills the buffer at PT and raises the decoder interrupt.
 * A transfer starts with the DTTRG register write, which counts the words from DBC. For the two
 * CPU destinations the words then pass through a one-word latch, loaded ahead by cpuPreload and
 * refilled by each hostReadWord. Status bytes and data share the host side, so statusTransferState
 * and transferHeld decide which goes first.
 */
#include "addons/mcd/mcd_cdc.h"

#include <algorithm>
#include <cstring>

#include "addons/mcd/mcd_disc.h"

namespace {

// Keeps two decimal digits: 74 gives 0x74, and 100 wraps to 0x00.
uint8_t bcd(uint32_t v) {
  return uint8_t((v / 10 % 10) << 4 | v % 10);
}

}  // namespace

// Everything returns to its member defaults, buffer RAM included; only the mounted disc survives.
void McdCdc::reset() {
  const McdDisc* keep = disc;
  *this = McdCdc{};
  disc = keep;
}

// Must stay free of side effects, since peekReg uses it too; the acknowledge belongs in
// readRegisterFile.
uint8_t McdCdc::registerValue(uint8_t index) const {
  switch (index & 0xF) {
    case 0: return 0xFF;  // COMIN: no commands from a host processor
    case 1:
      // These flags are active low: a set bit means idle or not pending. statusTransferState is 0
      // for no status, 1 for status waiting on data, 2 for status going out.
      return uint8_t(0x90 | (statusTransferState != 2 ? 1 : 0) | ((dtbsy ? transferHeld : true) ? 2 : 0) |
                     (statusTransferState == 0 ? 4 : 0) | (!dtbsy ? 8 : 0) | (!deciPending ? 0x20 : 0) |
                     (!dteiPending ? 0x40 : 0));
    case 2: return uint8_t(dbc);
    case 3: return uint8_t(((dbc >> 8) & 0xF) | (dteiPending ? 0xF0 : 0));
    case 4:
    case 5:
    case 6:
    case 7: return head[index - 4];
    case 8: return uint8_t(pt);
    case 9: return uint8_t(pt >> 8);
    case 10: return uint8_t(wa);
    case 11: return uint8_t(wa >> 8);
    case 12: return statusValid && head[3] == 0 ? 0x20 : uint8_t(decen ? 0x80 : 0);
    case 13: return 0;
    case 14: return uint8_t((ctrl1 & 8) | ((ctrl1 & 4) ? (ctrl0 >> 2) & 4 : 0));
    default: return statusValid ? 0 : 0x80;
  }
}

uint8_t McdCdc::readRegisterFile() {
  const uint8_t value = registerValue(registerPointer);
  if ((registerPointer & 0xF) == 15) deciPending = false;  // STAT3 acknowledges the decoder
  return value;
}

void McdCdc::finishStatusTransfer() {
  if (statusTransferState == 1) statusTransferState = 2;
}

void McdCdc::signalTransferEnd() {
  dbc = 0xFFF;
  dteiPending = true;
  dtbsy = transferHeld = false;
  finishStatusTransfer();
}

// An odd byte count rounds up to a whole word, except for destinations 5 and 7, which round down.
// DBC holds the count less one: 2048 (2049 bytes) gives 1025 words, or 1024 for 5 and 7.
uint16_t McdCdc::recomputedWords() const {
  return uint16_t((dbc + 1 + (destination == 5 || destination == 7 ? 0 : 1)) >> 1);
}

// Loads the first word before the CPU asks for it. wordsLeft still counts the latched word, so the
// end is signalled when the last word enters the latch, not when it is read. Clearing
// transferActive keeps a later IFCTRL write from preloading again.
void McdCdc::cpuPreload() {
  transferActive = false;
  dsr = wordsLeft > 0;
  if (wordsLeft == 0) {
    hostLatch = 0;
    return;
  }
  hostLatch = bufferWord(dac);
  dac = uint16_t(dac + 2);
  if (wordsLeft == 1) {
    signalTransferEnd();
    edt = true;
  } else {
    dbc = uint16_t((dbc - 2) & 0xFFF);
  }
}

void McdCdc::writeRegisterFile(uint8_t value) {
  switch (registerPointer & 0xF) {
    case 0:  // SBOUT
      if ((ifctrl & 1) && statusTransferState == 0)
        statusTransferState = uint8_t(((ifctrl & 4) || !dtbsy) ? 2 : 1 + (transferHeld ? 1 : 0));
      break;
    case 1:  // IFCTRL
      ifctrl = value;
      decien = (value & 0x20) != 0;
      dteien = (value & 0x40) != 0;
      douten = (value & 0x02) != 0;
      if (!douten) {
        dsr = false;
        hostLatch = 0;
        transferActive = false;
        wordsLeft = 0;
        dtbsy = transferHeld = false;
      }
      // Must come before the hold test below: clearing bit 0 drops the status, which lets held
      // data go in the same write.
      if (!(value & 1)) {
        statusTransferState = 0;
      } else if (statusTransferState == 1 && ((value & 4) || !dtbsy)) {
        statusTransferState = 2;
      }
      if (transferHeld) {
        if (!(value & 8) && statusTransferState == 2) break;
        transferHeld = false;
      }
      if (transferActive && (destination == 2 || destination == 3)) cpuPreload();
      break;
    case 2: dbc = uint16_t((dbc & 0xF00) | value); break;
    case 3: dbc = uint16_t((dbc & 0x0FF) | (value & 0xF) << 8); break;
    case 4: dac = uint16_t((dac & 0xFF00) | value); break;
    case 5: dac = uint16_t((dac & 0x00FF) | value << 8); break;
    case 6:  // DTTRG
      if (!douten) break;
      wordsLeft = recomputedWords();
      hostLatch = 0;
      dsr = edt = false;
      if (destination >= 2 && destination != 6) {
        transferActive = dtbsy = true;
        // Data waits behind a status transfer already going out unless IFCTRL bit 3 is set; the
        // IFCTRL write that lifts the hold then does the preload.
        transferHeld = !(ifctrl & 8) && statusTransferState == 2;
      } else {
        transferActive = dtbsy = transferHeld = false;
        finishStatusTransfer();
      }
      byteLatchValid = false;
      if ((destination == 2 || destination == 3) && !transferHeld) cpuPreload();
      break;
    case 7: dteiPending = false; break;  // DTACK
    case 8: wa = uint16_t((wa & 0xFF00) | value); break;
    case 9: wa = uint16_t((wa & 0x00FF) | value << 8); break;
    case 10:
      ctrl0 = value;
      decen = (value & 0x80) != 0;
      wrrq = (value & 0x04) != 0;
      if (!decen) statusValid = deciPending = false;
      break;
    case 11: ctrl1 = value; break;
    case 12: pt = uint16_t((pt & 0xFF00) | value); break;
    case 13: pt = uint16_t((pt & 0x00FF) | value << 8); break;
    case 14: break;
    default:  // RESET: the chip's own state; addresses, counts and the host side stay
      transferActive = byteLatchValid = dsr = false;
      hostLatch = wordsLeft = 0;
      deciCountdown = 0;
      decien = dteien = douten = false;
      ifctrl = statusTransferState = 0;
      dtbsy = transferHeld = decen = wrrq = false;
      ctrl0 = ctrl1 = 0;
      std::memset(head, 0, sizeof head);
      statusValid = deciPending = dteiPending = false;
      break;
  }
}

void McdCdc::resetTransferCircuit() {
  byteLatchValid = false;
  dmaAddress = 0;
  hostLatch = 0;
  dsr = edt = false;
  if (transferActive) {
    // DBC falls as words leave, so the recount resumes where the transfer stood. A finished one
    // has DBC at 0xFFF and must be skipped, or it would restart with 2048 words.
    if (!(wordsLeft == 0 && dbc == 0xFFF)) wordsLeft = recomputedWords();
    if ((destination == 2 || destination == 3) && !transferHeld) cpuPreload();
  } else {
    wordsLeft = 0;
    dtbsy = transferHeld = false;
    finishStatusTransfer();
  }
}

// With DBC 3 there are two words: the preload latches the first, the first read returns it and
// latches the second, raising the end interrupt, and the second read empties the latch. Further
// reads give 0xFFFF.
uint16_t McdCdc::hostReadWord(bool mainCpu) {
  if (transferHeld || wordsLeft == 0) return 0xFFFF;
  const bool cpuDestination = destination == 2 || destination == 3;
  const uint16_t value = cpuDestination && dsr ? hostLatch : bufferWord(dac);
  if (destination != (mainCpu ? 2 : 3)) return value;  // a look, not a read
  byteLatchValid = false;
  --wordsLeft;
  if (wordsLeft == 0) {
    dsr = false;
    hostLatch = 0;
    return value;
  }
  transferActive = false;
  dsr = true;
  hostLatch = bufferWord(dac);
  dac = uint16_t(dac + 2);
  if (wordsLeft == 1) {
    signalTransferEnd();
    edt = true;
  } else {
    dbc = uint16_t((dbc - 2) & 0xFFF);
  }
  return value;
}

void McdCdc::decodeFrame(bool dataSector, int32_t sector) {
  if (!decen) return;
  if (!dataSector && !(ctrl1 & 0x80)) return;
  if (dataSector && !disc) return;
  if (dataSector) {
    // Header time runs 150 sectors ahead of the disc position, at 75 a second: sector 0 reads
    // 00:02:00 and sector 4350 reads 01:00:00.
    const uint32_t s = uint32_t(std::max(sector + 150, 0));
    head[0] = bcd(s / 4500);
    head[1] = bcd((s / 75) % 60);
    head[2] = bcd(s % 75);
    const uint32_t at = uint32_t(std::max(sector, 0));
    uint8_t mode = 1;
    if (at < disc->totalSectors) {
      const uint32_t position = disc->trackPositionForSector(at);
      if (position != 0) {
        const McdTrackType type = disc->tracks[position - 1].type;
        if (type == McdTrackType::Mode2Form1 || type == McdTrackType::Mode2Raw) mode = 2;
      }
    }
    head[3] = mode;
  } else {
    std::memset(head, 0, sizeof head);
  }
  // Status and interrupt are raised even when buffer writes are off or the sector read below
  // fails.
  statusValid = deciPending = true;
  deciCountdown = kDeciTicks;
  if (!wrrq) return;
  wa = uint16_t(wa + kMcdRawSectorBytes);
  pt = uint16_t(pt + kMcdRawSectorBytes);
  uint8_t raw[kMcdRawSectorBytes] = {};
  if (dataSector) {
    if (sector < 0) {
      // The lead-in before the first track: a bare synchronised header.
      std::memset(raw + 1, 0xFF, 10);
      std::memcpy(raw + 12, head, 4);
    } else if (!disc->readSectorRaw2352(uint32_t(sector), raw)) {
      return;
    }
  }
  // The header and data go at PT, the sync pattern after them.
  copyIntoBuffer(pt, raw + 12, kMcdRawSectorBytes - 12);
  // PT moves on by a whole raw sector each time, so this sync pattern ends up directly before the
  // next sector's header.
  copyIntoBuffer(uint16_t(pt + kMcdRawSectorBytes - 12), raw, 12);
}

// The mask needs a power-of-two buffer size, and count must not exceed it. Ten bytes starting four
// before the end put four there and six at the start.
void McdCdc::copyIntoBuffer(uint16_t address, const uint8_t* bytes, uint32_t count) {
  const uint32_t at = address & (kBufferSize - 1);
  const uint32_t first = std::min(count, kBufferSize - at);
  std::memcpy(bufferRam + at, bytes, first);
  std::memcpy(bufferRam, bytes + first, count - first);
}

uint16_t McdCdc::peekReg(uint32_t offset) const {
  switch (offset) {
    case 0x04:
      return uint16_t((edt ? 0x8000 : 0) | (dsr ? 0x4000 : 0) | ((destination & 7) << 8) |
                      (registerPointer & 0x1F));
    case 0x06: return registerValue(registerPointer);
    case 0x08:
      if (transferHeld || wordsLeft == 0) return 0xFFFF;
      return (destination == 2 || destination == 3) && dsr ? hostLatch : bufferWord(dac);
    case 0x0A: return dmaAddress;
    default: return 0;
  }
}
