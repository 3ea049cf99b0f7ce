// Cheat database folders: finding a ROM's files, reading them, merging them.
#include "state/cheat_database.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "config/user_file.h"
#include "state/cheat_engine.h"

namespace fs = std::filesystem;

namespace Cheats {
namespace {

// Finds the .cht files that fit a ROM, turns their numbered records into cheats and merges those
// into a running engine. The work has two halves the caller runs in order: loadCheatDatabaseForRom
// picks folders by console, picks files by ROM name and fills a list, and
// applyCheatDatabaseEntries checks that list against the engine and adds it. In between, a file's
// text passes through readDatabaseText, which collects fields per cheat number, then
// parseDatabaseCode and decodeDescription. Unreadable folders, oversized files and unusable cheats
// are passed over, so one bad item does not stop the rest.
constexpr uintmax_t kMaxDatabaseFileSize = 1048576;

// One numbered cheat as collected from the file, with the code still unparsed and the description
// still undecoded.
struct DatabaseCheat {
  std::string description;
  std::string code;
  bool enabled = false;
  // Separates a record that had a code line from one that only had a name or a switch; the latter
  // is dropped.
  bool hasCode = false;
};

// Matching is by case-sensitive substring, and the order decides ties: a name holding both "32X"
// and "Mega Drive" counts as ThirtyTwoX. A name with none of the markers gives no system, which
// callers treat as an unclassified folder.
std::optional<CheatDatabaseSystem> cheatSystemDirectory(const std::string& name) {
  auto has = [&](const char* text) { return name.find(text) != std::string::npos; };
  if (has("32X")) return CheatDatabaseSystem::ThirtyTwoX;
  if (has("Mega-CD") || has("Mega CD") || has("Sega CD")) return CheatDatabaseSystem::MegaCd;
  if (has("Mega Drive") || has("Genesis")) return CheatDatabaseSystem::MegaDrive;
  return std::nullopt;
}

// Changes only A to Z, so the result does not depend on the locale and bytes of multi-byte
// characters stay intact.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The error_code form keeps a failed lookup from throwing; it just counts as not a directory.
bool isDirectory(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The ROM's name as database files spell it: no ".gz", no extension, and the
// characters file systems refuse replaced by '_'.
std::string databaseRomName(const fs::path& romPath) {
  fs::path p = romPath;
  // "Game.md.gz" first becomes "Game.md", and the stem taken below then gives "Game". With one
  // step alone the ".md" would stay in the name and no database file would match.
  if (lowerAscii(p.extension().string()) == ".gz") p = p.parent_path() / p.stem();
  std::string name = p.stem().string();
  for (char& c : name)
    if (std::string_view("&*/:?\"<>|\\").find(c) != std::string_view::npos) c = '_';
  return name;
}

// Lists direct children only. A folder that cannot be opened gives an empty list, and an error
// midway keeps what was found so far.
std::vector<fs::path> subdirectories(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that one entry whose type cannot be read is skipped without ending
    // the loop, which stops on ec.
    std::error_code typeError;
    if (it->is_directory(typeError)) out.push_back(it->path());
  }
  return out;
}

// Collects exact names and names with a bracketed suffix apart: for the ROM "Game", "Game.cht" is
// exact and "Game (Europe).cht" is near, while "Game 2.cht" is neither. The near ones count only
// if no folder had an exact one.
std::vector<fs::path> matchingFiles(const std::vector<fs::path>& folders, const std::string& romName) {
  std::vector<fs::path> exact, near;
  for (const fs::path& folder : folders) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (!it->is_regular_file(typeError)) continue;
      const std::string name = it->path().filename().string();
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".cht") != 0) continue;
      const std::string base = name.substr(0, name.size() - 4);
      if (base == romName) {
        exact.push_back(it->path());
      } else if (base.size() > romName.size() + 2 && base.compare(0, romName.size(), romName) == 0 &&
                 base.compare(romName.size(), 2, " (") == 0) {
        near.push_back(it->path());
      }
    }
  }
  std::vector<fs::path>& chosen = exact.empty() ? near : exact;
  // Directory order is unspecified. Sorting fixes the order in which files are read, and so which
  // of two cheats with the same name comes first and is kept by the merge.
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

bool readSmallFile(const fs::path& path, std::string& text) {
  return UserFile::readRegularFile(path, kMaxDatabaseFileSize, text) == UserFile::ReadStatus::Ok;
}

