// Bus lifecycle, ROM mapper and the 68000 memory map.
#include "machine/bus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/debug_mode.h"
#include "cpu/z80.h"
#include "machine/psg.h"
#include "machine/ym2612.h"
#include "media/cartridge.h"
#include "video/vdp.h"

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
// Shared by loadROMData and refreshRomReadFastPath: the padded read limit is right only while both
// round the image size up by the same unit.
constexpr size_t kRomPadding = 0x10000;

}  // namespace

Bus::Bus() : workRam(65536, 0) {}

Bus::~Bus() = default;

void Bus::reset(ConsoleResetKind kind) {
  m68kHoldUntilMclk = 0;
  dataPortBlocked = false;
  if (kind == ConsoleResetKind::PowerOn) {
    std::fill(workRam.begin(), workRam.end(), uint8_t(0));
    std::memset(z80Ram, 0, sizeof z80Ram);
  }
  ports.reset();
  for (int i = 0; i < 8; ++i) romBanks[i] = uint8_t(i);
  sramWriteProtect = sramEnabled = false;
  z80BusRequested = z80BusGranted = false;
  z80ResetHeld = true;
  requestZ80Cycle = releaseZ80Cycle = 0;
  requestMclk = releaseMclk = 0;
  z80CycleCounter = 0;
  fifoReadMemoValid = false;
  waitStateLog.clear();
  z80BankRegister = 0;
  bankAccessCount = bankPenaltyZ80Cycles = z80AreaAccessCount = 0;
  if (cartridgeHardware) cartridgeHardware->reset();
  // Comes last because the limits depend on the banks just set to identity and on the cartridge
  // hardware, whose reported limit is read again after its own reset.
  refreshRomReadFastPath();
}

bool Bus::loadROMData(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return false;
  // An image of 0x12345 bytes is padded to 0x20000 with 0xFF. romSize keeps the unpadded size, so
  // bounds checks against it stop at the real image.
  const size_t padded = (bytes.size() + kRomPadding - 1) / kRomPadding * kRomPadding;
  auto fresh = std::make_unique<uint8_t[]>(padded);
  std::memcpy(fresh.get(), bytes.data(), bytes.size());
  std::memset(fresh.get() + bytes.size(), 0xFF, padded - bytes.size());
  rom = std::move(fresh);
  romSize = uint32_t(bytes.size());
  refreshRomReadFastPath();
  return true;
}

void Bus::clearROM() {
  rom.reset();
  romSize = 0;
  refreshRomReadFastPath();
}

bool Bus::romMapperIsIdentity() const {
  for (int i = 0; i < 8; ++i)
    if (romBanks[i] != i) return false;
  return true;
}

uint32_t Bus::mappedRomAddress(uint32_t a) const {
  // Address bits 19 to 21 pick one of eight 512 KB slots and the low 19 bits pass through: with
  // romBanks[1] = 5, 0x081234 becomes 0x281234. The result can lie beyond the image, so callers
  // compare it with romSize.
  uint32_t m = (uint32_t(romBanks[(a >> 19) & 7]) << 19) | (a & 0x7FFFF);
  // A switched save RAM that starts right at the ROM's end lets the ROM wrap.
  if (m >= romSize && romSize > 0 && cartridge && cartridge->sramEnabled && cartridge->sramMapping == 2 &&
      cartridge->sramStart == uint32_t(cartridge->romImage.size())) {
    m %= romSize;
  }
  return m;
}

void Bus::refreshRomReadFastPath() {
  // Starting from zero makes each early return send ROM reads through the slow path, which applies
  // the mapper, EEPROM and save RAM rules. After a change to rom, romBanks or the cartridge setup
  // this must run again, or the fast path would keep reading rom[a] under the old rules.
  romFastPathLimit = romDirectLimit = romPaddedLimit = 0;
  if (!rom || romSize == 0 || !romMapperIsIdentity()) return;
  uint32_t limit = std::min<uint32_t>(romSize, 0x400000);
  if (cartridge) {
    if (cartridge->eepromEnabled) return;
    // Save RAM can be switched in from 0x200000 up, so a larger ROM may be read directly only
    // below that.
    if (cartridge->sramEnabled && romSize > 0x200000) limit = 0x200000;
  }
  romDirectLimit = limit;
  const uint32_t cap =
      cartridgeHardware ? std::min(cartridgeHardware->romReadFastPathLimit(), uint32_t(0x300000)) : 0x400000;
  romFastPathLimit = std::min(limit, cap);
  romPaddedLimit = romFastPathLimit;
  // Past the image the ROM area reads its padding only while save RAM cannot
  // answer there or wrap the ROM.
  if (romSize < 0x400000 && !(cartridge && cartridge->sramEnabled))
    romPaddedLimit = std::min(
        {uint32_t((romSize + kRomPadding - 1) / kRomPadding * kRomPadding), uint32_t(0x400000), cap});
}

