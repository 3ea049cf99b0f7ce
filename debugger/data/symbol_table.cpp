/*
 * Turns symbol-map text into a table of 24-bit addresses and names, and answers exact and nearest
 * lookups on it. A file is read whole under a size cap and handed to the text parser, which trims
 * each line, skips blank and comment lines and tries four layouts in turn; a line that fits none
 * is passed over without an error. Matches are appended in reading order and sorted once at the
 * end, so the lookups can search by halves. The sort is stable, which keeps the first symbol read
 * at an address ahead of its duplicates.
 */
#include "debugger/data/symbol_table.h"

#include <algorithm>
#include <cstdio>

#include "config/user_file.h"
#include "state/formats/cheat_code.h"

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '.' ||
         c == '@' || c == '_';
}

bool isTypeLetter(char c) {
  switch (c) {
    case 'B':
    case 'C':
    case 'D':
    case 'T':
    case 'b':
    case 'c':
    case 'd':
    case 't': return true;
    default: return false;
  }
}

// One line being matched against a layout; each layout starts a fresh one.
struct Cursor {
  // A view, not a copy: the names handed out by name() point into the text behind it and last only
  // as long as that text.
  std::string_view line;
  size_t pos = 0;

  bool atEnd() const { return pos == line.size(); }
  void skipSpace() {
    while (pos < line.size() && isSpace(line[pos])) ++pos;
  }
  // Greedy hexadecimal digits, accumulated in 32 bits (only the last eight
  // count); false when there is none.
  bool hex(uint32_t& value) {
    const size_t start = pos;
    value = 0;
    // A non-digit gives -1 and ends the run. "123456789" leaves $23456789 here, since the first
    // digit is shifted out; append() then cuts it to $456789.
    for (int digit; pos < line.size() && (digit = hexValue(line[pos])) >= 0; ++pos)
      value = (value << 4) | uint32_t(digit);
    return pos > start;
  }
  // The run up to the next white space or the end; false when it is empty
  // or holds a character a name cannot have.
  bool name(std::string_view& out) {
    const size_t start = pos;
    while (pos < line.size() && !isSpace(line[pos])) {
      if (!isNameChar(line[pos])) return false;
      ++pos;
    }
    out = line.substr(start, pos - start);
    return !out.empty();
  }
};

// "00FF0000 B ram_start": the type letter must be followed by white space,
// so that "00FF0000 buffer" is an address and a name, not "uffer".
bool matchTyped(std::string_view line, uint32_t& address, std::string_view& name) {
  Cursor c{line};
  if (!c.hex(address)) return false;
  c.skipSpace();
  if (c.atEnd() || !isTypeLetter(line[c.pos])) return false;
  ++c.pos;
  if (c.atEnd() || !isSpace(line[c.pos])) return false;
  c.skipSpace();
  // There is no end check here, unlike in the other layouts, so text after the name and a space is
  // ignored.
  return c.name(name);
}

// "0x000200:entry".
bool matchPrefixedColon(std::string_view line, uint32_t& address, std::string_view& name) {
  if (line.size() < 4 || line[0] != '0' || (line[1] != 'x' && line[1] != 'X')) return false;
  // Starts behind the "0x": from position 0 the digit run would be the "0" alone, stopped by the
  // "x".
  Cursor c{line, 2};
  if (!c.hex(address) || c.atEnd() || line[c.pos] != ':') return false;
  ++c.pos;
  c.skipSpace();
  return c.name(name) && c.atEnd();
}

// "vblank_handler = 0x0003F2"; the digits are always hexadecimal.
bool matchAssignment(std::string_view line, uint32_t& address, std::string_view& name) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return false;
  size_t begin = 0, end = equals;
  while (begin < end && isSpace(line[begin])) ++begin;
  while (end > begin && isSpace(line[end - 1])) --end;
  // The view is cut at the trimmed end but starts at the line's first character, so `begin` is a
  // valid position in it. In "a b = 10" the name stops after "a", the end check fails and the line
  // is refused.
  Cursor left{line.substr(0, end), begin};
  if (!left.name(name) || !left.atEnd()) return false;
  Cursor c{line, equals + 1};
  c.skipSpace();
  // The prefix is optional. A bare "0x" is skipped as well, and then fails for want of digits.
  if (c.pos + 1 < line.size() && line[c.pos] == '0' && (line[c.pos + 1] == 'x' || line[c.pos + 1] == 'X'))
    c.pos += 2;
  if (!c.hex(address)) return false;
  c.skipSpace();
  return c.atEnd();
}

// "000200 main"; a lone type letter is not a name ("001234 T").
bool matchAddressName(std::string_view line, uint32_t& address, std::string_view& name) {
  Cursor c{line};
  if (!c.hex(address)) return false;
  c.skipSpace();
  if (!c.name(name)) return false;
  c.skipSpace();
  return c.atEnd() && !(name.size() == 1 && isTypeLetter(name[0]));
}

// `ok` stays false and the table empty, so a failed parse never hands out part of its symbols.
SymbolMapParseResult failure(std::string message) {
  SymbolMapParseResult result;
  result.error = std::move(message);
  return result;
}

