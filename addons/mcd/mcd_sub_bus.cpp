// The sub 68000's address space: PRG-RAM, word RAM in its views, backup RAM,
// the PCM chip and the register block at $FF8000.
#include <algorithm>

#include "addons/mcd/mcd_board.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;

// ASIC stamp map base as the register reads it: masked by the stamp size.
uint16_t maskedStampMapBase(const McdAsic& asic) {
  static constexpr uint16_t kMasks[4] = {0xFF80, 0xFFE0, 0x8000, 0xE000};
  // Bits 1 and 2 of stampSize choose the mask and bit 0 is ignored: a stampSize of 5 gives index
  // 2, which keeps only bit 15.
  return uint16_t(asic.stampMapBase & kMasks[(asic.stampSize >> 1) & 3]);
}

}  // namespace

// ---------------------------------------------------------------------------
// SubBus: every access first brings the peripherals to the CPU's position.

uint8_t MegaCdHardware::SubBus::read8(uint32_t address) {
  board->syncSubAccess(true);
  return board->subRead8(address);
}
uint8_t MegaCdHardware::SubBus::read8(uint32_t address, int32_t) {
  return read8(address);
}
uint16_t MegaCdHardware::SubBus::read16(uint32_t address) {
  board->syncSubAccess(true);
  return board->subRead16(address);
}
uint16_t MegaCdHardware::SubBus::read16(uint32_t address, int32_t) {
  return read16(address);
}
void MegaCdHardware::SubBus::write8(uint32_t address, uint8_t value) {
  board->syncSubAccess(true);
  board->subWrite8(address, value);
}
void MegaCdHardware::SubBus::write8(uint32_t address, uint8_t value, int32_t) {
  write8(address, value);
}
void MegaCdHardware::SubBus::write16(uint32_t address, uint16_t value) {
  board->syncSubAccess(true);
  board->subWrite16(address, value);
}
void MegaCdHardware::SubBus::write16(uint32_t address, uint16_t value, int32_t) {
  write16(address, value);
}

bool MegaCdHardware::SubBus::isM68KBusStalled() const {
  return board->wordRam.subStalled;
}

// In 2M mode a refused access latches subStalled. From then on the latch alone is enough to refuse
// word RAM accesses, even if mainOwns has been cleared, until something clears the latch.
bool MegaCdHardware::SubBus::isM68KAccessBlocked(uint32_t address) {
  const uint32_t a = address & kMask24;
  McdWordRam& w = board->wordRam;
  if (a < 0x080000 || a > 0x0DFFFF || w.oneMeg) return false;
  if (!w.subStalled && !w.mainOwns) return false;
  w.subStalled = true;
  return true;
}

// The same test as isM68KAccessBlocked but without latching the stall, so asking ahead changes
// nothing.
bool MegaCdHardware::subAccessWouldBlock(uint32_t address) const {
  const uint32_t a = address & kMask24;
  if (a < 0x080000 || a > 0x0DFFFF || wordRam.oneMeg) return false;
  return wordRam.subStalled || wordRam.mainOwns;
}

// PRG-RAM reads have no side effect, and skipping their synchronisation
// changes nothing while no memory DMA runs: the fader and the decoder
// countdown come out the same however the frontier's moves are split, and
// the next access or the step's end brings them up. (The test seam sees
// every access.) The step loop keeps the window between instructions while
// it stays open: what else it depends on holds for a whole run.
zudarodi::M68KBus::DirectReadWindow MegaCdHardware::SubBus::directReadWindow() const {
  const MegaCdHardware& b = *board;
  // An empty window sends the CPU back to the ordinary bus calls for every access.
  if (b.subWindowClosed()) return {};
  DirectReadWindow w;
  w.base = b.prgRam.data.data();
  w.limit = McdPrgRam::kSize;
  if (b.subDoorOffered && b.subRunning) {
    static constexpr DirectDoor kSubDoor{&MegaCdHardware::subDoor, &MegaCdHardware::subDoorUndo};
    static constexpr DirectDoor kSubDoorTakingEntries{
        &MegaCdHardware::subDoor, &MegaCdHardware::subDoorUndo, nullptr, 1, 0, true};
    // The window holds just a pointer to the door table, so both tables are static and outlive
    // this call.
    w.door = b.subDirectInterrupts ? &kSubDoorTakingEntries : &kSubDoor;
    w.doorContext = board;
    if (b.prgRamWindowWrites) {
      w.writable = board->prgRam.data.data();
      // writeProtect counts blocks of 512 bytes: a value of 0x10 makes everything below 0x2000
      // unwritable through the window, the same limit the bus writes apply.
      w.writableFrom = uint32_t(b.prgRam.writeProtect) * 512;
    }
  }
  return w;
}

