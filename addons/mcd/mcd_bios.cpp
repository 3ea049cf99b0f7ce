/*
 * Finds a usable main-CPU BIOS in a file or folder and reports either the image or one readable
 * error. A single file passes through size, read and header checks before its region is worked out
 * from three header bytes. The folder scan runs each regular file through that same loader, keeps
 * the first image per region, and only then applies the preference. Results travel as
 * McdBiosLoadResult values, and no state is kept between calls.
 */
#include "addons/mcd/mcd_bios.h"

#include <array>
#include <cstring>
#include <optional>
#include <system_error>

#include "config/config_dir.h"
#include "config/folder_readme.h"
#include "config/user_file.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kJapanBit = 1, kUsaBit = 2, kEuropeBit = 4;

// Turns one header character into region bits, ignoring case. Letters name regions directly, and
// other hex digits are read as a bit set, so '4' gives USA and 'C' gives USA and Europe.
// Characters with no meaning here, such as a space, give 0 and so add nothing when masks are
// combined.
uint8_t regionMask(uint8_t byte) {
  const char c = (byte >= 'a' && byte <= 'z') ? char(byte - 'a' + 'A') : char(byte);
  switch (c) {
    case 'J': return kJapanBit;
    case 'U': return kUsaBit;
    case 'E': return kEuropeBit;
    case 'W': return kJapanBit | kUsaBit | kEuropeBit;
    default: break;
  }
  int v = -1;
  // 'E' is also a hex digit, but the switch above has already taken it as Europe; read as 14 it
  // would mean USA and Europe.
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  if (v < 0) return 0;
  // Bit 1 of the digit names no region this console knows.
  return uint8_t(((v & 1) ? kJapanBit : 0) | ((v & 4) ? kUsaBit : 0) | ((v & 8) ? kEuropeBit : 0));
}

std::optional<McdBiosLoadResult> pickRegion(const std::array<std::optional<McdBiosLoadResult>, 3>& candidates,
                                            McdBiosRegion region) {
  // Unclassified is 0, so the subtraction below would wrap to a huge index without this return.
  if (region == McdBiosRegion::Unclassified) return std::nullopt;
  return candidates[size_t(region) - 1];
}

McdBiosLoadResult failure(std::string error) {
  McdBiosLoadResult result;
  result.error = std::move(error);
  return result;
}

constexpr const char* kReadmeText =
    "ZudaroDI -- Mega-CD BIOS files\n"
    "===============================\n"
    "\n"
    "Mega-CD boot requires a user-supplied main-CPU BIOS dump (Sega copyrighted\n"
    "firmware; ZudaroDI does not ship these files).\n"
    "\n"
    "Place one 128KB per-region BIOS dump in this directory (any filename --\n"
    "content is classified by header, not name):\n"
    "\n"
    "  US (Sega CD)     region byte 'U' at header offset $1F0\n"
    "  EU (Mega-CD)     region byte 'E' at header offset $1F0\n"
    "  JP (Mega-CD)     region byte 'J' at header offset $1F0\n"
    "\n"
    "Each file must be exactly 128KB (131072 bytes) with 'SEGA' at offset $100.\n"
    "Combined \"all region\" images some collections ship (commonly 1MB/2MB) are\n"
    "not supported -- split to the individual 128KB per-region dump.\n"
    "\n"
    "Default path: ~/.zudarodi/mcd_bios/\n"
    "Override: CLI --mcd-bios <path> (a single file works too, bypassing region\n"
    "auto-selection entirely).\n"
    "\n"
    "How to obtain (legal):\n"
    "  - Dump from Mega-CD/Sega CD hardware you own, or\n"
    "  - Copy from backups you already made for personal use\n"
    "\n"
    "Do not use warez sites or redistributed ROM packs.\n";

}  // namespace

fs::path defaultMcdBiosDirectory() {
  // An empty config path is passed on as empty; appending to it would give a relative "mcd_bios"
  // in the working directory.
  const fs::path config = getConfigDir();
  return config.empty() ? config : config / "mcd_bios";
}

fs::path resolveMcdBiosDirectory(const std::string& configured) {
  return configured.empty() ? defaultMcdBiosDirectory() : fs::path(configured);
}

McdBiosRegion classifyRegion(const std::vector<uint8_t>& image) {
  // The last byte read is at 0x1F2, which is 498, so 499 bytes are the least that can be indexed.
  if (image.size() < 499) return McdBiosRegion::Unclassified;
  // The three characters are merged, so "U" followed by spaces is USA, while "JUE" gives 7,
  // matches no single region and ends as Unclassified.
  const uint8_t mask = regionMask(image[0x1F0]) | regionMask(image[0x1F1]) | regionMask(image[0x1F2]);
  switch (mask) {
    case kJapanBit: return McdBiosRegion::Japan;
    case kUsaBit: return McdBiosRegion::Usa;
    case kEuropeBit: return McdBiosRegion::Europe;
    default: return McdBiosRegion::Unclassified;
  }
}

