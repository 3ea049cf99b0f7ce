// What the 68000 (and the Z80 window and VDP DMA) see of the 32X: the
// address decode, the byte and word rules of each window, the wait states of
// video-chip and cartridge-ROM accesses, and the side-effect-free peeks.
#include <algorithm>

#include "addons/mars/mars_board.h"

namespace {

constexpr uint64_t kNtscFrameClocks = 262ull * kMarsLineClocks;  // 896,040
constexpr uint64_t kPalFrameClocks = 313ull * kMarsLineClocks;   // 1,070,460
// The palette is free from this position of a display line on in the
// packed-pixel and run-length modes.
constexpr uint64_t kPaletteFreePosition = 2584;
constexpr uint64_t kRomBusHoldClocks = 19;
constexpr char kMarsId[] = "MARS";

// Rounds up so that a wait never ends early: 19 clocks at 7 per cycle give 3 cycles. The divisor
// must not be zero.
uint32_t divideUp(uint64_t clocks, uint64_t by) {
  return static_cast<uint32_t>((clocks + by - 1) / by);
}

}  // namespace

// Order matters: the ID and system registers are matched before the adapterEnabled test, so they
// answer while the adapter is off and the other regions do not. Only the low 24 address bits
// count.
ThirtyTwoXHardware::Region ThirtyTwoXHardware::decodeRegion(uint32_t address, bool accessSlot) const {
  const uint32_t a = address & 0xFFFFFF;
  if (a >= 0xA130EC && a <= 0xA130EF) return Region::marsId;
  if (a >= 0xA15100 && a <= 0xA1518F) return Region::systemRegisters;
  if (!adapterEnabled) return Region::none;
  const bool cartridge = !cartridgeImage.empty();
  if (a >= 0xA15200 && a <= 0xA153FF) return Region::paletteWindow;
  // The overlay needs both a cartridge and a vector ROM; without either, these addresses are left
  // unclaimed.
  if (a <= 0xFF && cartridge && vectorRomPresent) return Region::vectorOverlay;
  // The access slots take the ROM windows even without a cartridge.
  if (a >= 0x880000 && a <= 0x8FFFFF && (cartridge || accessSlot)) return Region::romWindow;
  if (a >= 0x900000 && a <= 0x9FFFFF && (cartridge || accessSlot)) return Region::bankedRomWindow;
  if (a >= 0x840000 && a <= 0x85FFFF) return Region::frameBufferWindow;
  if (a >= 0x860000 && a <= 0x87FFFF) return Region::overwriteWindow;
  return Region::none;
}

// Asks with accessSlot false, so the ROM windows go unclaimed without a cartridge, although
// beginAccess would still take them.
bool ThirtyTwoXHardware::claimsAddress(uint32_t address) const {
  return decodeRegion(address, false) != Region::none;
}

// Only the two ROM windows, with the adapter on, can be read without synchronising first.
bool ThirtyTwoXHardware::requiresM68KReadSync(uint32_t address) const {
  const uint32_t a = address & 0xFFFFFF;
  return !(adapterEnabled && a >= 0x880000 && a <= 0x9FFFFF);
}

// Hands over the wait once and zeroes it. The release clock is kept in master clocks, 7 to a 68000
// cycle: a wait of 3 cycles ends 21 clocks after the access.
int32_t ThirtyTwoXHardware::takeM68KWaitCycles() {
  const int32_t cycles = m68kBusWaitCycles;
  if (cycles > 0) m68kReleaseClock = lastM68kAccessClock + 7ull * static_cast<uint64_t>(cycles);
  m68kBusWaitCycles = 0;
  return cycles;
}

