// Own cheat list files and CheatEngine::loadFromFile.
#include "state/cheat_file.h"

#include <cstdio>
#include <sstream>

#include "config/storage_paths.h"
#include "config/user_file.h"
#include "media/storage_stem.h"
#include "state/cheat_engine.h"

namespace Cheats {
namespace {

// Stores cheat lists as text, one tab-separated line per cheat with flag, code and escaped
// description, and loads them back into the engine. Address, value and type are not written on
// their own; loading parses them again from the code. Saving through saveCheatsToFile first makes
// the folder and moves an unreadable old file aside, then hands over to saveCheatFile.
// CheatEngine::loadFromFile reads and validates a whole list before it touches the live one.
constexpr const char* kHeader = "# Genesis cheat file v1";

void fail(std::string* error, const std::string& message) {
  if (error) *error = message;
}

// Tabs and line ends would break the line format. The backslash is escaped too, or a description
// that really holds "\n" as two characters would come back as a line break.
std::string escapeField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Reverses escapeField and accepts only its four escapes. An unknown one, or a lone backslash at
// the end, fails; out then holds just the part decoded so far.
bool unescapeField(std::string_view text, std::string& out) {
  out.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '\\': out.push_back('\\'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

// Replaces the file without looking at what is there; saveCheatsToFile does that check first.
bool saveCheatFile(const std::filesystem::path& path, const std::vector<CheatEntry>& entries,
                   std::string* error) {
  if (error) error->clear();
  std::string text = kHeader;
  text += '\n';
  for (const CheatEntry& e : entries) {
    text += e.enabled ? '1' : '0';
    text += '\t';
    text += e.code;
    text += '\t';
    text += escapeField(e.description);
    text += '\n';
  }
  std::string reason;
  if (!UserFile::writeAtomically(path, text, &reason)) {
    fail(error, "Failed while writing cheat file: " + reason);
    return false;
  }
  return true;
}

// Stops at the first bad line and reports its number, counting comments and blank lines. On
// failure entries may already hold the lines before it, so callers must not use them.
bool loadCheatFile(const std::filesystem::path& path, std::vector<CheatEntry>& entries, std::string* error) {
  if (error) error->clear();
  entries.clear();
  std::error_code ec;
  // No file means an empty list and success. If the lookup itself fails, the read below goes ahead
  // and reports the error.
  if (!std::filesystem::exists(path, ec) && !ec) return true;
  std::string text;
  switch (UserFile::readRegularFile(path, kMaxCheatFileBytes, text)) {
    case UserFile::ReadStatus::Ok: break;
    case UserFile::ReadStatus::TooLarge: fail(error, "Cheat file is too large"); return false;
    case UserFile::ReadStatus::NotOpened: fail(error, "Failed to open cheat file for reading"); return false;
    case UserFile::ReadStatus::NotRead: fail(error, "Failed while reading cheat file"); return false;
  }
  std::istringstream in(std::move(text));
  std::string line;
  size_t number = 0;
  while (std::getline(in, line)) {
    ++number;
    // The header is skipped as a comment like any other '#' line, so its version text is not
    // checked.
    if (line.empty() || line[0] == '#') continue;
    const size_t tab1 = line.find('\t');
    // Only the first two tabs split the line; everything after the second belongs to the
    // description.
    const size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) {
      fail(error, "Malformed cheat file line " + std::to_string(number));
      return false;
    }
    const std::string flag = line.substr(0, tab1);
    CheatEntry entry;
    std::string parseError;
    if (!parseCheatCode(line.substr(tab1 + 1, tab2 - tab1 - 1), entry, &parseError)) {
      fail(error, "Invalid cheat on line " + std::to_string(number) + ": " + parseError);
      return false;
    }
    if (flag != "1" && flag != "0") {
      fail(error, "Invalid enabled flag on line " + std::to_string(number));
      return false;
    }
    entry.enabled = flag == "1";
    if (!unescapeField(std::string_view(line).substr(tab2 + 1), entry.description)) {
      fail(error, "Invalid escape sequence on line " + std::to_string(number));
      return false;
    }
    entries.push_back(std::move(entry));
  }
  return true;
}

// The name comes from the ROM path and identity, or from the identity alone when there is no path.
// With neither, the empty result means there is nowhere to save, and saveCheatsToFile refuses it.
std::filesystem::path getCheatPath(const std::filesystem::path& cheatsDirectory, const std::string& romPath,
                                   const std::string& identity) {
  std::string stem;
  if (!romPath.empty()) {
    stem = ::romStorageFileStem(romPath, identity, kCheatStemLimit);
  } else if (!identity.empty()) {
    stem = identity;
  } else {
    return {};
  }
  return cheatsDirectory / (stem + ".cht");
}

bool saveCheatsToFile(const std::filesystem::path& path, const std::vector<CheatEntry>& entries,
                      std::string* error) {
  if (path.empty()) {
    fail(error, "Failed while writing cheat file");
    return false;
  }
  if (!StoragePaths::ensureDirectoryForUse(path.parent_path(), error)) return false;
  // A file there that does not read as a cheat list (damaged, or from a
  // newer version) is the user's: it goes aside instead of being replaced.
  std::error_code ec;
  std::vector<CheatEntry> existing;
  std::string why;
  // The old file is parsed only to see whether it reads; its entries are thrown away. A path with
  // no regular file skips this step.
  if (std::filesystem::is_regular_file(path, ec) && !loadCheatFile(path, existing, &why)) {
    std::string reason;
    const std::filesystem::path kept = UserFile::keepAside(path, &reason);
    // Without a kept copy, the save stops here, since writing on would destroy the user's file.
    if (kept.empty()) {
      fail(error, "Failed while writing cheat file: " + path.string() + " does not read as a cheat list (" +
                      why + ") and could not be kept aside: " + reason);
      return false;
    }
    std::fprintf(stderr, "%s\n",
                 UserFile::printable("Cheat file " + path.string() + " did not read as a cheat list (" + why +
                                     "): kept as " + kept.string())
                     .c_str());
  }
  return saveCheatFile(path, entries, error);
}

bool CheatEngine::loadFromFile(const std::filesystem::path& path, std::string* error, size_t* count) {
  std::vector<CheatEntry> loaded;
  if (!loadCheatFile(path, loaded, error)) return false;
  // Every entry must fit the loaded ROM and memory before anything changes; one misfit refuses the
  // whole file. This loop only asks and does not patch, so returning here leaves list and image as
  // they were.
  for (const CheatEntry& entry : loaded)
    if (!validateCheatEntry(entry, error)) return false;
  // Must come before the list is replaced: the old entries hold the words needed to undo their
  // patches, and these would be lost with them.
  restoreAllRomPatches();
  cheats = std::move(loaded);
  syncRomPatches();
  // Set only on success. A missing file also gets here, with an empty list and a count of 0.
  if (count) *count = cheats.size();
  return true;
}

}  // namespace Cheats