McdBiosLoadResult loadMcdBiosFile(const fs::path& path) {
  const std::string text = path.string();
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return failure("Mega-CD BIOS not found: " + text);
  // The size is tested before reading so that a wrong-sized file is refused with its actual size
  // in the message and is never loaded.
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return failure("could not stat Mega-CD BIOS file: " + text);
  if (size != kMcdBiosSize)
    return failure("Mega-CD BIOS must be exactly " + std::to_string(kMcdBiosSize) + " bytes (" + text +
                   " is " + std::to_string(size) + " bytes)");
  McdBiosLoadResult result;
  // Read without blocking, in case the file was swapped for a FIFO since.
  const UserFile::ReadStatus read = UserFile::readRegularFile(path, kMcdBiosSize, result.bios);
  if (read != UserFile::ReadStatus::Ok)
    return failure("could not read Mega-CD BIOS file: " + text + " (" +
                   UserFile::readFailureReason(path, read, kMcdBiosSize) + ")");
  // The file can change between the size query and the read, and the header checks below index
  // into the buffer, so the length is tested again on what was really read.
  if (result.bios.size() != kMcdBiosSize) return failure("could not read Mega-CD BIOS file: " + text);
  if (std::memcmp(result.bios.data() + 0x100, "SEGA", 4) != 0)
    return failure("Mega-CD BIOS missing 'SEGA' header at $100: " + text);
  result.ok = true;
  // An Unclassified region still leaves ok true: a file named explicitly loads whatever its
  // region, and only the folder scan turns such an image down.
  result.region = classifyRegion(result.bios);
  result.path = path;
  result.size = kMcdBiosSize;
  return result;
}

// The preferred region wins if present, then USA, Japan and Europe in that order. With only a
// European image in the folder, a preference for Japan therefore still returns the European one.
McdBiosLoadResult loadMcdBiosFromDirectory(const fs::path& folder, McdBiosRegion preferred) {
  const std::string where = folder.string();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    // Something is there (a FIFO, a device): say what it is, not that it
    // is missing. Regular files never reach here.
    const fs::file_status status = fs::status(folder, ec);
    if (!ec && fs::exists(status)) return failure("Mega-CD BIOS is not a regular file: " + where);
    // The setting takes a file or a folder: a missing name with an extension
    // ("bios.bin") was meant as a file and one ending in a separator as a
    // folder, and each is named so; of any other nothing is known.
    if (folder.has_extension()) return failure("Mega-CD BIOS file not found: " + where);
    if (!folder.empty() && !folder.has_filename())
      return failure("Mega-CD BIOS directory not found: " + where);
    return failure("Mega-CD BIOS not found: " + where);
  }

  std::array<std::optional<McdBiosLoadResult>, 3> candidates;
  std::string unclassified, lastError;
  bool sawFile = false;
  // A listing error part-way through ends the scan; what was found still counts.
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // A separate error code keeps one unreadable entry from setting ec, which would end the whole
    // scan.
    std::error_code statusError;
    if (!fs::is_regular_file(it->path(), statusError)) continue;
    sawFile = true;
    McdBiosLoadResult loaded = loadMcdBiosFile(it->path());
    if (!loaded.ok) {
      // Each failure replaces the one before, so with several bad files only the last one visited
      // is reported.
      lastError = loaded.error;
    } else if (loaded.region == McdBiosRegion::Unclassified) {
      if (!unclassified.empty()) unclassified += ", ";
      unclassified += it->path().filename().string();
    } else {
      // Regions 1 to 3 map to slots 0 to 2, Unclassified having been handled above. The first
      // image of a region stays, but directory order is unspecified, so which of two USA dumps is
      // used can't be relied on.
      auto& slot = candidates[size_t(loaded.region) - 1];
      if (!slot) slot = std::move(loaded);
    }
  }

  if (auto chosen = pickRegion(candidates, preferred)) return *chosen;
  for (McdBiosRegion region : {McdBiosRegion::Usa, McdBiosRegion::Japan, McdBiosRegion::Europe})
    if (auto chosen = pickRegion(candidates, region)) return *chosen;

  // Errors are reported only when no region had an image. Valid but unclassified files are named
  // first, since the user can still pass one of them directly.
  if (!unclassified.empty())
    return failure("Mega-CD BIOS required: no region-classified BIOS in " + where +
                   " (valid but unclassified: " + unclassified +
                   "; pass one explicitly with --mcd-bios <file>)");
  if (!lastError.empty()) return failure("Mega-CD BIOS required: " + lastError + " in " + where);
  if (sawFile) return failure("Mega-CD BIOS required: no valid BIOS file found in " + where);
  return failure("Mega-CD BIOS required: no files found in " + where);
}

bool ensureMcdBiosDirectoryReadme(const fs::path& folder) {
  std::error_code ec;
  // A single configured BIOS file needs no folder explanation.
  if (fs::is_regular_file(folder, ec)) return true;
  return ensureFolderReadme(folder, kReadmeText);
}
