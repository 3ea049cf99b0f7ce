// The console's save-state members: they forward to the state stream and the
// slot-file code, and mirror this console's cartridge hardware into the
// throw-away console that every load goes through first.
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>

#include "addons/mars/mars_board.h"
#include "addons/mcd/mcd_board.h"
#include "config/storage_paths.h"
#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "session/state_slots.h"
#include "session/svp_install.h"
#include "state/formats/save_state_files.h"
#include "state/state_console.h"

// Moves console state between the machine and a stream, a memory buffer or a numbered slot file,
// and keeps the messages of loads in stateLoadError and stateLoadWarning. Slot calls get their
// file from getStatePath, whose answer depends on the ROM and on the Mega-CD setup, so a slot
// number has meaning only for the media now loaded. mirrorCartridgeHardwareForStateLoadFrom gives
// this console the same cartridge, 32X and Mega-CD hardware as another, and stateLoadWorkingBytes
// gathers the memory sizes from which a load's needs are worked out.
bool Genesis::saveStateToStream(std::ostream& os, const uint32_t* thumbnail, bool fileFormat,
                                bool rawHistory) {
  return console_state::saveStateToStream(*this, os, thumbnail, fileFormat, rawHistory);
}

bool Genesis::loadStateFromStream(std::istream& is, bool fileFormat, int timeline, bool probeOnly) {
  console_state::LoadResult result;
  const bool ok = console_state::loadStateFromStream(*this, is, fileFormat, timeline, probeOnly, &result);
  // An empty error leaves the earlier text in place. The warning is replaced, even by an empty
  // one, but only after a real load succeeds, so a probe leaves it alone.
  if (!result.error.empty()) stateLoadError = result.error;
  if (ok && !probeOnly) stateLoadWarning = result.warning;
  return ok;
}

bool Genesis::saveStateToBuffer(std::vector<uint8_t>& out, const uint32_t* thumbnail, bool fileFormat) {
  return console_state::saveStateToBuffer(*this, out, thumbnail, fileFormat);
}

int Genesis::saveStateToBufferBounded(std::vector<uint8_t>& out, size_t maxBytes,
                                      std::optional<size_t> expectedBytes) {
  // The pointer leads into this call's own parameter, so it is good only until the call returns;
  // null means no size was expected.
  return console_state::saveStateToBufferBounded(*this, out, maxBytes,
                                                 expectedBytes ? &*expectedBytes : nullptr);
}

std::string Genesis::getStatePath(int slot) const {
  const bool megaCdInstalled = megaCd != nullptr;
  const std::string name =
      SaveStateFiles::slotFileName(romPath, sessionRomIdentity(), megaCdInstalled,
                                   megaCdInstalled ? mcdStorageStem() : std::string(), slot);
  return SaveStateFiles::slotPath(storagePaths.saves, name).string();
}

bool Genesis::hasState(int slot) const {
  // A path that cannot be queried counts as an empty slot instead of throwing.
  std::error_code ec;
  const auto status = std::filesystem::status(getStatePath(slot), ec);
  return !ec && std::filesystem::exists(status);
}

int Genesis::findLatestStateSlot() const {
  std::filesystem::path paths[SaveStateFiles::kSlotCount];
  for (int slot = 0; slot < SaveStateFiles::kSlotCount; ++slot) paths[slot] = getStatePath(slot);
  return SaveStateFiles::findLatestSlot(paths);
}

bool Genesis::saveState(int slot, const uint32_t* thumbnail, std::string* error) {
  if (!StoragePaths::ensureDirectoryForUse(storagePaths.saves, error)) return false;
  // The state is built in memory first, so a failure to serialise returns before the slot's
  // existing file is touched.
  std::ostringstream os;
  if (!console_state::saveStateToStream(*this, os, thumbnail, true, false)) {
    if (error) *error = "the console's state could not be written";
    return false;
  }
  return SaveStateFiles::writeSlotFile(getStatePath(slot), os.str(), error);
}

bool Genesis::loadState(int slot) {
  if (!hasState(slot)) {
    // False with an empty stateLoadError tells the caller that the slot has no file, as opposed to
    // a load that failed.
    stateLoadError.clear();
    return false;
  }
  return loadStateFromFile(getStatePath(slot));
}

bool Genesis::loadStateFromFile(const std::string& path) {
  return console_state::loadStateFile(*this, path, &stateLoadError, &stateLoadWarning);
}

bool Genesis::loadStateFromBytesWithPreflight(const uint8_t* data, size_t size, bool fileFormat,
                                              int timeline) {
  return console_state::loadStateBytes(*this, data, size, fileFormat, timeline, &stateLoadError,
                                       &stateLoadWarning);
}

bool Genesis::loadStateThumbnail(int slot, uint32_t* pixels) const {
  return loadStateThumbnailFromFile(getStatePath(slot), pixels);
}