// Charges the 68000's wait for a video-chip access and moves the chip forward to the clock at
// which the access completes. It does nothing while the SH-2s own the chip.
void ThirtyTwoXHardware::prepareM68KVdpAccess(uint32_t address, Region region, bool write, bool byteAccess) {
  const bool owned = adapterEnabled && !vdpOwnedBySh2;
  if (!owned) return;
  // System registers below 0xA15180 do not belong to the video chip, so they cost no wait here.
  if (region == Region::systemRegisters && (address & 0xFFFFFF) < 0xA15180) return;
  // Byte accesses to the palette have no effect, reading 0 and dropping writes, so they are not
  // charged.
  if (region == Region::paletteWindow && byteAccess) return;
  // An access cannot start before the previous wait has run out. The release clock is used once,
  // then cleared.
  if (m68kReleaseClock != 0) {
    lastM68kAccessClock = std::max(lastM68kAccessClock, m68kReleaseClock);
    m68kReleaseClock = 0;
  }
  const bool palette = region == Region::paletteWindow;
  uint32_t wait = write ? (palette ? 3 : 0) : 2;
  // Moves the chip forward only. A frame swap or status change met on the way must be passed on,
  // or the frame buffer view would go stale and cores parked on the status would sleep on.
  const auto advanceVdp = [this](uint64_t t) {
    if (vdp.clock >= t) return;
    const uint8_t frame = vdp.displayedFrame;
    bool statusChanged = false;
    vdp.advanceToMasterClock(t, &statusChanged);
    if (vdp.displayedFrame != frame) frameBufferViewChange();
    if (statusChanged) clearSh2VdpPollWaits();
  };
  if (palette) {
    // The chip is brought to the access clock first, so that the mode tested next is the one in
    // force at that moment.
    advanceVdp(lastM68kAccessClock);
    if (vdp.activeBitmapMode == 1 || vdp.activeBitmapMode == 3) {
      const uint64_t position = lastM68kAccessClock % (vdp.ntsc ? kNtscFrameClocks : kPalFrameClocks);
      // On a displayed line in these modes the access waits for the free position. At clock 2000
      // of the line, 584 clocks remain, which round up to 84 cycles.
      const uint64_t line = position / kMarsLineClocks, inLine = position % kMarsLineClocks;
      if (line < static_cast<uint64_t>(vdp.displayLineCount()) && inLine < kPaletteFreePosition)
        wait = std::max(wait, divideUp(kPaletteFreePosition - inLine, 7));
    }
  }
  m68kBusWaitCycles += static_cast<int32_t>(wait);
  advanceVdp(lastM68kAccessClock + 7ull * static_cast<uint64_t>(m68kBusWaitCycles));
}

// Steps shared by the four access slots: wait states, ROM-bus contention and
// video-chip synchronisation. Returns the region, none when not claimed.
ThirtyTwoXHardware::Region ThirtyTwoXHardware::beginAccess(ThirtyTwoXHardware& b, uint32_t address,
                                                           const HardwareAccessContext& context, bool write,
                                                           bool byteAccess) {
  // The wait is reported in two ways: 68000 accesses leave it in m68kBusWaitCycles for
  // takeM68KWaitCycles, while Z80 and DMA reads of ROM get a start clock through the context.
  const Region region = b.decodeRegion(address, true);
  if (region == Region::none) return region;
  const bool rom = region == Region::romWindow || region == Region::bankedRomWindow;
  const uint64_t now = context.masterClock;
  if (context.kind == HardwareAccessContext::M68KAccess) {
    // The count belongs to one access: a wait that was not taken is dropped here.
    b.m68kBusWaitCycles = 0;
    b.lastM68kAccessClock = now;
    if (rom && !write && !context.unsynchronised) {
      // The old bus state must be saved before it is overwritten, since both the new hold and the
      // wait depend on it. If DMA holds the bus until 110 and the 68000 reads at 100, the hold
      // moves to 129 and the wait is 2 cycles.
      const uint8_t oldOwner = b.busOwner;
      const uint64_t oldLast = b.busLastAccessClock, oldBusy = b.busBusyUntilClock;
      b.busOwner = ThirtyTwoXHardware::busM68k;
      b.busLastAccessClock = now;
      b.busBusyUntilClock =
          (oldOwner != ThirtyTwoXHardware::busNone && now < oldBusy ? oldBusy : now) + kRomBusHoldClocks;
      // A second 68000 read at the same clock counts as part of the first and does not wait for
      // the hold that one set up.
      const bool sameAccess = oldOwner == ThirtyTwoXHardware::busM68k && oldLast == now;
      if (!sameAccess && now < oldBusy)
        b.m68kBusWaitCycles = static_cast<int32_t>(divideUp(oldBusy - now, 7));
    } else if (region == Region::systemRegisters || region == Region::frameBufferWindow ||
               region == Region::overwriteWindow || region == Region::paletteWindow) {
      b.prepareM68KVdpAccess(address, region, write, byteAccess);
    }
  } else if (rom && !write) {
    const uint64_t start = std::max(now, b.busBusyUntilClock);
    // The start clock is the later of now and the end of the current hold; a caller that does not
    // need it may pass null.
    if (context.completionClock) *context.completionClock = start;
    const bool recorded = b.busOwner != ThirtyTwoXHardware::busNone;
    b.busOwner = context.kind == HardwareAccessContext::Z80Access ? ThirtyTwoXHardware::busZ80
                                                                  : ThirtyTwoXHardware::busVdpDma;
    b.busLastAccessClock = now;
    b.busBusyUntilClock = (recorded ? start : now) + kRomBusHoldClocks;
  }
  return region;
}

