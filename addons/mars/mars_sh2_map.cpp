// The SH-2 address space of the 32X: areas, regions, byte/word/long rules
// with their wait cycles, the cached regions, instruction fetch with the
// boot-ROM prefetch and the lookup-memo fast paths, the pricing peek and the
// DMA controller's accesses.
#include "addons/mars/mars_board.h"

namespace {

// Odd on purpose: fetchSh2BootRomInstruction and peekSh2InstructionWord compare the memo with an
// even address, so this value can never match a real fetch.
constexpr uint32_t kNoFetchMemo = 0xFFFFFFFF;
// The wait of a CPU's uncached 4-byte boot-ROM read (readSh2BootRom), an
// instruction fetch's group read among them.
constexpr uint8_t kBootRomGroupWait = 6 - 1;

constexpr bool inCacheDataArray(uint32_t a) {
  return a >= 0xC0000000u && a <= 0xC0000FFFu;
}
constexpr bool inOnChip(uint32_t a) {
  return a >= 0xFFFFFE00u;
}
// Area 0 is the view that goes through the cache; area 1 shows the same regions uncached.
// 0x06000000 and 0x26000000 both strip to the same SDRAM byte, but the first may be answered by a
// cache line. That is why the cache tests look at the raw address and the region tests at the
// stripped one.
constexpr bool inArea0(uint32_t a) {
  return (a >> 29) == 0;
}
// The address with area 1 folded onto area 0, or all ones for areas that
// hold no region of the 32X map.
constexpr uint32_t stripped(uint32_t a) {
  // All ones fails each region range test below, so an access to another area falls through the
  // region chains to their default: reads give 0 and writes do nothing. Cache arrays and on-chip
  // registers lie in those areas and so must be tested on the raw address first.
  return (a >> 29) <= 1 ? a & 0x1FFFFFFFu : 0xFFFFFFFFu;
}
constexpr bool isBootRom(uint32_t s) {
  return s < 0x4000;
}
constexpr bool isSystemRegister(uint32_t s) {
  return s >= 0x4000 && s <= 0x4039;
}
constexpr bool isPwmRegister(uint32_t s) {
  return s >= 0x4030 && s <= 0x4039;
}
constexpr bool isVideoRegister(uint32_t s) {
  return s >= 0x4100 && s <= 0x410F;
}
// $4110-$41FF: nothing there, but priced as a video register.
constexpr bool isVideoRegisterPage(uint32_t s) {
  return s >= 0x4100 && s <= 0x41FF;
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
// There is no upper bound here: ask it only after isFrameBufferRange has passed, or SDRAM
// addresses would count as overwrite image too.
constexpr bool isOverwriteImage(uint32_t s) {
  return s >= 0x04020000;
}
constexpr bool isSdram(uint32_t s) {
  return s >= 0x06000000 && s <= 0x060FFFFF;
}
// The mask folds the 1 MB window onto the memory, so higher addresses repeat the lower ones. It
// works only while kMarsSdramBytes is a power of two.
constexpr uint32_t sdramOffset(uint32_t s) {
  return (s - 0x06000000) & (kMarsSdramBytes - 1);
}
constexpr bool isCachedSdram(uint32_t a) {
  // One unsigned compare checks both ends: an address below 0x06000000 wraps to a huge number. The
  // raw address is used, so the uncached mirror at 0x26000000 gives 0x20000000 and fails as well.
  return a - 0x06000000u < 0x00100000u;
}
// size bytes at offset of a 16-byte line, big-endian.
inline uint32_t lineBytes(const uint8_t* line, uint32_t offset, uint32_t size) {
  // Nothing checks that offset + size stays within the 16 bytes. Callers guarantee it by aligning
  // first: a & 14 for a word, a & 12 for a long.
  const uint8_t* p = line + offset;
  switch (size) {
    case 4: return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    case 2: return static_cast<uint32_t>(p[0] << 8 | p[1]);
    default: return p[0];
  }
}
// A confirmed memo entry for a's line: a hit with no search and no LRU work.
inline const uint8_t* confirmedLine(const Sh7604CacheMemo& memo, uint32_t a) {
  // Address bits 4 to 9 pick one of 64 entries, and the tag then compares the whole line address.
  // For 0x06000124 that is entry 18 with tag 0x06000120; 0x26000124 picks the same entry but does
  // not match that tag.
  const Sh7604CacheMemoEntry& m = memo[(a >> 4) & 63];
  // The two low flag bits are masked off, so they do not affect whether an entry counts as
  // confirmed. A null here only means the fast path does not apply: the caller must still ask the
  // cache itself.
  return m.tag == (a & 0xFFFFFFF0u) && (m.flags & ~3u) == kSh7604CacheMemoConfirmed ? m.line : nullptr;
}

}  // namespace

// --- The video chip brought to the accessing core's clock ---

void ThirtyTwoXHardware::syncVideoRegisterRead(CoreId k, uint16_t reg, uint64_t offset) {
  // Register 5 is the status word at $410A. Its blanking bits move with time, so it is
  // synchronised on each read, while the other registers need it only when a queued write could
  // still change them.
  if (reg == 5)
    synchronizeMarsVdpStatusForSh2Read(k, offset);
  else if (!pendingMarsVdpWrites.empty())
    synchronizeMarsVdpForAccess(currentSh2CompletionMasterClock(k, offset));
}

void ThirtyTwoXHardware::syncVideoAccess(CoreId k, uint64_t offset) {
  if (!pendingMarsVdpWrites.empty()) synchronizeMarsVdpForAccess(currentSh2CompletionMasterClock(k, offset));
}

// --- Region readers ---

uint32_t ThirtyTwoXHardware::bootRomBytes(uint32_t a, CoreId k, uint32_t size) const {
  const auto& rom = k == kMaster ? masterBootRom : slaveBootRom;
  uint32_t value = 0;
  for (uint32_t i = 0; i < size; ++i) {
    const uint32_t at = (a & 0x3FFF) + i;
    // Bytes past the end of the ROM but inside the 16 KB window read as 0.
    value = value << 8 | (at < kMarsBootRomBytes ? rom[at] : 0);
  }
  return value;
}

uint32_t ThirtyTwoXHardware::readSh2BootRom(uint32_t a, CoreId k, uint32_t size, bool fetch, bool cpuAccess) {
  // The memo is tried first because it saves the search; cacheLine comes second and may fill the
  // line. If neither gives a line, the read carries on as an uncached one and pays the wait below.
  if (cpuAccess && inArea0(a) && onChip[k].cacheEnabled()) {
    const uint8_t* line = confirmedLine(onChip[k].cacheMemo, a);
    if (!line) line = onChip[k].cacheLine(a, fetch);
    if (line) return lineBytes(line, a & 15, size);
  }
  // A CPU long waits 6 - 1 = 5 cycles, which is kBootRomGroupWait, and a CPU byte or word 3 - 1 =
  // 2. DMA pays the full 6 or 3. Change these together with kBootRomGroupWait, since
  // prefetchedFetchWait predicts the fetch wait from that constant.
  host(k).extraCycles += (size == 4 ? 6 : 3) - (cpuAccess ? 1 : 0);
  return bootRomBytes(a, k, size);
}

uint32_t ThirtyTwoXHardware::readSh2FramebufferDirect(uint32_t s, CoreId k, uint32_t size, uint32_t* cycles) {
  // Without the adapter or the ownership bit the read gives 0 and costs nothing; the wait is
  // charged only past this test.
  if (!adapterEnabled || !vdpOwnedBySh2) return 0;
  uint32_t own = 0;
  // A caller without an accumulator gets a local one, so that the two charges of a long still
  // build on each other.
  if (cycles == nullptr) cycles = &own;
  uint32_t offset = chargeSh2SharedAccess(k, 7, cycles);
  // A long takes two bus accesses. The second offset replaces the first, so the video chip is
  // brought to the time of the later access before any byte is read.
  if (size == 4) offset = chargeSh2SharedAccess(k, 7, cycles);
  syncVideoAccess(k, offset);
  uint32_t value = 0;
  for (uint32_t i = 0; i < size; ++i) value = value << 8 | vdp.drawBuffer[(s + i) & kMarsFrameBufferMask];
  return value;
}

uint32_t ThirtyTwoXHardware::readSh2Framebuffer(uint32_t a, CoreId k, uint32_t size, bool fetch,
                                                uint32_t* cycles) {
  if (inArea0(a) && onChip[k].cacheEnabled()) {
    // With no line to be had, the read falls through to the direct path, which does its own
    // ownership check and charging.
    if (const uint8_t* line = onChip[k].cacheLine(a, fetch)) return lineBytes(line, a & 15, size);
  }
  return readSh2FramebufferDirect(a & 0x1FFFFFFF, k, size, cycles);
}

uint16_t ThirtyTwoXHardware::cartridgeWord(uint32_t strippedAddress) const {
  const uint32_t at = (strippedAddress - 0x02000000) & 0x3FFFFE;
  const size_t size = cartridgeImage.size();
  // Each byte is checked against the image size by itself. With an image of 0x101 bytes, the word
  // at offset 0x100 has the real last byte on top and 0xFF below; beyond that words read 0xFFFF.
  const uint8_t hi = at < size ? cartridgeImage[at] : 0xFF;
  const uint8_t lo = at + 1 < size ? cartridgeImage[at + 1] : 0xFF;
  return static_cast<uint16_t>(hi << 8 | lo);
}

uint16_t ThirtyTwoXHardware::readSh2CartRomWord(uint32_t a, uint32_t strippedAddress, CoreId k, bool fetch,
                                                bool* missed) {
  if (inArea0(a) && onChip[k].cacheEnabled()) {
    // The way must be looked up before cacheLine runs, because cacheLine may fill the line and a
    // later search would then report a hit. Callers use the answer to decide whether the core
    // really went to the cartridge bus.
    if (missed) *missed = onChip[k].findCacheWay(a) < 0;
    if (const uint8_t* line = onChip[k].cacheLine(a, fetch))
      return static_cast<uint16_t>(lineBytes(line, a & 14, 2));
    return cartridgeWord(strippedAddress);  // the forbidden fill charged the read
  }
  if (missed) *missed = true;
  host(k).extraCycles += 7 + arbitrateSh2CartridgeBus(k, 19);
  return cartridgeWord(strippedAddress);
}

uint8_t ThirtyTwoXHardware::readSh2SdramByte(uint32_t a, CoreId k, bool fetch) {
  if (inArea0(a) && onChip[k].cacheEnabled()) {
    if (const uint8_t* line = onChip[k].cacheLine(a, fetch)) return line[a & 15];
  } else {
    // The 12 cycles belong to the uncached path only. When the cache is on but gives no line, the
    // byte comes straight from SDRAM without this charge.
    host(k).extraCycles += 12;
  }
  return sdram[sdramOffset(a & 0x1FFFFFFF)];
}

uint16_t ThirtyTwoXHardware::readSh2SdramWord(uint32_t a, CoreId k, bool fetch) {
  a &= ~1u;
  const uint32_t at = sdramOffset(a & 0x1FFFFFFF);
  if (inArea0(a) && onChip[k].cacheEnabled()) {
    if (const uint8_t* line = onChip[k].cacheLine(a, fetch))
      return static_cast<uint16_t>(lineBytes(line, a & 14, 2));
    // Forbidden fill: the second byte makes its own attempt.
    return static_cast<uint16_t>(sdram[at] << 8 | readSh2SdramByte(a + 1, k, fetch));
  }
  host(k).extraCycles += 12;
  return static_cast<uint16_t>(sdram[at] << 8 | sdram[sdramOffset((a & 0x1FFFFFFF) + 1)]);
}

uint32_t ThirtyTwoXHardware::readSh2SdramLongCached(uint32_t a, CoreId k) {
  // The caller must already have checked that a is a 4-aligned area 0 SDRAM address and that the
  // cache is on: nothing here tests it or charges an uncached wait.
  if (const uint8_t* line = onChip[k].cacheLine(a, false)) return lineBytes(line, a & 12, 4);
  uint32_t value = sdram[sdramOffset(a)];
  // After a refused fill the first byte is taken from memory and the other three each go through
  // readSh2SdramByte, so each makes its own cache attempt.
  for (uint32_t i = 1; i < 4; ++i) value = value << 8 | readSh2SdramByte(a + i, k, false);
  return value;
}

// --- Byte and word reads ---

uint8_t ThirtyTwoXHardware::readSh2ByteInternal(uint32_t a, CoreId k, bool cpuAccess, uint32_t* cycles) {
  // The order of these tests matters: the data array and the on-chip registers are matched on the
  // raw address before stripped() discards the area. With cpuAccess false the read leaves the
  // spin-poll detector and the wake flags alone.
  if (inCacheDataArray(a)) return onChip[k].cacheData[a & 0xFFF];
  if (inOnChip(a)) return onChip[k].readByte(a, cpuAccess);
  const uint32_t s = stripped(a);
  if (isBootRom(s)) return static_cast<uint8_t>(readSh2BootRom(a, k, 1, false, cpuAccess));
  if (isSystemRegister(s)) {
    if (s <= 0x4001) return readSh2InterruptMaskByte(s, k);
    // These two bytes come straight from the last FIFO word and so bypass the register reader
    // below.
    if (s == 0x4012 || s == 0x4013) return static_cast<uint8_t>(s & 1 ? fifoLastWord : fifoLastWord >> 8);
    if (s == 0x4039) return 0;
    const uint16_t w = readSh2SystemRegisterInternal((s - 0x4000) & ~1u, k, cpuAccess);
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegisterPage(s)) {
    if (!owned) return 0;
    const uint32_t offset = chargeSh2SharedAccess(k, kStatusReadOffset, cycles);
    // The rest of the page has been charged like a register by now but has no contents, so the
    // order of charge and test must stay.
    if (!isVideoRegister(s)) return 0;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    syncVideoRegisterRead(k, reg, offset);
    const uint16_t w = vdp.readRegisterValue(reg, false, reg == 5);
    if (cpuAccess) {
      // The status byte's high half is where HBLK and VBLK polls look.
      const bool statusHigh = s == 0x410A;
      // A poll of the low status byte is armed only while a fill end is set in fillEndClock. Polls
      // of the high byte, and of the other registers, are always armed.
      const bool armed = !(reg == 5 && !statusHigh && vdp.fillEndClock == 0);
      // The high status byte is tracked under its own key, kStatusBytePoll, while the low byte
      // uses the register's even address, as a word read of the status does.
      detectSh2SpinPoll(k, statusHigh ? kStatusBytePoll : s & ~1u, kStatusPollThreshold, armed);
    }
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  if (isCartridge(s)) {
    bool missed = false;
    const uint16_t w = readSh2CartRomWord(a & ~1u, s & ~1u, k, false, &missed);
    // The wait reason is set only if the read really missed the cache and bit 0 of dreqControl is
    // on; a cache hit does not use the cartridge bus.
    if (missed && (dreqControl & 1)) setSh2WaitReason(k, Sh2WaitReason::cartridgeRom, 0);
    return static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  if (isFrameBufferRange(s)) {
    if (cpuAccess && inArea0(a) && onChip[k].cacheEnabled())
      return static_cast<uint8_t>(readSh2Framebuffer(a, k, 1, false, cycles));
    return static_cast<uint8_t>(readSh2FramebufferDirect(s, k, 1, cycles));
  }
  if (isSdram(s)) {
    if (cpuAccess) {
      if (inArea0(a) && onChip[k].cacheEnabled()) {
        // A cached read of the wake address uses up this core's wake flag, and the detector starts
        // afresh. An uncached read feeds the detector instead. The fast path in readMemory8
        // repeats both cached steps, so change the two together.
        if (wakeAddress[k] == (s & ~1u)) woken &= static_cast<uint8_t>(~(1u << k));
        pollDetect[k] = Sh2CommPollDetectState{};
      } else {
        detectSh2SpinPoll(k, s, 7, true);
      }
    }
    return readSh2SdramByte(a, k, false);
  }
  return 0;  // palette bytes and everything unmapped
}

uint16_t ThirtyTwoXHardware::readSh2WordInternal(uint32_t a, CoreId k, bool cpuAccess, uint32_t* cycles) {
  // An odd address is rounded down instead of raising an error here, so 0x06000003 reads the word
  // at 0x06000002.
  a &= ~1u;
  if (inCacheDataArray(a)) {
    const uint8_t* p = onChip[k].cacheData.data() + (a & 0xFFF);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  if (inOnChip(a)) return onChip[k].readWord(a, cpuAccess);
  const uint32_t s = stripped(a);
  if (isBootRom(s)) return static_cast<uint16_t>(readSh2BootRom(a, k, 2, false, cpuAccess));
  if (isSystemRegister(s)) return readSh2SystemRegisterInternal(s - 0x4000, k, cpuAccess);
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegisterPage(s)) {
    if (!owned) return 0;
    const uint32_t offset = chargeSh2SharedAccess(k, kStatusReadOffset, cycles);
    if (!isVideoRegister(s)) return 0;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    syncVideoRegisterRead(k, reg, offset);
    const uint16_t w = vdp.readRegisterValue(reg, false, reg == 5);
    if (cpuAccess) detectSh2SpinPoll(k, s, kStatusPollThreshold, !(reg == 5 && vdp.fillEndClock == 0));
    return w;
  }
  // The palette answers words only: the byte reader returns 0 for this range and the byte writer
  // ignores it.
  if (isPalette(s)) {
    if (!owned) return 0;
    // The total synchronised the video chip to the access time.
    chargeSh2SharedAccess(k, sh2PaletteAccessTotalCycles(k, cycles ? *cycles : 0), cycles);
    return vdp.palette[(s - 0x4200) >> 1];
  }
  if (isCartridge(s)) {
    bool missed = false;
    const uint16_t w = readSh2CartRomWord(a, s, k, false, &missed);
    if (missed && (dreqControl & 1)) setSh2WaitReason(k, Sh2WaitReason::cartridgeRom, 0);
    return w;
  }
  if (isFrameBufferRange(s)) {
    if (cpuAccess && inArea0(a) && onChip[k].cacheEnabled())
      return static_cast<uint16_t>(readSh2Framebuffer(a, k, 2, false, cycles));
    return static_cast<uint16_t>(readSh2FramebufferDirect(s, k, 2, cycles));
  }
  if (isSdram(s)) {
    if (cpuAccess) {
      if (inArea0(a) && onChip[k].cacheEnabled()) {
        if (wakeAddress[k] == s) woken &= static_cast<uint8_t>(~(1u << k));
        pollDetect[k] = Sh2CommPollDetectState{};
      } else {
        detectSh2SpinPoll(k, s, 7, true);
      }
    }
    return readSh2SdramWord(a, k, false);
  }
  return 0;
}

uint32_t ThirtyTwoXHardware::readSh2LongInternal(uint32_t a, CoreId k) {
  a &= ~3u;
  if ((a >> 29) == 3) return onChip[k].readCacheAddressArray(a);
  if (a >= 0xFFFFFF00u && a <= 0xFFFFFF1Fu) return onChip[k].readDividerLong(a);
  const uint32_t s = stripped(a);
  // The boot ROM is read as one 4-byte group with a single wait of 5 cycles when uncached, where
  // two word reads would cost 2 + 2.
  if (isBootRom(s)) return readSh2BootRom(a, k, 4, false, true);
  if (isSdram(s)) {
    // Long reads neither feed nor reset the spin-poll detector.
    if (wakeAddress[k] == s || wakeAddress[k] == s + 2) woken &= static_cast<uint8_t>(~(1u << k));
    if (inArea0(a) && onChip[k].cacheEnabled()) return readSh2SdramLongCached(a, k);
    // One wait of 12 covers the whole long, the same as for a single uncached byte or word.
    host(k).extraCycles += 12;
    const uint32_t at = sdramOffset(s);
    return static_cast<uint32_t>(sdram[at]) << 24 | sdram[at + 1] << 16 | sdram[at + 2] << 8 | sdram[at + 3];
  }
  if (isFrameBufferRange(s) && inArea0(a) && onChip[k].cacheEnabled())
    return readSh2Framebuffer(a, k, 4, false, nullptr);
  // Both halves share this accumulator, so the charge for the second word starts from what the
  // first has already cost. The high word at the lower address is read first, and register reads
  // with side effects depend on that order.
  uint32_t cycles = 0;
  const uint32_t hi = readSh2WordInternal(a, k, true, &cycles);
  const uint32_t value = hi << 16 | readSh2WordInternal(a + 2, k, true, &cycles);
  // An uncached cartridge long costs 7 + 7 + 1 = 15 cycles plus the bus arbitration of each word.
  if (isCartridge(s) && !(inArea0(a) && onChip[k].cacheEnabled())) host(k).extraCycles += 1;
  return value;
}

// --- Writes ---

void ThirtyTwoXHardware::writeSh2ByteInternal(uint32_t a, uint8_t value, CoreId k, bool cpuAccess,
                                              uint32_t* cycles) {
  if (inCacheDataArray(a)) {
    onChip[k].cacheData[a & 0xFFF] = value;
    // Instructions can be fetched from the data array (fetchInstruction16), so a write here may
    // change code. The line number is passed on so that anything remembered about that code is
    // dropped.
    codeLineChanged(k, a >> 4);
    forgetBudgetStop(k);
    return;
  }
  if (inOnChip(a)) return onChip[k].writeByte(a, value, cpuAccess);
  const uint32_t s = stripped(a);
  if (isSystemRegister(s)) {
    if (s == 0x4000) {
      const bool fm = value & 0x80;
      // Only a real change of the ownership bit reports a new frame buffer view; writing the same
      // value again does nothing.
      if (fm != vdpOwnedBySh2) {
        vdpOwnedBySh2 = fm;
        frameBufferViewChange();
      }
    } else if (s == 0x4001) {
      writeSh2InterruptMaskLow(value, k);
    } else if (s <= 0x4033) {
      // Byte writes of the PWM pulse registers ($4034-$4039) stay ignored.
      const uint32_t offset = (s - 0x4000) & ~1u;
      // The registers are written as words, so the other byte has to be supplied. Communication
      // ports are taken from commPorts directly and the rest read with cpuAccess false. With a
      // port holding 0xABCD, writing 0x12 to its odd byte stores 0xAB12, and to its even byte
      // 0x12CD.
      const uint16_t other = offset >= 0x20 && offset <= 0x2E
                                 ? commPorts[(offset - 0x20) >> 1]
                                 : readSh2SystemRegisterInternal(offset, k, false);
      const uint16_t word = s & 1 ? static_cast<uint16_t>((other & 0xFF00) | value)
                                  : static_cast<uint16_t>(value << 8 | (other & 0xFF));
      writeSh2SystemRegister(offset, word, k, false);
    }
    return;
  }
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegisterPage(s)) {
    if (!owned) return;
    const uint32_t offset = chargeSh2SharedAccess(k, 7, cycles);
    if (!isVideoRegister(s)) return;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    // A true result means the write has been staged with its time offset and the chip must not be
    // touched now. Otherwise the chip is first brought to the access time and then written at
    // once.
    if (stageMarsVdpWrite(k, reg, value, true, s & 1, false, offset)) return;
    syncVideoAccess(k, offset);
    vdp.writeRegisterByte(reg, s & 1, value);
    frameBufferViewChange();
    return;
  }
  if (isFrameBufferRange(s)) {
    // The cached copy is updated before the ownership test, so a line held by this core takes the
    // new byte even when the frame buffer itself refuses the write.
    if (cpuAccess) onChip[k].updateCacheWriteHit(a, value);
    if (!owned) {
      forgetBudgetStop(k);
      return;
    }
    syncVideoAccess(k, chargeSh2SharedAccess(k, 3, cycles));
    // A zero byte stores nothing in either window.
    if (value != 0) vdp.drawBuffer[s & kMarsFrameBufferMask] = value;
    frameBufferViewChange();
    return;
  }
  if (isSdram(s)) {
    // SDRAM is written through: memory changes first, then this core's own cached copy. The other
    // core's cache is not updated, so it may go on reading its old line until that is purged or
    // replaced.
    sdram[sdramOffset(s)] = value;
    host(k).extraCycles += 2;
    if (cpuAccess) onChip[k].updateCacheWriteHit(a, value);
    sdramWrittenBy(k);
    const CoreId other = otherCore(k);
    restartSpinPollCount(other, s & ~1u);
    // If the other core sleeps in a poll on this very word, the write wakes it. This has to follow
    // the store, so that the woken core finds the new value.
    if (waitReason[other] == Sh2WaitReason::commPoll && pollDetect[other].pollAddress == (s & ~1u))
      wakeSh2Poll(other, s & ~1u);
  }
}

void ThirtyTwoXHardware::writeSh2WordInternal(uint32_t a, uint16_t value, CoreId k, bool cpuAccess,
                                              uint32_t* cycles) {
  a &= ~1u;
  const uint8_t hi = static_cast<uint8_t>(value >> 8), lo = static_cast<uint8_t>(value);
  if (inCacheDataArray(a)) {
    uint8_t* p = onChip[k].cacheData.data() + (a & 0xFFF);
    p[0] = hi, p[1] = lo;
    codeLineChanged(k, a >> 4);
    forgetBudgetStop(k);
    return;
  }
  if (inOnChip(a)) return onChip[k].writeWord(a, value, cpuAccess);
  const uint32_t s = stripped(a);
  if (isSystemRegister(s)) {
    writeSh2SystemRegister(s - 0x4000, value, k, false);
    return;
  }
  const bool owned = adapterEnabled && vdpOwnedBySh2;
  if (isVideoRegisterPage(s)) {
    if (!owned) return;
    const uint32_t offset = chargeSh2SharedAccess(k, 7, cycles);
    if (!isVideoRegister(s)) return;
    const uint16_t reg = static_cast<uint16_t>((s - 0x4100) >> 1);
    if (stageMarsVdpWrite(k, reg, value, false, false, false, offset)) return;
    syncVideoAccess(k, offset);
    vdp.writeRegister(reg, value);
    frameBufferViewChange();
    return;
  }
  if (isPalette(s)) {
    if (!owned) return;
    const uint32_t offset =
        chargeSh2SharedAccess(k, sh2PaletteAccessTotalCycles(k, cycles ? *cycles : 0), cycles);
    // This is a byte offset, and it is staged as such; the palette array holds words, hence the
    // halving below.
    const uint16_t at = static_cast<uint16_t>(s - 0x4200);
    if (stageMarsVdpWrite(k, at, value, false, false, true, offset)) return;
    // Palette writes synchronise the chip without first asking whether register writes are queued,
    // unlike syncVideoAccess.
    synchronizeMarsVdpForAccess(currentSh2CompletionMasterClock(k, offset));
    vdp.palette[at >> 1] = value;
    frameBufferViewChange();
    return;
  }
  if (isFrameBufferRange(s)) {
    if (cpuAccess) onChip[k].updateCacheWriteHitWord(a, value);
    if (!owned) {
      forgetBudgetStop(k);
      return;
    }
    syncVideoAccess(k, chargeSh2SharedAccess(k, 3, cycles));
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
    host(k).extraCycles += 2;
    if (cpuAccess) onChip[k].updateCacheWriteHitWord(a, value);
    sdramWrittenBy(k);
    const CoreId other = otherCore(k);
    restartSpinPollCount(other, s);
    if (waitReason[other] == Sh2WaitReason::commPoll && pollDetect[other].pollAddress == s)
      wakeSh2Poll(other, s);
  }
}

void ThirtyTwoXHardware::writeSh2LongInternal(uint32_t a, uint32_t value, CoreId k) {
  const uint32_t area = a >> 29;
  // An associative purge is triggered by the address alone, so the written value is dropped.
  if (area == 2) return onChip[k].purgeCacheAssociative(a);
  if (area == 3) return onChip[k].writeCacheAddressArray(a, value);
  if (inOnChip(a)) return onChip[k].writeLong(a, value);
  uint32_t cycles = 0;
  // The remaining regions take the long as two words, high half first, sharing one accumulator so
  // the second charge builds on the first.
  writeSh2WordInternal(a, static_cast<uint16_t>(value >> 16), k, true, &cycles);
  writeSh2WordInternal(a + 2, static_cast<uint16_t>(value), k, true, &cycles);
}

// --- Instruction fetch and peek ---

uint16_t ThirtyTwoXHardware::fetchSh2BootRomInstruction(uint32_t a, CoreId k) {
  Sh2BoardHost& h = host(k);
  // The prefetch holds one halfword for one use. An uncached fetch at 0x100 reads bytes 0x100 to
  // 0x103, waits 5 cycles and remembers 0x102; the fetch at 0x102 then costs nothing and clears
  // the memo. Fetching 0x102 again must read the group anew. The address must be even.
  if (a == h.fetchMemoAddress) {
    h.fetchMemoAddress = kNoFetchMemo;
    return h.fetchMemoWord;
  }
  h.fetchMemoAddress = kNoFetchMemo;
  const uint32_t pair = readSh2BootRom(a & ~3u, k, 4, true, true);
  // Entering at the second half of a group costs the whole group read and leaves nothing to
  // remember.
  if (a & 2) return static_cast<uint16_t>(pair);
  h.fetchMemoAddress = a | 2;
  h.fetchMemoWord = static_cast<uint16_t>(pair);
  return static_cast<uint16_t>(pair >> 16);
}

uint16_t ThirtyTwoXHardware::fetchSh2InstructionWordSlow(uint32_t a, CoreId k) {
  const uint32_t s = stripped(a);
  if (isSdram(s)) {
    if (inArea0(a) && onChip[k].cacheEnabled()) return readSh2SdramWord(a & 0x1FFFFFFE, k, true);
    // The wait is charged here because the peek that delivers the word charges nothing.
    host(k).extraCycles += 12;
    return peekSh2InstructionWord(a, k);
  }
  if (isCartridge(s)) return readSh2CartRomWord(a & ~1u, s & ~1u, k, true);
  if (isFrameBufferRange(s)) return static_cast<uint16_t>(readSh2Framebuffer(a & ~1u, k, 2, true, nullptr));
  // Whatever is left is fetched without any wait, and an unmapped address gives 0.
  return peekSh2InstructionWord(a, k);
}

uint16_t ThirtyTwoXHardware::peekSh2InstructionWord(uint32_t a, CoreId k) const {
  a &= ~1u;
  if (inCacheDataArray(a)) {
    const uint8_t* p = onChip[k].cacheData.data() + (a & 0xFFF);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  const uint32_t s = stripped(a);
  // The peek must show what the core would really execute, so a cached line goes before memory,
  // which may have changed since. It neither fills a line, charges a wait nor uses up the prefetch
  // memo.
  const uint8_t* line = isBootRom(s) || isSdram(s) || isCartridge(s) || isFrameBufferRange(s)
                            ? onChip[k].peekCacheLine(a)
                            : nullptr;
  if (isBootRom(s)) {
    const Sh2BoardHost& h = host(k);
    // The prefetched halfword comes before both cache and ROM, as it does in the real fetch, but
    // is left in place.
    if (a == h.fetchMemoAddress) return h.fetchMemoWord;
    return static_cast<uint16_t>(line ? lineBytes(line, a & 14, 2) : bootRomBytes(s, k, 2));
  }
  if (line) return static_cast<uint16_t>(lineBytes(line, a & 14, 2));
  if (isSdram(s)) {
    const uint32_t at = sdramOffset(s);
    return static_cast<uint16_t>(sdram[at] << 8 | sdram[sdramOffset(s + 1)]);
  }
  if (isCartridge(s)) return cartridgeWord(s);
  // The ownership test comes after the cached line above, so code already in the cache stays
  // visible even when the frame buffer cannot be reached.
  if (isFrameBufferRange(s) && adapterEnabled && vdpOwnedBySh2) {
    const uint8_t* p = vdp.drawBuffer + (s & kMarsFrameBufferMask);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  return 0;
}

// --- DMA controller side: never cached, never a CPU access ---

namespace {
// DMA accesses never count as an instruction's first access.
uint32_t seededDmaAccumulator(zudarodi::Sh2Host& h) {
  // The host's own counter is raised as well, not just the returned copy, so a DMA access starting
  // from zero costs one cycle more.
  if (h.extraCycles == 0) h.extraCycles = 1;
  return h.extraCycles;
}
}  // namespace

uint16_t ThirtyTwoXHardware::readSh2DmaWord(uint32_t a, CoreId k) {
  a &= ~1u;
  const uint32_t s = stripped(a);
  // SDRAM and cartridge are handled here because the shared readers would look up an area 0
  // address in the cache, whatever cpuAccess says.
  if (isSdram(s)) {
    host(k).extraCycles += 12;
    return static_cast<uint16_t>(sdram[sdramOffset(s)] << 8 | sdram[sdramOffset(s + 1)]);
  }
  if (isCartridge(s)) {
    host(k).extraCycles += 7 + arbitrateSh2CartridgeBus(k, 19);
    const uint16_t w = cartridgeWord(s);
    if (dreqControl & 1) setSh2WaitReason(k, Sh2WaitReason::cartridgeRom, 0);
    return w;
  }
  if (a >= 0xFFFFFF80u && a <= 0xFFFFFFB3u) return onChip[k].readDmacHalf(a, false);
  if (adapterEnabled && vdpOwnedBySh2 && (isVideoRegisterPage(s) || isPalette(s) || isFrameBufferRange(s))) {
    uint32_t cycles = seededDmaAccumulator(host(k));
    return readSh2WordInternal(a, k, false, &cycles);
  }
  return readSh2WordInternal(a, k, false, nullptr);
}

uint32_t ThirtyTwoXHardware::readSh2DmaLong(uint32_t a, CoreId k) {
  a &= ~3u;
  const uint32_t s = stripped(a);
  // Area 1 and cpuAccess false both keep this read out of the cache, and it pays the full 6 cycles
  // rather than the CPU's 5.
  if (isBootRom(s)) return readSh2BootRom(a | 0x20000000u, k, 4, false, false);
  // Two separate word reads make an SDRAM long cost 12 + 12 = 24 cycles here, against 12 for an
  // uncached CPU long.
  const uint32_t hi = readSh2DmaWord(a, k);
  const uint32_t value = hi << 16 | readSh2DmaWord(a + 2, k);
  if (isCartridge(s)) host(k).extraCycles += 1;
  return value;
}

void ThirtyTwoXHardware::writeSh2DmaWord(uint32_t a, uint16_t value, CoreId k) {
  a &= ~1u;
  const uint32_t s = stripped(a);
  if (isSdram(s)) {
    // No cache update: the DMA controller writes behind the caches.
    sdram[sdramOffset(s)] = static_cast<uint8_t>(value >> 8);
    sdram[sdramOffset(s + 1)] = static_cast<uint8_t>(value);
    host(k).extraCycles += 2;
    sdramWrittenBehindCaches();
    notifySdramPollExternalWrite(s);
    return;
  }
  if (isSystemRegister(s)) {
    writeSh2SystemRegister(s - 0x4000, value, k, true);
    return;
  }
  if (adapterEnabled && vdpOwnedBySh2 && (isVideoRegisterPage(s) || isPalette(s) || isFrameBufferRange(s))) {
    uint32_t cycles = seededDmaAccumulator(host(k));
    writeSh2WordInternal(a, value, k, false, &cycles);
    return;
  }
  writeSh2WordInternal(a, value, k, false, nullptr);
}

bool ThirtyTwoXHardware::writePwmFifoByte(uint32_t offset, bool oddByte, uint8_t value) {
  // Offsets 4, 6 and 8 become n = 0, 1 and 2 and so PWM registers 2, 3 and 4. For any other offset
  // the result is false and nothing is stored.
  if (offset != 4 && offset != 6 && offset != 8) return false;
  const uint32_t n = (offset - 4) / 2;
  if (!oddByte) {
    // The high byte only waits in the latch; the low byte sends the full word. Writing 0x03 and
    // then 0x20 at offset 6 gives register 3 the value 0x0320. The latch is not cleared, so a
    // further low byte alone reuses the old high byte.
    pwmPulseHighByteLatch[n] = value;
  } else {
    pwm.writeRegister(2 + n, static_cast<uint16_t>(pwmPulseHighByteLatch[n] << 8 | value));
  }
  return true;
}

// --- The hosts: each slot forwards with its core ---

uint8_t ThirtyTwoXHardware::Sh2BoardHost::readMemory8(uint32_t a) {
  if (inOnChip(a)) onChip->chargeAccess(a);
  // This shortcut must leave the same state behind as the cached SDRAM branch of
  // readSh2ByteInternal: the wake flag cleared on a match, the detector reset and no wait charged.
  if (isCachedSdram(a) && onChip->cacheEnabled()) {
    if (const uint8_t* line = confirmedLine(*cacheMemo, a)) {
      if (board->wakeAddress[id] == (a & 0x060FFFFEu)) board->woken &= static_cast<uint8_t>(~(1u << id));
      board->pollDetect[id] = Sh2CommPollDetectState{};
      return line[a & 15];
    }
  }
  return board->readSh2ByteInternal(a, id, true, nullptr);
}

uint8_t ThirtyTwoXHardware::Sh2BoardHost::readMemory8ForTas(uint32_t a) {
  // TAS locks the bus: its read never comes from the cache.
  return board->readSh2ByteInternal((a >> 29) == 0 ? a | 0x20000000u : a, id, true, nullptr);
}

uint16_t ThirtyTwoXHardware::Sh2BoardHost::readMemory16(uint32_t a) {
  if (inOnChip(a)) onChip->chargeAccess(a);
  return board->readSh2WordInternal(a, id, true, nullptr);
}

uint32_t ThirtyTwoXHardware::Sh2BoardHost::readMemory32(uint32_t a) {
  if (isCachedSdram(a) && !(a & 3) && onChip->cacheEnabled()) {
    if (const uint8_t* line = confirmedLine(*cacheMemo, a)) {
      // A long covers two words, so a wake address at a or a + 2 counts. The poll detector is left
      // alone, as in readSh2LongInternal. Misaligned addresses do not get here; the slow path
      // rounds them down.
      const uint32_t wake = board->wakeAddress[id];
      if ((board->woken >> id & 1) && (wake == a || wake == a + 2))
        board->woken &= static_cast<uint8_t>(~(1u << id));
      return lineBytes(line, a & 12, 4);
    }
  }
  if (inOnChip(a)) onChip->chargeAccess(a);
  return board->readSh2LongInternal(a, id);
}

void ThirtyTwoXHardware::Sh2BoardHost::writeMemory8(uint32_t a, uint8_t v) {
  if (inOnChip(a)) onChip->chargeAccess(a);
  board->writeSh2ByteInternal(a, v, id, true, nullptr);
}

void ThirtyTwoXHardware::Sh2BoardHost::writeMemory16(uint32_t a, uint16_t v) {
  if (inOnChip(a)) onChip->chargeAccess(a);
  board->writeSh2WordInternal(a, v, id, true, nullptr);
}

void ThirtyTwoXHardware::Sh2BoardHost::writeMemory32(uint32_t a, uint32_t v) {
  if (inOnChip(a)) onChip->chargeAccess(a);
  board->writeSh2LongInternal(a, v, id);
}

uint16_t ThirtyTwoXHardware::Sh2BoardHost::fetchInstruction16(uint32_t a) {
  if (inCacheDataArray(a)) {
    const uint8_t* p = cacheData + (a & 0xFFE);
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }
  // The boot ROM has to be tested before the confirmed line: its fetches must go through the
  // prefetch memo even when the line is cached.
  if (a < 0x4000 || (a >= 0x20000000u && a < 0x20004000u))
    return board->fetchSh2BootRomInstruction(a & ~1u, id);
  if (const uint8_t* line = confirmedLine(*cacheMemo, a))
    return static_cast<uint16_t>(line[a & 14] << 8 | line[(a & 14) + 1]);
  return board->fetchSh2InstructionWordSlow(a, id);
}

// A cached boot-ROM line qualifies too: its fetches wait for nothing and
// move only the prefetch memo, which the loop's taken branch forgets, so
// each pass of a loop leaves the memo as the pass before left it.
bool ThirtyTwoXHardware::Sh2BoardHost::canReuseIdleLoopFetch(uint32_t a) const {
  // The offset limit keeps the word at a + 2 in the same line: at offset 12 the next word is at
  // 14, while at 14 it would already lie in the next line, which this check does not cover.
  if ((a & 0xF) > 12 || !onChip->cacheEnabled()) return false;
  if (!isCachedSdram(a) && !(a >= 0x02000000u && a <= 0x023FFFFFu) &&
      !(a < 0x4000 && board->reusesBootRomFetches))
    return false;
  return confirmedLine(*cacheMemo, a) != nullptr;
}

// An uncached boot-ROM fetch reads its 4-byte group with the same wait at
// every pass and moves only the prefetch memo (fetchSh2BootRomInstruction);
// the boot ROMs are replaced only with every remembered loop forgotten, and
// only the core itself switches its cache on.
bool ThirtyTwoXHardware::Sh2BoardHost::idleLoopPassRepeats(uint32_t a) const {
  if (canReuseIdleLoopFetch(a)) return true;
  if (!board->reusesBootRomFetches || (a & 1)) return false;
  // The uncached mirror qualifies whatever the cache does, but the plain addresses only with the
  // cache off, since cached ones were already judged above.
  return (a >= 0x20000000u && a <= 0x20003FFCu) || (a <= 0x3FFCu && !onChip->cacheEnabled());
}

// A boot-ROM fetch moves only the prefetch memo (fetchSh2BootRomInstruction)
// besides its group read's wait: none from a confirmed cache line (whose
// epoch moves whenever its memo entry or bytes change), kBootRomGroupWait
// uncached (the boot ROMs are replaced only with every epoch moved, and so
// is the cache switched on).
uint8_t ThirtyTwoXHardware::Sh2BoardHost::prefetchedFetchWait(uint32_t a, uint16_t opcode) const {
  const bool mirror = a >= 0x20000000u && a < 0x20004000u;
  if ((a >= 0x4000 && !mirror) || !board->reusesBootRomFetches) return kNoPrefetchedFetch;
  if (!mirror && onChip->cacheEnabled()) {
    const uint8_t* line = confirmedLine(*cacheMemo, a);
    // The line must still hold the expected opcode, otherwise no wait can be promised and the
    // caller gets kNoPrefetchedFetch.
    return line != nullptr && (line[a & 14] << 8 | line[(a & 14) + 1]) == opcode ? 0 : kNoPrefetchedFetch;
  }
  return board->bootRomBytes(a & ~1u, id, 2) == opcode ? kBootRomGroupWait : kNoPrefetchedFetch;
}

bool ThirtyTwoXHardware::Sh2BoardHost::canReuseCachedPollByte(uint32_t a, uint8_t value) const {
  if (!isCachedSdram(a) || !onChip->cacheEnabled()) return false;
  // A DMA channel of either core may write the byte behind the cache.
  if (board->dmacActiveMask != 0) return false;
  // Skipping the read is only allowed if making it would change nothing. A cached read resets the
  // detector, so it must already be in its reset state; and it would clear a matching wake flag,
  // so none may be pending.
  const Sh2CommPollDetectState& d = board->pollDetect[id];
  if (d.pollAddress != 0 || d.pollPc != 0 || d.pollRepeats != 0 || d.pollTime != 0) return false;
  if ((board->woken >> id & 1) && board->wakeAddress[id] == (a & 0x060FFFFEu)) return false;
  const uint8_t* line = confirmedLine(*cacheMemo, a);
  return line != nullptr && line[a & 15] == value;
}

uint32_t ThirtyTwoXHardware::Sh2BoardHost::alikePollReads(const PollReads& reads, uint16_t& value,
                                                          uint32_t& wait, bool& endsInLoad) {
  // PWM reads cost no wait and feed no detector, so they need no core number here and
  // takePollReads has nothing to record for them.
  if (isPwmRegister(stripped(reads.address))) {
    wait = 0;
    endsInLoad = false;
    return board->alikePwmPolls(reads, value);
  }
  return board->alikeStatusPolls(id, reads, value, wait, endsInLoad);
}

void ThirtyTwoXHardware::Sh2BoardHost::takePollReads(const PollReads& reads, uint32_t n) {
  if (!isPwmRegister(stripped(reads.address))) board->takeStatusPolls(id, reads, n);
}

// A read of the PWM registers waits for nothing and feeds no detector
// (readSh2SystemRegisterInternal): it only brings the PWM up to its clock
// when a write of either core is queued, and otherwise answers from the
// unit as it stands, which nothing inside a batch moves.
uint32_t ThirtyTwoXHardware::alikePwmPolls(const zudarodi::Sh2Host::PollReads& reads, uint16_t& value) const {
  // A queued PWM write could change the answer in the middle of a batch, so no polls are folded
  // until the queue is empty.
  if (!foldsPwmPolls || timedPwmWriteCount != 0) return 0;
  const uint32_t s = stripped(reads.address);
  if (reads.word) {
    if (s & 1) return 0;
    // The index counts words from $4030, so $4034 is register 2, the same numbering that
    // writePwmFifoByte uses.
    value = pwm.readRegister((s - 0x4030) >> 1);
  } else {
    // The last register's low byte reads as 0 (readSh2ByteInternal).
    const uint16_t w = s == 0x4039 ? 0 : pwm.readRegister((s - 0x4030) >> 1);
    value = static_cast<uint8_t>(s & 1 ? w : w >> 8);
  }
  // The count is the number of whole loops that fit: 100 cycles of room with a 12-cycle loop give
  // 8. It is capped to fit 32 bits, and loopCycles must not be zero.
  return static_cast<uint32_t>(std::min<uint64_t>(reads.room / reads.loopCycles, UINT32_MAX));
}

uint16_t ThirtyTwoXHardware::Sh2BoardHost::peekInstruction16(uint32_t a) {
  return board->peekSh2InstructionWord(a, id);
}
