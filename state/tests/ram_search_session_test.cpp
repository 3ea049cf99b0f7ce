// RAM search: address enumeration, starts, the six compare modes, the
// heuristics and paging, over a byte-array memory double.
#include <gtest/gtest.h>

#include <map>

#include "state/ram_search.h"

namespace {

using Cheats::CheatValueType;
using Cheats::SearchCompareMode;
using Cheats::SearchHeuristic;

// Ranges of any size backed by bytes; reads can be made to fail per address.
class ArrayMemory final : public Cheats::CheatMemoryInterface {
 public:
  // Gives each range zeroed bytes, stored under its first address. The last address is inclusive,
  // hence the + 1, and first must not exceed last, as the unsigned size would wrap.
  explicit ArrayMemory(std::vector<Cheats::MemoryRange> r) : ranges(std::move(r)) {
    for (const auto& range : ranges)
      bytes[range.first] = std::vector<uint8_t>(range.last - range.first + 1, 0);
  }
  // Finds the byte behind an address, or null outside the ranges. Testing a >= first before
  // subtracting keeps the unsigned difference from wrapping.
  uint8_t* at(uint32_t a) {
    for (auto& [first, data] : bytes)
      if (a >= first && a - first < data.size()) return &data[a - first];
    return nullptr;
  }
  // Fails for the chosen address and for addresses outside the ranges, leaving out as it was. The
  // cast is needed because at() is not const; the pointer it returns is only read here.
  bool read8(uint32_t a, uint8_t& out) const override {
    if (a == failingAddress) return false;
    const uint8_t* p = const_cast<ArrayMemory*>(this)->at(a);
    if (!p) return false;
    out = *p;
    return true;
  }
  // Joins two bytes with the high one at the lower address, so 2 followed by 3 reads as 0x0203.
  // Odd addresses fail, and so does a word if either of its bytes cannot be read.
  bool read16(uint32_t a, uint16_t& out) const override {
    uint8_t hi = 0, lo = 0;
    if ((a & 1) || !read8(a, hi) || !read8(a + 1, lo)) return false;
    out = uint16_t(hi << 8 | lo);
    return true;
  }
  bool write8(uint32_t a, uint8_t v) override {
    uint8_t* p = at(a);
    if (p) *p = v;
    return p != nullptr;
  }
  // Puts the high byte first, matching read16.
  bool write16(uint32_t a, uint16_t v) override {
    return write8(a, uint8_t(v >> 8)) && write8(a + 1, uint8_t(v));
  }
  void enumerateWritableRanges(std::vector<Cheats::MemoryRange>& out) const override { out = ranges; }

