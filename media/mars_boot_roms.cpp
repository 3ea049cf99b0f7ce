/*
 * Finds and loads the 32X boot ROMs from a folder, reports on that folder's state, and tells
 * whether a cartridge is a 32X one. Inspection and loading share resolveBootRomFilePath for the
 * search, but inspection looks only at sizes while loading reads the bytes through loadSizedFile
 * into fixed arrays. loadRequiredBootRoms takes the master, then the slave, and stops at the first
 * failure with a message; the vector ROM comes last and cannot make the load fail. The remaining
 * functions choose the default folder and write its README.
 */
#include "media/mars_boot_roms.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "config/config_dir.h"
#include "config/folder_readme.h"
#include "config/user_file.h"
#include "media/rom_path.h"

namespace fs = std::filesystem;

namespace {

// Folds only ASCII A-Z, independent of the locale; other bytes must match exactly. The length test
// comes first so that b[i] stays in range.
bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Follows symbolic links. An error, such as a folder that may not be searched, counts as "not a
// regular file" instead of throwing.
bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The exact name first, then any case of it: dumps often come in lower case.
std::optional<fs::path> resolveBootRomFilePath(const fs::path& folder, const std::string& name) {
  // An exact match skips the directory scan and wins over other spellings in the same folder.
  if (isRegularFile(folder / name)) return folder / name;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    // A directory or device bearing the name is passed over and the search goes on.
    if (!isRegularFile(it->path())) continue;
    // When several spellings exist, the first one listed wins, and the listing order is up to the
    // file system.
    if (equalsIgnoreCase(it->path().filename().string(), name)) return it->path();
  }
  return std::nullopt;
}

// Reads a regular file of minSize-maxSize bytes into the start of a zeroed
// image. The file is opened once, without blocking on a FIFO or device that
// took its name after the folder was searched, and its size checked before
// a byte is read. `sizeUnknownIsWrongSize` picks which text a file that
// cannot be opened for its size gets.
bool loadSizedFile(const fs::path& path, uint8_t* image, size_t capacity, std::uintmax_t minSize,
                   std::uintmax_t maxSize, const std::string& expected, bool sizeUnknownIsWrongSize,
                   std::string& error) {
  // Zeroing before any check does two jobs: a failed load leaves zeros instead of an earlier
  // image, and a short file gets its zero tail.
  std::fill(image, image + capacity, uint8_t(0));
  const std::string name = path.filename().string();
  if (!isRegularFile(path)) {
    error = "missing file: " + name;
    return false;
  }
  const std::string wrongSize = "wrong size for " + name + " (expected " + expected + " bytes)";
  std::vector<uint8_t> bytes;
  // The reader is given only the upper limit, so the minimum has to be checked separately
  // afterwards.
  switch (UserFile::readRegularFile(path, maxSize, bytes)) {
    case UserFile::ReadStatus::Ok: break;
    case UserFile::ReadStatus::TooLarge: error = wrongSize; return false;
    case UserFile::ReadStatus::NotOpened:
      error = sizeUnknownIsWrongSize ? wrongSize : "could not read file: " + name;
      return false;
    case UserFile::ReadStatus::NotRead: error = "could not read file: " + name; return false;
  }
  if (bytes.size() < minSize) {
    error = wrongSize;
    return false;
  }
  // Nothing here compares against `capacity`: the copy fits because the callers pass a maxSize
  // equal to the array size. Keep that true for new callers.
  std::copy(bytes.begin(), bytes.end(), image);
  return true;
}

// Accepts a range of sizes: a 2048-byte dump fills offsets 0-0x7FF and the rest of the array stays
// zero.
bool loadBootRomFilePadded(const fs::path& path, std::array<uint8_t, kMarsBootRomSize>& image,
                           std::string& error) {
  return loadSizedFile(path, image.data(), image.size(), kMarsBootRomMinSize, kMarsBootRomSize,
                       std::to_string(kMarsBootRomMinSize) + "-" + std::to_string(kMarsBootRomSize), false,
                       error);
}

// Minimum and maximum are the same, so only the exact size passes and there is no padding.
bool loadGenesisVectorRomFile(const fs::path& path, std::array<uint8_t, kMarsVectorRomSize>& image,
                              std::string& error) {
  return loadSizedFile(path, image.data(), image.size(), kMarsVectorRomSize, kMarsVectorRomSize,
                       std::to_string(kMarsVectorRomSize), true, error);
}