// The door serves what it can take back or what has no side effect, always
// exactly as the bus would; anything that could suspend, start or steer the
// memory DMA or the ASIC, change word RAM's owner or the interrupts beyond
// the usual reconciliation stays with the transcript. It is offered only
// with the window (no DMA, no stall), so PRG-RAM and backup RAM need no
// synchronisation (as the window's reads); the registers get it.
bool MegaCdHardware::subDoor(void* context, zudarodi::M68KAccessKind kind, uint32_t address, uint16_t value,
                             int32_t cycle, uint16_t& out) {
  using zudarodi::M68KAccessKind;
  MegaCdHardware& b = *static_cast<MegaCdHardware*>(context);
  const uint32_t a = address & kMask24;
  const bool word = kind == M68KAccessKind::WordRead || kind == M68KAccessKind::WordWrite;
  // Saves a byte's address and present value, so it has to run before the byte is changed.
  auto log = [&b](uint8_t* at) { b.doorUndo[b.doorUndoCount++] = {at, *at}; };
  // The cycle counts from the start of the call's current instruction.
  auto sync = [&b, cycle] {
    // Rebuilds the access's position from the step's base at four clocks per CPU cycle. The result
    // is clamped at zero because a negative value would turn into a huge unsigned frontier.
    const int64_t at = int64_t(b.sub.accessCycleBias) + cycle - b.heldCycles;
    b.advanceSubPeripheralFrontier(uint64_t(std::max<int64_t>(b.frontierBase + at * 4, 0)));
  };
  // The log covers one instruction. The first access of a new one empties it, so an undo can't
  // reach back into an instruction that has already finished.
  if (b.doorLogStart != b.sub.instructionStartMclk) {
    b.doorLogStart = b.sub.instructionStartMclk;
    b.doorUndoCount = 0;
    b.doorDirtyLogged = false;
  }
  // One access logs two bytes at most, for example a PRG-RAM word or both halves of a status word.
  // Checking for that room up front means a refusal leaves nothing half done.
  if (b.doorUndoCount + 2 > kMaxDoorUndo) return false;
  if (kind == M68KAccessKind::InterruptAcknowledge) {
    // As subInterruptAcknowledge at the access's cycle. Where the quiet
    // points' jump is to be pulled back (which moves the deadline), the
    // transcript takes it. After a step end this instruction crossed, that
    // crossing's undo (made first) puts back what it keeps as it stood
    // before the crossing: the quiet and the timer's and the controller's
    // flags are logged only without one.
    if (b.quietJumpFrom != kNoQuietJump) return false;
    const bool crossed = b.crossing.valid && b.crossing.instructionStart == b.sub.instructionStartMclk;
    if (!crossed) log(reinterpret_cast<uint8_t*>(&b.marksQuiet));
    b.marksQuiet = false;
    sync();
    const uint8_t m = b.gate.interruptMask;
    bool* flag = nullptr;
    bool keptByCrossing = false;
    // value is the level being acknowledged. Levels 1 to 3 are cleared only if their mask bit is
    // set, while 4 to 6 are cleared regardless of the mask; other values have no flag and still
    // count as served.
    switch (value) {
      case 1: flag = (m & 0x02) ? &b.gate.level1Pending : nullptr; break;
      case 2: flag = (m & 0x04) ? &b.gate.level2Pending : nullptr; break;
      case 3:
        flag = (m & 0x08) ? &b.gate.level3Pending : nullptr;
        keptByCrossing = true;
        break;
      case 4: flag = &b.cdd.level4Pending; break;
      case 5:
        flag = &b.level5Pending;
        keptByCrossing = true;
        break;
      case 6: flag = &b.level6Pending; break;
      default: break;
    }
    if (flag) {
      if (!(crossed && keptByCrossing)) log(reinterpret_cast<uint8_t*>(flag));
      *flag = false;
    }
    return true;
  }
  const bool registers = a >= 0xFF8000 && a < 0xFF8200;
  const uint32_t offset = a & 0x1FE;
  if (zudarodi::isRead(kind)) {
    if (registers) {
      // The bus read at 0x06 steps the register pointer, the one at 0x08 takes a host word, and
      // all four re-evaluate the DMA. The log covers none of that.
      if (offset >= 0x04 && offset <= 0x0A) return false;  // the controller's ports
      sync();
      const uint16_t v = b.registerPeek(offset);
      b.reconcileSubPendingIpl();
      // An even byte address takes the upper half: with v at 0x1234, even gives 0x12 and odd gives
      // 0x34.
      out = word ? v : (a & 1) ? uint8_t(v) : uint8_t(v >> 8);
      return true;
    }
    // PRG-RAM and word RAM reads are refused here as well; the window serves the first, and the
    // second depends on ownership.
    if (a < 0xFE0000 || a >= 0xFF4000) return false;
    const uint16_t v = b.subPeek16(a & ~1u);  // backup RAM and the PCM chip
    out = word ? v : (a & 1) ? uint8_t(v) : uint8_t(v >> 8);
    return true;
  }
  if (a < 0x080000) {
    // A write to the protected area is dropped but reported as served, as subWrite8 and subWrite16
    // drop it.
    if (a < uint32_t(b.prgRam.writeProtect) * 512) return true;
    uint8_t* m = b.prgRam.data.data() + a;
    log(m);
    m[0] = word ? uint8_t(value >> 8) : uint8_t(value);
    if (word) {
      log(m + 1);
      m[1] = uint8_t(value);
    }
    return true;
  }
  if (a >= 0xFE0000 && a < 0xFF0000) {
    // Backup RAM is wired to the odd bytes. An even byte write has no effect, and a word write
    // stores its low byte.
    if (!word && !(a & 1)) return true;
    // The dirty flag is saved once per instruction, before the first write sets it, so that an
    // undo restores what it was before the instruction.
    if (!b.doorDirtyLogged) {
      b.doorDirtyLogged = true;
      b.doorOldDirty = b.backupRam.dirty;
    }
    uint8_t* m = &b.backupRam.data[(a >> 1) & 0x1FFF];
    log(m);
    *m = uint8_t(value);
    b.backupRam.dirty = true;
    return true;
  }
  if (!registers) return false;
  // The sub side owns only its own flag byte. A byte write to either address, or the low byte of a
  // word, lands in it.
  if (offset == 0x0E) {
    sync();
    log(&b.gate.subCommFlag);
    b.gate.subCommFlag = uint8_t(value);
  } else if (offset >= 0x20 && offset <= 0x2E) {
    sync();
    uint16_t& status = b.gate.status[(offset - 0x20) >> 1];
    // A byte write replaces one half and keeps the other: 0x56 written to the even address of a
    // status of 0x1234 gives 0x5634.
    const uint16_t v = word      ? value
                       : (a & 1) ? uint16_t((status & 0xFF00) | (value & 0xFF))
                                 : uint16_t((status & 0x00FF) | (value & 0xFF) << 8);
    // The log works in bytes, so both halves are saved whatever the access size.
    log(reinterpret_cast<uint8_t*>(&status));
    log(reinterpret_cast<uint8_t*>(&status) + 1);
    status = v;
  } else {
    return false;
  }
  // Runs after the store, as on the bus path, so that the pending interrupt level is worked out
  // from the new state.
  b.reconcileSubPendingIpl();
  return true;
}

