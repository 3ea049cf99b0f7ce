// The SH-2 address space of the 32X: areas, regions, byte/word/long rules,
// instruction fetch with the boot-ROM prefetch, the pricing peek and the
// DMA controller's accesses.
//
// Interim: CE behaves as clear, so area 0 decodes like its
// cache-through twin in area 1 and no access adds wait cycles; the data array
// at $C0000000 works as RAM. Interim: $FFFFFE00 and up
// reads 0 apart from the CCR byte, which alone takes writes.
#include "addons/mars/mars_board.h"

namespace {

constexpr uint32_t kNoFetchMemo = 0xFFFFFFFF;
constexpr uint32_t kCcrAddress = 0xFFFFFE92;
// Interim: the plain prices of video accesses, the times they are stamped
// with (no palette wait, no shared-access convention yet).
constexpr uint64_t kVideoReadCycles = 7;
constexpr uint64_t kFrameBufferWriteCycles = 3;

constexpr bool inCacheDataArray(uint32_t a) {
  return a >= 0xC0000000u && a <= 0xC0000FFFu;
}
constexpr bool inOnChip(uint32_t a) {
  return a >= 0xFFFFFE00u;
}
// The address with area 1 folded onto area 0, or all ones for areas that
// hold no region of the 32X map.
constexpr uint32_t stripped(uint32_t a) {
  return (a >> 29) <= 1 ? a & 0x1FFFFFFFu : 0xFFFFFFFFu;
}
constexpr bool isBootRom(uint32_t s) {
  return s < 0x4000;
}
constexpr bool isSystemRegister(uint32_t s) {
  return s >= 0x4000 && s <= 0x4039;
}
constexpr bool isVideoRegister(uint32_t s) {
  return s >= 0x4100 && s <= 0x410F;
}
constexpr bool isPalette(uint32_t s) {
  return s >= 0x4200 && s <= 0x43FF;
}
constexpr bool isCartridge(uint32_t s) {
  return s >= 0x02000000 && s <= 0x023FFFFF;
}
constexpr bool isFrameBufferRange(uint32_t s) {
  return s >= 0x04000000 && s <= 0x0403FFFF;
}
constexpr bool isOverwriteImage(uint32_t s) {
  return s >= 0x04020000;
}
constexpr bool isSdram(uint32_t s) {
  return s >= 0x06000000 && s <= 0x060FFFFF;
}
constexpr uint32_t sdramOffset(uint32_t s) {
  return (s - 0x06000000) & (kMarsSdramBytes - 1);
}

}  // namespace

// --- The video chip brought to the accessing core's clock ---

void ThirtyTwoXHardware::syncVideoRegisterRead(bool master, uint16_t reg) {
  if (reg == 5)
    synchronizeMarsVdpStatusForSh2Read(master, kVideoReadCycles);
  else if (!pendingMarsVdpWrites.empty())
    synchronizeMarsVdpForAccess(currentSh2CompletionMasterClock(master, kVideoReadCycles));
}

void ThirtyTwoXHardware::syncVideoAccess(bool master, uint64_t cycles) {
  if (!pendingMarsVdpWrites.empty())
    synchronizeMarsVdpForAccess(currentSh2CompletionMasterClock(master, cycles));
}

// --- Region readers ---

uint32_t ThirtyTwoXHardware::readSh2BootRom(uint32_t a, bool master, uint32_t size, bool, bool) const {
  const auto& rom = master ? masterBootRom : slaveBootRom;
  uint32_t value = 0;
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t at = (a & 0x3FFF) + i;
    value = value << 8 | (at < kMarsBootRomBytes ? rom[at] : 0);
  }
  return value;
}

uint32_t ThirtyTwoXHardware::readSh2Framebuffer(uint32_t a, bool, uint32_t size, bool, uint32_t*) {
  if (!adapterEnabled || !vdpOwnedBySh2) return 0;
  uint32_t value = 0;
  for (uint32_t i = 0; i < size; ++i) value = value << 8 | vdp.drawBuffer[(a + i) & kMarsFrameBufferMask];
  return value;
}