// Only system registers go through the ordinary read, which may have side effects; the other
// regions share the peek path.
uint16_t ThirtyTwoXHardware::readMapped16(uint32_t address) {
  const uint32_t a = address & 0xFFFFFE;
  if (decodeRegion(a, true) == Region::systemRegisters)
    return readSystemRegister(a, SystemRegisterReadKind::ordinary);
  return peekMapped16(a);
}

uint16_t ThirtyTwoXHardware::peekMapped16(uint32_t address) const {
  const uint32_t a = address & 0xFFFFFE;
  // Reads past the end of the image give 0xFF, so a short cartridge or an empty one needs no
  // separate check.
  const auto romByte = [this](uint32_t at) -> uint16_t {
    return at < cartridgeImage.size() ? cartridgeImage[at] : 0xFF;
  };
  switch (decodeRegion(a, true)) {
    // The address is even, so the index is 0 or 2: 0xA130EC gives "MA" and 0xA130EE gives "RS".
    case Region::marsId: return static_cast<uint16_t>(kMarsId[a & 3] << 8 | kMarsId[(a & 3) + 1]);
    case Region::systemRegisters:
      // A peek changes nothing: the read kind keeps the status counter still.
      return const_cast<ThirtyTwoXHardware*>(this)->readSystemRegister(a, SystemRegisterReadKind::peek);
    case Region::vectorOverlay: return static_cast<uint16_t>(vectorRom[a] << 8 | vectorRom[a + 1]);
    case Region::frameBufferWindow:
    case Region::overwriteWindow: {
      if (vdpOwnedBySh2) return 0;
      const uint8_t* p = vdp.drawBuffer + (a & kMarsFrameBufferMask);
      return static_cast<uint16_t>(p[0] << 8 | p[1]);
    }
    case Region::paletteWindow: return vdpOwnedBySh2 ? 0 : vdp.palette[(a & 0x1FE) >> 1];
    case Region::romWindow:
      return static_cast<uint16_t>(romByte(a & 0x7FFFF) << 8 | romByte((a & 0x7FFFF) + 1));
    case Region::bankedRomWindow: {
      // The bank picks a 1 MB slice of the image: with bankSet at 2, address 0x912344 reads offset
      // 0x212344.
      const uint32_t at = bankSet * 0x100000u + (a & 0xFFFFF);
      return static_cast<uint16_t>(romByte(at) << 8 | romByte(at + 1));
    }
    case Region::none: break;
  }
  return 0;
}

// False means the address is not claimed, and value is then left untouched. Other regions are read
// as a whole word, from which an even address takes the high byte.
bool ThirtyTwoXHardware::read8(uint32_t address, const HardwareAccessContext& context, uint8_t& value) {
  const Region region = beginAccess(*this, address, context, false, true);
  if (region == Region::none) return false;
  const uint32_t a = address & 0xFFFFFF;
  if (region == Region::marsId) {
    value = static_cast<uint8_t>(kMarsId[a & 3]);
  } else if (region == Region::paletteWindow) {
    value = 0;
  } else {
    const uint16_t w = readMapped16(a);
    value = static_cast<uint8_t>(a & 1 ? w : w >> 8);
  }
  return true;
}

bool ThirtyTwoXHardware::read16(uint32_t address, const HardwareAccessContext& context, uint16_t& value) {
  if (beginAccess(*this, address, context, false, false) == Region::none) return false;
  value = readMapped16(address);
  return true;
}