// Here 0 stands for a size that could not be read. The value is only recorded in the result and
// does not decide whether a load succeeds.
uint64_t sizeOrZero(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : uint64_t(size);
}

// Status of one file: present when found as a regular file, valid when its
// size could be read and lies in [minSize, maxSize].
void inspectOne(const fs::path& folder, const char* name, std::uintmax_t minSize, std::uintmax_t maxSize,
                bool& present, bool& valid) {
  // Both flags are cleared first, so `valid` is never set without `present`.
  present = valid = false;
  const auto path = resolveBootRomFilePath(folder, name);
  if (!path) return;
  present = true;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(*path, ec);
  // The error is tested first because a failed file_size returns the largest possible value. The
  // file is not opened here, so one counted as valid can still fail to load.
  valid = !ec && size >= minSize && size <= maxSize;
}

// File names and sizes are typed out in this text; change them together with the constants they
// mirror.
constexpr const char* kReadmeText =
    "ZudaroDI \xE2\x80\x94 Sega 32X (Mars) BIOS files\n"
    "=====================================\n"
    "\n"
    "Retail 32X titles require two user-supplied SH-2 boot ROM images.\n"
    "ZudaroDI does not ship these files (Sega copyrighted firmware).\n"
    "\n"
    "Required files (place in this directory by default):\n"
    "\n"
    "  32X_M_BIOS.BIN   \xE2\x80\x94 Master SH-2 boot ROM (typically 2048 bytes; 1-16 KiB)\n"
    "  32X_S_BIOS.BIN   \xE2\x80\x94 Slave SH-2 boot ROM (typically 1024 bytes; 1-16 KiB)\n"
    "\n"
    "  Smaller retail dumps are loaded at boot-map offset $0; any bytes beyond\n"
    "  the file length in the 16 KiB SH-2 boot map are zero-filled.\n"
    "\n"
    "Optional Genesis-side vector ROM overlay (256 bytes exact):\n"
    "\n"
    "  32X_G_BIOS.BIN   \xE2\x80\x94 overlays M68K $000000-$0000FF when ADEN=1\n"
    "\n"
    "ZudaroDI requires real user-supplied BIOS dumps. HLE boot is not supported.\n"
    "Default path: ~/.zudarodi/bios/\n"
    "Override: GUI Settings > Paths (mars32xBiosDir) or CLI --32x-bios-dir\n"
    "\n"
    "Optional verification hints (MD5 of common retail dumps):\n"
    "  32X_M_BIOS.BIN  f88354ec482be09aeccd76a97bb75868\n"
    "  32X_S_BIOS.BIN  7f041b6a55cd7423a6c08a219335269e\n"
    "  32X_G_BIOS.BIN  6a5433f6a132a2b683635819a6dcf085\n"
    "\n"
    "How to obtain (legal):\n"
    "  - Dump from 32X hardware you own, or\n"
    "  - Copy from backups you already made for personal use\n"
    "\n"
    "Do not use warez sites or redistributed ROM packs.\n"
    "\n"
    "If a required file is missing, empty, or outside 1-16 KiB, 32X load will\n"
    "fail with a clear error.\n";

}  // namespace

fs::path defaultMarsBiosDirectory() {
  // An empty configuration path is passed on as empty, so callers do not get a "bios" folder
  // relative to the working directory.
  const fs::path config = getConfigDir();
  return config.empty() ? config : config / "bios";
}

fs::path resolveMarsBiosDirectory(const std::string& configured) {
  return configured.empty() ? defaultMarsBiosDirectory() : fs::path(configured);
}

// Each file is looked at on its own, so one call reports every missing or wrongly sized file,
// unlike the loader, which stops at the first.
MarsBootRomDirectoryStatus inspectMarsBootRomDirectory(const fs::path& folder) {
  MarsBootRomDirectoryStatus status;
  inspectOne(folder, kMarsMasterBootRomName, kMarsBootRomMinSize, kMarsBootRomSize, status.masterPresent,
             status.masterSizeValid);
  inspectOne(folder, kMarsSlaveBootRomName, kMarsBootRomMinSize, kMarsBootRomSize, status.slavePresent,
             status.slaveSizeValid);
  inspectOne(folder, kMarsVectorRomName, kMarsVectorRomSize, kMarsVectorRomSize, status.vectorPresent,
             status.vectorSizeValid);
  return status;
}

