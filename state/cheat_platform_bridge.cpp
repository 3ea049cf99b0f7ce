// GenesisCheatPlatformBridge over the console's Bus and cartridge.
#include "state/cheat_platform_bridge.h"

#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/storage_stem.h"
#include "state/cheat_file.h"

namespace {
// The window is 0x2000 bytes long and its last address is inclusive.
constexpr uint32_t kZ80RamBase = 0xA00000;
constexpr uint32_t kZ80RamLast = 0xA01FFF;

// The mask ignores bits 24 and up, so the second test is what rejects an address such as
// 0x1FF0000.
bool inWorkRam(uint32_t address) {
  return (address & 0xFF0000) == 0xFF0000 && address <= 0xFFFFFF;
}
bool inZ80Ram(uint32_t address) {
  return address >= kZ80RamBase && address <= kZ80RamLast;
}

// Null when the cartridge hardware is absent or of another class, so the result doubles as the
// test for a lock-on setup.
const LockOnCartridgeHardware* lockOnOf(const Genesis& genesis) {
  return dynamic_cast<const LockOnCartridgeHardware*>(genesis.bus.cartridgeHardware);
}

// The locked-on cartridge's ROM bytes when the address is one of its words
// (from 0x200000 up to the patchable size), else null.
std::vector<uint8_t>* lockedRomFor(const Genesis& genesis, uint32_t address, uint32_t imageSize,
                                   size_t& offset) {
  // The cast lets the const read path and the patching path share one lookup; only restoreRom16
  // writes through the result.
  auto* lockOn = const_cast<LockOnCartridgeHardware*>(lockOnOf(genesis));
  if (!lockOn || address < 0x200000 || address >= imageSize) return nullptr;
  std::vector<uint8_t>& rom = lockOn->lockedCartridge().romImage;
  // The ROM repeats through its window and an odd address falls back to its word: with 0x80000
  // bytes, 0x280005 gives offset 4. An empty ROM gets offset 0 to avoid a modulo by zero, and
  // callers must still check the size before indexing.
  offset = rom.empty() ? 0 : (address % rom.size()) & ~size_t(1);
  return &rom;
}
}  // namespace

int32_t GenesisCheatPlatformBridge::cycle() const {
  // Accesses land where the 68000 stands in its current step, like a program access.
  return genesis.bus.m68k ? genesis.bus.m68k->cycles : 0;
}

// True only with a cartridge present, which is why callers may use the cartridge pointer after
// this test without a null check of their own.
bool GenesisCheatPlatformBridge::sramMapped() const {
  const Cartridge* c = genesis.bus.cartridge;
  return genesis.bus.sramEnabled && c && c->sramEnabled;
}

// Write protection on the bus blocks writes except under mapping 1, which ignores it.
bool GenesisCheatPlatformBridge::sramWritable() const {
  const Cartridge* c = genesis.bus.cartridge;
  return sramMapped() && (!genesis.bus.sramWriteProtect || c->sramMapping == 1);
}

bool GenesisCheatPlatformBridge::read8(uint32_t address, uint8_t& out) const {
  Bus& bus = genesis.bus;
  if (inWorkRam(address)) {
    out = bus.read8(address, cycle());
    return true;
  }
  if (inZ80Ram(address)) {
    // The Z80 address is the low 16 bits: 0xA01234 becomes 0x1234.
    out = bus.debugPeekZ80(uint16_t(address));
    return true;
  }
  const Cartridge* c = bus.cartridge;
  // sramMapped() has to stay first, since it guards the dereference of `c`.
  if (sramMapped() && address >= c->sramStart && address <= c->sramEnd) {
    out = bus.read8(address, cycle());
    return true;
  }
  return false;
}

bool GenesisCheatPlatformBridge::read16(uint32_t address, uint16_t& out) const {
  // Words exist only at even addresses, so an odd one is refused before any region is tried.
  if (address & 1) return false;
  Bus& bus = genesis.bus;
  if (inWorkRam(address)) {
    out = bus.read16(address, cycle());
    return true;
  }
  // The last word that fits starts at offset 0x1FFE and ends on the window's final byte. It is
  // built from two byte peeks, high byte first.
  if (address >= kZ80RamBase && address - kZ80RamBase <= 0x1FFE) {
    out = uint16_t(bus.debugPeekZ80(uint16_t(address)) << 8 | bus.debugPeekZ80(uint16_t(address + 1)));
    return true;
  }
  const Cartridge* c = bus.cartridge;
  // sramEnd is inclusive, so a word may not start on it; the byte accessors do accept it.
  if (sramMapped() && address >= c->sramStart && address < c->sramEnd) {
    out = bus.read16(address, cycle());
    return true;
  }
  return false;
}