// ---------------------------------------------------------------------------
// Helpers of the cartridge area

bool Bus::inEepromRange(uint32_t a, const void** map) const {
  if (!cartridge || !cartridge->eepromEnabled) return false;
  for (const auto& m : cartridge->eepromMaps) {
    if (a >= m.first && a <= m.last) {
      if (map) *map = &m;
      return true;
    }
  }
  return false;
}

bool Bus::claimed(uint32_t a) const {
  // EEPROM ranges take precedence over the cartridge hardware. The claimed read and write methods
  // use cartridgeHardware without a null test, so they may be entered only after this has returned
  // true.
  return cartridgeHardware && !inEepromRange(a) && cartridgeHardware->claimsAddress(a);
}

uint8_t Bus::eepromByte(uint32_t a) const {
  const void* p = nullptr;
  if (!inEepromRange(a, &p)) return 0;
  const auto& m = *static_cast<const Cartridge::EEPROMMap*>(p);
  // The data line reads high only while both sides hold it high; either one can pull it low.
  const bool high = cartridge->eepromTransfer.sdaIn && cartridge->eepromTransfer.sdaOut;
  // The even byte carries word bits 15 to 8 and the odd byte bits 7 to 0. With sdaOutBit 8, an
  // even address gives index 0 and value 0x01, while an odd one gives index 8, which is out of
  // range and reads 0.
  const int index = (a & 1) ? int(m.sdaOutBit) : int(m.sdaOutBit) - 8;
  if (index < 0 || index > 7) return 0;
  return high ? uint8_t(1u << index) : 0;
}

uint16_t Bus::eepromWord(uint32_t a) const {
  const void* p = nullptr;
  if (!inEepromRange(a, &p)) return 0;
  const auto& m = *static_cast<const Cartridge::EEPROMMap*>(p);
  const bool high = cartridge->eepromTransfer.sdaIn && cartridge->eepromTransfer.sdaOut;
  return (high && m.sdaOutBit <= 15) ? uint16_t(1u << m.sdaOutBit) : 0;
}

bool Bus::sramReadable(uint32_t a) const {
  if (!cartridge || !cartridge->sramEnabled) return false;
  const bool inWindow = a >= cartridge->sramStart && a <= cartridge->sramEnd;
  // cartridge->sramEnabled says the cartridge has save RAM; the bus's own sramEnabled is the latch
  // set by mapperWrite. Mapping 1 ignores the latch, while other mappings need it and an address
  // from 0x200000 up.
  return inWindow && (cartridge->sramMapping == 1 || (sramEnabled && a >= 0x200000));
}

uint8_t Bus::sramByte(uint32_t a) const {
  return cartridge->readSRAM8(a);
}

bool Bus::sramWritable(uint32_t a) const {
  if (!cartridge || !cartridge->sramEnabled || a > cartridge->sramEnd) return false;
  const bool inWindow = a >= cartridge->sramStart;
  // Mapping 1 also ignores the write-protect bit, which matters only for RAM reached through the
  // latch.
  return (inWindow && cartridge->sramMapping == 1) || (sramEnabled && inWindow && !sramWriteProtect);
}

void Bus::sramWriteByte(uint32_t a, uint8_t value) {
  cartridge->writeSRAM8(a, value);
}

uint8_t Bus::romByte(uint32_t a) const {
  const uint32_t m = mappedRomAddress(a);
  return m < romSize ? rom[m] : 0xFF;
}

uint16_t Bus::openBusWord() const {
  if (!m68k) return 0;
  const auto& p = m68k->prefetch;
  const uint64_t n = p.count;
  // Takes the last queued word, index count - 1, capped at 7; an empty queue reads slot 0 instead
  // of wrapping below zero.
  const uint64_t i = n == 0 ? 0 : std::min<uint64_t>(n - 1, 7);
  return p.words[i];
}

