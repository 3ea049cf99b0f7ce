// What the debugger, the memory views and the cheat engine see of the 68000
// space without disturbing it: the access observers, the side-effect-free
// peeks, and the developer's watch on work-RAM writes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/debug_mode.h"
#include "cpu/z80.h"
#include "machine/bus.h"
#include "media/cartridge.h"
#include "video/vdp.h"

namespace {

// The 68000 drives 24 address bits, so addresses are cut to them before any compare: 0xFFFF0000
// and 0xFF0000 are the same place.
constexpr uint32_t kMask24 = 0xFFFFFF;

// Only the first `count` slots of both arrays are valid. Each pair is an inclusive range with
// first <= last, which the hit test relies on.
struct RamWriteWatch {
  int count = 0;
  uint32_t first[16] = {};
  uint32_t last[16] = {};
};

// Leaves `s` on the first character that is not a hex digit, so the caller can look there for '-'
// or ','. With no digits at all `ok` is false. Extra leading digits shift out or are masked off.
uint32_t parseHex(const char*& s, bool& ok) {
  uint32_t v = 0;
  int digits = 0;
  for (;; ++s, ++digits) {
    const char ch = *s;
    int d;
    if (ch >= '0' && ch <= '9') {
      d = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      d = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      d = ch - 'A' + 10;
    } else {
      break;
    }
    v = (v << 4) | uint32_t(d);
  }
  ok = digits > 0;
  return v & kMask24;
}

}  // namespace

// Entries: "<hex>" or "<hex>-<hex>", comma-separated, at most 16; an entry
// that does not parse is skipped.
static RamWriteWatch parseRamWriteWatch(const char* text) {
  RamWriteWatch w;
  // The zeroed last byte keeps the copy terminated, since strncpy adds no terminator when it cuts.
  // Text past 255 characters is dropped.
  char buffer[256] = {};
  std::strncpy(buffer, text, sizeof buffer - 1);
  const char* s = buffer;
  while (*s && w.count < 16) {
    while (*s == ' ' || *s == '\t') ++s;
    bool ok = false;
    uint32_t lo = parseHex(s, ok);
    uint32_t hi = lo;
    if (ok && *s == '-') {
      ++s;
      while (*s == ' ' || *s == '\t') ++s;
      // Reuses `ok`, so a range with an unreadable end, such as "FF0000-", is dropped whole rather
      // than kept as one address.
      hi = parseHex(s, ok);
    }
    if (ok) {
      // Ends given in reverse still work: "FF10-FF00" is stored as FF00 to FF10.
      if (hi < lo) std::swap(lo, hi);
      w.first[w.count] = lo;
      w.last[w.count] = hi;
      ++w.count;
    }
    while (*s && *s != ',') ++s;
    // Stepping over the comma guarantees progress even after an entry that did not parse.
    if (*s == ',') ++s;
  }
  return w;
}

// GENESIS_LOG_RAM_WRITES, in the developer mode only: a watched range that
// the game writes every frame can print megabytes a minute. Read once.
static const RamWriteWatch& ramWriteWatchList() {
  // The first call fixes the result for the whole run. The default initialiser of `ramWriteWatch`
  // makes such a call, so g_debugMode has to be set before the first Bus is built.
  static const RamWriteWatch watch = [] {
    const char* v = std::getenv("GENESIS_LOG_RAM_WRITES");
    return (zudarodi::g_debugMode && v && v[0]) ? parseRamWriteWatch(v) : RamWriteWatch{};
  }();
  return watch;
}

bool Bus::ramWriteWatchConfigured() {
  return ramWriteWatchList().count > 0;
}