bool Genesis::loadStateThumbnailFromFile(const std::string& path, uint32_t* pixels) {
  if (!pixels) return false;
  {
    // The inner block frees the file's bytes and the probe console before the thumbnail is read;
    // pixels is not written until the whole file has passed.
    std::string bytes;
    if (SaveStateFiles::readStateFile(path, bytes) != UserFile::ReadStatus::Ok) return false;
    std::istringstream in(std::move(bytes));
    // The whole file is validated, thumbnail and end included, in a console
    // nobody keeps.
    auto probe = std::make_unique<Genesis>();
    if (!console_state::loadStateFromStream(*probe, in, true, 0, true)) return false;
  }
  return SaveStateFiles::readThumbnailTail(path, pixels);
}

void Genesis::mirrorCartridgeHardwareForStateLoadFrom(const Genesis& source) {
  clearCartridgeHardware();
  // Set before installMarsHardware runs below, since that copies the flag into the new board.
  fast32xEnabled = source.fast32xEnabled;
  cartridge.mirrorSaveDeviceForStateLoadFrom(source.cartridge);
  // A source that is itself a mirror passes on its recorded answer; otherwise a bus romSize of 0
  // gives 0 and one of 524288 gives 1.
  mirroredCartridgeRomPresent.value = source.mirroredCartridgeRomPresent.valid
                                          ? source.mirroredCartridgeRomPresent.value
                                          : uint8_t(source.bus.romSize != 0 ? 1 : 0);
  mirroredCartridgeRomPresent.valid = 1;
  // The bus gets the cartridge ROM in every case: a 68000 suspended inside
  // an instruction is checked by replaying it, and the replay reads the ROM.
  if (!source.lockOn && !source.cartridge.romImage.empty()) {
    bus.loadROMData(source.cartridge.romImage);
    bus.refreshRomReadFastPath();
  }
  if (source.svp) {
    svp = installSvpHardware(*this, source.svp->identity, source.svp->rom);
  } else if (source.lockOn) {
    cartridge = source.cartridge;
    bus.loadROMData(cartridge.romImage);
    // The bus is pointed at this console's own copy, made just above, and not at the source's
    // cartridge.
    bus.cartridge = &cartridge;
    bus.refreshRomReadFastPath();
    lockOn = std::make_unique<LockOnCartridgeHardware>(source.lockOn->lockedCartridge(),
                                                       source.lockOn->chipImage());
    bus.cartridgeHardware = lockOn.get();
    // Refreshed a second time because the cartridge hardware was attached after the first refresh.
    bus.refreshRomReadFastPath();
  }
  // The 32X board takes its cartridge copy, boot ROMs and vector ROM from the
  // running board, never from disk.
  if (source.mars) installMarsHardware(source.mars->cartridgeImage, source.mars, nullptr);
  if (source.megaCd) {
    // The same BIOS, RAM cartridge and disc, so the board's record passes its
    // checks; the disc is the source's, never owned or freed here.
    const McdRamCart* cart = source.megaCd->ramCart.get();
    mcdRamCartKb = cart ? int(cart->data.size() / 1024) : 0;
    installMcdHardware(source.megaCd->bios);
    // The pointer goes to the board alone and not into stagedDisc, so this console's destructor
    // does not free it; the source must keep the disc while this board is in use.
    if (source.megaCd->cdd.disc) megaCd->mountDisc(source.megaCd->cdd.disc);
  }
}

size_t Genesis::stateLoadWorkingBytes(size_t stateBytes) const {
  SaveStateFiles::WorkingMemoryInputs in;
  in.workRamCapacity = bus.workRam.capacity();
  // At most one branch is taken, and a plain cartridge matches none, which leaves the hardware
  // field at its default. Capacities are passed instead of sizes, to count what the vectors have
  // really allocated.
  if (svp) {
    in.hardware = SaveStateFiles::WorkingMemoryInputs::Hardware::Svp;
    in.svpRomCapacity = svp->rom.capacity();
  } else if (mars) {
    in.hardware = SaveStateFiles::WorkingMemoryInputs::Hardware::Mars;
    in.marsRomCapacity = mars->cartridgeImage.capacity();
  } else if (lockOn) {
    in.hardware = SaveStateFiles::WorkingMemoryInputs::Hardware::LockOn;
    in.cartridgeRomCapacity = cartridge.romImage.capacity();
    in.lockOnRomCapacity = lockOn->lockedCartridge().romImage.capacity();
    in.lockOnChipCapacity = lockOn->chipImage().capacity();
  }
  // Outside the chain above because a Mega-CD can be fitted together with a 32X.
  if (megaCd) {
    in.megaCd = true;
    in.megaCdBiosCapacity = megaCd->bios.capacity();
  }
  return SaveStateFiles::stateLoadWorkingBytes(in, stateBytes);
}