void Bus::notify(uint32_t a, uint32_t size, bool isWrite) {
  // Word accesses built from two byte accesses set observersSuppressed, so an observer sees one
  // 2-byte access without two extra single ones. A true result from the observer asks the owner to
  // break.
  if (memoryAccessObserver && !observersSuppressed) {
    if (memoryAccessObserver(a, size, isWrite) && owner.connected()) owner.requestBreak();
  }
}

void Bus::notifyZ80(uint16_t a, uint32_t size, bool isWrite) {
  if (z80MemoryAccessObserver) {
    if (z80MemoryAccessObserver(a, size, isWrite) && owner.connected()) owner.requestBreak();
  }
}

// ---------------------------------------------------------------------------
// Claimed accesses

void Bus::advanceClocked(uint64_t mc) {
  if (clockedHardware[0]) clockedHardware[0]->advanceToMasterClock(mc);
  if (clockedHardware[1]) clockedHardware[1]->advanceToMasterClock(mc);
}

bool Bus::marsBusTraced(uint32_t a) {
  // The subtraction wraps for lower addresses, so one unsigned compare accepts exactly 0xA15100 to
  // 0xA1512F. Testing it first keeps other accesses away from the static switch.
  if (a - 0xA15100u >= 0x30u) return false;
  static const bool on =
      zudarodi::devSwitchOn("GENESIS_LOG_MARS_BUS") || zudarodi::devSwitchOn("GENESIS_LOG_MARS_COMM_BUS");
  return on;
}

void Bus::traceMarsBus(char op, int bits, uint32_t a, uint16_t value,
                       const HardwareAccessContext& ctx) const {
  std::fprintf(
      stderr,
      "[MARS-BUS] frame=%d op=%c%d addr=%06X value=%0*X pc=%06X lastpc=%06X ir=%04X sr=%04X partial=%d "
      "total68k=%llu scanline=%d lineMclk=%d masterClock=%llu\n",
      vdp ? vdp->frameNumber : 0, op, bits, unsigned(a), bits / 4, unsigned(value),
      m68k ? unsigned(m68k->pc & 0xFFFFFF) : 0u, m68k ? unsigned(m68k->instructionPc) : 0u,
      m68k ? unsigned(m68k->instructionIr) : 0u, m68k ? unsigned(m68k->sr) : 0u,
      m68k ? int(m68k->accessCycleBias) : 0, m68k ? (unsigned long long)m68k->totalCycles : 0ull, ctx.line,
      ctx.lineMclk, (unsigned long long)ctx.masterClock);
}

