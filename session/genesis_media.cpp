// The console's media: loading and unloading cartridges with their add-on
// hardware, the lock-on pair, battery saves of the cartridge in question and
// the names per-game files take.
#include <cstdio>
#include <system_error>

#include "addons/mcd/mcd_bios.h"
#include "addons/mcd/mcd_board.h"
#include "addons/mcd/mcd_disc.h"
#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "media/mars_boot_roms.h"
#include "media/storage_stem.h"
#include "session/svp_install.h"
#include "state/cheat_engine.h"

// Loads an image that has no file behind it. No add-on is detected or installed here: SVP, 32X and
// lock-on hardware of the previous game is removed, and a caller that wants a board installs it
// afterwards. Battery saves are not read either.
bool Genesis::loadROMBytes(std::span<const uint8_t> bytes) {
  loadError.clear();
  if (!bus.loadROMData(bytes)) {
    loadError = "ROM image is empty";
    return false;
  }
  clearSvpHardware();
  clearMarsHardware();
  removeLockOn();
  cartridge.unload();
  cartridge.romImage.assign(bytes.begin(), bytes.end());
  bus.refreshRomReadFastPath();
  romPath.clear();
  reset(ConsoleResetKind::PowerOn);
  return true;
}

// Works in two halves. Everything that can refuse the load runs first on the local cartridge, so a
// refusal leaves the running game in place; only loadError and the cached boot ROMs have changed
// by then. From clearing the cheats on, the console is rebuilt and nothing returns false any more.
bool Genesis::loadROM(const char* path) {
  loadError.clear();
  cachedMarsBootRoms.reset();
  Cartridge loaded;
  std::string why;
  if (!loaded.load(path, storagePaths.patches, &why)) {
    loadError = why.empty() ? std::string("Failed to load ROM: ") + path : why;
    return false;
  }
  const SvpRomMetadata svpMetadata = svpMetadataForCartridge(loaded);
  const SvpDetectionResult svpDetection = detectSvpWithOverride(svpMetadata, svpDetectionOverride);
  // True means refused, with the explanation already in loadError.
  if (refuseUnsupportedSvp(svpDetection, svpMetadata, loadError)) return false;
  McdBiosLoadResult mcdBios;
  if (!loadAddOnImagesForRom(loaded, path, svpDetection, mcdBios)) return false;
  // Tested before the console changes, because the result of loadROMData below is not looked at.
  if (loaded.romImage.empty()) {
    loadError = "ROM image is empty";
    return false;
  }
  // The old game's cheats (and their ROM patches) do not carry over.
  cheatEngine->clearCheats();
  cheatEngine->search.reset();
  bus.loadROMData(loaded.romImage);
  removeLockOn();
  cartridge = loaded;
  bus.cartridge = &cartridge;
  bus.refreshRomReadFastPath();
  romPath = path;
  clearSvpHardware();
  clearMarsHardware();
  // The two boards exclude each other: loadAddOnImagesForRom caches boot ROMs only when the
  // detection says NotSvp.
  if (svpDetection.kind == SvpDetectionResult::KnownDump)
    svp = installSvpHardware(*this, *svpDetection.identity, cartridge.romImage);
  else if (cachedMarsBootRoms)  // only a 32X cartridge's load reads boot ROMs
    installMarsHardware(cartridge.romImage, nullptr, cachedMarsBootRoms.get());
  // Needed only for the installation above; dropping them keeps them from reaching the next load.
  cachedMarsBootRoms.reset();
  // Mode 1: the board beside the cartridge, the staged disc in its drive.
  clearMcdHardware();
  // mcdBios was filled under this same flag, so the board gets an image that loaded successfully.
  if (mcdModeOneAttach) installMcdBoard(mcdBios);
  reset(ConsoleResetKind::PowerOn);
  // A save that cannot be read does not fail the load. The message is dropped here, but
  // persistentMemoryStatus keeps the outcome for consumePersistentMemoryLoadWarning and for later
  // saves.
  loadPersistentMemory(nullptr);
  return true;
}

// The bus holds plain pointers to the chip, so they are cleared before svp frees it. The early
// return matters as well: without an SVP, the bus slots may belong to another device, such as the
// lock-on hardware.
void Genesis::clearSvpHardware() {
  if (!svp) return;
  bus.cartridgeHardware = nullptr;
  bus.clockedHardware[0] = nullptr;
  bus.refreshRomReadFastPath();
  svp.reset();
}

std::string Genesis::sessionRomIdentity() const {
  // The leading :: picks the free function; the bare name would find this member instead.
  return ::sessionRomIdentity(cartridge, lockOn.get(), megaCd != nullptr, mars != nullptr,
                              mcdDiscStorageStem);
}

