#pragma once
// RAM search: finds the location of a number seen in a game by successive
// narrowing over the console's writable memory.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "state/cheat_platform.h"

namespace Cheats {

struct SearchAddress {
  uint32_t address = 0;
  uint32_t region = 0;
};

struct SearchCandidate {
  uint32_t address = 0;
  uint32_t region = 0;
  uint32_t previousValue = 0;
  uint32_t currentValue = 0;
};

enum class SearchCompareMode : uint32_t {
  Changed = 0,
  Unchanged = 1,
  Increased = 2,
  Decreased = 3,
  EqualToValue = 4,
  NotEqualToValue = 5,
};

enum class SearchHeuristic : uint32_t {
  Exact = 0,
  BooleanOrTinyCounter = 1,
  ToleranceOne = 2,
  ToleranceTwo = 3
};

// Every location of the type's width inside the ranges, in range order: 8-bit
// types at every byte, 16- and 32-bit types at even addresses (32-bit values
// step by words and never run past a range's end).
void enumerateSearchAddresses(const std::vector<MemoryRange>& ranges, CheatValueType type,
                              std::vector<SearchAddress>& out);

// Whether `value` (decoded) matches `target` under the heuristic.
bool searchValueMatches(int64_t value, int64_t target, SearchHeuristic heuristic);
// Raw bits of the type's width as a signed number (unsigned types stay positive).
int64_t decodeSearchValue(uint32_t raw, CheatValueType type);

class RamSearchSession {
 public:
  void reset();
  bool startKnownValue(CheatMemoryInterface& memory, CheatValueType type, int64_t target,
                       SearchHeuristic heuristic);
  bool startUnknown(CheatMemoryInterface& memory, CheatValueType type);
  bool refine(CheatMemoryInterface& memory, SearchCompareMode mode, std::optional<int64_t> value,
              SearchHeuristic heuristic);
  void getResults(size_t offset, size_t count, std::vector<SearchCandidate>& out) const;
  // A value read again for one candidate becomes its current value, the old
  // current its previous, as a refine step would leave them. False for an
  // index beyond the candidates.
  bool storeRereadValue(size_t index, uint32_t value);

  bool active = false;
  CheatValueType valueType = CheatValueType::U16;
  std::vector<SearchAddress> candidates;
  std::vector<uint32_t> previousValues;
  std::vector<uint32_t> currentValues;
};

}  // namespace Cheats