void MegaCdHardware::subDoorUndo(void* context) {
  MegaCdHardware& b = *static_cast<MegaCdHardware*>(context);
  // A step's end the instruction crossed goes back with it.
  if (b.crossing.valid && b.crossing.instructionStart == b.sub.instructionStartMclk) b.undoStepEndCrossing();
  if (b.doorLogStart != b.sub.instructionStartMclk) return;  // the log is an earlier instruction's
  // Goes from newest to oldest. If an instruction wrote the same byte twice, the entry restored
  // last is the one holding its value from before the instruction.
  for (uint32_t i = b.doorUndoCount; i-- > 0;) *b.doorUndo[i].at = b.doorUndo[i].old;
  b.doorUndoCount = 0;
  if (b.doorDirtyLogged) b.backupRam.dirty = b.doorOldDirty;
  b.doorDirtyLogged = false;
}

// Debug reads go through subPeek16 without synchronising, so they neither latch a word RAM stall
// nor step the register pointer. Registers show their state as of the last synchronisation.
uint8_t MegaCdHardware::SubBus::debugPeek8(uint32_t address) const {
  const uint16_t w = board->subPeek16(address & ~1u);
  return (address & 1) ? uint8_t(w) : uint8_t(w >> 8);
}
uint16_t MegaCdHardware::SubBus::debugPeek16(uint32_t address) const {
  return board->subPeek16(address);
}
uint32_t MegaCdHardware::SubBus::debugPeek32(uint32_t address) const {
  return uint32_t(board->subPeek16(address)) << 16 | board->subPeek16(address + 2);
}

// ---------------------------------------------------------------------------
// Word RAM from the sub side

