// Bare data images (".iso", ".bin") and the search for a ".bin"'s cue sheet.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "addons/mcd/mcd_disc.h"
#include "config/user_file.h"
#include "media/rom_path.h"

namespace fs = std::filesystem;

namespace {

// Comparisons take 14 bytes, the text without its terminator.
constexpr char kSystemId[] = "SEGADISCSYSTEM";
constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return text;
}

bool isRegularFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Appends to what found already holds, so one list can gather several folders. A folder that
// cannot be opened adds nothing.
void collectCueSheets(const fs::path& folder, std::vector<fs::path>& found) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A listing error ends this folder's listing, keeping what came before.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    if (RomPath::lowerExtension(entry) == ".cue" && isRegularFile(entry)) found.push_back(entry);
  }
}

// Only sheets within the cue sheet bound are read: a huge file beside the
// ".bin" is not its sheet, and reading it would stall every library scan.
bool cueNamesFile(const fs::path& cue, const fs::path& bin) {
  std::string text;
  if (UserFile::readRegularFile(cue, kMcdMaxCueSheetBytes, text) != UserFile::ReadStatus::Ok) return false;
  std::istringstream stream(std::move(text));
  const fs::path folder = cue.parent_path();
  std::string line;
  while (std::getline(stream, line)) {
    line = trim(line);
    const size_t wordEnd = line.find_first_of(" \t\n\v\f\r");
    if (upper(line.substr(0, wordEnd)) != "FILE") continue;
    std::string name;
    std::string type;
    parseFileLine(wordEnd == std::string::npos ? std::string() : trim(line.substr(wordEnd)), name, type);
    if (name.empty()) continue;
    std::replace(name.begin(), name.end(), '\\', '/');
    fs::path resolved(name);
    // A relative name counts from the sheet's folder, not from the working directory.
    if (!resolved.has_root_directory()) resolved = folder / resolved;
    std::error_code ec;
    // Compares the files themselves and not their spelling, so a link or another path to the same
    // file matches. A missing file sets ec, and the search goes on with the next FILE line.
    if (fs::equivalent(resolved, bin, ec) && !ec) return true;
  }
  return false;
}

}  // namespace

bool McdDisc::loadBareDataImage(const std::string& path, uint32_t sectorSize) {
  clear();
  // Zero is the answer binDataSectorSize gives for a file without a recognised header.
  if (sectorSize == 0) return refuse("not a Mega-CD disc image (no disc header in its first sector)");
  uint64_t size = 0;
  std::string reason;
  if (!UserFile::regularFileSize(path, size, &reason)) return refuse(reason);
  // Zero needs its own test, because 0 % sectorSize is 0 and would pass as a whole number of
  // sectors.
  if (size == 0 || size % sectorSize != 0)
    return refuse("not a whole number of " + std::to_string(sectorSize) + "-byte sectors");
  // Tested in 64 bits, before the count is narrowed to 32 for the file entry.
  if (size / sectorSize > kMcdMaxDiscSectors) return refuse("longer than 80 minutes");
  DiscFile file;
  file.path = path;
  file.sectorSize = sectorSize;
  file.sectorCount = uint32_t(size / sectorSize);
  files.push_back(file);
  totalSectors = file.sectorCount;
  DiscTrack track;
  track.number = 1;
  track.type = sectorSize == kMcdRawSectorBytes ? McdTrackType::Mode1Raw : McdTrackType::Mode1;
  tracks.push_back(track);
  // Bare images carry no subcode; it is always synthesised.
  loaded = true;
  return true;
}

uint32_t binDataSectorSize(const std::string& path) {
  uint64_t size = 0;
  UserFile::ReadStatus status = UserFile::ReadStatus::Ok;
  const int fd = UserFile::openRegularForReading(path, UINT64_MAX, size, status);
  if (fd < 0) return 0;
  uint8_t head[32] = {};
  ssize_t got = 0;
  do {
    got = ::pread(fd, head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got < 14) return 0;
  if (std::memcmp(head, kSystemId, 14) == 0) return kMcdUserSectorBytes;
  // A raw sector starts with 12 sync bytes, three address bytes and the mode byte at 15, so its
  // data begins at 16 and the 14 letters end at 30.
  if (got >= 30 && std::memcmp(head, kSync, sizeof kSync) == 0 && head[15] == 0x01 &&
      std::memcmp(head + 16, kSystemId, 14) == 0) {
    return kMcdRawSectorBytes;
  }
  return 0;
}

std::string cuePathForBin(const std::string& binPath) {
  const fs::path bin(binPath);
  fs::path folder = bin.parent_path();
  // A bare file name has an empty parent path, which cannot be listed.
  if (folder.empty()) folder = ".";
  if (!isRegularFile(bin)) return {};
  std::vector<fs::path> candidates;
  collectCueSheets(folder, candidates);
  // Through a symbolic link the sheet may lie beside the real file.
  std::error_code ec;
  const fs::path real = fs::canonical(bin, ec);
  if (!ec) {
    const fs::path realFolder = real.parent_path();
    std::error_code same;
    // Skips the real folder when it is the one already listed. If the comparison fails it is
    // listed anyway, and a sheet found twice is merely tested twice.
    if (!(fs::equivalent(realFolder, folder, same) && !same)) collectCueSheets(realFolder, candidates);
  }
  // Directory order is unspecified; sorting makes the choice repeatable when several sheets name
  // the file.
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& cue : candidates) {
    if (cueNamesFile(cue, bin)) return cue.string();
  }
  return {};
}

bool McdDisc::isBinDiscImage(const std::string& path) {
  if (RomPath::lowerExtension(path) != ".bin") return false;
  // A sheet that names the file is enough, even if the file itself has no disc header; the header
  // is probed only when no sheet is found.
  return !cuePathForBin(path).empty() || binDataSectorSize(path) != 0;
}