uint8_t Bus::claimedRead8(uint32_t a, int32_t cycleOffset) {
  HardwareAccessContext ctx = makeM68KAccessContext((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
  // Catching the devices up is skipped when the hardware does not need it for this address; the
  // context is then marked, so that read8 can tell its state may lag behind ctx.masterClock.
  if (clockedHardware[1] || cartridgeHardware->requiresM68KReadSync(a)) {
    advanceClocked(ctx.masterClock);
  } else {
    ctx.unsynchronised = true;
  }
  uint8_t v = 0xFF;
  if (cartridgeHardware->read8(a, ctx, v)) {
    chargeWait(cartridgeHardware->takeM68KWaitCycles());
  } else {
    v = 0xFF;
  }
  if (marsBusTraced(a)) [[unlikely]]
    traceMarsBus('R', 8, a, v, ctx);
  notify(a, 1, false);
  return v;
}

uint16_t Bus::claimedRead16(uint32_t a, int32_t cycleOffset) {
  HardwareAccessContext ctx = makeM68KAccessContext((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
  if (clockedHardware[1] || cartridgeHardware->requiresM68KReadSync(a)) {
    advanceClocked(ctx.masterClock);
  } else {
    ctx.unsynchronised = true;
  }
  uint16_t v = 0xFFFF;
  if (cartridgeHardware->read16(a, ctx, v)) {
    chargeWait(cartridgeHardware->takeM68KWaitCycles());
  } else {
    v = 0xFFFF;
  }
  if (marsBusTraced(a)) [[unlikely]]
    traceMarsBus('R', 16, a, v, ctx);
  notify(a, 2, false);
  return v;
}

void Bus::claimedWrite8(uint32_t a, uint8_t value, int32_t cycleOffset) {
  const HardwareAccessContext ctx = makeM68KAccessContext((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
  // Writes, unlike reads, synchronise every time, so that a change takes effect after everything
  // the devices did before it. The observer is told by writeByteSlow, not here.
  advanceClocked(ctx.masterClock);
  if (marsBusTraced(a)) [[unlikely]]
    traceMarsBus('W', 8, a, value, ctx);
  if (cartridgeHardware->write8(a, value, ctx)) chargeWait(cartridgeHardware->takeM68KWaitCycles());
}

void Bus::claimedWrite16(uint32_t a, uint16_t value, int32_t cycleOffset) {
  const HardwareAccessContext ctx = makeM68KAccessContext((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
  advanceClocked(ctx.masterClock);
  if (marsBusTraced(a)) [[unlikely]]
    traceMarsBus('W', 16, a, value, ctx);
  if (cartridgeHardware->write16(a, value, ctx)) chargeWait(cartridgeHardware->takeM68KWaitCycles());
}

// ---------------------------------------------------------------------------
// 68000 reads

uint8_t Bus::read8(uint32_t address) {
  return read8(address, m68k ? m68k->cycles : 0);
}
uint16_t Bus::read16(uint32_t address) {
  return read16(address, m68k ? m68k->cycles : 0);
}
void Bus::write8(uint32_t address, uint8_t value) {
  write8(address, value, m68k ? m68k->cycles : 0);
}
void Bus::write16(uint32_t address, uint16_t value) {
  write16(address, value, m68k ? m68k->cycles : 0);
}

uint8_t Bus::read8(uint32_t address, int32_t cycleOffset) {
  const uint32_t a = address & kMask24;
  if (a < romFastPathLimit) {
    // Hardware may take over the first 0x100 bytes even below the fast limit. The claim is checked
    // nowhere else below it, so romReadFastPathLimit must stop short of other claimed addresses.
    if (a < 0x100 && claimed(a)) return claimedRead8(a, cycleOffset);
    const uint8_t v = rom[a];
    notify(a, 1, false);
    return v;
  }
  // This shortcut skips notify, so it is taken only when no observer would be called. The 64 KB of
  // work RAM repeat through the range: 0xE01234 and 0xFF1234 are the same byte.
  if (a >= 0xE00000 && (!memoryAccessObserver || observersSuppressed) && !claimed(a))
    return workRam[a & 0xFFFF];
  return readByteSlow(a, cycleOffset);
}

uint8_t Bus::ymStatusRead(uint32_t a, int32_t cycleOffset) {
  // The sound side is run up to this access first, so the status is that of the moment the 68000
  // reads it.
  if (owner.connected()) owner.syncAudioToM68KAccess((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
  return ym2612 ? ym2612->readStatus(int(a & 3)) : 0;
}

uint8_t Bus::readByteSlow(uint32_t a, int32_t cycleOffset) {
  // The order of the tests is the priority: claimed hardware, then mcdWindow, then the fixed map.
  // An address that no branch handles keeps 0xFF.
  if (claimed(a)) return claimedRead8(a, cycleOffset);
  uint8_t v = 0xFF;
  if (mcdWindow && mcdMainRead8(a, (m68k ? m68k->accessCycleBias : 0) + cycleOffset, v, false)) {
    notify(a, 1, false);
    return v;
  }
  if (a < 0x400000) {
    if (inEepromRange(a)) {
      v = eepromByte(a);
    } else if (cartridge && cartridge->sramEnabled &&
               !(a >= cartridge->sramStart && a <= cartridge->sramEnd) && sramEnabled && a >= 0x200000) {
      // With the save RAM latched in, addresses from 0x200000 up that lie outside its window read
      // 0xFF instead of falling through to ROM.
      v = 0xFF;
    } else if (sramReadable(a)) {
      v = sramByte(a);
    } else {
      v = rom ? romByte(a) : 0xFF;
    }
  } else if (a < 0x800000) {
    const uint16_t ob = openBusWord();
    v = (a & 1) ? uint8_t(ob) : uint8_t(ob >> 8);
  } else if (a >= 0xE00000) {
    v = workRam[a & 0xFFFF];
  } else if (a >= 0xA00000 && a < 0xA10000) {
    ++z80AreaAccessCount;
    chargeWait(1);
    // Bit 14 clear selects Z80 RAM, whose 8 KB repeat, so 0xA02000 reads z80Ram[0]. Without the
    // granted bus, or while the Z80 is held in reset, it reads 0xFF.
    if ((a & 0xA04000) == 0xA00000) {
      v = (z80BusGranted && !z80ResetHeld) ? z80Ram[a & 0x1FFF] : 0xFF;
    } else if (a >= 0xA04000 && a <= 0xA04003) {
      v = ymStatusRead(a, cycleOffset);
    }
  } else if (a >= 0xA10000 && a < 0xA10020) {
    v = ports.read(a, cycleOffset);
  } else if (a == 0xA11100) {
    v = arbitrationRead(cycleOffset);
  } else if (a == 0xA11101) {
    v = uint8_t(openBusWord());
  } else if (a >= 0xA130F0 && a <= 0xA130FF) {
    // 0xA130F3 gives (a >> 1) & 7 = 1 and reads back romBanks[1]; an even address reads the save
    // RAM latch.
    v = (a & 1) ? romBanks[(a >> 1) & 7] : uint8_t(sramEnabled ? 1 : 0);
  } else if (a >= 0xA14000 && a <= 0xA14003) {
    v = 0;
  } else if (a >= 0xC00000 && a <= 0xC0001F && vdp) {
    const uint16_t w = vdpPortReadWord(a, cycleOffset);
    v = (a & 1) ? uint8_t(w) : uint8_t(w >> 8);
  }
  notify(a, 1, false);
  return v;
}

uint16_t Bus::read16(uint32_t address, int32_t cycleOffset) {
  const uint32_t a = address & kMask24;
  if (a + 1 < romFastPathLimit) {
    if (a < 0x100 && claimed(a)) return claimedRead16(a, cycleOffset);
    const uint16_t v = uint16_t(rom[a] << 8 | rom[a + 1]);
    notify(a, 2, false);
    return v;
  }
  if (a >= 0xE00000 && (!memoryAccessObserver || observersSuppressed) && !claimed(a))
    return uint16_t(workRam[a & 0xFFFF] << 8 | workRam[(a + 1) & 0xFFFF]);
  return readWordSlow(a, cycleOffset);
}

uint16_t Bus::readWordSlow(uint32_t a, int32_t cycleOffset) {
  if (a >= 0xC00000 && a <= 0xC0001F && vdp) {
    const uint16_t v = vdpPortReadWord(a, cycleOffset);
    notify(a, 2, false);
    return v;
  }
  if (claimed(a)) return claimedRead16(a, cycleOffset);
  uint16_t v = 0xFFFF;
  if (mcdWindow && mcdMainRead16(a, (m68k ? m68k->accessCycleBias : 0) + cycleOffset, v)) {
    notify(a, 2, false);
    return v;
  }
  if (a < 0x400000) {
    if (inEepromRange(a)) {
      v = eepromWord(a);
    } else if (cartridge && cartridge->sramEnabled &&
               ((a >= cartridge->sramStart && a <= cartridge->sramEnd && cartridge->sramMapping == 1) ||
                (sramEnabled && a >= 0x200000))) {
      // Each byte lane is read on its own with the window, lane and mask rules.
      const uint8_t hi = (a >= cartridge->sramStart && a <= cartridge->sramEnd) ? sramByte(a) : 0xFF;
      const uint8_t lo =
          (a + 1 >= cartridge->sramStart && a + 1 <= cartridge->sramEnd) ? sramByte(a + 1) : 0xFF;
      v = uint16_t(hi << 8 | lo);
    } else if (!rom) {
      v = 0xFFFF;
    } else {
      const uint32_t m = mappedRomAddress(a);
      // The second byte of the word may fall in another bank or past the image, so each byte is
      // then mapped and read on its own. The saved flag is restored rather than cleared, because
      // it may already have been set on entry.
      if ((a & 0x7FFFF) == 0x7FFFF || m + 1 >= romSize) {
        const bool saved = observersSuppressed;
        observersSuppressed = true;
        v = uint16_t(readByteSlow(a, cycleOffset) << 8 | readByteSlow(a + 1, cycleOffset));
        observersSuppressed = saved;
      } else {
        v = uint16_t(rom[m] << 8 | rom[m + 1]);
      }
    }
  } else if (a >= 0xE00000) {
    v = uint16_t(workRam[a & 0xFFFF] << 8 | workRam[(a + 1) & 0xFFFF]);
  } else if (a >= 0xA00000 && a < 0xA10000 &&
             ((a & 0xA04000) == 0xA00000 || (a >= 0xA04000 && a <= 0xA04003))) {
    ++z80AreaAccessCount;
    chargeWait(1);
    uint8_t b;
    if ((a & 0xA04000) == 0xA00000) {
      b = (z80BusGranted && !z80ResetHeld) ? z80Ram[a & 0x1FFF] : 0xFF;
    } else {
      b = ymStatusRead(a, cycleOffset);
    }
    // One byte is fetched and appears in both halves, so 0x5A reads as 0x5A5A.
    v = uint16_t(b << 8 | b);
  } else if (a >= 0xA10000 && a < 0xA10020) {
    v = ports.readWord(a, cycleOffset);
  } else if (a >= 0x400000 && a < 0xE00000) {
    const bool saved = observersSuppressed;
    observersSuppressed = true;
    v = uint16_t(readByteSlow(a, cycleOffset) << 8 | readByteSlow(a + 1, cycleOffset));
    observersSuppressed = saved;
  }
  notify(a, 2, false);
  return v;
}

// ---------------------------------------------------------------------------
// 68000 writes

void Bus::write8(uint32_t address, uint8_t value, int32_t cycleOffset) {
  writeByteSlow(address & kMask24, value, cycleOffset);
}

void Bus::mapperWrite(uint32_t a, uint8_t value) {
  if (a & 1) {
    // 0xA130F1 gives slot 0, which holds the save RAM enable in bit 0 and write protect in bit 1,
    // so the first ROM bank cannot be switched here and stays as reset left it. 0xA130F3 gives
    // slot 1.
    const int i = (a >> 1) & 7;
    if (i == 0) {
      sramEnabled = value & 1;
      sramWriteProtect = (value & 2) != 0;
    } else {
      romBanks[i] = value & 0x3F;
    }
  }
  // A bank moved away from identity must turn the fast path off, or read8 would keep returning
  // rom[a] from the unswitched bank.
  refreshRomReadFastPath();
}

void Bus::writeByteSlow(uint32_t a, uint8_t value, int32_t cycleOffset) {
  // Sampled before the access; the observer is tested again afterwards, so one removed during the
  // access is not called.
  const bool observe = memoryAccessObserver && !observersSuppressed;
  if (claimed(a)) {
    claimedWrite8(a, value, cycleOffset);
  } else if (mcdWindow && mcdMainWrite8(a, value, (m68k ? m68k->accessCycleBias : 0) + cycleOffset, false)) {
  } else if (a >= 0x200000 && a < 0x400000) {
    // Writes below 0x200000 match no branch of the fixed map and are dropped, as are writes here
    // that hit neither EEPROM nor writable save RAM.
    if (inEepromRange(a)) {
      cartridge->writeEEPROM8(a, value);
    } else if (sramWritable(a)) {
      sramWriteByte(a, value);
    }
  } else if (a >= 0xE00000) {
    workRam[a & 0xFFFF] = value;
    if (ramWriteWatch) logRamWrite(a, value, false, cycleOffset);
  } else if (a >= 0xA00000 && a < 0xA10000) {
    ++z80AreaAccessCount;
    chargeWait(1);
    if ((a & 0xA04000) == 0xA00000) {
      if (z80BusGranted && !z80ResetHeld) {
        z80Ram[a & 0x1FFF] = value;
        notifyZ80(uint16_t(a & 0x1FFF), 1, true);
      }
    } else if (a >= 0xA04000 && a <= 0xA04003) {
      if (owner.connected()) owner.syncAudioToM68KAccess((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
      if (ym2612) {
        if (a & 1) {
          ym2612->writeData(value, int((a >> 1) & 1));
        } else {
          ym2612->writeAddress(value, int((a >> 1) & 1));
        }
      }
    }
  } else if (a >= 0xA10000 && a < 0xA10020) {
    ports.write(a, value, cycleOffset);
  } else if (a == 0xA11100 || a == 0xA11200) {
    arbitrationWrite(a, value, cycleOffset);
  } else if (a >= 0xA130F0 && a <= 0xA130FF) {
    mapperWrite(a, value);
  } else if (a == 0xC00011) {
    if (psg) {
      // The PSG catches up before the write, so that sound already due is made with the old
      // register values.
      if (owner.connected()) owner.catchUpPsgToZ80();
      psg->write(value);
    }
  } else if (a >= 0xC00000 && a <= 0xC0001F && vdp) {
    // The VDP port takes words, so a byte is sent in both halves: 0x12 goes out as 0x1212, with
    // false marking it as a byte write.
    vdpPortWrite(a, uint16_t(value << 8 | value), false, cycleOffset);
  }
  if (observe && memoryAccessObserver) {
    if (memoryAccessObserver(a, 1, true) && owner.connected()) owner.requestBreak();
  }
}

void Bus::write16(uint32_t address, uint16_t value, int32_t cycleOffset) {
  writeWordSlow(address & kMask24, value, cycleOffset);
}

void Bus::writeWordSlow(uint32_t a, uint16_t value, int32_t cycleOffset) {
  const bool observe = memoryAccessObserver && !observersSuppressed;
  if (a >= 0xC00000 && a <= 0xC0001F && vdp) {
    vdpPortWrite(a, value, true, cycleOffset);
  } else if (claimed(a)) {
    claimedWrite16(a, value, cycleOffset);
  } else if (mcdWindow && mcdMainWrite16(a, value, (m68k ? m68k->accessCycleBias : 0) + cycleOffset)) {
  } else if (a < 0x400000) {
    if (a >= 0x200000) {
      if (inEepromRange(a)) {
        cartridge->writeEEPROM16(a, value);
      } else {
        // Each byte is checked on its own, so a word across the window's edge stores just the half
        // that lies inside.
        if (sramWritable(a)) sramWriteByte(a, uint8_t(value >> 8));
        if (sramWritable(a + 1)) sramWriteByte(a + 1, uint8_t(value));
      }
    }
  } else if (a >= 0xE00000) {
    workRam[a & 0xFFFF] = uint8_t(value >> 8);
    workRam[(a + 1) & 0xFFFF] = uint8_t(value);
    if (ramWriteWatch) logRamWrite(a, value, true, cycleOffset);
  } else if (a >= 0xA00000 && a < 0xA10000 &&
             ((a & 0xA04000) == 0xA00000 || (a >= 0xA04000 && a <= 0xA04003))) {
    ++z80AreaAccessCount;
    chargeWait(1);
    // The Z80 side takes just the high byte of a word: 0x1234 written to 0xA00000 stores 0x12 and
    // the low byte is lost.
    const uint8_t hi = uint8_t(value >> 8);
    if ((a & 0xA04000) == 0xA00000) {
      if (z80BusGranted && !z80ResetHeld) {
        z80Ram[a & 0x1FFF] = hi;
        notifyZ80(uint16_t(a & 0x1FFF), 1, true);
      }
    } else {
      if (owner.connected()) owner.syncAudioToM68KAccess((m68k ? m68k->accessCycleBias : 0) + cycleOffset);
      // A word can select a YM register but not load one, so register data has to come in byte
      // writes.
      if (ym2612 && !(a & 1)) ym2612->writeAddress(hi, int((a >> 1) & 1));
    }
  } else if (a >= 0xA10000 && a < 0xA10020) {
    ports.writeWord(a, value, cycleOffset);
  } else {
    const bool saved = observersSuppressed;
    observersSuppressed = true;
    // The remaining addresses get two byte writes, high byte first: a word 0x0100 to 0xA11100
    // passes 0x01 to arbitrationWrite, and the 0x00 for 0xA11101 matches no branch of the fixed
    // map.
    writeByteSlow(a, uint8_t(value >> 8), cycleOffset);
    writeByteSlow(a + 1, uint8_t(value), cycleOffset);
    observersSuppressed = saved;
  }
  if (observe && memoryAccessObserver) {
    if (memoryAccessObserver(a, 2, true) && owner.connected()) owner.requestBreak();
  }
}
