// Bare data images (".iso", ".bin") and the search for a ".bin"'s cue sheet.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "addons/mcd/mcd_disc.h"
#include "media/rom_path.h"

namespace fs = std::filesystem;

namespace {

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

void collectCueSheets(const fs::path& folder, std::vector<fs::path>& found) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // A listing error ends this folder's listing, keeping what came before.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& entry = it->path();
    if (RomPath::lowerExtension(entry) == ".cue" && isRegularFile(entry)) found.push_back(entry);
  }
}

bool cueNamesFile(const fs::path& cue, const fs::path& bin) {
  std::ifstream stream(cue);
  if (!stream) return false;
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
    if (!resolved.has_root_directory()) resolved = folder / resolved;
    std::error_code ec;
    if (fs::equivalent(resolved, bin, ec) && !ec) return true;
  }
  return false;
}

}  // namespace

bool McdDisc::loadBareDataImage(const std::string& path, uint32_t sectorSize) {
  clear();
  if (sectorSize == 0) return false;
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec || size == 0 || size % sectorSize != 0 || size / sectorSize > UINT32_MAX) return false;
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
  if (!isRegularFile(path)) return 0;
  std::ifstream stream(path, std::ios::binary);
  uint8_t head[32] = {};
  stream.read(reinterpret_cast<char*>(head), sizeof head);
  const std::streamsize got = stream.gcount();
  if (got < 14) return 0;
  if (std::memcmp(head, kSystemId, 14) == 0) return kMcdUserSectorBytes;
  if (got >= 30 && std::memcmp(head, kSync, sizeof kSync) == 0 && head[15] == 0x01 &&
      std::memcmp(head + 16, kSystemId, 14) == 0) {
    return kMcdRawSectorBytes;
  }
  return 0;
}

std::string cuePathForBin(const std::string& binPath) {
  const fs::path bin(binPath);
  fs::path folder = bin.parent_path();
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
    if (!(fs::equivalent(realFolder, folder, same) && !same)) collectCueSheets(realFolder, candidates);
  }
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& cue : candidates) {
    if (cueNamesFile(cue, bin)) return cue.string();
  }
  return {};
}

bool McdDisc::isBinDiscImage(const std::string& path) {
  if (RomPath::lowerExtension(path) != ".bin") return false;
  return !cuePathForBin(path).empty() || binDataSectorSize(path) != 0;
}