void Bus::logRamWrite(uint32_t a, uint32_t value, bool word, int32_t cycleOffset) {
  const RamWriteWatch& w = ramWriteWatchList();
  const uint32_t lo = a & kMask24;
  // A word write touches two bytes and either may hit: with only FF0001 watched, a word written to
  // FF0000 is reported through `hi`.
  const uint32_t hi = word ? ((a + 1) & kMask24) : lo;
  bool hit = false;
  for (int i = 0; i < w.count && !hit; ++i) {
    hit = (lo >= w.first[i] && lo <= w.last[i]) || (hi >= w.first[i] && hi <= w.last[i]);
  }
  if (!hit) return;
  const uint32_t pc = getM68KPC();
  // Moves only on reported writes from a new PC, so lastpc names the previous distinct place that
  // hit the watch, not the instruction executed before this one.
  if (pc != ramWatchPc) {
    ramWatchLastPc = ramWatchPc;
    ramWatchPc = pc;
  }
  const int frame = owner.connected() ? owner.frameCount() : 0;
  const unsigned long long tc = m68k ? (unsigned long long)m68k->totalCycles : 0ull;
  const int line = vdp ? vdp->lineNumber : -1;
  if (!word) {
    std::fprintf(stderr, "[RAMW8] frame=%d tc=%llu partial=%d addr=%06X val=%02X pc=%06X lastpc=%06X ln=%d\n",
                 frame, tc, int(cycleOffset), unsigned(lo), unsigned(value & 0xFF), unsigned(pc),
                 unsigned(ramWatchLastPc), line);
    return;
  }
  // Stands in for the registers when no CPU is connected.
  static const zudarodi::M68KState none;
  const zudarodi::M68KState& r = m68k ? static_cast<const zudarodi::M68KState&>(*m68k) : none;
  std::fprintf(
      stderr,
      "[RAMW16] frame=%d tc=%llu partial=%d addr=%06X val=%04X pc=%06X lastpc=%06X ln=%d d0=%08X d1=%08X "
      "d2=%08X d3=%08X d4=%08X a0=%08X a1=%08X sr=%04X\n",
      frame, tc, int(cycleOffset), unsigned(lo), unsigned(value & 0xFFFF), unsigned(pc),
      unsigned(ramWatchLastPc), line, unsigned(r.d[0]), unsigned(r.d[1]), unsigned(r.d[2]), unsigned(r.d[3]),
      unsigned(r.d[4]), unsigned(r.a[0]), unsigned(r.a[1]), unsigned(r.sr));
}

// ---------------------------------------------------------------------------
// Observers

void Bus::setMemoryAccessObserver(std::function<bool(uint32_t, uint32_t, bool)> observer) {
  memoryAccessObserver = std::move(observer);
}

// While an observer is set, z80Read leaves its inline RAM path and sends every read through
// z80ReadFull. An empty function brings the short path back.
void Bus::setZ80MemoryAccessObserver(std::function<bool(uint16_t, uint32_t, bool)> observer) {
  z80MemoryAccessObserver = std::move(observer);
}

// The code/data logger installs the DMA source-read observer itself and keeps
// it across breakpoint changes.
void Bus::clearAllMemoryAccessObservers() {
  memoryAccessObserver = nullptr;
  z80MemoryAccessObserver = nullptr;
}

// ---------------------------------------------------------------------------
// Peeks: no side effects, no observer, no timing.