bool MegaCdHardware::wordRamBlocked() {
  // Latches the stall as well as reporting it, so it is called only for a real access in 2M mode;
  // callers test oneMeg first.
  if (wordRam.mainOwns) wordRam.subStalled = true;
  return wordRam.subStalled;
}

// While a timed ASIC operation runs, each 2M access through here pushes its start time back by 12,
// so the operation ends later. Accesses at 0x0C0000 and up don't call it.
void MegaCdHardware::noteWordRamContention() {
  if (asic.busy && asic.ticksPerLine != 0) asic.startTime += 12;
}

// Pixel x of the sub bank: bank byte x >> 1, upper nibble for even x.
uint16_t MegaCdHardware::subPixelRead16(uint32_t x) const {
  const uint8_t* d = wordRam.data;
  // The sub side sees the bank the main side doesn't have: bank 0 while ret is set, otherwise bank
  // 1. The other sub accessors use the same rule.
  const uint32_t bank = wordRam.ret ? 0 : 1;
  const uint8_t b = d[McdWordRam::bankByte(bank, x >> 1)];
  // One stored byte holds two pixels and is spread over a word, so 0xA7 reads as 0x0A07. Callers
  // pass an even x.
  return uint16_t((b >> 4) << 8 | (b & 0xF));
}

void MegaCdHardware::subPixelWrite(uint32_t x, uint8_t pixel) {
  pixel &= 0xF;
  const uint32_t bank = wordRam.ret ? 0 : 1;
  uint8_t& b = wordRam.data[McdWordRam::bankByte(bank, x >> 1)];
  const bool high = !(x & 1);
  const uint8_t stored = high ? uint8_t(b >> 4) : uint8_t(b & 0xF);
  // Priority mode 1 writes only over a stored zero, mode 2 skips zero pixels, mode 3 writes
  // nothing, and mode 0 overwrites.
  switch (gate.pm & 3) {
    case 1:
      if (stored != 0) return;
      break;
    case 2:
      if (pixel == 0) return;
      break;
    case 3: return;
    default: break;
  }
  // The neighbouring pixel in the byte is kept: pixel 0xA at an even x turns 0x35 into 0xA5.
  b = high ? uint8_t((b & 0x0F) | pixel << 4) : uint8_t((b & 0xF0) | pixel);
}

// ---------------------------------------------------------------------------
// Reads

// The registers the gate array answers itself (0 for the others).
uint16_t McdGateArray::readSub(uint32_t offset) const {
  switch (offset) {
    // Bit 0 reads as 1 whatever was written. Byte writes to this register rely on it, since
    // subWrite8 merges the new byte with this value.
    case 0x00: return uint16_t((ledg ? 0x200 : 0) | (ledr ? 0x100 : 0) | 1);
    case 0x02: return uint16_t(prgRam->writeProtect << 8 | (pm & 3) << 3 | wordRam->modeBits());
    case 0x0C: return stopwatch;
    case 0x0E: return uint16_t(mainCommFlag << 8 | subCommFlag);
    case 0x30: return timer;
    case 0x32: return interruptMask;
    case 0x4C: return fontColour;
    case 0x4E: return fontBits;
    default: break;
  }
  if (offset >= 0x10 && offset <= 0x1E) return command[(offset - 0x10) >> 1];
  if (offset >= 0x20 && offset <= 0x2E) return status[(offset - 0x20) >> 1];
  if (offset >= 0x50 && offset <= 0x56) return fontWord((offset - 0x50) >> 1);
  return 0;
}

// The gate array's own part of a sub register write; the board does the
// rest (the peripheral reset of $00, the memory mode of $02).
void McdGateArray::writeSub(uint32_t offset, uint16_t value) {
  switch (offset) {
    case 0x00:
      ledg = (value & 0x200) != 0;
      ledr = (value & 0x100) != 0;
      return;
    // The value written is ignored; any write restarts the stopwatch from zero.
    case 0x0C: stopwatch = 0; return;
    case 0x0E: subCommFlag = uint8_t(value); return;
    // Sets the reload value and the running countdown together, so a new period starts
    // immediately.
    case 0x30: timer = timerCountdown = uint8_t(value); return;
    // Keeps bits 1 to 6. The door's acknowledge tests bits 1, 2 and 3 for levels 1, 2 and 3.
    case 0x32: interruptMask = value & 0x7E; return;
    case 0x4C: fontColour = uint8_t(value); return;
    case 0x4E: fontBits = value; return;
    default: break;
  }
  // The command words at 0x10 to 0x1E can be read from this side but not written; such writes fall
  // through and are ignored.
  if (offset >= 0x20 && offset <= 0x2E) status[(offset - 0x20) >> 1] = value;
}

