// The Mega-CD's main-side window in the 68000's address space: its BIOS,
// the PRG-RAM window, word RAM, the gate array and the RAM cartridge, in the
// CD-mode layout without a cartridge ROM and the cartridge-mode layout with
// one, chosen per access.
#include "machine/bus.h"
#include "machine/mcd_main_window.h"

namespace {

// Serves main-side accesses in two stages: decodeMcdMain turns an address into a region and an
// offset, then each accessor dispatches on the region to mcdWindow. A true result means the access
// was answered here, false that the caller must look elsewhere. Timed accesses to PRG-RAM, word
// RAM and the gate array first bring the board up through syncMcdBoard; BIOS and RAM cartridge
// accesses and the peeks do not.
enum McdRegion : int { kNone = 0, kBios = 1, kPrgRam = 2, kWordRam = 3, kGate = 4, kRamCart = 5 };

}  // namespace

// Writes offset only when a region matches. PRG-RAM offset 0x10 is at 0x020010 without a cartridge
// ROM and at 0x420010 with one.
int Bus::decodeMcdMain(uint32_t a, uint32_t& offset) const {
  if (!mcdWindow) return kNone;
  const bool cartridgeMode = rom && romSize > 0;
  const uint32_t base = cartridgeMode ? 0x400000 : 0;
  if (a >= base && a < base + 0x20000) {
    offset = a - base;
    return kBios;
  }
  if (a >= base + 0x20000 && a < base + 0x40000) {
    offset = a - base - 0x20000;
    return kPrgRam;
  }
  const uint32_t wordRam = base + 0x200000;
  if (a >= wordRam && a < wordRam + 0x40000) {
    offset = a - wordRam;
    return kWordRam;
  }
  // The gate array stays at this address in both layouts, so base plays no part.
  if (a >= 0xA12000 && a < 0xA12100) {
    offset = a - 0xA12000;
    return kGate;
  }
  // With a cartridge ROM the BIOS, PRG-RAM and word RAM windows move into this range, so the RAM
  // cartridge is decoded only without one.
  if (!cartridgeMode && a >= 0x400000 && a < 0x800000 && mcdWindow->ramCartPresent()) {
    offset = a - 0x400000;
    return kRamCart;
  }
  return kNone;
}

// A Z80 access takes its time from the Z80's own clock, and cycle is then ignored.
uint64_t Bus::mcdMainSyncClock(int32_t cycle, bool fromZ80) const {
  return fromZ80 ? z80AccessMclk() : makeM68KAccessContext(cycle).masterClock;
}

// The board is brought up to the access. The main CPU's access may let the
// sub CPU run, after which the board hears where the frontier's steps end:
// a Z80 run-ahead the board let go unseen ends here first.
void Bus::syncMcdBoard(int32_t cycle, bool fromZ80) {
  if (!fromZ80 && owner.connected()) owner.endUnseenRunahead();
  advanceClocked(mcdMainSyncClock(cycle, fromZ80));
}

bool Bus::mcdMainRead8(uint32_t a, int32_t cycle, uint8_t& value, bool fromZ80) {
  uint32_t o = 0;
  switch (decodeMcdMain(a, o)) {
    case kBios: value = mcdWindow->biosRead8(o); return true;
    case kPrgRam:
      syncMcdBoard(cycle, fromZ80);
      value = mcdWindow->prgWindowRead8(o);
      return true;
    case kWordRam:
      syncMcdBoard(cycle, fromZ80);
      value = mcdWindow->wordRamMainRead8(o);
      return true;
    case kGate:
      syncMcdBoard(cycle, fromZ80);
      value = mcdWindow->gateRead8(o);
      return true;
    case kRamCart: value = mcdWindow->ramCartRead8(o); return true;
    default: return false;
  }
}

bool Bus::mcdMainRead16(uint32_t a, int32_t cycle, uint16_t& value) {
  uint32_t o = 0;
  switch (decodeMcdMain(a, o)) {
    case kBios: value = mcdWindow->biosRead16(o); return true;
    case kPrgRam:
      syncMcdBoard(cycle, false);
      // The peek is used only once the window is known to be accessible; otherwise the word reads
      // as 0xFFFF.
      value = mcdWindow->prgWindowAccessible() ? mcdWindow->prgWindowPeek16(o) : 0xFFFF;
      return true;
    case kWordRam:
      syncMcdBoard(cycle, false);
      value = mcdWindow->wordRamMainRead16(o);
      return true;
    case kGate:
      syncMcdBoard(cycle, false);
      value = mcdWindow->gateRead16(o);
      return true;
    // The RAM cartridge supplies only the low byte, from the odd offset: a stored 0x5A reads as
    // the word 0xFF5A.
    case kRamCart: value = uint16_t(0xFF00 | mcdWindow->ramCartRead8(o | 1)); return true;
    default: return false;
  }
}

