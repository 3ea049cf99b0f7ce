#pragma once
// Names for 68000 addresses, read from a symbol-map file beside the ROM
// (one address and name a line, in the layouts common assemblers and
// linkers write), kept sorted by address for the two lookups the debugger
// labels code and memory with.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct DebuggerSymbol {
  uint32_t address = 0;  // 24 bits
  std::string name;      // letters, digits, "$", ".", "@", "_"; never empty
  bool operator==(const DebuggerSymbol&) const = default;
};

struct SymbolLookupResult {
  bool found = false;
  uint32_t address = 0;  // the symbol's (nearest) or the asked one (exact)
  uint32_t offset = 0;
  std::string name;
  std::string label;  // "name" or "name+$01A"
};

struct SymbolTable {
  std::vector<DebuggerSymbol> symbols;  // ascending once finalized, equal addresses in reading order
  bool finalized = false;

  void append(uint32_t address, std::string name);
  // Stable sort by address.
  void finalize();
  // The first symbol read at address AND $FFFFFF.
  SymbolLookupResult lookupExact(uint32_t address) const;
  // The first symbol of the highest address at or below address AND
  // $FFFFFF, at most `maxDistance` below it.
  SymbolLookupResult lookupNearest(uint32_t address, uint32_t maxDistance) const;
};

struct SymbolMapParseResult {
  bool ok = false;
  SymbolTable table;  // finalized; empty unless ok
  std::string error;
};

inline constexpr uint64_t kSymbolMapMaxBytes = 8388608;
inline constexpr size_t kSymbolMapMaxSymbols = 262144;

SymbolMapParseResult parseSymbolMapFile(const std::filesystem::path& path);
// The same rules on text already in memory.
SymbolMapParseResult parseSymbolMapText(std::string_view text);