// Answers a register read without changing anything. subRead16 handles 0x06 and 0x08 itself
// because a real read moves the controller on, and the door and the debug reads depend on this
// version staying passive.
uint16_t MegaCdHardware::registerPeek(uint32_t offset) const {
  switch (offset) {
    case 0x04:
    case 0x06:
    case 0x08:
    case 0x0A: return cdc.peekReg(offset);
    case 0x58: return uint16_t((asic.busy ? 0x8000 : 0) | asic.stampSize);
    case 0x5A: return maskedStampMapBase(asic);
    case 0x5C: return asic.vCellSize;
    case 0x5E: return asic.imageBufferStart;
    case 0x60: return asic.imageBufferOffset;
    case 0x62: return asic.hDotSize;
    case 0x64: return asic.vDotSize;
    case 0x66: return 0;
    case 0x68: return uint16_t(cdc.subcodeAddress & 0x7E);
    default: break;
  }
  if (offset >= 0x34 && offset <= 0x4A) return cdd.readReg(offset);
  // The buffer is 64 words and appears twice in this range: 0x102 and 0x182 both give word 1.
  if (offset >= 0x100 && offset <= 0x1FE) return cdc.subcodeBuffer[(offset & 0x7E) >> 1];
  return gate.readSub(offset);
}

// k picks four bits of fontBits from the top down, and each bit becomes a colour nibble. With
// fontColour 0xA3 and fontBits 0x9000, k = 0 sees 1001 and returns 0xA33A.
uint16_t McdGateArray::fontWord(uint32_t k) const {
  const uint8_t one = fontColour >> 4, zero = fontColour & 0xF;
  const uint32_t bits = (fontBits >> (12 - 4 * k)) & 0xF;
  uint16_t w = 0;
  for (int i = 3; i >= 0; --i) w = uint16_t(w << 4 | ((bits >> i) & 1 ? one : zero));
  return w;
}

uint16_t MegaCdHardware::subRead16(uint32_t address) {
  const uint32_t a = address & kMask24 & ~1u;
  if (a < 0x080000) return uint16_t(prgRam.data[a] << 8 | prgRam.data[a + 1]);
  if (a < 0x0C0000) {
    // In 1M mode this range is the pixel view, one address per pixel, so a word covers two pixels.
    // A stalled read gives 0 here but 0xFFFF in 2M mode.
    if (wordRam.oneMeg) return wordRam.subStalled ? 0 : subPixelRead16(a - 0x080000);
    if (wordRamBlocked()) return 0xFFFF;
    noteWordRamContention();
    const uint32_t o = a - 0x080000;
    return uint16_t(wordRam.data[o] << 8 | wordRam.data[o + 1]);
  }
  if (a < 0x0E0000) {
    // The bank view is reachable in both modes, but ownership only matters in 2M mode; in 1M mode
    // each side has its own bank.
    if (!wordRam.oneMeg && wordRamBlocked()) return 0xFFFF;
    const uint32_t i = McdWordRam::bankByte(wordRam.ret ? 0 : 1, a & 0x1FFFE);
    return uint16_t(wordRam.data[i] << 8 | wordRam.data[i + 1]);
  }
  if (a >= 0xFF8000 && a < 0xFF8200) {
    const uint32_t offset = a & 0x1FE;
    uint16_t v = 0;
    if (offset == 0x06) {
      v = cdc.readRegisterFile();
      // The pointer steps through 1 to 31 and wraps to 0, where it stays until it is written
      // again.
      if (cdc.registerPointer != 0) cdc.registerPointer = uint8_t((cdc.registerPointer + 1) & 31);
    } else if (offset == 0x08) {
      v = cdc.hostReadWord(false);
    } else {
      v = registerPeek(offset);
    }
    // Access to these ports can change the transfer, so the DMA is brought up to date before the
    // interrupt level is derived.
    if (offset == 0x04 || offset == 0x06 || offset == 0x08 || offset == 0x0A) reevaluateDmaGeneral();
    reconcileSubPendingIpl();
    return v;
  }
  return subPeek16(a);
}