// Callers must test `ok` before using the images: when the slave fails, the result already holds
// the master's image, path and size.
MarsBootRomLoadResult loadRequiredBootRoms(const fs::path& folder) {
  MarsBootRomLoadResult result;
  // The setting names a folder: when it names a file, or a missing path
  // that reads as one, the boot ROMs' own names would only mislead.
  std::error_code ec;
  const fs::file_status status = fs::status(folder, ec);
  if (!fs::is_directory(status)) {
    const std::string hint = std::string(" (name the directory that holds ") + kMarsMasterBootRomName +
                             " and " + kMarsSlaveBootRomName + ")";
    // An existing non-folder gets the hint in each case, a missing path only when it has an
    // extension. A missing "x/32X_M_BIOS.BIN" is told to name the directory; a missing "x/bios" is
    // just not found.
    if (!ec && fs::exists(status))
      result.error = "32X BIOS required: not a directory: " + folder.native() + hint;
    else
      result.error = "32X BIOS required: directory not found: " + folder.native() +
                     (folder.has_extension() ? hint : std::string());
    return result;
  }
  const std::string where = " in " + folder.native();
  // Path and size are filled in only after the image has loaded, so they never describe a rejected
  // file.
  const auto loadRequired = [&](const char* name, std::array<uint8_t, kMarsBootRomSize>& image,
                                fs::path& path, uint64_t& size) {
    const auto found = resolveBootRomFilePath(folder, name);
    if (!found) {
      result.error = std::string("32X BIOS required: missing file: ") + name + where;
      return false;
    }
    // The helper's message goes into a local string so the prefix and folder can be put around it,
    // as in "32X BIOS required: wrong size for ... in <folder>".
    std::string error;
    if (!loadBootRomFilePadded(*found, image, error)) {
      result.error = "32X BIOS required: " + error + where;
      return false;
    }
    path = *found;
    size = sizeOrZero(*found);
    return true;
  };
  // With both files missing, only the master is named, because the slave is not tried after a
  // failure.
  if (!loadRequired(kMarsMasterBootRomName, result.masterBootRom, result.masterPath, result.masterSize))
    return result;
  if (!loadRequired(kMarsSlaveBootRomName, result.slaveBootRom, result.slavePath, result.slaveSize))
    return result;
  // Set before the overlay is looked for, so nothing below can undo a successful load.
  result.ok = true;
  // The vector overlay is optional: a missing or faulty file just leaves it off.
  if (const auto vector = resolveBootRomFilePath(folder, kMarsVectorRomName)) {
    std::string ignored;
    // A rejected file leaves vectorRom zeroed, so the array's contents do not show whether an
    // overlay was loaded; vectorRomPresent does.
    if (loadGenesisVectorRomFile(*vector, result.vectorRom, ignored)) {
      result.vectorRomPresent = true;
      result.vectorPath = *vector;
      result.vectorSize = sizeOrZero(*vector);
    }
  }
  return result;
}

bool ensureMarsBiosDirectoryReadme(const fs::path& folder) {
  // A missing path with an extension was meant as a file (a boot ROM given
  // for the folder): no folder is made under that name.
  std::error_code ec;
  // symlink_status does not follow the link, so a link whose target is gone still counts as
  // existing and is passed on to ensureFolderReadme.
  if (folder.has_extension() && !fs::exists(fs::symlink_status(folder, ec))) return false;
  return ensureFolderReadme(folder, kReadmeText);
}

// A .32x extension on either path settles the answer before the ROM bytes are looked at, so even
// an empty `rom` can return true.
bool detectMarsCartridge(const std::vector<uint8_t>& rom, const fs::path& first, const fs::path& second) {
  if (!first.empty() && RomPath::effectiveRomExtension(first) == ".32x") return true;
  if (!second.empty() && RomPath::effectiveRomExtension(second) == ".32x") return true;
  // The header field read below ends at 0x10F; the length test keeps that read inside the buffer.
  if (rom.size() < 512) return false;
  const std::string header(reinterpret_cast<const char*>(rom.data()) + 0x100, 16);
  // "SEGA" must open the 16-byte field, while "32X" may stand anywhere in it: "SEGA 32X" passes,
  // "SEGA GENESIS" does not.
  return header.compare(0, 4, "SEGA") == 0 && header.find("32X") != std::string::npos;
}
