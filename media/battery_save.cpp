/*
 * Keeps a cartridge's SRAM or EEPROM in a raw file between sessions. The load checks the file
 * completely before it replaces the device's buffer, and records a failure in a
 * PersistentMemoryStatus; the save looks at that record first and refuses to write when it is set.
 * Both calls therefore need the same status object, and the same ROM path and cartridge identity,
 * since these decide the file's name. The two sidecar functions know nothing of cartridges and
 * take the device's wording from their caller.
 */
#include "media/battery_save.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "config/storage_paths.h"
#include "config/user_file.h"
#include "media/cartridge.h"
#include "media/storage_stem.h"

namespace BatterySave {

const SidecarWords kCartridgeWords{
    "Failed to inspect persistent memory sidecar ",
    "Persistent memory sidecar is not a regular file: ", "Persistent memory sidecar size mismatch: ",
    "Refusing to overwrite persistent memory after failed sidecar load", "Failed to flush "};
const SidecarWords kBackupRamWords{
    "Failed to inspect backup RAM sidecar ", "Backup RAM sidecar is not a regular file: ",
    "Backup RAM sidecar size mismatch: ", "Refusing to overwrite backup RAM after failed sidecar load",
    "Failed to write "};
const SidecarWords kRamCartWords{
    "Failed to inspect RAM cart sidecar ", "RAM cart sidecar is not a regular file: ",
    "RAM cart sidecar size mismatch: ", "Refusing to overwrite RAM cart after failed sidecar load",
    "Failed to write "};

namespace {

std::string systemMessage(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// File names are 251 bytes at most: the stem leaves room for the extension.
constexpr size_t kEEPROMStemCap = 244;  // + ".eeprom"
// With the ".tmp" added during a save, 251 bytes become 255, the longest name common file systems
// accept.
constexpr size_t kSRAMStemCap = 247;    // + ".srm"

}  // namespace

// `bytes` changes only when a file was accepted, and `error` only when the answer is false, so a
// caller must look at `found` before using the bytes.
bool readSidecar(const std::filesystem::path& sramFolder, const std::filesystem::path& path, size_t size,
                 const SidecarWords& words, std::vector<uint8_t>& bytes, bool& found, std::string& error) {
  found = false;
  const std::string name = path.string();
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    // Copied at once, because building the message below may change errno.
    const int fileError = errno;
    if (fileError != ENOENT) {
      error = words.inspect + name + ": " + systemMessage(fileError);
      return false;
    }
    // ENOENT may mean that the folder itself is absent, so it is checked too. No folder yet counts
    // as no save yet; any other trouble with it is a failure, which keeps a later save from
    // writing.
    struct stat folder {};
    if (::stat(sramFolder.string().c_str(), &folder) != 0) {
      const int folderError = errno;
      if (folderError == ENOENT) return true;
      error = words.inspect + name + ": " + systemMessage(folderError);
      return false;
    }
    if (!S_ISDIR(folder.st_mode)) {
      error = words.inspect + name + ": SRAM directory is not a directory";
      return false;
    }
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    error = words.notRegular + name;
    return false;
  }
  std::vector<uint8_t> data;
  switch (UserFile::readRegularFile(path, size, data)) {
    case UserFile::ReadStatus::Ok: break;
    case UserFile::ReadStatus::TooLarge: error = words.sizeMismatch + name; return false;
    case UserFile::ReadStatus::NotOpened: error = "Failed to open " + name; return false;
    case UserFile::ReadStatus::NotRead: error = "Failed to read " + name; return false;
  }
  // The read limit stops only files that are too long. A short one arrives here: 8191 bytes for an
  // 8192-byte device is a mismatch, not a partial load.
  if (data.size() != size) {
    error = words.sizeMismatch + name;
    return false;
  }
  bytes = std::move(data);
  found = true;
  return true;
}

// The folder is created here rather than at load time, so a session that saves nothing leaves no
// empty folder behind.
bool writeSidecar(const std::filesystem::path& sramFolder, const std::filesystem::path& path,
                  std::span<const uint8_t> bytes, const SidecarWords& words, std::string& error) {
  if (!StoragePaths::ensureDirectoryForUse(sramFolder, &error)) return false;
  std::string reason;
  UserFile::WriteFailure failure;
  // The view carries its length, so zero bytes in the save do not end it early.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (UserFile::writeAtomically(path, text, &reason, UserFile::Replace::Allowed, &failure)) return true;
  // Failures before the rename concern the temporary file, so the messages name that one; the
  // later stages name the final path.
  const std::string temporary = UserFile::temporaryPath(path).string();
  using Stage = UserFile::WriteFailure::Stage;
  switch (failure.stage) {
    case Stage::Open: error = "Failed to open " + temporary; break;
    case Stage::Write: error = "Failed to write " + temporary; break;
    case Stage::Sync: error = words.flushFailed + temporary; break;
    // A target the writer refuses (read-only, not a file, the loaded ROM)
    // cannot be replaced either; its reason says why.
    case Stage::Target: error = "Failed to replace " + path.string() + ": " + reason; return false;
    case Stage::Replace: error = "Failed to replace " + path.string(); break;
  }
  // Only stages with a system error get this tail; the Target stage has already returned with its
  // own reason.
  if (!failure.system.empty()) error += ": " + failure.system;
  return false;
}

// Both flags may be set as far as this code is concerned: the EEPROM then wins, and the name, the
// extension and the buffer below must all keep to that choice.
bool hasPersistentMemory(const Cartridge& cartridge) {
  return cartridge.sramEnabled || cartridge.eepromEnabled;
}

// The SHA-1 gives ROMs with equal file names but different contents separate saves. Without one,
// the name depends on the ROM path alone.
std::string persistentMemoryStorageStem(const std::string& romPath, const Cartridge& cartridge) {
  const std::string suffix = cartridge.romSha1.empty() ? std::string() : "-" + cartridge.romSha1;
  return capStorageStem(storageFileStem(romPath), suffix,
                        cartridge.eepromEnabled ? kEEPROMStemCap : kSRAMStemCap);
}

std::filesystem::path persistentMemoryPath(const std::filesystem::path& sramFolder,
                                           const std::string& romPath, const Cartridge& cartridge) {
  if (sramFolder.empty()) return {};
  return sramFolder /
         (persistentMemoryStorageStem(romPath, cartridge) + (cartridge.eepromEnabled ? ".eeprom" : ".srm"));
}

// The device must be set up before this call, because its buffer's present size is the size
// demanded of the file. A success does not reset an earlier failure in `status`; the flag stays
// until the caller clears it.
bool loadCartridgePersistentMemory(Cartridge& cartridge, const std::filesystem::path& sramFolder,
                                   const std::string& romPath, PersistentMemoryStatus& status,
                                   std::string* error) {
  if (sramFolder.empty() || !hasPersistentMemory(cartridge)) return true;
  const std::filesystem::path path = persistentMemoryPath(sramFolder, romPath, cartridge);
  // A reference, so that the move below installs the bytes in the cartridge itself; the size check
  // has made sure that the buffer's size stays the same.
  std::vector<uint8_t>& target = cartridge.eepromEnabled ? cartridge.eeprom : cartridge.sram;
  std::vector<uint8_t> bytes;
  bool found = false;
  std::string message;
  if (readSidecar(sramFolder, path, target.size(), kCartridgeWords, bytes, found, message)) {
    if (found) target = std::move(bytes);
    return true;
  }
  status.cartridge.error = message;
  status.cartridge.failed = true;
  status.warning = message;
  if (error) *error = message;
  return false;
}

bool saveCartridgePersistentMemory(const Cartridge& cartridge, const std::filesystem::path& sramFolder,
                                   const std::string& romPath, const PersistentMemoryStatus& status,
                                   std::string* error) {
  std::string message;
  bool ok = true;
  // Tested before the folder and the device, so a recorded failure makes the save answer false
  // even where there would be nothing to write.
  if (status.cartridge.failed) {
    message = status.cartridge.error.empty()
                  ? std::string(kCartridgeWords.refusal)
                  : std::string(kCartridgeWords.refusal) + ": " + status.cartridge.error;
    ok = false;
  } else if (!sramFolder.empty() && hasPersistentMemory(cartridge)) {
    const std::vector<uint8_t>& bytes = cartridge.eepromEnabled ? cartridge.eeprom : cartridge.sram;
    const std::filesystem::path path = persistentMemoryPath(sramFolder, romPath, cartridge);
    // Many headers declare save RAM the game never touches: a device still
    // blank gets no new file (an existing one is still rewritten).
    const bool blank = std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
    // symlink_status does not follow links, so a dangling link still counts as an existing file.
    // With `ec` it reports errors without throwing, and a path it can't examine counts as absent.
    // Rewriting an existing file with blank contents matters: otherwise memory the game has erased
    // would return at the next load.
    std::error_code ec;
    if (!blank || std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
      ok = writeSidecar(sramFolder, path, bytes, kCartridgeWords, message);
    }
  }
  // Having nothing to save is a success and leaves `error` as it was.
  if (!ok && error) *error = message;
  return ok;
}

}  // namespace BatterySave
