#pragma once
// Battery-save sidecar files: raw images of exactly the device's size in the
// sram folder. A sidecar that failed to load is never overwritten during the
// session, so a broken or foreign file survives for the user to inspect; a
// missing one is no failure. Files reach their names only by an atomic
// rename, so an interrupted save leaves the previous file whole.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

class Cartridge;

namespace BatterySave {

// The wording of one kind of sidecar in messages.
struct SidecarWords {
  const char* inspect;       // "Failed to inspect persistent memory sidecar "
  const char* notRegular;    // "Persistent memory sidecar is not a regular file: "
  const char* sizeMismatch;  // "Persistent memory sidecar size mismatch: "
  const char* refusal;       // "Refusing to overwrite persistent memory after failed sidecar load"
  // A save whose sync failed: "Failed to flush " for the cartridge; the
  // add-on devices test their stream once, after the flush ("Failed to write ").
  const char* flushFailed;
};
extern const SidecarWords kCartridgeWords;
extern const SidecarWords kBackupRamWords;
extern const SidecarWords kRamCartWords;

// What the last load of each battery device left behind: the console keeps
// one of these from one media load to the next.
struct LoadRecord {
  std::string error;
  bool failed = false;
};
struct PersistentMemoryStatus {
  std::string warning;
  LoadRecord cartridge;
  LoadRecord backupRam;
  LoadRecord ramCart;

  void clear() { *this = PersistentMemoryStatus{}; }
  // The warning, once: the next call answers empty.
  std::string consumeWarning() {
    std::string text = std::move(warning);
    warning.clear();
    return text;
  }
};

// Reads `path` into `bytes` when it exists and has exactly `size` bytes.
// `found` is false (and the answer true) when there is no file yet.
bool readSidecar(const std::filesystem::path& sramFolder, const std::filesystem::path& path, size_t size,
                 const SidecarWords& words, std::vector<uint8_t>& bytes, bool& found, std::string& error);
// Writes the bytes to "<path>.tmp" and renames it over `path`, creating the
// sram folder first. A failure names its step ("Failed to open ",
// "Failed to write ", the flush text, "Failed to replace ") with the path,
// and the system's message after it.
bool writeSidecar(const std::filesystem::path& sramFolder, const std::filesystem::path& path,
                  std::span<const uint8_t> bytes, const SidecarWords& words, std::string& error);

// ---- The cartridge's SRAM or EEPROM ----
bool hasPersistentMemory(const Cartridge& cartridge);
// ROM stem + "-" + SHA-1, cut so the file name with ".srm"/".eeprom" keeps
// within 251 bytes.
std::string persistentMemoryStorageStem(const std::string& romPath, const Cartridge& cartridge);
// <sram>/<stem>.srm, or .eeprom for an EEPROM; empty with an empty folder.
std::filesystem::path persistentMemoryPath(const std::filesystem::path& sramFolder,
                                           const std::string& romPath, const Cartridge& cartridge);
// Installs the sidecar's bytes; a failure is recorded in `status` (error,
// failed flag and warning) and the device keeps its blank contents.
bool loadCartridgePersistentMemory(Cartridge& cartridge, const std::filesystem::path& sramFolder,
                                   const std::string& romPath, PersistentMemoryStatus& status,
                                   std::string* error);
// Refuses (false, file untouched) after a failed load of the same session.
// A still blank (all 0xFF) device creates no file that did not exist.
bool saveCartridgePersistentMemory(const Cartridge& cartridge, const std::filesystem::path& sramFolder,
                                   const std::string& romPath, const PersistentMemoryStatus& status,
                                   std::string* error);

}  // namespace BatterySave