bool Bus::mcdMainWrite8(uint32_t a, uint8_t value, int32_t cycle, bool fromZ80) {
  uint32_t o = 0;
  switch (decodeMcdMain(a, o)) {
    // The write is dropped but still counts as answered, so the caller does not pass it on.
    case kBios: return true;
    case kPrgRam:
      syncMcdBoard(cycle, fromZ80);
      mcdWindow->prgWindowWrite8(o, value);
      return true;
    case kWordRam:
      syncMcdBoard(cycle, fromZ80);
      mcdWindow->wordRamMainWrite8(o, value);
      return true;
    case kGate:
      syncMcdBoard(cycle, fromZ80);
      mcdWindow->gateWrite8(o, value);
      return true;
    case kRamCart: mcdWindow->ramCartWrite8(o, value); return true;
    default: return false;
  }
}

bool Bus::mcdMainWrite16(uint32_t a, uint16_t value, int32_t cycle) {
  uint32_t o = 0;
  switch (decodeMcdMain(a, o)) {
    case kBios: return true;
    case kPrgRam:
      syncMcdBoard(cycle, false);
      mcdWindow->prgWindowWrite16(o, value);
      return true;
    case kWordRam:
      syncMcdBoard(cycle, false);
      mcdWindow->wordRamMainWrite16(o, value);
      return true;
    case kGate:
      syncMcdBoard(cycle, false);
      mcdWindow->gateWrite16(o, value);
      return true;
    case kRamCart: mcdWindow->ramCartWrite16(o, value); return true;
    default: return false;
  }
}

// Takes no cycle and leaves the board where it stands, so the value may be older than what a timed
// read at the same moment would find.
bool Bus::mcdMainPeek16(uint32_t a, uint16_t& value) const {
  uint32_t o = 0;
  switch (decodeMcdMain(a, o)) {
    case kBios: value = mcdWindow->biosRead16(o & 0x1FFFE); return true;
    case kPrgRam:
      value = mcdWindow->prgWindowAccessible() ? mcdWindow->prgWindowPeek16(o & ~1u) : 0xFFFF;
      return true;
    case kWordRam: value = mcdWindow->wordRamMainRead16(o); return true;
    case kGate: value = mcdWindow->gatePeek16(o); return true;
    case kRamCart: value = uint16_t(0xFF00 | mcdWindow->ramCartRead8(o | 1)); return true;
    default: return false;
  }
}

bool Bus::mcdMainPeek8(uint32_t a, uint8_t& value) const {
  uint32_t o = 0;
  const int kind = decodeMcdMain(a, o);
  if (kind == kNone) return false;
  if (kind == kRamCart) {
    value = mcdWindow->ramCartRead8(o);
    return true;
  }
  if (kind == kWordRam) {
    value = mcdWindow->wordRamMainRead8(o);
    return true;
  }
  if (kind == kGate && (o == 4 || o == 5)) {
    // Offset 4 gives the high byte of the gate word with bits 3 to 5 cleared, so 0xFF shows as
    // 0xC7; offset 5 shows 0.
    value = o == 4 ? uint8_t((mcdWindow->gatePeek16(4) >> 8) & 0xC7) : 0;
    return true;
  }
  uint16_t w = 0;
  // Region bounds are even, so the aligned address decodes to the same region and the result needs
  // no check. From 0x1234 an even address gives 0x12, an odd one 0x34.
  mcdMainPeek16(a & ~1u, w);
  value = (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
  return true;
}

// The DMA context already advanced the add-ons. A word RAM source is read two
// bytes below the address asked for.
bool Bus::mcdVdpDmaRead16(uint32_t a, uint16_t& value) {
  uint32_t o = 0;
  const int kind = decodeMcdMain(a, o);
  if (kind == kPrgRam) {
    value = mcdWindow->prgWindowAccessible() ? mcdWindow->prgWindowPeek16(o & ~1u) : 0xFFFF;
  } else if (kind == kWordRam) {
    const uint32_t below = (a - 2) & 0xFFFFFF;
    uint32_t ob = 0;
    // The first word of word RAM has its lower neighbour outside the region: 0x200000 leads to
    // 0x1FFFFE. That read goes through the general read16 and returns without the notify below.
    if (decodeMcdMain(below, ob) != kWordRam) {
      value = read16(below, m68k ? m68k->cycles : 0);
      return true;
    }
    value = mcdWindow->wordRamMainRead16(ob);
  } else {
    // BIOS, gate array and RAM cartridge sources are declined here, and read16ForVDPDMA then falls
    // back to read16.
    return false;
  }
  // Observers are told the address the DMA asked for, not the one two bytes below that supplied
  // the data.
  notify(a, 2, false);
  return true;
}