uint16_t ThirtyTwoXHardware::readSh2CartRomWord(uint32_t, uint32_t strippedAddress, bool, bool) const {
  const uint32_t at = (strippedAddress - 0x02000000) & 0x3FFFFE;
  const size_t size = cartridgeImage.size();
  const uint8_t hi = at < size ? cartridgeImage[at] : 0xFF;
  const uint8_t lo = at + 1 < size ? cartridgeImage[at + 1] : 0xFF;
  return static_cast<uint16_t>(hi << 8 | lo);
}

uint8_t ThirtyTwoXHardware::readSh2SdramByte(uint32_t a, bool, bool) const {
  return sdram[sdramOffset(a & 0x1FFFFFFF)];
}

uint16_t ThirtyTwoXHardware::readSh2SdramWord(uint32_t a, bool, bool) const {
  const uint32_t at = sdramOffset(a & 0x1FFFFFFE);
  return static_cast<uint16_t>(sdram[at] << 8 | sdram[at + 1]);
}

// --- Byte and word reads ---

uint8_t ThirtyTwoXHardware::readSh2ByteInternal(uint32_t a, bool master, bool cpuAccess, uint32_t* cycles) {
  if (inCacheDataArray(a)) return cacheData[index(master)][a & 0xFFF];
  if (inOnChip(a)) return a == kCcrAddress ? ccr[index(master)] : 0;
  const uint32_t s = stripped(a);
  if (isBootRom(s)) return static_cast<uint8_t>(readSh2BootRom(s, master, 1, false, cpuAccess));
  if (isSystemRegister(s)) {
    if (s <= 0x4001) return readSh2InterruptMaskByte(s, master);
    if (s == 0x4012 || s == 0x4013) return static_cast<uint8_t>(s & 1 ? fifoLastWord : fifoLastWord >> 8);
    if (s == 0x4039) return 0;
    const uint16_t w = readSh2SystemRegisterInternal((s - 0x4000) & ~1u, master, cpuAccess);
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegister(s)) {
    if (!owned) return 0;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    syncVideoRegisterRead(master, reg);
    const uint16_t w = vdp.readRegisterValue(reg, false, reg == 5);
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  if (isCartridge(s)) {
    const uint16_t w = readSh2CartRomWord(a & ~1u, s & ~1u, master, false);
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  if (isFrameBufferRange(s)) {
    syncVideoAccess(master, kVideoReadCycles);
    return static_cast<uint8_t>(readSh2Framebuffer(s, master, 1, false, cycles));
  }
  if (isSdram(s)) return readSh2SdramByte(s, master, false);
  return 0;  // palette bytes and everything unmapped
}

uint16_t ThirtyTwoXHardware::readSh2WordInternal(uint32_t a, bool master, bool cpuAccess, uint32_t* cycles) {
  a &= ~1u;
  if (inCacheDataArray(a)) {
    const uint8_t* p = cacheData[index(master)].data() + (a & 0xFFF);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  if (inOnChip(a)) return a == (kCcrAddress & ~1u) ? ccr[index(master)] << 8 : 0;
  const uint32_t s = stripped(a);
  if (isBootRom(s)) return static_cast<uint16_t>(readSh2BootRom(s, master, 2, false, cpuAccess));
  if (isSystemRegister(s)) return readSh2SystemRegisterInternal(s - 0x4000, master, cpuAccess);
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegister(s)) {
    if (!owned) return 0;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    syncVideoRegisterRead(master, reg);
    return vdp.readRegisterValue(reg, false, reg == 5);
  }
  if (isPalette(s)) {
    if (!owned) return 0;
    syncVideoAccess(master, kVideoReadCycles);
    return vdp.palette[(s - 0x4200) >> 1];
  }
  if (isCartridge(s)) return readSh2CartRomWord(a, s, master, false);
  if (isFrameBufferRange(s)) {
    syncVideoAccess(master, kVideoReadCycles);
    return static_cast<uint16_t>(readSh2Framebuffer(s, master, 2, false, cycles));
  }
  if (isSdram(s)) return readSh2SdramWord(s, master, false);
  return 0;
}

uint32_t ThirtyTwoXHardware::readSh2LongInternal(uint32_t a, bool master) {
  a &= ~3u;
  if ((a >> 29) == 3) return 0;  // interim: the cache address array reads empty
  const uint32_t s = stripped(a);
  if (isBootRom(s)) return readSh2BootRom(s, master, 4, false, true);
  if (isSdram(s)) {
    const uint32_t at = sdramOffset(s);
    return static_cast<uint32_t>(sdram[at]) << 24 | sdram[at + 1] << 16 | sdram[at + 2] << 8 | sdram[at + 3];
  }
  uint32_t cycles = 0;
  const uint32_t hi = readSh2WordInternal(a, master, true, &cycles);
  return hi << 16 | readSh2WordInternal(a + 2, master, true, &cycles);
}

// --- Writes ---

void ThirtyTwoXHardware::writeSh2ByteInternal(uint32_t a, uint8_t value, bool master, bool, uint32_t*) {
  if (inCacheDataArray(a)) {
    cacheData[index(master)][a & 0xFFF] = value;
    forgetBudgetStop(master);
    return;
  }
  if (inOnChip(a)) {
    // CP (bit 4) only triggers a purge and is not kept.
    if (a == kCcrAddress) ccr[index(master)] = value & ~0x10;
    return;
  }
  const uint32_t s = stripped(a);
  if (isSystemRegister(s)) {
    if (s == 0x4000) {
      const bool fm = value & 0x80;
      if (fm != vdpOwnedBySh2) {
        vdpOwnedBySh2 = fm;
        frameBufferViewChange();
      }
    } else if (s == 0x4001) {
      writeSh2InterruptMaskLow(value, master);
    } else if (s <= 0x4033) {
      // Byte writes of the PWM pulse registers ($4034-$4039) stay ignored.
      const uint32_t offset = (s - 0x4000) & ~1u;
      const uint16_t other = offset >= 0x20 && offset <= 0x2E
                                 ? commPorts[(offset - 0x20) >> 1]
                                 : readSh2SystemRegisterInternal(offset, master, false);
      const uint16_t word = s & 1 ? static_cast<uint16_t>((other & 0xFF00) | value)
                                  : static_cast<uint16_t>(value << 8 | (other & 0xFF));
      writeSh2SystemRegister(offset, word, master, false);
    }
    return;
  }
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegister(s)) {
    if (!owned) return;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    if (stageMarsVdpWrite(master, reg, value, true, s & 1, false)) return;
    syncVideoAccess(master, kVideoReadCycles);
    vdp.writeRegisterByte(reg, s & 1, value);
    frameBufferViewChange();
    return;
  }
  if (isFrameBufferRange(s)) {
    if (!owned) {
      forgetBudgetStop(master);
      return;
    }
    syncVideoAccess(master, kFrameBufferWriteCycles);
    // A zero byte stores nothing in either window.
    if (value != 0) vdp.drawBuffer[s & kMarsFrameBufferMask] = value;
    frameBufferViewChange();
    return;
  }
  if (isSdram(s)) {
    sdram[sdramOffset(s)] = value;
    frameBufferViewChange();
  }
}

void ThirtyTwoXHardware::writeSh2WordInternal(uint32_t a, uint16_t value, bool master, bool cpuAccess,
                                              uint32_t* cycles) {
  a &= ~1u;
  const uint8_t hi = static_cast<uint8_t>(value >> 8), lo = static_cast<uint8_t>(value);
  if (inCacheDataArray(a)) {
    uint8_t* p = cacheData[index(master)].data() + (a & 0xFFF);
    p[0] = hi, p[1] = lo;
    forgetBudgetStop(master);
    return;
  }
  if (inOnChip(a)) {
    // Byte-wide on-chip registers take a word as two bytes, high first.
    writeSh2ByteInternal(a, hi, master, cpuAccess, cycles);
    writeSh2ByteInternal(a + 1, lo, master, cpuAccess, cycles);
    return;
  }
  const uint32_t s = stripped(a);
  if (isSystemRegister(s)) {
    writeSh2SystemRegister(s - 0x4000, value, master, false);
    return;
  }
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegister(s)) {
    if (!owned) return;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    if (stageMarsVdpWrite(master, reg, value, false, false, false)) return;
    syncVideoAccess(master, kVideoReadCycles);
    vdp.writeRegister(reg, value);
    frameBufferViewChange();
    return;
  }
  if (isPalette(s)) {
    if (!owned) return;
    const uint16_t at = static_cast<uint16_t>(s - 0x4200);
    if (stageMarsVdpWrite(master, at, value, false, false, true)) return;
    synchronizeMarsVdpForAccess(currentSh2CompletionMasterClock(master, kVideoReadCycles));
    vdp.palette[at >> 1] = value;
    frameBufferViewChange();
    return;
  }
  if (isFrameBufferRange(s)) {
    if (!owned) {
      forgetBudgetStop(master);
      return;
    }
    syncVideoAccess(master, kFrameBufferWriteCycles);
    uint8_t* p = vdp.drawBuffer + (s & kMarsFrameBufferMask);
    if (!isOverwriteImage(s)) {
      p[0] = hi, p[1] = lo;
    } else {
      // The overwrite image keeps what lies under a zero byte.
      if (hi != 0) p[0] = hi;
      if (lo != 0) p[1] = lo;
    }
    frameBufferViewChange();
    return;
  }
  if (isSdram(s)) {
    sdram[sdramOffset(s)] = hi;
    sdram[sdramOffset(s + 1)] = lo;
    frameBufferViewChange();
  }
}

