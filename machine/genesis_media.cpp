// The console's media beyond a plain cartridge: the lock-on pair, battery
// saves of the cartridge in question and the names per-game files take.
#include <cstdio>

#include "machine/genesis.h"
#include "state/cheat_engine.h"

// Battery saves go to whichever cartridge is in play, and the console's media are swapped in and
// out here. With a lock-on present, the saves and the names of their files come from the locked
// cartridge and its ROM path, otherwise from the plain one. Load and save share
// persistentMemoryStatus. The bus holds raw pointers to the cartridge and the lock-on, so each
// swap resets them and then refreshes the ROM read fast path.
std::string Genesis::sessionRomIdentity() const {
  return ::sessionRomIdentity(cartridge, lockOn.get(), megaCd != nullptr, mars != nullptr,
                              mcdDiscStorageStem);
}

std::string Genesis::romStorageStem(size_t maxLength) const {
  return ::romStorageStem(romPath, sessionRomIdentity(), maxLength);
}

const Cartridge& Genesis::persistentCartridge() const {
  return lockOn ? lockOn->lockedCartridge() : cartridge;
}

Cartridge& Genesis::persistentCartridge() {
  return lockOn ? lockOn->lockedCartridge() : cartridge;
}

// Tests lockOn just as persistentCartridge() does, so the path and the cartridge handed to
// BatterySave belong to the same game.
const std::string& Genesis::persistentRomPath() const {
  return lockOn ? lockOnUpperRomPath : romPath;
}

std::string Genesis::persistentMemoryStorageStem() const {
  return BatterySave::persistentMemoryStorageStem(persistentRomPath(), persistentCartridge());
}

std::filesystem::path Genesis::persistentMemoryPath() const {
  return BatterySave::persistentMemoryPath(storagePaths.sram, persistentRomPath(), persistentCartridge());
}

bool Genesis::loadCartridgePersistentMemory(std::string* error) {
  return BatterySave::loadCartridgePersistentMemory(persistentCartridge(), storagePaths.sram,
                                                    persistentRomPath(), persistentMemoryStatus, error);
}

bool Genesis::loadPersistentMemory(std::string* error) {
  if (error) error->clear();
  // Cleared even when the cartridge has no persistent memory, so an earlier game's failure does
  // not linger.
  persistentMemoryStatus.clear();
  bool ok = true;
  if (BatterySave::hasPersistentMemory(persistentCartridge())) {
    std::string message;
    ok = loadCartridgePersistentMemory(&message);
    if (!ok && error) *error = message;
  }
  // The Mega-CD's backup RAM and RAM cart follow here when that board lands.
  return ok;
}

bool Genesis::saveCartridgePersistentMemory(std::string* error) const {
  return BatterySave::saveCartridgePersistentMemory(persistentCartridge(), storagePaths.sram,
                                                    persistentRomPath(), persistentMemoryStatus, error);
}

// With nothing to save, or with a refused save, the result is true and the error text stays empty.
bool Genesis::savePersistentMemory(std::string* error) const {
  if (error) error->clear();
  bool ok = true;
  if (BatterySave::hasPersistentMemory(persistentCartridge())) {
    std::string message;
    // A device whose sidecar failed to load refuses its save on purpose: that
    // refusal is not a failure of the session's save.
    if (!saveCartridgePersistentMemory(&message) && !persistentMemoryStatus.cartridge.failed) {
      ok = false;
      if (error && error->empty()) *error = message;
    }
  }
  return ok;
}

std::string Genesis::consumePersistentMemoryLoadWarning() {
  return persistentMemoryStatus.consumeWarning();
}

void Genesis::setCartridgeHardwareDirectory(const std::string& configured) {
  cartridgeHardwareDirectory = resolveCartridgeHardwareDirectory(configured);
  ensureCartridgeHardwareDirectoryReadme(cartridgeHardwareDirectory);
}

void Genesis::removeLockOn() {
  // The bus pointer has to go before lockOn.reset(), or it would dangle; other hardware on the bus
  // is left alone.
  if (lockOn && bus.cartridgeHardware == lockOn.get()) {
    bus.cartridgeHardware = nullptr;
    bus.refreshRomReadFastPath();
  }
  lockOn.reset();
  lockOnUpperRomPath.clear();
}

bool Genesis::loadLockOn(const char* lowerPath, const char* upperPath) {
  loadError.clear();
  LockOnPair pair;
  // Both halves are built in a local pair, so a failure returns before the cartridge, the lock-on
  // or the bus is touched.
  if (!prepareLockOn(lowerPath, upperPath, storagePaths.patches, cartridgeHardwareDirectory, mcdModeOneAttach,
                     pair, loadError)) {
    return false;
  }
  // Has to read the lower ROM image before the move below gives pair.lower away.
  if (!bus.loadROMData(pair.lower.romImage)) {
    loadError = "ROM image is empty";
    return false;
  }
  // The old game's cheats (and their ROM patches) do not carry over.
  cheatEngine->clearCheats();
  cheatEngine->search.reset();
  clearSvpHardware();
  removeLockOn();
  cartridge = std::move(pair.lower);
  bus.cartridge = &cartridge;
  bus.refreshRomReadFastPath();
  romPath = lowerPath;
  lockOnUpperRomPath = upperPath;
  lockOn = std::move(pair.hardware);
  bus.cartridgeHardware = lockOn.get();
  bus.refreshRomReadFastPath();
  reset(0);
  // Runs once lockOn and its path are set, since they choose the cartridge; the result is ignored,
  // so a bad save does not fail the load.
  loadPersistentMemory(nullptr);
  return true;
}

void Genesis::clearCartridgeHardware() {
  clearSvpHardware();
  bus.cartridgeHardware = nullptr;
  bus.clockedHardware[0] = nullptr;
  bus.clockedHardware[1] = nullptr;
  bus.refreshRomReadFastPath();
  // The bus pointer is already null, so this only drops the lock-on and its path.
  removeLockOn();
}

// Does not call savePersistentMemory(), which works on the cartridge dropped here, so a wanted
// save has to be made first.
void Genesis::unloadROM() {
  clearCartridgeHardware();
  cartridge.unload();
  bus.cartridge = &cartridge;
  bus.refreshRomReadFastPath();
  bus.clearROM();
  romPath.clear();
  cheatEngine->clearCheats();
  cheatEngine->search.reset();
  reset(0);
}