// Any address outside the three RAM regions returns false, so ROM changes have to go through
// patchRom16.
bool GenesisCheatPlatformBridge::write8(uint32_t address, uint8_t value) {
  Bus& bus = genesis.bus;
  if (inWorkRam(address)) {
    bus.write8(address, value, cycle());
    return true;
  }
  if (inZ80Ram(address)) {
    bus.z80Write(uint16_t(address), value);
    return true;
  }
  const Cartridge* c = bus.cartridge;
  if (sramWritable() && address >= c->sramStart && address <= c->sramEnd) {
    bus.write8(address, value, cycle());
    return true;
  }
  return false;
}

bool GenesisCheatPlatformBridge::write16(uint32_t address, uint16_t value) {
  if (address & 1) return false;
  Bus& bus = genesis.bus;
  if (inWorkRam(address)) {
    bus.write16(address, value, cycle());
    return true;
  }
  if (address >= kZ80RamBase && address - kZ80RamBase <= 0x1FFE) {
    // The high byte goes to the lower address, matching the order read16 uses.
    bus.z80Write(uint16_t(address), uint8_t(value >> 8));
    bus.z80Write(uint16_t(address + 1), uint8_t(value));
    return true;
  }
  const Cartridge* c = bus.cartridge;
  if (sramWritable() && address >= c->sramStart && address < c->sramEnd) {
    bus.write16(address, value, cycle());
    return true;
  }
  return false;
}

void GenesisCheatPlatformBridge::enumerateWritableRanges(std::vector<Cheats::MemoryRange>& out) const {
  out.clear();
  out.push_back({0xFF0000, 0xFFFFFF, 0});
  out.push_back({kZ80RamBase, kZ80RamLast, 1});
  // SRAM is listed only while it can be written now, so the list can change between calls as the
  // bus settings change.
  if (sramWritable()) out.push_back({genesis.bus.cartridge->sramStart, genesis.bus.cartridge->sramEnd, 2});
}

uint32_t GenesisCheatPlatformBridge::romImageSize() const {
  // With the chip image present its bank covers the upper cartridge's 0x300000 and up.
  if (const LockOnCartridgeHardware* lockOn = lockOnOf(genesis))
    return lockOn->chipImage().empty() ? 0x400000 : 0x300000;
  return genesis.bus.rom ? genesis.bus.romSize : 0;
}

bool GenesisCheatPlatformBridge::readRom16(uint32_t address, uint16_t& out) const {
  size_t offset = 0;
  // The locked-on cartridge is tried first; lower addresses, and setups without one, fall through
  // to the bus ROM.
  if (const std::vector<uint8_t>* rom = lockedRomFor(genesis, address, romImageSize(), offset)) {
    // Both bytes must exist: in a 5-byte ROM, offset 4 is refused because byte 5 is past the end.
    if (rom->size() < 2 || offset + 1 >= rom->size()) return false;
    out = uint16_t((*rom)[offset] << 8 | (*rom)[offset + 1]);
    return true;
  }
  const Bus& bus = genesis.bus;
  const uint32_t a = address & 0xFFFFFE;
  if (!bus.rom || uint64_t(a) + 1 >= bus.romSize) return false;
  out = uint16_t(bus.rom[a] << 8 | bus.rom[a + 1]);
  return true;
}

bool GenesisCheatPlatformBridge::patchRom16(uint32_t address, uint16_t value, uint16_t& replaced) {
  // The old word is saved before the write so the caller can hand it back to restoreRom16.
  // Patching a patched address returns the earlier patch's word, so overlapping patches must be
  // undone in reverse order.
  if (!readRom16(address, replaced)) return false;
  return restoreRom16(address, value);
}

// The plain word write behind both patching and undoing. It resolves addresses and checks bounds
// exactly as readRom16 does, so a word that could be read can also be put back.
bool GenesisCheatPlatformBridge::restoreRom16(uint32_t address, uint16_t word) {
  size_t offset = 0;
  if (std::vector<uint8_t>* rom = lockedRomFor(genesis, address, romImageSize(), offset)) {
    if (rom->size() < 2 || offset + 1 >= rom->size()) return false;
    (*rom)[offset] = uint8_t(word >> 8);
    (*rom)[offset + 1] = uint8_t(word);
    return true;
  }
  Bus& bus = genesis.bus;
  const uint32_t a = address & 0xFFFFFE;
  if (!bus.rom || uint64_t(a) + 1 >= bus.romSize) return false;
  bus.rom[a] = uint8_t(word >> 8);
  bus.rom[a + 1] = uint8_t(word);
  return true;
}

namespace Cheats {
std::filesystem::path getCheatPath(const Genesis& genesis, const std::filesystem::path& cheatsDirectory) {
  const std::string identity =
      sessionRomIdentity(genesis.cartridge, lockOnOf(genesis), genesis.megaCd != nullptr,
                         genesis.mars != nullptr, std::string());
  // The three-argument overload builds the name; this one only gathers its inputs. Without a ROM
  // path the identity alone names the list.
  if (!genesis.romPath.empty()) return getCheatPath(cheatsDirectory, genesis.romPath, identity);
  if (!genesis.cartridge.romImage.empty() || !identity.empty())
    return getCheatPath(cheatsDirectory, "", identity);
  return {};
}
}  // namespace Cheats