std::string Genesis::romStorageStem(size_t maxLength) const {
  return ::romStorageStem(romPath, sessionRomIdentity(), maxLength);
}

// With a lock-on pair, battery memory belongs to the locked cartridge, not to the lower one held
// in cartridge.
const Cartridge& Genesis::persistentCartridge() const {
  return lockOn ? lockOn->lockedCartridge() : cartridge;
}

Cartridge& Genesis::persistentCartridge() {
  return lockOn ? lockOn->lockedCartridge() : cartridge;
}

// Switches on the same condition as persistentCartridge, so a save file is named after the game
// whose memory it holds.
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

// Returns false if any device failed, while error carries only the first failure. If the cartridge
// loads but backup RAM and the RAM cartridge both fail, the caller sees the backup RAM message.
bool Genesis::loadPersistentMemory(std::string* error) {
  if (error) error->clear();
  // Cleared first, so the failed flags that savePersistentMemory consults describe this load and
  // not an earlier game's.
  persistentMemoryStatus.clear();
  bool ok = true;
  if (BatterySave::hasPersistentMemory(persistentCartridge())) {
    std::string message;
    ok = loadCartridgePersistentMemory(&message);
    if (!ok && error) *error = message;
  }
  // Each Mega-CD device is tried even when an earlier one failed.
  if (megaCd) {
    std::string message;
    if (!loadMcdBackupRamSidecar(&message)) {
      if (ok && error) *error = message;
      ok = false;
    }
    message.clear();
    if (!loadMcdRamCartSidecar(&message)) {
      if (ok && error) *error = message;
      ok = false;
    }
  }
  return ok;
}

bool Genesis::saveCartridgePersistentMemory(std::string* error) const {
  return BatterySave::saveCartridgePersistentMemory(persistentCartridge(), storagePaths.sram,
                                                    persistentRomPath(), persistentMemoryStatus, error);
}

