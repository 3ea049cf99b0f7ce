// RAM search over the cheat memory interface.
#include "state/ram_search.h"

#include <algorithm>

namespace Cheats {

void enumerateSearchAddresses(const std::vector<MemoryRange>& ranges, CheatValueType type,
                              std::vector<SearchAddress>& out) {
  // Cleared before the type is looked at: an unknown type gives an empty list, which the start
  // methods treat as failure.
  out.clear();
  uint64_t width = 0, step = 0;
  switch (type) {
    case CheatValueType::U8:
    case CheatValueType::S8: width = 1, step = 1; break;
    case CheatValueType::U16:
    case CheatValueType::S16: width = 2, step = 2; break;
    case CheatValueType::U32:
    // Words as steps make neighbouring 32-bit values overlap: a range from 0x100 to 0x107 gives
    // 0x100, 0x102 and 0x104.
    case CheatValueType::S32: width = 4, step = 2; break;
    default: return;
  }
  for (const MemoryRange& range : ranges) {
    if (range.last < range.first) continue;
    uint64_t address = range.first;
    // Rounds an odd start up, so 0x101 begins at 0x102; an even start stays.
    if (step == 2) address = (address + 1) & ~uint64_t(1);
    // 64-bit arithmetic so that a value running past 0xFFFFFFFF simply ends the range.
    for (; address + width - 1 <= range.last; address += step) out.push_back({uint32_t(address), range.kind});
  }
}

// The sign decides how refine orders two readings: going from raw 0xFF to 0x01 is an increase for
// S8 (-1 to 1) but a decrease for U8 (255 to 1).
int64_t decodeSearchValue(uint32_t raw, CheatValueType type) {
  switch (type) {
    case CheatValueType::U8: return raw & 0xFF;
    case CheatValueType::S8: return int8_t(uint8_t(raw));
    case CheatValueType::U16: return raw & 0xFFFF;
    case CheatValueType::S16: return int16_t(uint16_t(raw));
    case CheatValueType::U32: return raw;
    case CheatValueType::S32: return int32_t(raw);
  }
  return raw;
}

bool searchValueMatches(int64_t value, int64_t target, SearchHeuristic heuristic) {
  switch (heuristic) {
    case SearchHeuristic::Exact: return value == target;
    case SearchHeuristic::BooleanOrTinyCounter:
      // A flag shown as 1/0 or a counter shown one above what it stores.
      if (target == 0 || target == 1) return value == 0 || value == 1;
      // Target 3 accepts 2 and 3, target 2 accepts 1 and 2; from 4 up, and for negative targets,
      // the match is exact.
      if (target == 2 || target == 3) return value >= target - 1 && value <= target;
      return value == target;
    case SearchHeuristic::ToleranceOne: return value - target <= 1 && target - value <= 1;
    case SearchHeuristic::ToleranceTwo: return value - target <= 2 && target - value <= 2;
  }
  return false;
}

void RamSearchSession::reset() {
  active = false;
  valueType = CheatValueType::U16;
  candidates.clear();
  previousValues.clear();
  currentValues.clear();
}

bool RamSearchSession::startKnownValue(CheatMemoryInterface& memory, CheatValueType type, int64_t target,
                                       SearchHeuristic heuristic) {
  std::vector<MemoryRange> ranges;
  memory.enumerateWritableRanges(ranges);
  std::vector<SearchAddress> addresses;
  enumerateSearchAddresses(ranges, type, addresses);
  // Nothing to search also ends a search already under way, because reset clears the old
  // candidates.
  if (addresses.empty()) {
    reset();
    return false;
  }
  std::vector<SearchAddress> kept;
  std::vector<uint32_t> values;
  for (const SearchAddress& a : addresses) {
    uint32_t raw = 0;
    // An unreadable address is passed over here, whereas startUnknown gives up on the first one.
    if (!readTypedValue(memory, a.address, type, raw)) continue;
    if (!searchValueMatches(decodeSearchValue(raw, type), target, heuristic)) continue;
    kept.push_back(a);
    values.push_back(raw);
  }
  // The old search is replaced after the whole scan. It counts as active even when nothing
  // matched, so true means that the scan ran, not that candidates exist.
  active = true;
  valueType = type;
  candidates = std::move(kept);
  // There is no earlier reading yet, so previous and current start out equal. The copy has to come
  // before the move empties values.
  previousValues = values;
  currentValues = std::move(values);
  return true;
}

bool RamSearchSession::startUnknown(CheatMemoryInterface& memory, CheatValueType type) {
  std::vector<MemoryRange> ranges;
  memory.enumerateWritableRanges(ranges);
  std::vector<SearchAddress> addresses;
  enumerateSearchAddresses(ranges, type, addresses);
  if (addresses.empty()) {
    reset();
    return false;
  }
  // Sized up front so that values[i] belongs to addresses[i]. The candidate and value vectors are
  // matched by index throughout the session and must keep equal lengths.
  std::vector<uint32_t> values(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (!readTypedValue(memory, addresses[i].address, type, values[i])) {
      reset();
      return false;
    }
  }
  active = true;
  valueType = type;
  candidates = std::move(addresses);
  previousValues = values;
  currentValues = std::move(values);
  return true;
}

// Reads every candidate again and keeps those that pass. The survivors are built in separate
// vectors, so the old readings stay available for comparison until the loop is done.
bool RamSearchSession::refine(CheatMemoryInterface& memory, SearchCompareMode mode,
                              std::optional<int64_t> value, SearchHeuristic heuristic) {
  if (!active) return false;
  std::vector<SearchAddress> kept;
  std::vector<uint32_t> previous, current;
  kept.reserve(candidates.size());
  previous.reserve(candidates.size());
  current.reserve(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    uint32_t raw = 0;
    // A candidate that can no longer be read drops out, whatever the mode.
    if (!readTypedValue(memory, candidates[i].address, valueType, raw)) continue;
    const int64_t now = decodeSearchValue(raw, valueType);
    // The comparison is with the latest stored reading, not with previousValues, so each step
    // measures the change since the step before or since a reread.
    const int64_t was = decodeSearchValue(currentValues[i], valueType);
    bool keep = false;
    switch (mode) {
      case SearchCompareMode::Changed: keep = now != was; break;
      case SearchCompareMode::Unchanged: keep = now == was; break;
      case SearchCompareMode::Increased: keep = now > was; break;
      case SearchCompareMode::Decreased: keep = now < was; break;
      // Without a value this mode and NotEqualToValue both keep nothing, which leaves an active
      // search with an empty list.
      case SearchCompareMode::EqualToValue: keep = value && searchValueMatches(now, *value, heuristic); break;
      case SearchCompareMode::NotEqualToValue:
        keep = value && !searchValueMatches(now, *value, heuristic);
        break;
    }
    if (!keep) continue;
    kept.push_back(candidates[i]);
    previous.push_back(currentValues[i]);
    current.push_back(raw);
  }
  candidates = std::move(kept);
  previousValues = std::move(previous);
  currentValues = std::move(current);
  return true;
}

void RamSearchSession::getResults(size_t offset, size_t count, std::vector<SearchCandidate>& out) const {
  out.clear();
  if (offset >= candidates.size()) return;
  // Limiting count to what remains avoids an overflow of offset + count: with 100 candidates,
  // offset 90 and count 50 end at 100.
  const size_t end = offset + std::min(count, candidates.size() - offset);
  out.reserve(end - offset);
  for (size_t i = offset; i < end; ++i)
    out.push_back({candidates[i].address, candidates[i].region, previousValues[i], currentValues[i]});
}

bool RamSearchSession::storeRereadValue(size_t index, uint32_t value) {
  if (index >= candidates.size()) return false;
  // The shift must come before the overwrite. The next refine then compares against the reread
  // value, and the candidate stays listed even if the value no longer fits the search.
  previousValues[index] = currentValues[index];
  currentValues[index] = value;
  return true;
}

}  // namespace Cheats
