/*
 * Reads one section out of INI text, or swaps its body while keeping the lines around it.
 * readSection loads the file and hands it to sectionOf; replaceSection splits the file into lines,
 * builds the complete new text in memory and only then passes it to writeFileAtomically. Both
 * directions find headers with the same parser, so they agree on where a section starts and ends.
 * Nothing is cached between calls.
 */
#include "config/config_ini.h"

#include <sstream>
#include <vector>

#include "config/user_file.h"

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
  // Text after the first bracket pair is ignored: " [video] x" gives "video". "[]" is too short to
  // be a header, while "[ ]" is one with an empty name. `name` is written only on success.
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
  std::string text;
  if (UserFile::readRegularFile(path, kMaxIniBytes, text) != UserFile::ReadStatus::Ok) {
    std::error_code ec;
    // A missing file counts as zero lines and succeeds. The link itself is examined, so a dangling
    // symbolic link is not "missing" and fails.
    return fs::symlink_status(path, ec).type() == fs::file_type::not_found;
  }
  std::istringstream in(std::move(text));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return !in.bad();
}

}  // namespace

std::optional<std::string> readSection(const fs::path& path, const std::string& name) {
  std::string text;
  if (UserFile::readRegularFile(path, kMaxIniBytes, text) != UserFile::ReadStatus::Ok) return std::nullopt;
  return sectionOf(text, name);
}

std::optional<std::string> sectionOf(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  std::string body;
  bool inSection = false;
  bool found = false;
  std::string line;
  std::string header;
  while (std::getline(in, line)) {
    if (parseSectionHeader(line, header)) {
      // Any header ends the body, even one repeating the name, so duplicates are not merged.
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
    // `header` keeps its old value on ordinary lines, so isHeader must be tested first.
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
    // Sets an appended section apart with a blank line: "a=1" becomes "a=1", an empty line, then
    // the header.
    if (!text.empty() && !lines.empty() && !lines.back().empty()) text += '\n';
    text += "[" + name + "]\n" + normalised;
  }
  return writeFileAtomically(path, text);
}

bool writeFileAtomically(const fs::path& path, const std::string& text) {
  return UserFile::writeAtomically(path, text, nullptr);
}

}  // namespace config_ini

namespace AtomicFile {

bool replace(const fs::path& from, const fs::path& to, std::error_code& error) {
  error.clear();
  fs::rename(from, to, error);
  return !error;
}

}  // namespace AtomicFile
