// The Mega-CD's battery files: the board's backup RAM under the BIOS's name
// (every game of that BIOS shares it, as on the console) and the RAM cart
// under its size. Each loads only at its exact size; a file that failed to
// load is left alone for the rest of the session.
#include "addons/mcd/mcd_board.h"
#include "machine/genesis.h"
#include "media/storage_stem.h"

namespace {

// Names, loads and saves two memory images of the installed Mega-CD board as separate files in the
// SRAM folder. An empty path from the path methods means there is nothing to do, and a load then
// reports success. A read that fails is noted in persistentMemoryStatus, and its failed flag makes
// the matching save refuse from then on. Otherwise a save writes only an image marked dirty and
// clears the mark once the write has succeeded, so a failed write is tried again by the next save.
int ramCartKb(const MegaCdHardware* board) {
  return board && board->ramCart ? int(board->ramCart->data.size() / 1024) : 0;
}

void recordFailure(BatterySave::LoadRecord& record, BatterySave::PersistentMemoryStatus& status,
                   const std::string& message, std::string* error) {
  record.error = message;
  record.failed = true;
  // The shared warning keeps the first failure only; when both files fail, the second message is
  // still found in its own record.
  if (status.warning.empty()) status.warning = message;
  if (error) *error = message;
}

std::string refusal(const BatterySave::SidecarWords& words, const BatterySave::LoadRecord& record) {
  return record.error.empty() ? std::string(words.refusal) : std::string(words.refusal) + ": " + record.error;
}

}  // namespace

std::string Genesis::mcdBiosStorageStem() const {
  if (!megaCd) return {};
  // The leading :: is needed: inside the class the bare name finds this member, which takes no
  // arguments.
  return ::mcdBiosStorageStem(megaCd->bios, int(mcdBiosRegion));
}

std::string Genesis::mcdStorageStem() const {
  if (!megaCd) return {};
  return ::mcdStorageStem(mcdBiosStorageStem(), mcdDiscStorageStem, ramCartKb(megaCd), mars != nullptr);
}

std::filesystem::path Genesis::mcdBackupRamPath() const {
  if (!megaCd || storagePaths.sram.empty()) return {};
  return storagePaths.sram / (mcdBiosStorageStem() + ".brm");
}

std::filesystem::path Genesis::mcdRamCartPath() const {
  // Whole KiB: 65536 bytes give 64, while a missing board, a missing cart or one under 1024 bytes
  // gives 0 and so no path.
  const int kb = ramCartKb(megaCd);
  if (kb == 0 || storagePaths.sram.empty()) return {};
  return storagePaths.sram / mcdRamCartFileName(kb);
}

bool Genesis::loadMcdBackupRamSidecar(std::string* error) {
  const std::filesystem::path path = mcdBackupRamPath();
  if (path.empty()) return true;
  std::vector<uint8_t> bytes;
  bool found = false;
  std::string message;
  if (BatterySave::readSidecar(storagePaths.sram, path, McdBackupRam::kSize, BatterySave::kBackupRamWords,
                               bytes, found, message)) {
    if (found) megaCd->backupRam.loadImage(bytes.data(), bytes.size());
    return true;
  }
  recordFailure(persistentMemoryStatus.backupRam, persistentMemoryStatus, message, error);
  return false;
}

bool Genesis::loadMcdRamCartSidecar(std::string* error) {
  const std::filesystem::path path = mcdRamCartPath();
  if (path.empty()) return true;
  // Both pointers are known to be set here, because mcdRamCartPath returns a path only for a board
  // with a cart of at least 1 KiB.
  McdRamCart& cart = *megaCd->ramCart;
  std::vector<uint8_t> bytes;
  bool found = false;
  std::string message;
  if (BatterySave::readSidecar(storagePaths.sram, path, cart.data.size(), BatterySave::kRamCartWords, bytes,
                               found, message)) {
    if (found) cart.loadImage(bytes.data(), bytes.size());
    return true;
  }
  recordFailure(persistentMemoryStatus.ramCart, persistentMemoryStatus, message, error);
  return false;
}

bool Genesis::saveMcdBackupRamSidecar(std::string* error) const {
  if (!megaCd) return true;
  const BatterySave::LoadRecord& record = persistentMemoryStatus.backupRam;
  // Tested before the path and the dirty flag, so a save after a failed load returns false even
  // when nothing has changed, and the file that could not be read is not overwritten.
  if (record.failed) {
    if (error) *error = refusal(BatterySave::kBackupRamWords, record);
    return false;
  }
  const std::filesystem::path path = mcdBackupRamPath();
  if (path.empty() || !megaCd->backupRam.dirty) return true;
  std::string message;
  if (!BatterySave::writeSidecar(storagePaths.sram, path, megaCd->backupRam.data,
                                 BatterySave::kBackupRamWords, message)) {
    if (error) *error = message;
    return false;
  }
  // This const method can clear the mark because it belongs to the board behind the megaCd
  // pointer. It must follow the write, or a failed save would lose track of the unsaved data.
  megaCd->backupRam.dirty = false;
  return true;
}

bool Genesis::saveMcdRamCartSidecar(std::string* error) const {
  if (!megaCd || !megaCd->ramCart) return true;
  const BatterySave::LoadRecord& record = persistentMemoryStatus.ramCart;
  if (record.failed) {
    if (error) *error = refusal(BatterySave::kRamCartWords, record);
    return false;
  }
  const std::filesystem::path path = mcdRamCartPath();
  if (path.empty() || !megaCd->ramCart->dirty) return true;
  std::string message;
  if (!BatterySave::writeSidecar(storagePaths.sram, path, megaCd->ramCart->data, BatterySave::kRamCartWords,
                                 message)) {
    if (error) *error = message;
    return false;
  }
  megaCd->ramCart->dirty = false;
  return true;
}