  std::vector<Cheats::MemoryRange> ranges;
  std::map<uint32_t, std::vector<uint8_t>> bytes;
  // Reads fail at this one address. The default lies outside the ranges given to this class here,
  // so it makes no read fail.
  uint32_t failingAddress = 0xFFFFFFFF;
};

// Keeps the session's own order, so comparing the result checks the order of the candidates too.
std::vector<uint32_t> addressesOf(const Cheats::RamSearchSession& s) {
  std::vector<uint32_t> out;
  for (const auto& c : s.candidates) out.push_back(c.address);
  return out;
}

TEST(RamSearch, EnumerationKeepsWholeValuesInsideEachRange) {
  const std::vector<Cheats::MemoryRange> console = {{0xFF0000, 0xFFFFFF, 0}, {0xA00000, 0xA01FFF, 1}};
  std::vector<Cheats::SearchAddress> out;
  Cheats::enumerateSearchAddresses(console, CheatValueType::U32, out);
  // Four-byte values start at each even address, not at each fourth one. Of the 32,768 even
  // addresses in the first range the last has just two bytes left, which leaves 32,767; the second
  // range loses one of 4,096 likewise.
  EXPECT_EQ(out.size(), 32767u + 4095u);
  for (const auto& a : out) {
    ASSERT_EQ(a.address & 1, 0u);
    ASSERT_NE(a.address, 0xFFFFFEu);
    ASSERT_NE(a.address, 0xA01FFEu);
  }
  EXPECT_EQ(out.back().address, 0xA01FFCu);
  EXPECT_EQ(out.back().region, 1u);
  // The same vector is passed again and the new count stands alone: earlier results are replaced,
  // not added to.
  Cheats::enumerateSearchAddresses(console, CheatValueType::S16, out);
  EXPECT_EQ(out.size(), 32768u + 4096u);
  Cheats::enumerateSearchAddresses(console, CheatValueType::S8, out);
  EXPECT_EQ(out.size(), 65536u + 8192u);

  // Odd first address moves up; reversed and too-short ranges give nothing;
  // a range at the top of the address space does not wrap.
  Cheats::enumerateSearchAddresses(
      {{0x101, 0x105, 2}, {0x20, 0x10, 0}, {0x301, 0x302, 0}, {0xFFFFFFFC, 0xFFFFFFFF, 0}},
      CheatValueType::U16, out);
  std::vector<uint32_t> got;
  for (const auto& a : out) got.push_back(a.address);
  EXPECT_EQ(got, (std::vector<uint32_t>{0x102, 0x104, 0xFFFFFFFC, 0xFFFFFFFE}));
  // An unknown value type leaves the list empty, old entries included.
  Cheats::enumerateSearchAddresses({{0, 0xFF, 0}}, CheatValueType(6), out);
  EXPECT_TRUE(out.empty());
}

TEST(RamSearch, KnownValueStartsUnderEachHeuristic) {
  ArrayMemory memory({{0x1000, 0x1007, 0}});
  // As signed bytes, 0xFF is -1 and 0xFE is -2.
  const uint8_t values[] = {0, 1, 2, 3, 4, 0xFF, 0xFE, 0x7F};
  for (int i = 0; i < 8; ++i) *memory.at(0x1000 + i) = values[i];
  struct Case {
    CheatValueType type;
    int64_t target;
    SearchHeuristic heuristic;
    std::vector<uint32_t> expected;
  };
  // Target -1 as U8 matches nothing exactly, as 0xFF reads as 255 there, yet with a tolerance of
  // one it reaches the stored 0. The tiny-counter heuristic takes 2 and 3 for target 3, but just 4
  // for target 4. An unknown heuristic matches nothing, even though the target 1 is stored.
  const Case cases[] = {
      {CheatValueType::U8, 3, SearchHeuristic::BooleanOrTinyCounter, {0x1002, 0x1003}},
      {CheatValueType::U8, 0, SearchHeuristic::BooleanOrTinyCounter, {0x1000, 0x1001}},
      {CheatValueType::U8, 4, SearchHeuristic::BooleanOrTinyCounter, {0x1004}},
      {CheatValueType::S8, -1, SearchHeuristic::Exact, {0x1005}},
      {CheatValueType::U8, -1, SearchHeuristic::Exact, {}},
      {CheatValueType::U8, -1, SearchHeuristic::ToleranceOne, {0x1000}},
      {CheatValueType::S8, 0, SearchHeuristic::ToleranceTwo, {0x1000, 0x1001, 0x1002, 0x1005, 0x1006}},
      {CheatValueType::U16, 0x0203, SearchHeuristic::Exact, {0x1002}},
      {CheatValueType::U8, 1, SearchHeuristic(9), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "target " << c.target << " heuristic " << uint32_t(c.heuristic));
    Cheats::RamSearchSession s;
    // A start that finds no candidate still succeeds and leaves the session active.
    EXPECT_TRUE(s.startKnownValue(memory, c.type, c.target, c.heuristic));
    EXPECT_TRUE(s.active);
    EXPECT_EQ(addressesOf(s), c.expected);
    // Both value lists start out equal, giving the first refine something to compare with.
    EXPECT_EQ(s.currentValues, s.previousValues);
  }
}

TEST(RamSearch, CompareModesDecodeSignedness) {
  ArrayMemory memory({{0x0, 0x3, 0}});
  for (CheatValueType type : {CheatValueType::S8, CheatValueType::U8}) {
    *memory.at(0) = 0xFF, *memory.at(1) = 5, *memory.at(2) = 5, *memory.at(3) = 9;
    Cheats::RamSearchSession s;
    ASSERT_TRUE(s.startUnknown(memory, type));
    *memory.at(0) = 0x01, *memory.at(3) = 8;  // 0xFF -> 1: -1 to 1 signed, 255 to 1 unsigned
    // Refining narrows a session and replaces its values, so each mode gets a copy of the same
    // starting state.
    Cheats::RamSearchSession inc = s, dec = s, changed = s, same = s;
    ASSERT_TRUE(inc.refine(memory, SearchCompareMode::Increased, std::nullopt, SearchHeuristic::Exact));
    ASSERT_TRUE(dec.refine(memory, SearchCompareMode::Decreased, std::nullopt, SearchHeuristic::Exact));
    ASSERT_TRUE(changed.refine(memory, SearchCompareMode::Changed, std::nullopt, SearchHeuristic::Exact));
    ASSERT_TRUE(same.refine(memory, SearchCompareMode::Unchanged, std::nullopt, SearchHeuristic::Exact));
    if (type == CheatValueType::S8) {
      // Address 0 goes from -1 to 1 and counts as an increase when signed; unsigned it falls from
      // 255 to 1. Address 3 falls from 9 to 8 either way.
      EXPECT_EQ(addressesOf(inc), (std::vector<uint32_t>{0}));
      EXPECT_EQ(addressesOf(dec), (std::vector<uint32_t>{3}));
    } else {
      EXPECT_TRUE(addressesOf(inc).empty());
      EXPECT_EQ(addressesOf(dec), (std::vector<uint32_t>{0, 3}));
    }
    EXPECT_EQ(addressesOf(changed), (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(addressesOf(same), (std::vector<uint32_t>{1, 2}));
  }
}

TEST(RamSearch, ValueModesAndPreviousValuesAcrossSteps) {
  ArrayMemory memory({{0x0, 0x3, 0}});
  Cheats::RamSearchSession s;
  ASSERT_TRUE(s.startUnknown(memory, CheatValueType::U8));
  *memory.at(1) = 3, *memory.at(2) = 7;
  ASSERT_TRUE(s.refine(memory, SearchCompareMode::NotEqualToValue, 0, SearchHeuristic::Exact));
  EXPECT_EQ(addressesOf(s), (std::vector<uint32_t>{1, 2}));
  *memory.at(1) = 4;
  // Address 1 now holds 4, which lies within one of the target 3; address 2 holds 7 and drops out.
  ASSERT_TRUE(s.refine(memory, SearchCompareMode::EqualToValue, 3, SearchHeuristic::ToleranceOne));
  ASSERT_EQ(addressesOf(s), (std::vector<uint32_t>{1}));
  EXPECT_EQ(s.previousValues[0], 3u);  // the value read at the first step
  EXPECT_EQ(s.currentValues[0], 4u);

  // A value mode without a value matches nothing. The step still returns true and the session
  // stays active with an empty list.
  ASSERT_TRUE(s.refine(memory, SearchCompareMode::EqualToValue, std::nullopt, SearchHeuristic::Exact));
  EXPECT_TRUE(s.candidates.empty());
  EXPECT_TRUE(s.active);
  ASSERT_TRUE(s.startUnknown(memory, CheatValueType::U8));
  ASSERT_TRUE(s.refine(memory, SearchCompareMode(6), std::nullopt, SearchHeuristic::Exact));
  EXPECT_TRUE(s.candidates.empty());
}

TEST(RamSearch, FailedReadsAndInactiveSessions) {
  ArrayMemory memory({{0x0, 0x7, 0}});
  Cheats::RamSearchSession s;
  // There is nothing to refine before a start, so the call is refused.
  EXPECT_FALSE(s.refine(memory, SearchCompareMode::Changed, std::nullopt, SearchHeuristic::Exact));
  EXPECT_FALSE(s.active);

  memory.failingAddress = 3;
  EXPECT_TRUE(s.startKnownValue(memory, CheatValueType::U16, 0, SearchHeuristic::Exact));
  EXPECT_EQ(addressesOf(s), (std::vector<uint32_t>{0, 4, 6}));  // the word holding 3 is passed over
  // An unknown start needs every address to be readable, while the known-value start above just
  // skips the failing one. The failure also clears the candidates of the earlier search.
  EXPECT_FALSE(s.startUnknown(memory, CheatValueType::U16));
  EXPECT_FALSE(s.active);
  EXPECT_TRUE(s.candidates.empty());
  EXPECT_EQ(s.valueType, CheatValueType::U16);

  memory.failingAddress = 0xFFFFFFFF;
  ASSERT_TRUE(s.startUnknown(memory, CheatValueType::U8));
  // The address fails after a good start, so refine drops this one candidate of eight and keeps
  // the rest.
  memory.failingAddress = 5;
  ASSERT_TRUE(s.refine(memory, SearchCompareMode::Unchanged, std::nullopt, SearchHeuristic::Exact));
  EXPECT_EQ(s.candidates.size(), 7u);

  ArrayMemory nothing({});
  // Memory without any range refuses to start, unlike a search whose addresses merely fail to
  // match.
  EXPECT_FALSE(s.startKnownValue(nothing, CheatValueType::U8, 0, SearchHeuristic::Exact));
  EXPECT_FALSE(s.active);
}

TEST(RamSearch, AReadValueShiftsIntoCurrentLikeARefineStep) {
  ArrayMemory memory({{0x0, 0x3, 0}});
  *memory.at(2) = 5;
  Cheats::RamSearchSession s;
  ASSERT_TRUE(s.startUnknown(memory, CheatValueType::U8));
  // The value comes from the caller; memory still holds 5 at this point. The old current value 5
  // moves to previous and 9 takes its place.
  ASSERT_TRUE(s.storeRereadValue(2, 9));
  std::vector<Cheats::SearchCandidate> rows;
  s.getResults(2, 1, rows);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].previousValue, 5u);
  EXPECT_EQ(rows[0].currentValue, 9u);
  // The next refine compares against the stored value: 9 -> 9 is unchanged.
  *memory.at(2) = 9;
  // Compared with the older 5, address 2 would count as changed and be missing from the list.
  ASSERT_TRUE(s.refine(memory, SearchCompareMode::Unchanged, std::nullopt, SearchHeuristic::Exact));
  EXPECT_EQ(addressesOf(s), (std::vector<uint32_t>{0, 1, 2, 3}));
  // The candidates cover 0 to 3, so 4 has nothing to store into.
  EXPECT_FALSE(s.storeRereadValue(4, 1));
}

TEST(RamSearch, PagesCutAtTheEnd) {
  ArrayMemory memory({{0x0, 1199, 0}});
  Cheats::RamSearchSession s;
  ASSERT_TRUE(s.startUnknown(memory, CheatValueType::U8));
  ASSERT_EQ(s.candidates.size(), 1200u);
  // Starts with three filler rows to show that a page replaces the vector's contents.
  std::vector<Cheats::SearchCandidate> rows(3);
  // Rows 1000 to 1499 are asked for, but the list ends at 1199, which leaves 200.
  s.getResults(1000, 500, rows);
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.front().address, 1000u);
  // Starting exactly at the end gives an empty page.
  s.getResults(1200, 500, rows);
  EXPECT_TRUE(rows.empty());
  s.getResults(0, 500, rows);
  EXPECT_EQ(rows.size(), 500u);
}

}  // namespace
