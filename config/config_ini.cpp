#include "config/config_ini.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace config_ini {

namespace {

std::string_view trimHeaderSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

// Section headers as the shared-file functions see them: names are trimmed,
// so "[ bindings ]" is the bindings section.
bool parseSectionHeader(const std::string& line, std::string& name) {
  const std::string_view trimmed = trimHeaderSpace(line);
  if (trimmed.size() < 3 || trimmed.front() != '[') return false;
  const std::size_t close = trimmed.find(']');
  if (close == std::string_view::npos) return false;
  name = std::string(trimHeaderSpace(trimmed.substr(1, close - 1)));
  return true;
}

// Lines up to each line feed; a carriage return stays part of its line.
// False when the file exists but cannot be read: rewriting it from nothing
// would throw away every other section.
bool readLines(const fs::path& path, std::vector<std::string>& lines) {
  lines.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::error_code ec;
    const bool present = fs::exists(path, ec);
    return !present && !ec;
  }
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return !in.bad();
}

std::mutex& writeMutex() {
  static std::mutex mutex;
  return mutex;
}

// Drawn once per process so that two processes writing the same folder do
// not collide on temporary names.
uint64_t temporaryNameSeed() {
  static const uint64_t seed = [] {
    uint32_t draws[2] = {0, 0};
    if (std::FILE* random = std::fopen("/dev/urandom", "rb")) {
      if (std::fread(draws, sizeof draws[0], 2, random) != 2) {
        draws[0] = draws[1] = 0;
      }
      std::fclose(random);
    }
    return (uint64_t{draws[0]} << 32) | draws[1];
  }();
  return seed;
}

std::atomic<uint64_t> temporaryNameCounter{0};

void removeQuietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

}  // namespace

std::optional<std::string> readSection(const fs::path& path, const std::string& name) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string body;
  bool inSection = false;
  bool found = false;
  std::string line;
  std::string header;
  while (std::getline(in, line)) {
    if (parseSectionHeader(line, header)) {
      if (inSection) break;
      if (header == name) inSection = found = true;
      continue;
    }
    if (inSection) {
      body += line;
      body += '\n';
    }
  }
  if (!found) return std::nullopt;
  return body;
}

bool replaceSection(const fs::path& path, const std::string& name, const std::string& body) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return false;
  std::string normalised = body;
  if (!normalised.empty() && normalised.back() != '\n') normalised += '\n';

  std::string text;
  bool replaced = false;
  bool skipping = false;
  std::string header;
  for (const std::string& line : lines) {
    const bool isHeader = parseSectionHeader(line, header);
    if (isHeader && header == name) {
      if (!replaced) {
        text += "[" + name + "]\n" + normalised;
        replaced = true;
      }
      skipping = true;
      continue;
    }
    if (isHeader) skipping = false;
    if (skipping) continue;
    text += line;
    text += '\n';
  }
  if (!replaced) {
    if (!text.empty() && !lines.empty() && !lines.back().empty()) text += '\n';
    text += "[" + name + "]\n" + normalised;
  }
  return writeFileAtomically(path, text);
}

fs::path makeTemporaryPath(const fs::path& target) {
  const uint64_t number = temporaryNameSeed() + temporaryNameCounter.fetch_add(1);
  fs::path temporary = target;
  temporary += ".tmp." + std::to_string(number);
  return temporary;
}

bool writeFileAtomically(const fs::path& path, const std::string& text) {
  std::lock_guard<std::mutex> lock(writeMutex());
  std::error_code ec;

  fs::path target = path;
  const fs::file_status linkStatus = fs::symlink_status(path, ec);
  if (ec && linkStatus.type() != fs::file_type::not_found) return false;
  if (fs::is_symlink(linkStatus)) {
    fs::path linked = fs::read_symlink(path, ec);
    if (ec) return false;
    if (linked.is_relative()) linked = path.parent_path() / linked;
    target = fs::weakly_canonical(linked, ec);
    if (ec) return false;
  }

  const fs::file_status status = fs::status(target, ec);
  bool existed = false;
  fs::perms keptPerms = fs::perms::none;
  if (status.type() == fs::file_type::not_found) {
    ec.clear();
  } else {
    if (ec) return false;
    existed = true;
    const std::uintmax_t links = fs::hard_link_count(target, ec);
    if (ec) return false;
    constexpr fs::perms kAnyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if (links > 1 || (status.permissions() & kAnyWrite) == fs::perms::none) return false;
    keptPerms = status.permissions() & fs::perms::mask;
  }

  const fs::path temporary = makeTemporaryPath(target);
  std::FILE* file = std::fopen(temporary.c_str(), "wbx");
  if (file == nullptr) return false;

  if (existed) {
    fs::permissions(temporary, keptPerms, fs::perm_options::replace, ec);
    if (ec) {
      std::fclose(file);
      removeQuietly(temporary);
      return false;
    }
  }

  const std::size_t written = text.empty() ? 0 : std::fwrite(text.data(), 1, text.size(), file);
  const bool flushed = std::fflush(file) == 0;
  const bool closed = std::fclose(file) == 0;
  if (written != text.size() || !flushed || !closed) {
    removeQuietly(temporary);
    return false;
  }

  if (!AtomicFile::replace(temporary, target, ec)) {
    removeQuietly(temporary);
    return false;
  }
  return true;
}

}  // namespace config_ini

namespace AtomicFile {

bool replace(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  fs::rename(from, to, error);
  return !error;
}

}  // namespace AtomicFile