// True means the address was claimed, not that anything was stored: writes to read-only regions,
// or to a chip the SH-2s own, are dropped and still return true.
bool ThirtyTwoXHardware::write8(uint32_t address, uint8_t value, const HardwareAccessContext& context) {
  const Region region = beginAccess(*this, address, context, true, true);
  if (region == Region::none) return false;
  const uint32_t a = address & 0xFFFFFF;
  const bool odd = a & 1;
  switch (region) {
    case Region::systemRegisters: {
      const uint32_t even = a & ~1u;
      if (!isMappedSystemRegister(even)) break;
      // Register number in words from 0xA15100: 0xA15106 is word 3, and the video registers start
      // at word 64.
      const uint32_t word = (even - 0xA15100) >> 1;
      if (word == 0) {
        if (!odd) {
          const bool fm = value & 0x80;
          // Only a real change of owner is acted on, because the frame buffer view depends on who
          // owns the chip.
          if (fm != vdpOwnedBySh2) {
            vdpOwnedBySh2 = fm;
            frameBufferViewChange();
          }
        } else {
          writeAdapterControl(value, false);
        }
      } else if (word == 3) {
        if (odd) writeDreqControl(value);
      } else if (word == 9) {
        if (!odd) {
          // The even byte is only held; the odd byte sends the pair. The high byte must therefore
          // come first, or the word goes out with whatever was latched before.
          fifoHighByteLatch = value;
        } else {
          writeFifoWord(static_cast<uint16_t>(fifoHighByteLatch << 8 | value));
        }
      } else if (word >= 64) {
        if (adapterEnabled && !vdpOwnedBySh2) {
          // Video registers are numbered from 0 here: 0xA1518A is word 69, so register 5.
          vdp.writeRegisterByte(static_cast<uint16_t>(word - 64), odd, value);
          frameBufferViewChange();
        }
      } else if (!(word >= 24 && word <= 28 && writePwmFifoByte(2 * (word - 24), odd, value))) {
        // The other half of the word is merged in from a readForModify read, so that a byte write
        // can go through the word path.
        const uint16_t old = readSystemRegister(even, SystemRegisterReadKind::readForModify);
        writeSystemRegister(even, odd ? static_cast<uint16_t>((old & 0xFF00) | value)
                                      : static_cast<uint16_t>(value << 8 | (old & 0xFF)));
      }
      break;
    }
    case Region::vectorOverlay:
      // Only these four bytes, the 68000's level 4 autovector, can be written; the rest of the
      // overlay keeps its contents.
      if (a >= 0x70 && a <= 0x73) vectorRom[a] = value;
      break;
    case Region::frameBufferWindow:
    case Region::overwriteWindow:
      if (vdpOwnedBySh2) break;
      // A zero byte leaves the buffer as it is in both windows.
      if (value != 0) vdp.drawBuffer[a & kMarsFrameBufferMask] = value;
      frameBufferViewChange();
      break;
    default: break;  // ID, palette bytes and ROM are read-only here
  }
  return true;
}

bool ThirtyTwoXHardware::write16(uint32_t address, uint16_t value, const HardwareAccessContext& context) {
  const Region region = beginAccess(*this, address, context, true, false);
  if (region == Region::none) return false;
  const uint32_t a = address & 0xFFFFFE;
  const uint8_t hi = static_cast<uint8_t>(value >> 8), lo = static_cast<uint8_t>(value);
  switch (region) {
    case Region::systemRegisters: writeSystemRegister(a, value); break;
    case Region::vectorOverlay:
      if (a == 0x70 || a == 0x72) vectorRom[a] = hi, vectorRom[a + 1] = lo;
      break;
    case Region::frameBufferWindow:
    case Region::overwriteWindow: {
      if (vdpOwnedBySh2) break;
      uint8_t* p = vdp.drawBuffer + (a & kMarsFrameBufferMask);
      if (region == Region::frameBufferWindow) {
        p[0] = hi, p[1] = lo;
      } else {
        // In the overwrite window each zero byte keeps what is there: writing 0x0012 over 0xAB34
        // leaves 0xAB12. The plain window stores both bytes, zeros included.
        if (hi != 0) p[0] = hi;
        if (lo != 0) p[1] = lo;
      }
      frameBufferViewChange();
      break;
    }
    case Region::paletteWindow:
      // Palette entries change only through word writes; write8 ignores this window.
      if (!vdpOwnedBySh2) vdp.palette[(a & 0x1FE) >> 1] = value;
      break;
    default: break;
  }
  return true;
}

// Such a read changes nothing else of the board: it waits no cycles and
// pays no contention, and the access clock it notes is set again by the next
// 68000 access before anything reads it.
bool ThirtyTwoXHardware::readRomWindowDirect(const CartridgeHardware* board, uint32_t address, bool word,
                                             uint16_t& out) {
  // The cast is unchecked, so board must point to a ThirtyTwoXHardware.
  const auto& b = *static_cast<const ThirtyTwoXHardware*>(board);
  // With the adapter off nothing is read and out stays untouched, so the caller must test the
  // result.
  if (!b.adapterEnabled) return false;
  const uint32_t a = address & 0xFFFFFF;
  const uint16_t w = b.peekMapped16(a & ~1u);
  out = word ? w : static_cast<uint16_t>(a & 1 ? w & 0xFF : w >> 8);
  return true;
}

// Matches what read8 returns, including 0 for a palette byte, but skips beginAccess and so leaves
// waits and bus state alone.
uint8_t ThirtyTwoXHardware::debugPeek8(uint32_t address) const {
  const uint32_t a = address & 0xFFFFFF;
  if (a >= 0xA130EC && a <= 0xA130EF) return static_cast<uint8_t>(kMarsId[a & 3]);
  if (adapterEnabled && a >= 0xA15200 && a <= 0xA153FF) return 0;
  const uint16_t w = peekMapped16(a & ~1u);
  return static_cast<uint8_t>(a & 1 ? w : w >> 8);
}

// Unlike debugPeek8, this shows the palette's contents, as long as the SH-2s do not own the chip.
uint16_t ThirtyTwoXHardware::debugPeek16(uint32_t address) const {
  return peekMapped16(address);
}