void ThirtyTwoXHardware::writeSh2LongInternal(uint32_t a, uint32_t value, bool master) {
  const uint32_t area = a >> 29;
  if (area == 2 || area == 3) return;  // interim: purge and address array land with the caches
  uint32_t cycles = 0;
  writeSh2WordInternal(a, static_cast<uint16_t>(value >> 16), master, true, &cycles);
  writeSh2WordInternal(a + 2, static_cast<uint16_t>(value), master, true, &cycles);
}

// --- Instruction fetch and peek ---

uint16_t ThirtyTwoXHardware::fetchSh2BootRomInstruction(uint32_t a, bool master) {
  Sh2BoardHost& h = host(master);
  if (a == h.fetchMemoAddress) {
    h.fetchMemoAddress = kNoFetchMemo;
    return h.fetchMemoWord;
  }
  h.fetchMemoAddress = kNoFetchMemo;
  const uint32_t pair = readSh2BootRom(a & ~3u, master, 4, true, true);
  if (a & 2) return static_cast<uint16_t>(pair);
  h.fetchMemoAddress = a | 2;
  h.fetchMemoWord = static_cast<uint16_t>(pair);
  return static_cast<uint16_t>(pair >> 16);
}

uint16_t ThirtyTwoXHardware::fetchSh2InstructionWordSlow(uint32_t a, bool master) {
  const uint32_t s = stripped(a);
  if (isSdram(s)) return readSh2SdramWord(s, master, true);
  if (isCartridge(s)) return readSh2CartRomWord(a & ~1u, s & ~1u, master, true);
  if (isFrameBufferRange(s))
    return static_cast<uint16_t>(readSh2Framebuffer(s & ~1u, master, 2, true, nullptr));
  return peekSh2InstructionWord(a, master);
}