// Tries each device even after a failure, and error keeps the first message that counts.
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
  if (megaCd) {
    std::string message;
    if (!saveMcdBackupRamSidecar(&message) && !persistentMemoryStatus.backupRam.failed) {
      ok = false;
      if (error && error->empty()) *error = message;
    }
    message.clear();
    if (!saveMcdRamCartSidecar(&message) && !persistentMemoryStatus.ramCart.failed) {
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
  // Touches the bus slot only while the lock-on hardware occupies it; another board's pointer
  // stays. The slot is emptied before lockOn is freed.
  if (lockOn && bus.cartridgeHardware == lockOn.get()) {
    bus.cartridgeHardware = nullptr;
    bus.refreshRomReadFastPath();
  }
  lockOn.reset();
  lockOnUpperRomPath.clear();
}

// Follows the same scheme as loadROM: the pair is prepared in a local, and the old game is
// dismantled only once both cartridges are accepted.
bool Genesis::loadLockOn(const char* lowerPath, const char* upperPath) {
  loadError.clear();
  LockOnPair pair;
  // The lower cartridge must need no expansion hardware of its own.
  const auto needsExpansion = +[](const Cartridge& lower, const char* path) {
    // Any verdict other than NotSvp counts, not just a known dump.
    return detectSvpCartridge(svpMetadataForCartridge(lower)).kind != SvpDetectionResult::NotSvp ||
           detectMarsCartridge(lower.romImage, path, lower.archiveEntryName);
  };
  if (!prepareLockOn(lowerPath, upperPath, storagePaths.patches,
                     resolveCartridgeHardwareDirectory(cartridgeHardwareDirectory.string()), mcdModeOneAttach,
                     pair, loadError, needsExpansion)) {
    return false;
  }
  if (!bus.loadROMData(pair.lower.romImage)) {
    loadError = "ROM image is empty";
    return false;
  }
  // The old game's cheats (and their ROM patches) do not carry over.
  cheatEngine->clearCheats();
  cheatEngine->search.reset();
  clearSvpHardware();
  clearMarsHardware();
  // Has to run before the new paths and hardware are stored, since it clears lockOnUpperRomPath
  // and lockOn.
  removeLockOn();
  cartridge = std::move(pair.lower);
  bus.cartridge = &cartridge;
  bus.refreshRomReadFastPath();
  romPath = lowerPath;
  lockOnUpperRomPath = upperPath;
  lockOn = std::move(pair.hardware);
  bus.cartridgeHardware = lockOn.get();
  // Refreshed a second time because the lock-on hardware has joined the bus since the first.
  bus.refreshRomReadFastPath();
  reset(ConsoleResetKind::PowerOn);
  // lockOn is set by now, so this reads the locked cartridge's save.
  loadPersistentMemory(nullptr);
  return true;
}

// Detaches every board. The bus pointers and megaCd are cleared before mcdHardware is freed, so
// none is left dangling.
void Genesis::clearCartridgeHardware() {
  clearSvpHardware();
  clearMarsHardware();
  bus.cartridgeHardware = nullptr;
  bus.clockedHardware[0] = nullptr;
  bus.clockedHardware[1] = nullptr;
  bus.megaCd = nullptr;
  bus.mcdWindow = nullptr;
  megaCd = nullptr;
  mcdHardware.reset();
  bus.refreshRomReadFastPath();
  mcdBiosPath.clear();
  removeLockOn();
  applyCaptureRequests();
}

void Genesis::unloadROM() {
  clearCartridgeHardware();
  // Released before the disc cache directory is deleted below.
  stagedDisc.reset();
  mcdDiscStorageStem.clear();
  if (!discArchiveCacheDir.empty()) {
    std::error_code ec;
    // The error_code overload does not throw; a directory that cannot be removed is left behind
    // and the unload goes on.
    std::filesystem::remove_all(discArchiveCacheDir, ec);
    discArchiveCacheDir.clear();
  }
  cartridge.unload();
  bus.cartridge = &cartridge;
  bus.refreshRomReadFastPath();
  bus.clearROM();
  romPath.clear();
  cheatEngine->clearCheats();
  cheatEngine->search.reset();
  reset(ConsoleResetKind::PowerOn);
}

void Genesis::setMarsBiosDirectory(const std::string& configured) {
  marsBiosDirectory = resolveMarsBiosDirectory(configured);
  ensureMarsBiosDirectoryReadme(marsBiosDirectory);
}

void Genesis::setMcdBiosDirectory(const std::string& configured) {
  mcdBiosDirectory = resolveMcdBiosDirectory(configured);
  // A configured single file or a user's own folder gets no README.
  if (mcdBiosDirectory == defaultMcdBiosDirectory()) ensureMcdBiosDirectoryReadme(mcdBiosDirectory);
}

bool Genesis::loadMarsBootRomsFromConfiguredDirectory(MarsBootRomLoadResult& out) {
  out = loadRequiredBootRoms(resolveMarsBiosDirectory(marsBiosDirectory.string()));
  return out.ok;
}

// Returns false so that a caller can report and leave in one statement. It also drops boot ROMs
// already cached, as when a 32X cartridge's were read but the Mega-CD BIOS then failed.
bool Genesis::failLoad(std::string message) {
  loadError = std::move(message);
  std::printf("Error: %s\n", loadError.c_str());
  cachedMarsBootRoms.reset();
  return false;
}

// The boot ROMs of a 32X cartridge and the BIOS of a Mode 1 Mega-CD are read
// before the console changes, so a missing file refuses the load with its
// own explanation.
bool Genesis::loadAddOnImagesForRom(const Cartridge& loaded, const char* path, const SvpDetectionResult& svp,
                                    McdBiosLoadResult& mcdBios) {
  const bool marsCartridge = svp.kind == SvpDetectionResult::NotSvp &&
                             detectMarsCartridge(loaded.romImage, path, loaded.archiveEntryName);
  if (marsCartridge) {
    MarsBootRomLoadResult roms;
    if (!loadMarsBootRomsFromConfiguredDirectory(roms)) return failLoad(roms.error);
    const std::string vector =
        roms.vectorRomPresent ? roms.vectorPath.string() + " (" + std::to_string(roms.vectorSize) + " bytes)"
                              : std::string("missing (M68K vector overlay disabled)");
    std::printf("32X BIOS loaded: master=%s (%ju bytes), slave=%s (%ju bytes), genesis=%s\n",
                roms.masterPath.c_str(), uintmax_t(roms.masterSize), roms.slavePath.c_str(),
                uintmax_t(roms.slaveSize), vector.c_str());
    // Moved last, because the message above still reads roms.
    cachedMarsBootRoms = std::make_unique<MarsBootRomLoadResult>(std::move(roms));
  }
  if (mcdModeOneAttach) {
    // Without a region set by the user, nullopt is passed rather than the stored value.
    mcdBios = loadConfiguredMcdBios(mcdPreferredRegionSet ? std::optional(mcdPreferredRegion) : std::nullopt);
    if (!mcdBios.ok) return failLoad(mcdBios.error);
  }
  return true;
}