uint8_t Bus::debugPeek8(uint32_t address) const {
  const uint32_t a = address & kMask24;
  // The add-ons are asked before the console's own map, since they may cover any of it. The
  // pointer is not tested here, so claimed() must hold only with a board in the slot.
  if (claimed(a)) return cartridgeHardware->debugPeek8(a);
  if (uint8_t b = 0xFF; mcdWindow && mcdMainPeek8(a, b)) return b;
  if (a < 0x400000) {
    if (inEepromRange(a)) return eepromByte(a);
    // Outside its window, an enabled switched save RAM hides the upper ROM half.
    if (cartridge && cartridge->sramEnabled && !(a >= cartridge->sramStart && a <= cartridge->sramEnd) &&
        sramEnabled && a >= 0x200000)
      return 0xFF;
    if (sramReadable(a)) return sramByte(a);
    return rom ? romByte(a) : 0xFF;
  }
  // The 64 KiB repeat through the whole top area: E01234 and FF1234 give the same byte.
  if (a >= 0xE00000) return workRam[a & 0xFFFF];
  // Ignores bit 15 and folds to 8 KiB, so A02010 shows z80Ram[0x10]. The RAM is shown whoever
  // holds the Z80 bus.
  if ((a & 0xFF4000) == 0xA00000) return z80Ram[a & 0x1FFF];
  // Addresses below 0x400000 have already returned, so the first test means 400000-7FFFFF. Even
  // addresses take the high byte of the open-bus word, odd ones the low byte.
  const bool openBus = a < 0x800000 || (a >= 0xC00018 && a <= 0xC0001F) || a == 0xA11101;
  if (openBus) {
    const uint16_t ob = openBusWord();
    return (a & 1) ? uint8_t(ob) : uint8_t(ob >> 8);
  }
  if (a == 0xA11100) {
    // Bit 0 is clear only when the bus is granted and the Z80 is out of reset. The other seven
    // bits are open bus: with a high byte of 4E the result is 4E or 4F.
    const uint8_t bit0 = z80BusGranted ? (z80ResetHeld ? 1 : 0) : 1;
    return uint8_t((uint8_t(openBusWord() >> 8) & 0xFE) | bit0);
  }
  // Everything left, the VDP ports among it, shows as 0xFF, because a real read there could change
  // the chip's state.
  return 0xFF;
}

uint16_t Bus::debugPeek16(uint32_t address) const {
  const uint32_t a = address & kMask24;
  if (claimed(a)) return cartridgeHardware->debugPeek16(a);
  if (uint16_t w = 0xFFFF; mcdWindow && mcdMainPeek16(a & ~1u, w)) return w;
  if (a < 0x400000) {
    if (inEepromRange(a)) return eepromWord(a);
    // Bytes of the word outside the save RAM window read 0xFF. With the window starting at 200001
    // and save RAM switched in, a peek at 200000 gives FF in the high byte and the first saved
    // byte in the low one.
    if (cartridge && cartridge->sramEnabled &&
        ((a >= cartridge->sramStart && a <= cartridge->sramEnd && cartridge->sramMapping == 1) ||
         (sramEnabled && a >= 0x200000))) {
      const uint8_t hi = (a >= cartridge->sramStart && a <= cartridge->sramEnd) ? sramByte(a) : 0xFF;
      const uint8_t lo =
          (a + 1 >= cartridge->sramStart && a + 1 <= cartridge->sramEnd) ? sramByte(a + 1) : 0xFF;
      return uint16_t(hi << 8 | lo);
    }
    if (!rom) return 0xFFFF;
    const uint32_t m = mappedRomAddress(a);
    // The next address may fall in another 512 KiB bank, as from 07FFFF to 080000, or past the
    // image, so rom[m + 1] would be the wrong byte. Each half is then looked up on its own.
    if ((a & 0x7FFFF) == 0x7FFFF || m + 1 >= romSize) return uint16_t(debugPeek8(a) << 8 | debugPeek8(a + 1));
    return uint16_t(rom[m] << 8 | rom[m + 1]);
  }
  // The second byte wraps inside work RAM: a word at FFFFFF pairs its last byte with its first.
  if (a >= 0xE00000) return uint16_t(workRam[a & 0xFFFF] << 8 | workRam[(a + 1) & 0xFFFF]);
  if ((a & 0xFF4000) == 0xA00000) {
    // The Z80 area is eight bits wide, so a word shows one byte on both halves: 12 reads as 1212,
    // not as two neighbouring bytes.
    const uint8_t b = z80Ram[a & 0x1FFF];
    return uint16_t(b << 8 | b);
  }
  return uint16_t(debugPeek8(a) << 8 | debugPeek8(a + 1));
}

// High word first. Each half is masked and decoded separately, so a long may span two areas, and
// one at FFFFFE continues at 000000.
uint32_t Bus::debugPeek32(uint32_t address) const {
  return uint32_t(debugPeek16(address)) << 16 | debugPeek16(address + 2);
}