SymbolLookupResult found(uint32_t address, uint32_t offset, const std::string& name) {
  SymbolLookupResult result;
  result.found = true;
  result.address = address;
  result.offset = offset;
  result.name = name;
  if (offset == 0) {
    result.label = name;
  } else {
    char suffix[16];
    // Three digits are the minimum, not the limit: $1A gives "+$01A" and $1234 gives "+$1234".
    // Even eight digits need only 11 of the 16 bytes, the closing zero included.
    std::snprintf(suffix, sizeof suffix, "+$%03X", unsigned(offset));
    result.label = name + suffix;
  }
  return result;
}

}  // namespace

void SymbolTable::append(uint32_t address, std::string name) {
  symbols.push_back({address & 0xFFFFFF, std::move(name)});
  // The new entry may be out of order, and a search by halves on an unsorted list would miss
  // symbols; clearing the flag sends the lookups to the linear walk until the next finalize().
  finalized = false;
}

void SymbolTable::finalize() {
  if (finalized) return;
  std::stable_sort(symbols.begin(), symbols.end(),
                   [](const DebuggerSymbol& a, const DebuggerSymbol& b) { return a.address < b.address; });
  finalized = true;
}

// A finalized table is searched by halves (these run for every listed row
// and branch target); one still in reading order is walked from the start.
SymbolLookupResult SymbolTable::lookupExact(uint32_t address) const {
  const uint32_t a = address & 0xFFFFFF;
  if (finalized) {
    // Lands on the first of several equal addresses, which is the one read first.
    const auto it = std::lower_bound(symbols.begin(), symbols.end(), a,
                                     [](const DebuggerSymbol& s, uint32_t v) { return s.address < v; });
    if (it != symbols.end() && it->address == a) return found(a, 0, it->name);
    return {};
  }
  for (const DebuggerSymbol& s : symbols) {
    if (s.address > a) break;
    if (s.address == a) return found(a, 0, s.name);
  }
  return {};
}

SymbolLookupResult SymbolTable::lookupNearest(uint32_t address, uint32_t maxDistance) const {
  const uint32_t a = address & 0xFFFFFF;
  const DebuggerSymbol* candidate = nullptr;
  if (finalized) {
    const auto above = std::upper_bound(symbols.begin(), symbols.end(), a,
                                        [](uint32_t v, const DebuggerSymbol& s) { return v < s.address; });
    // Nothing lies at or below the address; this also covers an empty table, for which std::prev
    // below would be invalid.
    if (above == symbols.begin()) return {};
    const uint32_t best = std::prev(above)->address;
    // The entry before `above` is the last of its address, so a second search goes back to the
    // first one. With a at $100, then b and c at $200, a lookup of $210 finds best = $200, picks b
    // and returns "b+$010".
    candidate = &*std::lower_bound(symbols.begin(), above, best,
                                   [](const DebuggerSymbol& s, uint32_t v) { return s.address < v; });
  } else {
    for (const DebuggerSymbol& s : symbols) {
      if (s.address > a) break;
      // The strict comparison keeps the earlier of two symbols at the same address.
      if (candidate == nullptr || s.address > candidate->address) candidate = &s;
    }
    if (candidate == nullptr) return {};
  }
  // Cannot wrap below zero, because the candidate is at or below `a`. The limit is inclusive, and
  // a `maxDistance` of 0 accepts only an exact match.
  const uint32_t offset = a - candidate->address;
  if (offset > maxDistance) return {};
  return found(candidate->address, offset, candidate->name);
}

SymbolMapParseResult parseSymbolMapText(std::string_view text) {
  SymbolMapParseResult result;
  size_t lineStart = 0;
  // With "<=", text ending in a newline gives one last empty line, which is skipped; after it
  // `lineStart` is size + 1 and the loop ends.
  while (lineStart <= text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) lineEnd = text.size();
    const std::string line = Cheats::trimCopy(text.substr(lineStart, lineEnd - lineStart));
    lineStart = lineEnd + 1;
    if (line.empty() || line[0] == '#' || line[0] == ';' || line.starts_with("//")) continue;
    uint32_t address = 0;
    std::string_view name;
    // A layout that fails may already have written `address` or `name`. That does no harm: the one
    // that succeeds has set both, and after four failures neither is read.
    if (!matchTyped(line, address, name) && !matchPrefixedColon(line, address, name) &&
        !matchAssignment(line, address, name) && !matchAddressName(line, address, name))
      continue;
    // Tested only once a line has matched, so a file with exactly the maximum passes, and one more
    // symbol fails the whole parse.
    if (result.table.symbols.size() == kSymbolMapMaxSymbols) return failure("symbol count limit exceeded");
    // `name` points into `line`, which is gone after this pass, so the table gets its own string.
    result.table.append(address, std::string(name));
  }
  result.table.finalize();
  // Text without a single symbol is a success too, with an empty table.
  result.ok = true;
  return result;
}

SymbolMapParseResult parseSymbolMapFile(const std::filesystem::path& path) {
  std::string text;
  switch (UserFile::readRegularFile(path, kSymbolMapMaxBytes, text)) {
    case UserFile::ReadStatus::Ok: break;
    case UserFile::ReadStatus::NotOpened: return failure("unable to open symbol map");
    case UserFile::ReadStatus::TooLarge: return failure("symbol map exceeds size limit");
    case UserFile::ReadStatus::NotRead: return failure("unable to read symbol map");
  }
  return parseSymbolMapText(text);
}