// Other than at the host data port, a byte read performs the whole word read. Reading only
// 0xFF8007 therefore still steps the register pointer.
uint8_t MegaCdHardware::subRead8(uint32_t address) {
  const uint32_t a = address & kMask24;
  if (a == 0xFF8008 || a == 0xFF8009) return hostDataByte(a, false);
  const uint16_t w = subRead16(a & ~1u);
  return (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
}

// Reads without an ownership test, stall or contention. subRead16 also relies on it for backup
// RAM, the PCM chip and unmapped addresses, which read as 0xFFFF.
uint16_t MegaCdHardware::subPeek16(uint32_t address) const {
  const uint32_t a = address & kMask24 & ~1u;
  if (a < 0x080000) return uint16_t(prgRam.data[a] << 8 | prgRam.data[a + 1]);
  if (a < 0x0C0000) {
    const uint32_t o = a - 0x080000;
    return uint16_t(wordRam.data[o] << 8 | wordRam.data[o + 1]);
  }
  if (a < 0x0E0000) {
    const uint32_t i = McdWordRam::bankByte(wordRam.ret ? 0 : 1, a & 0x1FFFE);
    return uint16_t(wordRam.data[i] << 8 | wordRam.data[i + 1]);
  }
  // Bytes sit at odd addresses with 0xFF above them. The 8 KiB take up 16 KiB of address space and
  // repeat through the range.
  if (a >= 0xFE0000 && a < 0xFF0000) return uint16_t(0xFF00 | backupRam.data[(a >> 1) & 0x1FFF]);
  if (a >= 0xFF0000 && a < 0xFF4000) {
    // Wave RAM can be read back only while the chip is off; the bank register picks which 4 KiB
    // appear.
    if (a >= 0xFF2000)
      return pcm.on ? 0xFFFF
                    : uint16_t(0xFF00 | pcm.waveRam[(uint32_t(pcm.waveBank) << 12) | ((a >> 1) & 0xFFF)]);
    if (a >= 0xFF0020 && a < 0xFF0040) {
      // Shifting out the fraction leaves the wave address, read a byte at a time: 0xFF0026 is the
      // high byte for channel 1, and 0xFF0024 the low byte.
      const uint32_t sample = pcm.channels[(a >> 2) & 7].address >> 11;
      return uint16_t(0xFF00 | ((a & 2) ? (sample >> 8) & 0xFF : sample & 0xFF));
    }
    return 0xFFFF;
  }
  if (a >= 0xFF8000 && a < 0xFF8200) return registerPeek(a & 0x1FE);
  return 0xFFFF;
}

// ---------------------------------------------------------------------------
// Writes

void MegaCdHardware::writeMemoryMode(uint8_t value) {
  // The priority and the mode are stored first because the tests below must see the new mode.
  gate.pm = (value >> 3) & 3;
  wordRam.oneMeg = (value & 4) != 0;
  const bool ret = value & 1;
  if (ret) {
    // Set in 1M mode too. It has no effect on the sub side's accesses there, but it counts once
    // the mode goes back to 2M.
    wordRam.mainOwns = true;
    // In 2M mode any write with bit 0 set returns the RAM and clears dmna. In 1M mode that happens
    // only when ret really changes, which swaps the banks. Bit 0 clear in 2M mode does nothing, so
    // the sub side can't take the RAM back this way.
    if (!wordRam.oneMeg || !wordRam.ret) {
      wordRam.ret = true;
      wordRam.dmna = false;
    }
  } else if (wordRam.oneMeg && wordRam.ret) {
    wordRam.ret = false;
    wordRam.dmna = false;
  }
}

// The level 5 line and its pending flag go with the controller, and the DMA restarts from its
// default state, so no transfer or interrupt outlives the reset. Gate array registers, the ASIC
// and the PCM chip are not touched.
void MegaCdHardware::resetPeripherals() {
  cdd.reset();
  cdc.reset();
  cdcLineLevel = level5Pending = false;
  dma = McdCdcDmaState{};
}

void MegaCdHardware::subRegisterWrite(uint32_t offset, uint16_t value) {
  offset &= 0x1FE;
  switch (offset) {
    case 0x00:
      gate.writeSub(offset, value);
      if (!(value & 1)) resetPeripherals();
      break;
    case 0x02:
      writeMemoryMode(uint8_t(value));
      // A new mode or owner matters at once only to a running, unheld transfer whose destination
      // is 7.
      if (cdc.destination == 7 && cdc.transferActive && !cdc.transferHeld) reevaluateDmaWordRam();
      break;
    case 0x04:
      dma = McdCdcDmaState{};
      cdc.registerPointer = value & 0x1F;
      cdc.destination = (value >> 8) & 7;
      cdc.resetTransferCircuit();
      break;
    case 0x06: {
      const uint8_t p = cdc.registerPointer;
      // The pointer is read before the write because it decides both steps: register 15, or
      // register 6 while douten is set, drops the DMA state first, and register 15 then clears the
      // level 5 interrupt.
      if (p == 15 || (p == 6 && cdc.douten)) dma = McdCdcDmaState{};
      cdc.writeRegisterFile(uint8_t(value));
      if (p != 0) cdc.registerPointer = uint8_t((p + 1) & 31);
      if (p == 15) cdcLineLevel = level5Pending = false;
      break;
    }
    // A write here takes a word from the host port just as a read does, and throws it away.
    case 0x08: cdc.hostReadWord(false); break;
    case 0x0A:
      cdc.dmaAddress = value;
      dma.bytePhase = 0;
      break;
    case 0x34: {
      // The target is in bits 4 to 14 and the de-emphasis in bits 2 and 3: 0x4008 means target
      // 0x400 and select 2.
      const uint16_t target = (value >> 4) & 0x7FF;
      cdd.deemphasisSelect = (value >> 2) & 3;
      cdd.deemphasis.index = cdd.deemphasisSelect;
      if (cdd.deemphasisSelect == 0) cdd.deemphasis.clear();
      // A fade to a different level starts without a leftover fraction; writing the current volume
      // leaves the accumulator alone.
      if (target != cdd.faderVolume) cdd.faderAccumulator = 0;
      cdd.faderTarget = target;
      break;
    }
    case 0x36: cdd.hock = (value & 4) != 0; break;
    case 0x58: asic.stampSize = value & 7; break;
    case 0x5A: asic.stampMapBase = value; break;
    case 0x5C: asic.vCellSize = value & 0x1F; break;
    case 0x5E: asic.imageBufferStart = value & 0xFFF8; break;
    case 0x60: asic.imageBufferOffset = value & 0x3F; break;
    case 0x62: asic.hDotSize = value & 0x1FF; break;
    case 0x64: asic.vDotSize = value & 0xFF; break;
    case 0x66: {
      const bool wasIdle = !asic.busy;
      asic.start(value, wordRam.oneMeg, gate.pm);
      // Marks only a change from idle to busy inside a run. A start while already busy, or with
      // the CPU not running, leaves the flag as it was.
      if (wasIdle && asic.busy && subRunning) asicStartedDuringRun = true;
      break;
    }
    default:
      if (offset >= 0x42 && offset <= 0x4A) {
        // Each word carries two command nibbles: 0x42 fills entries 0 and 1, 0x4A fills 8 and 9.
        // Writing the last word submits the command, so it has to come last.
        const uint32_t i = offset - 0x42;
        cdd.command[i] = (value >> 8) & 0xF;
        cdd.command[i + 1] = value & 0xF;
        if (offset == 0x4A) cdd.commandPending = true;
      } else {
        gate.writeSub(offset, value);
      }
      break;
  }
  if (offset == 0x04 || offset == 0x06 || offset == 0x08 || offset == 0x0A) reevaluateDmaGeneral();
  reconcileSubPendingIpl();
}

void MegaCdHardware::subWrite16(uint32_t address, uint16_t value) {
  const uint32_t a = address & kMask24 & ~1u;
  if (a < 0x080000) {
    if (a < uint32_t(prgRam.writeProtect) * 512) return;
    prgRam.data[a] = uint8_t(value >> 8);
    prgRam.data[a + 1] = uint8_t(value);
  } else if (a < 0x0C0000) {
    if (wordRam.oneMeg) {
      if (wordRam.subStalled) return;
      // The low nibble of each byte is a pixel, so 0x0A07 writes A and then 7. Priority is applied
      // to each one separately.
      subPixelWrite(a - 0x080000, uint8_t(value >> 8));
      subPixelWrite(a - 0x080000 + 1, uint8_t(value));
      return;
    }
    // A blocked write stores nothing here; the latched stall is its only trace.
    if (wordRamBlocked()) return;
    noteWordRamContention();
    wordRam.data[a - 0x080000] = uint8_t(value >> 8);
    wordRam.data[a - 0x080000 + 1] = uint8_t(value);
  } else if (a < 0x0E0000) {
    if (!wordRam.oneMeg && wordRamBlocked()) return;
    const uint32_t i = McdWordRam::bankByte(wordRam.ret ? 0 : 1, a & 0x1FFFE);
    wordRam.data[i] = uint8_t(value >> 8);
    wordRam.data[i + 1] = uint8_t(value);
  } else if (a >= 0xFE0000 && a < 0xFF0000) {
    backupRam.data[(a >> 1) & 0x1FFF] = uint8_t(value);
    backupRam.dirty = true;
  } else if (a >= 0xFF0000 && a < 0xFF4000) {
    // Chip registers are on odd bytes, so the address is halved: 0xFF2001 becomes 0x1000, the
    // start of the wave RAM window.
    pcm.writeChip((a - 0xFF0000) >> 1, uint8_t(value));
  } else if (a >= 0xFF8000 && a < 0xFF8200) {
    subRegisterWrite(a & 0x1FE, value);
  }
}

void MegaCdHardware::subWrite8(uint32_t address, uint8_t value) {
  const uint32_t a = address & kMask24;
  if (a < 0x080000) {
    if (a < uint32_t(prgRam.writeProtect) * 512) return;
    prgRam.data[a] = value;
    return;
  }
  if (a < 0x0C0000) {
    if (wordRam.oneMeg) {
      if (!wordRam.subStalled) subPixelWrite(a - 0x080000, value);
      return;
    }
    if (wordRamBlocked()) return;
    noteWordRamContention();
    wordRam.data[a - 0x080000] = value;
    return;
  }
  if (a < 0x0E0000) {
    if (!wordRam.oneMeg && wordRamBlocked()) return;
    wordRam.data[McdWordRam::bankByte(wordRam.ret ? 0 : 1, a & 0x1FFFF)] = value;
    return;
  }
  if (a >= 0xFE0000 && a < 0xFF0000) {
    if (a & 1) {
      backupRam.data[(a >> 1) & 0x1FFF] = value;
      backupRam.dirty = true;
    }
    return;
  }
  if (a >= 0xFF0000 && a < 0xFF4000) {
    if (a & 1) pcm.writeChip((a - 0xFF0000) >> 1, value);
    return;
  }
  if (a < 0xFF8000 || a >= 0xFF8200) return;
  // Unlike the word path this keeps bit 0, because several registers treat their two bytes
  // differently.
  const uint32_t offset = a & 0x1FF;
  bool general = false;
  switch (offset) {
    // Byte writes to these addresses change no register; they only reach the interrupt update at
    // the end.
    case 0x08:
    case 0x09:
    case 0x06:
    case 0x5A:
    case 0x5B:
    case 0x5E:
    case 0x5F: break;
    case 0x02:
    case 0x03:
      writeMemoryMode(value);
      if (cdc.destination == 7 && cdc.transferActive && !cdc.transferHeld) reevaluateDmaWordRam();
      break;
    case 0x04:
      cdc.destination = value & 7;
      // A byte write to the upper half resets the transfer but keeps the register pointer, while
      // 0x05 sets the pointer and leaves the transfer running. A word write does both.
      dma.delay = dma.bytePhase = 0;
      dma.active = dma.primed = dma.blocked = false;
      cdc.resetTransferCircuit();
      general = true;
      break;
    case 0x05: cdc.registerPointer = value & 0x1F; break;
    case 0x07: subRegisterWrite(0x06, value); return;
    case 0x0A:
    case 0x0B:
      // The byte is put on both halves, so writing 0x12 to either address sets 0x1212.
      cdc.dmaAddress = uint16_t(value * 257);
      dma.bytePhase = 0;
      general = true;
      break;
    case 0x0E:
    case 0x0F: gate.subCommFlag = value; break;
    case 0x30:
    case 0x31: gate.timer = gate.timerCountdown = value; break;
    case 0x32:
    case 0x33: gate.interruptMask = value & 0x7E; break;
    case 0x4C:
    case 0x4D: gate.fontColour = value; break;
    case 0x34:
    case 0x35: {
      // The other half comes from the stored target, not the current volume, so two byte writes
      // during a fade still build the intended word.
      const uint16_t old = uint16_t(cdd.faderTarget << 4 | cdd.deemphasisSelect << 2);
      subRegisterWrite(
          0x34, (offset & 1) ? uint16_t((old & 0xFF00) | value) : uint16_t((old & 0x00FF) | value << 8));
      return;
    }
    case 0x4A: cdd.command[8] = value & 0xF; break;
    case 0x4B:
      // Only the odd byte submits the command, so the byte at 0x4A must be written before it.
      cdd.command[9] = value & 0xF;
      cdd.commandPending = true;
      break;
    default: {
      if (offset >= 0x62 && offset <= 0x67) break;
      // The rest become a word write merged with the current value, side effects included. A byte
      // to 0xFF8001 with bit 0 clear resets the peripherals; one to 0xFF8000 can't, since the
      // merged low byte reads with bit 0 set.
      const uint16_t old = subPeek16(a & ~1u);
      subRegisterWrite(offset & 0x1FE,
                       (a & 1) ? uint16_t((old & 0xFF00) | value) : uint16_t((old & 0x00FF) | value << 8));
      return;
    }
  }
  // The cases that returned early went through subRegisterWrite, which has already done both
  // steps.
  if (general) reevaluateDmaGeneral();
  reconcileSubPendingIpl();
}