// Decodes entities, then folds each run of white space into one blank and trims both ends. The
// text ends up as a single line, and an empty result becomes "Cheat".
std::string decodeDescription(const std::string& text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&#39;", '\''}};
  std::string decoded;
  // A single pass that never rereads its output, so "&amp;lt;" gives "&lt;" and not "<".
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.compare(i, entity.size(), entity) == 0) {
          decoded.push_back(c);
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) decoded.push_back(text[i++]);
  }
  std::string out;
  bool pendingBlank = false;
  for (char c : decoded) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is only remembered here and written before the next visible character, so leading
      // and trailing blanks never reach the result.
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out.push_back(' ');
    pendingBlank = false;
    out.push_back(c);
  }
  return out.empty() ? "Cheat" : out;
}

bool allHex(std::string_view text) {
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Splits a database code at '+' into codes; an address and a value written as
// two parts ("FF0010+01") become one raw code. None when the cheat is unusable.
std::optional<std::vector<CheatEntry>> parseDatabaseCode(const std::string& code) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t plus = code.find('+', start);
    std::string part = trimCopy(
        std::string_view(code).substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  std::vector<std::string> texts;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // A '?' marks a digit left for the user to choose, so no fixed code can be made and the whole
    // cheat is dropped.
    if (part.find('?') != std::string::npos) return std::nullopt;
    CheatEntry probe;
    // A part that is a full code by itself wins over pairing; only a part that does not parse is
    // tried as an address with the next part as its value.
    if (parseCheatCode(part, probe)) {
      texts.push_back(part);
      continue;
    }
    if (i + 1 < parts.size()) {
      const std::string& next = parts[i + 1];
      const bool addressLike = part.size() >= 1 && part.size() <= 6 && allHex(part);
      // Two, four or eight hex digits are a value of one, two or four bytes. Other lengths do not
      // pair, and the cheat is refused.
      const bool valueLike = (next.size() == 2 || next.size() == 4 || next.size() == 8) && allHex(next);
      if (addressLike && valueLike) {
        texts.push_back(part + ":" + next);
        ++i;
        continue;
      }
    }
    return std::nullopt;
  }
  std::vector<CheatEntry> entries;
  // Joined pairs have not been parsed yet, so every text goes through the parser here. One failure
  // drops the cheat as a whole, never just a part of it.
  for (const std::string& text : texts) {
    CheatEntry entry;
    if (!parseCheatCode(text, entry)) return std::nullopt;
    entries.push_back(std::move(entry));
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

void readDatabaseText(const std::string& text, std::vector<CheatDatabaseCheat>& out) {
  // The engine's own cheat lists also end in .cht but have a different layout, so a file with
  // their header is left out.
  if (trimCopy(text).rfind("# Genesis cheat file", 0) == 0) return;
  // Keyed by cheat number, so the fields of a cheat may come in any order and the output follows
  // the numbers: cheat2 before cheat10.
  std::map<int, DatabaseCheat> records;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = trimCopy(line);
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trimCopy(std::string_view(line).substr(0, eq));
    std::string value = trimCopy(std::string_view(line).substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);

    if (key.rfind("cheat", 0) != 0) continue;
    size_t pos = 5;
    long long number = 0;
    while (pos < key.size() && key[pos] >= '0' && key[pos] <= '9') {
      number = number * 10 + (key[pos] - '0');
      // Stops before more digits could overflow the 64-bit number; the test below then drops the
      // line.
      if (number > INT_MAX) break;
      ++pos;
    }
    // Requires "cheat", at least one digit and '_'. A count line such as "cheats = 12" stops at
    // position 5 and is ignored.
    if (pos == 5 || number > INT_MAX || pos >= key.size() || key[pos] != '_') continue;
    const std::string field = key.substr(pos + 1);
    DatabaseCheat& record = records[int(number)];
    if (field == "desc") {
      record.description = value;
    } else if (field == "code") {
      record.code = value;
      record.hasCode = true;
    } else if (field == "enable") {
      if (value == "1" || value == "true") record.enabled = true;
      if (value == "0" || value == "false") record.enabled = false;
    }
  }
  for (const auto& [number, record] : records) {
    if (!record.hasCode) continue;
    auto codes = parseDatabaseCode(record.code);
    if (!codes) continue;
    out.push_back({decodeDescription(record.description), record.enabled, std::move(*codes)});
  }
}

// The bytes a cheat writes, both ends included. The ends are 64-bit so that an address near the
// top of the 32-bit range does not wrap.
struct Span {
  uint64_t first, last;
  bool rom;
};

Span spanOf(const CheatEntry& e) {
  return {e.address, uint64_t(e.address) + valueTypeWidth(e.type) - 1, e.kind == CheatKind::RomPatch};
}

// ROM and RAM are separate spaces here, so equal addresses of different kinds do not clash.
bool overlaps(const Span& a, const Span& b) {
  return a.rom == b.rom && a.first <= b.last && b.first <= a.last;
}

}  // namespace