uint16_t ThirtyTwoXHardware::peekSh2InstructionWord(uint32_t a, bool master) const {
  a &= ~1u;
  if (inCacheDataArray(a)) {
    const uint8_t* p = cacheData[index(master)].data() + (a & 0xFFF);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  const uint32_t s = stripped(a);
  if (isBootRom(s)) {
    const Sh2BoardHost& h = master ? masterHost : slaveHost;
    if (a == h.fetchMemoAddress) return h.fetchMemoWord;
    return static_cast<uint16_t>(readSh2BootRom(s, master, 2, false, false));
  }
  if (isSdram(s)) return readSh2SdramWord(s, master, false);
  if (isCartridge(s)) return readSh2CartRomWord(a, s, master, false);
  if (isFrameBufferRange(s) && adapterEnabled && vdpOwnedBySh2) {
    const uint8_t* p = vdp.drawBuffer + (s & kMarsFrameBufferMask);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  return 0;
}

// --- DMA controller side: never cached, never a CPU access ---

uint16_t ThirtyTwoXHardware::readSh2DmaWord(uint32_t a, bool master) {
  const uint32_t s = stripped(a & ~1u);
  if (isSdram(s)) return readSh2SdramWord(s, master, false);
  if (isCartridge(s)) return readSh2CartRomWord(a & ~1u, s, master, false);
  if (a >= 0xFFFFFF80u && a <= 0xFFFFFFB3u) return 0;  // interim: DMAC registers
  return readSh2WordInternal(a, master, false, nullptr);
}

uint32_t ThirtyTwoXHardware::readSh2DmaLong(uint32_t a, bool master) {
  a &= ~3u;
  const uint32_t s = stripped(a);
  if (isBootRom(s)) return readSh2BootRom(s, master, 4, false, false);
  const uint32_t hi = readSh2DmaWord(a, master);
  return hi << 16 | readSh2DmaWord(a + 2, master);
}

void ThirtyTwoXHardware::writeSh2DmaWord(uint32_t a, uint16_t value, bool master) {
  a &= ~1u;
  const uint32_t s = stripped(a);
  if (isSdram(s)) {
    sdram[sdramOffset(s)] = static_cast<uint8_t>(value >> 8);
    sdram[sdramOffset(s + 1)] = static_cast<uint8_t>(value);
    frameBufferViewChange();
    return;
  }
  if (isSystemRegister(s)) {
    writeSh2SystemRegister(s - 0x4000, value, master, true);
    return;
  }
  writeSh2WordInternal(a, value, master, false, nullptr);
}

bool ThirtyTwoXHardware::writePwmFifoByte(uint32_t offset, bool oddByte, uint8_t value) {
  if (offset != 4 && offset != 6 && offset != 8) return false;
  const uint32_t n = (offset - 4) / 2;
  if (!oddByte) {
    pwmPulseHighByteLatch[n] = value;
  } else {
    pwm.writeRegister(2 + n, static_cast<uint16_t>(pwmPulseHighByteLatch[n] << 8 | value));
  }
  return true;
}

// --- The hosts: each slot forwards with its core ---

uint8_t ThirtyTwoXHardware::Sh2BoardHost::readMemory8(uint32_t a) {
  return board->readSh2ByteInternal(a, isMaster, true, nullptr);
}

uint8_t ThirtyTwoXHardware::Sh2BoardHost::readMemory8ForTas(uint32_t a) {
  // TAS locks the bus: its read never comes from the cache.
  return board->readSh2ByteInternal((a >> 29) == 0 ? a | 0x20000000u : a, isMaster, true, nullptr);
}

uint16_t ThirtyTwoXHardware::Sh2BoardHost::readMemory16(uint32_t a) {
  return board->readSh2WordInternal(a, isMaster, true, nullptr);
}

uint32_t ThirtyTwoXHardware::Sh2BoardHost::readMemory32(uint32_t a) {
  return board->readSh2LongInternal(a, isMaster);
}

void ThirtyTwoXHardware::Sh2BoardHost::writeMemory8(uint32_t a, uint8_t v) {
  board->writeSh2ByteInternal(a, v, isMaster, true, nullptr);
}

void ThirtyTwoXHardware::Sh2BoardHost::writeMemory16(uint32_t a, uint16_t v) {
  board->writeSh2WordInternal(a, v, isMaster, true, nullptr);
}

void ThirtyTwoXHardware::Sh2BoardHost::writeMemory32(uint32_t a, uint32_t v) {
  board->writeSh2LongInternal(a, v, isMaster);
}

uint16_t ThirtyTwoXHardware::Sh2BoardHost::fetchInstruction16(uint32_t a) {
  if (inCacheDataArray(a)) {
    const uint8_t* p = cacheData + (a & 0xFFE);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  if (a < 0x4000 || (a >= 0x20000000u && a < 0x20004000u))
    return board->fetchSh2BootRomInstruction(a & ~1u, isMaster);
  return board->fetchSh2InstructionWordSlow(a, isMaster);
}

// Interim: with CE behaving as clear nothing is held in a
// cache line, so neither reuse is ever safe.
bool ThirtyTwoXHardware::Sh2BoardHost::canReuseIdleLoopFetch(uint32_t) const {
  return false;
}

bool ThirtyTwoXHardware::Sh2BoardHost::canReuseCachedPollByte(uint32_t, uint8_t) const {
  return false;
}

uint16_t ThirtyTwoXHardware::Sh2BoardHost::peekInstruction16(uint32_t a) {
  return board->peekSh2InstructionWord(a, isMaster);
}