bool loadCheatDatabaseForRom(const fs::path& databaseDirectory, const fs::path& romPath,
                             CheatDatabaseSystem system, std::vector<CheatDatabaseCheat>& out,
                             std::string* error) {
  out.clear();
  if (!isDirectory(databaseDirectory)) {
    if (error) *error = "Cheat database folder was not found";
    return false;
  }
  const std::string romName = databaseRomName(romPath);

  fs::path folder = databaseDirectory;
  // "cheats/" and "cheats/." have no usable last name, so step up to "cheats" before the name is
  // tested for a system. The parent check ends the loop at a root.
  while ((folder.filename() == "." || folder.filename().empty()) && folder.has_relative_path() &&
         folder.parent_path() != folder)
    folder = folder.parent_path();

  std::vector<fs::path> searched;
  if (auto own = cheatSystemDirectory(folder.filename().string())) {
    // A folder named for another system leaves the search empty; the call still succeeds, with no
    // cheats.
    if (*own == system) searched.push_back(folder);
  } else {
    std::vector<fs::path> bases{folder};
    if (isDirectory(folder / "cht")) bases.push_back(folder / "cht");
    bool anyClassified = false;
    std::vector<fs::path> wanted;
    for (const fs::path& base : bases) {
      for (const fs::path& sub : subdirectories(base)) {
        const auto kind = cheatSystemDirectory(sub.filename().string());
        if (!kind) continue;
        anyClassified = true;
        if (*kind == system) wanted.push_back(sub);
      }
    }
    // Once any system folder exists, only those of the wanted system are searched, even if there
    // are none. Loose files in the base folders are used only when nothing is classified.
    searched = anyClassified ? wanted : bases;
  }

  for (const fs::path& file : matchingFiles(searched, romName)) {
    std::string text;
    if (readSmallFile(file, text)) readDatabaseText(text, out);
  }
  return true;
}

// Takes each cheat whole or not at all: all its codes are checked before the first is added. In
// the summary, loaded counts single codes, while skipped and rejected count cheats.
CheatDatabaseApplySummary applyCheatDatabaseEntries(CheatEngine& engine,
                                                    const std::vector<CheatDatabaseCheat>& cheats) {
  CheatDatabaseApplySummary summary;
  std::set<std::string> names;
  for (const CheatDatabaseCheat& cheat : cheats) {
    const std::string key = lowerAscii(cheat.description);
    if (names.count(key)) {
      ++summary.skipped;
      continue;
    }
    std::string reason;
    bool overlapping = false;
    for (size_t i = 0; i < cheat.codes.size() && reason.empty(); ++i) {
      const CheatEntry& entry = cheat.codes[i];
      if (!engine.validateCheatEntry(entry, &reason)) break;
      const Span span = spanOf(entry);
      for (size_t j = 0; j < i; ++j) {
        if (overlaps(span, spanOf(cheat.codes[j]))) {
          reason = "two of its codes write the same memory";
          break;
        }
      }
      // Only noted here, so that a later invalid code still makes the cheat rejected rather than
      // skipped.
      for (const CheatEntry& existing : engine.cheats)
        overlapping = overlapping || overlaps(span, spanOf(existing));
    }
    if (!reason.empty()) {
      ++summary.rejected;
      if (summary.firstRejection.empty()) summary.firstRejection = cheat.description + ": " + reason;
      continue;
    }
    if (overlapping) {
      ++summary.skipped;
      continue;
    }
    const size_t n = cheat.codes.size();
    size_t added = 0;
    for (size_t k = 0; k < n; ++k) {
      CheatEntry entry = cheat.codes[k];
      entry.enabled = true;
      entry.description =
          n == 1 ? cheat.description
                 : cheat.description + " (" + std::to_string(k + 1) + "/" + std::to_string(n) + ")";
      if (!engine.addOrUpdateCheat(entry)) continue;
      ++added;
      ++summary.loaded;
      if (!cheat.enabled) {
        // The last entry is the code just added: the overlap checks above rule out an update of an
        // older entry. Its patch may already be in the ROM, so all patches are taken out and the
        // enabled ones put back.
        engine.cheats.back().enabled = false;
        engine.restoreAllRomPatches();
        engine.syncRomPatches();
      }
    }
    // Only a fully added name blocks later ones, so a cheat that was skipped or rejected leaves
    // room for another of the same name.
    if (added == n) names.insert(key);
  }
  return summary;
}

}  // namespace Cheats
