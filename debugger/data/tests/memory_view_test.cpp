/*
 * Exercises the data layer behind a memory viewer on buffers filled with known patterns. Its
 * centre is the snapshot: a capture copies rows of bytes out of the sources, and typed reads,
 * search collection and refinement then work on those captured bytes, not on live memory. A search
 * needs its steps in order, first collecting candidates from one snapshot and then refining them
 * against a later one. Watch names, UTF-8 repair, hex text and the map of access flags are checked
 * on their own, without a snapshot.
 */
#include "debugger/data/memory_view.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Region = MemoryDebugRegion;

// at() throws when the row is absent, so a snapshot that is too short fails the test instead of
// reading past the end.
std::vector<uint8_t> rowBytes(const MemoryDebugSnapshot& s, size_t row) {
  return s.rows.at(row).bytes;
}

TEST(MemoryDebugRegionTest, NamesSizesAndDefaultWatchNames) {
  // A region value outside the enum counts as one byte long. Wrapping an address to that size
  // leaves 0, which is why the unknown regions below are named with $0000 whatever address they
  // are given.
  EXPECT_EQ(MemoryDebugView::regionByteSize(Region(6)), 1u);
  EXPECT_STREQ(MemoryDebugView::regionName(Region(6)), "Unknown");
  struct Case {
    Region region;
    uint32_t address;
    const char* name;
  };
  // The address in a name is wrapped to the region's size first: VSRAM holds 80 bytes, so 81
  // becomes $0001, and Z80 RAM holds $2000, so $2001 does too. Bus addresses print six digits, the
  // other regions four.
  const Case cases[] = {
      {Region(6), 0x1234, "Unknown $0000"},       {Region::M68KRam, 0x1234, "Main RAM $1234"},
      {Region::M68KBus, 0xFF0010, "68K $FF0010"}, {Region::M68KBus, 0x1FF0010, "68K $FF0010"},
      {Region::CRAM, 0x7E, "CRAM $007E"},         {Region::VSRAM, 81, "VSRAM $0001"},
      {Region::Z80Ram, 0x2001, "Z80 RAM $0001"},  {Region(0xFFFFFFFF), 5, "Unknown $0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(defaultDebuggerRamWatchName(c.region, c.address), c.name) << c.name;
}

// Backing store for the captures, with patterns chosen so that a wrong offset shows. In main RAM
// and Z80 RAM neighbouring bytes differ, though both patterns repeat every 256 bytes, so an error
// of exactly 256 would go unseen.
struct Memories {
  std::vector<uint8_t> mainRam = std::vector<uint8_t>(65536);
  std::vector<uint8_t> z80Ram = std::vector<uint8_t>(8192);
  std::vector<uint8_t> vram = std::vector<uint8_t>(65536);
  uint16_t cram[64] = {};
  uint16_t vsram[40] = {};
  Memories() {
    for (size_t i = 0; i < mainRam.size(); ++i) mainRam[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < z80Ram.size(); ++i) z80Ram[i] = uint8_t(i ^ 0x5A);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint8_t(i >> 3);
    // The high byte is i and the low byte $80 + i, which stays below $C0 and never carries, so
    // swapped bytes cannot pass for the right ones.
    for (int i = 0; i < 64; ++i) cram[i] = uint16_t(0x0100 * i + 0x80 + i);
    // Here the high byte is i + 2 and the low byte i: entry 39 is $2927.
    for (int i = 0; i < 40; ++i) vsram[i] = uint16_t(0x0200 + i * 0x0101);
  }
  // The result holds raw pointers into this object, so it must not be used after the Memories it
  // came from is gone. The callbacks stay unset; tests that need them add their own.
  MemoryDebugView::Sources sources() const {
    MemoryDebugView::Sources s;
    s.mainRam = mainRam.data();
    s.z80Ram = z80Ram.data();
    s.vram = vram.data();
    s.cram = cram;
    s.vsram = vsram;
    return s;
  }
};

TEST(MemoryDebugViewTest, VsramAndCramWrapInsideARowWithTheHighByteAtEvenAddresses) {
  const Memories m;
  // The row starts 8 bytes before the end of the 80-byte region, so its second half has to come
  // from offsets 0 to 7.
  const MemoryDebugSnapshot vsram = MemoryDebugView::capture(m.sources(), Region::VSRAM, 72, 1, 16);
  ASSERT_EQ(vsram.rows.size(), 1u);
  EXPECT_EQ(vsram.rows[0].address, 72u);
  std::vector<uint8_t> expected;
  for (uint32_t offset : {72u, 73u, 74u, 75u, 76u, 77u, 78u, 79u, 0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u}) {
    const uint16_t word = m.vsram[offset / 2];
    expected.push_back(offset & 1 ? uint8_t(word) : uint8_t(word >> 8));
  }
  EXPECT_EQ(rowBytes(vsram, 0), expected);

  // $7F is the low byte of the last colour word, and the byte after it is the high byte of the
  // first. The wrap therefore falls between two halves of different words.
  const MemoryDebugSnapshot cram = MemoryDebugView::capture(m.sources(), Region::CRAM, 0x7F, 1, 2);
  EXPECT_EQ(rowBytes(cram, 0), (std::vector<uint8_t>{uint8_t(m.cram[63]), uint8_t(m.cram[0] >> 8)}));
}

TEST(MemoryDebugViewTest, RowsContinueAtTheRegionStartAndCarryLabelsAsciiAndFlags) {
  const Memories m;
  MemoryDebugView::Sources s = m.sources();
  std::vector<uint32_t> readAddresses;
  // Logging the addresses proves that a capture fetches each byte once and in ascending order,
  // wrap included. That matters for a callback, since it sees every call.
  s.read68k = [&](uint32_t a) {
    readAddresses.push_back(a);
    // $7F lies just above the printable ASCII range, so it must appear as a dot, while 'A' appears
    // as itself.
    return uint8_t(a == 0xFFFFFF ? 'A' : 0x7F);
  };
  s.cdlFlags = [](Region r, uint32_t a) { return uint8_t(r == Region::M68KBus && a == 0 ? CdlCode : 0); };
  s.symbolLabel = [](Region, uint32_t a) { return a == 0 ? std::string("start") : std::string(); };
  // The start is masked to $FFFFFE. The first row then uses up the last two bus addresses and the
  // second begins at 0, where the label and the code flag are set.
  const MemoryDebugSnapshot bus = MemoryDebugView::capture(s, Region::M68KBus, 0x1FFFFFE, 2, 2);
  ASSERT_EQ(bus.rows.size(), 2u);
  EXPECT_EQ(bus.startAddress, 0xFFFFFEu);
  EXPECT_EQ(bus.rows[0].address, 0xFFFFFEu);
  EXPECT_EQ(bus.rows[1].address, 0u);
  EXPECT_EQ(readAddresses, (std::vector<uint32_t>{0xFFFFFE, 0xFFFFFF, 0, 1}));
  EXPECT_EQ(bus.rows[0].ascii, ".A");
  EXPECT_EQ(bus.rows[1].label, "start");
  EXPECT_EQ(bus.rows[0].label, "");
  EXPECT_EQ(bus.rows[1].cdlFlags, (std::vector<uint8_t>{CdlCode, 0}));

  // Row 0 covers $FFF8-$FFFF and then $0000-$0007, so its byte 8 is the first byte of RAM. Row 1
  // runs from $0008 to $0017.
  const MemoryDebugSnapshot ram = MemoryDebugView::capture(m.sources(), Region::M68KRam, 0xFFF8, 2, 16);
  EXPECT_EQ(ram.rows[1].address, 0x0008u);
  EXPECT_EQ(ram.rows[0].bytes[8], m.mainRam[0]);
  EXPECT_EQ(ram.rows[1].bytes[15], m.mainRam[0x17]);
  EXPECT_EQ(ram.rows[0].cdlFlags, std::vector<uint8_t>(16, 0));  // no flag source
}

TEST(MemoryDebugViewTest, RowCountAndWidthEdgesAndAbsentSources) {
  const Memories m;
  EXPECT_TRUE(MemoryDebugView::capture(m.sources(), Region::VRAM, 0, 0, 16).rows.empty());
  // A width below one is raised to 1 instead of giving no rows, unlike a row count of 0. The start
  // $2005 wraps to 5, so the third one-byte row is at 7.
  for (int width : {0, -5}) {
    const MemoryDebugSnapshot s = MemoryDebugView::capture(m.sources(), Region::Z80Ram, 0x2005, 3, width);
    EXPECT_EQ(s.bytesPerRow, 1);
    ASSERT_EQ(s.rows.size(), 3u);
    EXPECT_EQ(s.rows[2].address, 7u);
    EXPECT_EQ(s.rows[2].bytes, std::vector<uint8_t>{m.z80Ram[7]});
  }
  // With no pointers and no callbacks set, a capture still returns full rows, filled with $FF. An
  // unknown region behaves the same way and keeps its value in the snapshot.
  const MemoryDebugView::Sources none;
  for (Region r : {Region::M68KBus, Region::M68KRam, Region::Z80Ram, Region::VRAM, Region::CRAM,
                   Region::VSRAM, Region(9)}) {
    const MemoryDebugSnapshot s = MemoryDebugView::capture(none, r, 0, 1, 4);
    EXPECT_EQ(rowBytes(s, 0), std::vector<uint8_t>(4, 0xFF)) << MemoryDebugView::regionName(r);
    EXPECT_EQ(s.rows[0].ascii, "....");
    EXPECT_EQ(s.region, r);
  }
}

TEST(MemoryDebugViewTest, TypedReadsFollowTheSnapshotAcrossItsWrap) {
  const Memories m;
  // Five rows of 16 hold all 80 bytes of VSRAM, so a read at the last offset can continue at the
  // first one.
  const MemoryDebugSnapshot full = MemoryDebugView::capture(m.sources(), Region::VSRAM, 0, 5, 16);
  const MemorySnapshotTypedValue v =
      readTypedValueFromSnapshot(full, Region::VSRAM, 79, DebuggerRamWatchType::U16);
  EXPECT_EQ(v.notCaptured, 0u);
  // Big-endian across the wrap: the low byte of entry 39 ($2927) comes first, then the high byte
  // of entry 0 ($0200), which makes $2702.
  EXPECT_EQ(v.value, uint32_t(uint8_t(m.vsram[39]) << 8 | (m.vsram[0] >> 8)));

  // Address 4 is inside the captured range, but the snapshot belongs to another region, so the
  // read must report a miss and a value of 0.
  const MemorySnapshotTypedValue other =
      readTypedValueFromSnapshot(full, Region::CRAM, 4, DebuggerRamWatchType::U8);
  EXPECT_EQ(other.notCaptured, 1u);
  EXPECT_EQ(other.value, 0u);

  // Main RAM rows $FFFE-$0001: a u32 at $FFFE reads across the wrap; one
  // at $0000 runs past the captured bytes.
  const MemoryDebugSnapshot ram = MemoryDebugView::capture(m.sources(), Region::M68KRam, 0xFFFE, 2, 2);
  // The address asked for is wrapped to the region too, $1FFFE to $FFFE. The value keeps its raw
  // bits even for a signed type; the sign is applied only when the text is made.
  const MemorySnapshotTypedValue across =
      readTypedValueFromSnapshot(ram, Region::M68KRam, 0x1FFFE, DebuggerRamWatchType::S32);
  EXPECT_EQ(across.notCaptured, 0u);
  EXPECT_EQ(across.value, uint32_t(m.mainRam[0xFFFE]) << 24 | uint32_t(m.mainRam[0xFFFF]) << 16 |
                              uint32_t(m.mainRam[0]) << 8 | m.mainRam[1]);
  EXPECT_EQ(readTypedValueFromSnapshot(ram, Region::M68KRam, 0, DebuggerRamWatchType::U32).notCaptured, 1u);
  EXPECT_EQ(readTypedValueFromSnapshot(MemoryDebugSnapshot{}, Region::M68KBus, 0, DebuggerRamWatchType::U8)
                .notCaptured,
            1u);
}

TEST(MemoryDebugViewTest, WatchValueTexts) {
  struct Case {
    DebuggerRamWatchType type;
    bool enabled;
    MemorySnapshotTypedValue value;
    const char* text;
  };
  // The value pairs are the not-captured mark followed by the raw bits. Disabled takes precedence
  // over not captured, and an unknown type is printed as an unsigned 32-bit number.
  const Case cases[] = {
      {DebuggerRamWatchType::S8, true, {0, 0xFF}, "-1"},
      {DebuggerRamWatchType::U8, true, {0, 0xFF}, "255"},
      {DebuggerRamWatchType::S16, true, {0, 0x8000}, "-32768"},
      {DebuggerRamWatchType::U16, true, {0, 0x8000}, "32768"},
      {DebuggerRamWatchType::S32, true, {0, 0xFFFFFFFE}, "-2"},
      {DebuggerRamWatchType::U32, true, {0, 0xFFFFFFFE}, "4294967294"},
      {DebuggerRamWatchType(9), true, {0, 0xFFFFFFFE}, "4294967294"},
      {DebuggerRamWatchType::S8, false, {0, 0xFF}, "(disabled)"},
      {DebuggerRamWatchType::S8, false, {1, 0}, "(disabled)"},
      {DebuggerRamWatchType::U16, true, {1, 0}, "not captured"},
  };
  for (const Case& c : cases) {
    DebuggerRamWatchEntry entry;
    entry.type = c.type;
    entry.enabled = c.enabled;
    EXPECT_EQ(formatDebuggerRamWatchValue(c.value, entry), c.text);
  }
}

TEST(MemoryDebugViewTest, SearchValuesAreAlignedToEachRowAndNeverStraddleRows) {
  std::vector<uint8_t> ram(65536);
  // Each byte equals the low byte of its address, so the expected values below can be worked out
  // from the address alone.
  for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i);
  MemoryDebugView::Sources s;
  s.mainRam = ram.data();
  const auto wide16 = MemoryDebugView::capture(s, Region::M68KRam, 0x100, 1, 16);
  const auto candidates = collectSnapshotSearchValues(wide16, DebuggerRamWatchType::U16);
  ASSERT_EQ(candidates.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    const uint32_t a = 0x100 + uint32_t(i) * 2;
    // The first pass stores the same value as previous and current. At $102 the bytes are $02 and
    // $03, so both are $0203.
    EXPECT_EQ(candidates[i], (DebuggerRamSearchCandidate{a, (a & 0xFF) << 8 | ((a + 1) & 0xFF),
                                                         (a & 0xFF) << 8 | ((a + 1) & 0xFF)}));
  }
  // Seven pairs fit in 15 bytes; the odd last byte yields no candidate.
  EXPECT_EQ(collectSnapshotSearchValues(MemoryDebugView::capture(s, Region::M68KRam, 0, 1, 15),
                                        DebuggerRamWatchType::S16)
                .size(),
            7u);
  // Two rows of 3: one u16 each (offsets 0 and 3), never bytes 2-3.
  const auto rows3 = collectSnapshotSearchValues(MemoryDebugView::capture(s, Region::M68KRam, 0, 2, 3),
                                                 DebuggerRamWatchType::U16);
  ASSERT_EQ(rows3.size(), 2u);
  EXPECT_EQ(rows3[1].address, 3u);
  // The snapshot holds 12 bytes in total, but no single row of 3 has room for a 4-byte value, so
  // nothing is collected.
  EXPECT_TRUE(collectSnapshotSearchValues(MemoryDebugView::capture(s, Region::M68KRam, 0, 4, 3),
                                          DebuggerRamWatchType::U32)
                  .empty());
}

TEST(MemoryDebugViewTest, RefinementsCompareUnsignedWithTheFirstPassValues) {
  std::vector<uint8_t> ram(65536, 0);
  MemoryDebugView::Sources s;
  s.mainRam = ram.data();
  ram[0] = 0xFF;
  ram[1] = 0x10;
  ram[2] = 0x20;
  ram[3] = 0x30;
  const auto start = collectSnapshotSearchValues(MemoryDebugView::capture(s, Region::M68KRam, 0, 1, 4),
                                                 DebuggerRamWatchType::S8);
  ASSERT_EQ(start.size(), 4u);
  ram[0] = 0x00;  // $FF -> $00: "Increased" drops it whatever the sign
  ram[1] = 0x11;
  ram[3] = 0x2F;
  const auto now = MemoryDebugView::capture(s, Region::M68KRam, 0, 1, 4);
  struct Case {
    DebuggerRamSearchCompare compare;
    uint32_t value;
    std::vector<uint32_t> kept;
  };
  // The bytes went $FF to $00, $10 to $11, stayed at $20, and went $30 to $2F. The first four
  // comparisons set current against previous, while Equal and NotEqual set current against the
  // given value. An unknown comparison keeps nothing.
  const Case cases[] = {
      {DebuggerRamSearchCompare::Changed, 0, {0, 1, 3}},
      {DebuggerRamSearchCompare::Unchanged, 0, {2}},
      {DebuggerRamSearchCompare::Increased, 0, {1}},
      {DebuggerRamSearchCompare::Decreased, 0, {0, 3}},
      {DebuggerRamSearchCompare::Equal, 0x20, {2}},
      {DebuggerRamSearchCompare::NotEqual, 0x20, {0, 1, 3}},
      {DebuggerRamSearchCompare(6), 0, {}},
  };
  for (const Case& c : cases) {
    const auto kept = refineRamSearchCandidates(start, now, DebuggerRamWatchType::S8, c.compare, c.value);
    std::vector<uint32_t> addresses;
    for (const auto& k : kept) {
      addresses.push_back(k.address);
      // Indexing by address works only because the search began at address 0 with one-byte values,
      // so candidate n sits at address n. Refinement must carry previous over untouched and renew
      // current alone.
      EXPECT_EQ(k.previous, start[k.address].previous);
      EXPECT_EQ(k.current, ram[k.address]);
    }
    EXPECT_EQ(addresses, c.kept) << "compare " << uint32_t(c.compare);
  }
  // A second refinement of the same start set still compares with the
  // start values, not with the first refinement's.
  const auto once =
      refineRamSearchCandidates(start, now, DebuggerRamWatchType::U8, DebuggerRamSearchCompare::Changed, 0);
  // Address 1 returns to its starting $10 and must drop out; measured against the $11 of the first
  // refinement it would count as changed. Addresses 0 and 3 have not moved since then, but they
  // still differ from their start values and stay.
  ram[1] = 0x10;
  const auto later = MemoryDebugView::capture(s, Region::M68KRam, 0, 1, 4);
  const auto twice =
      refineRamSearchCandidates(once, later, DebuggerRamWatchType::U8, DebuggerRamSearchCompare::Changed, 0);
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0].address, 0u);
  EXPECT_EQ(twice[1].address, 3u);
  // Candidates outside the snapshot are dropped.
  const auto elsewhere = MemoryDebugView::capture(s, Region::M68KRam, 0x100, 1, 4);
  EXPECT_TRUE(refineRamSearchCandidates(start, elsewhere, DebuggerRamWatchType::U8,
                                        DebuggerRamSearchCompare::Unchanged, 0)
                  .empty());
}

// Watch names must always be valid UTF-8 (the session file holds them):
// each ill-formed sequence becomes one U+FFFD, well-formed text is kept as
// it is, and a cut never splits a character.
TEST(MemoryDebugViewTest, WatchNamesAreMadeValidUtf8AndCutBetweenCharacters) {
  const std::string e = "\xC3\xA9", r = "\xEF\xBF\xBD";  // U+00E9, U+FFFD
  std::string eacute40;
  for (int i = 0; i < 40; ++i) eacute40 += e;
  const struct {
    // A character cut short becomes one U+FFFD as a whole, but where the second byte can never
    // follow the lead byte, every byte is replaced separately: E3 83 gives one mark, E0 80 80
    // gives three. When adding cases, note that a hex escape swallows any hex digits after it, so
    // the text that follows must not start with one.
    std::string in, out;
  } repairs[] = {
      {"", ""},
      {"lives " + e + " \xE3\x83\xA9 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       "lives " + e + " \xE3\x83\xA9 \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      {eacute40.substr(0, 63), eacute40.substr(0, 62) + r},  // "%.63s" of 40 x U+00E9
      {"a\xE3\x83", "a" + r},                                // a 3-byte character cut after 2
      {"\xF0\x9F\x98", r},                                   // a 4-byte character cut after 3
      {"\x80\xBFz", r + r + "z"},                            // trailing bytes alone
      {"\xC0\x80", r + r},                                   // overlong NUL
      {"\xE0\x80\x80", r + r + r},                           // overlong: E0 needs A0-BF next
      {"\xED\xA0\x80", r + r + r},                           // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},                   // above U+10FFFF
      {"\xF5\xFF", r + r},
      {"\xE3\x83x", r + "x"},  // a cut character inside the text
  };
  for (const auto& c : repairs) EXPECT_EQ(validUtf8(c.in), c.out) << c.in;

  // Each character takes two bytes, so 31 of them fill 62 and the 63rd byte would split the next.
  EXPECT_EQ(utf8FitLength(eacute40, 63), 62u);
  EXPECT_EQ(utf8FitLength(eacute40, 64), 64u);
  EXPECT_EQ(utf8FitLength(eacute40, 200), eacute40.size());
  EXPECT_EQ(utf8FitLength(std::string(70, 'x'), 63), 63u);
  // Five bytes would take in only three of the four-byte character, so the cut falls back to the
  // two letters before it.
  EXPECT_EQ(utf8FitLength("ab\xF0\x9F\x98\x80", 5), 2u);
  EXPECT_EQ(utf8FitLength("ab\xF0\x9F\x98\x80", 6), 6u);
  EXPECT_EQ(utf8FitLength("\xFF\xFF\xFF", 2), 2u);  // ill-formed bytes count one each
  EXPECT_EQ(utf8FitLength("abc", 0), 0u);
}

TEST(MemoryEditHexTest, ParsesPairsAndReportsEachFault) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
    const char* error;
  };
  // Whitespace is removed before digits are paired, so "A B" is the single byte $AB, and "1 2 3"
  // fails because three digits remain. Text with no digits is an error as well, not an empty
  // result.
  const Case cases[] = {
      {"A B", {0xAB}, ""},
      {" 00\t1f\nA0\r\v\f", {0x00, 0x1F, 0xA0}, ""},
      {"", {}, "Paste needs complete hex bytes"},
      {"   ", {}, "Paste needs complete hex bytes"},
      {"1 2 3", {}, "Paste needs complete hex bytes"},
      {"0x12", {}, "Paste contains a non-hex character"},
      {"12 G4", {}, "Paste contains a non-hex character"},
      {"12\xA0", {}, "Paste contains a non-hex character"},
  };
  for (const Case& c : cases) {
    const MemoryEditHexParse parsed = parseMemoryEditHex(c.text);
    EXPECT_EQ(parsed.bytes, c.bytes) << c.text;
    EXPECT_EQ(parsed.error, c.error) << c.text;
  }
  // 4096 bytes is the largest paste accepted. One byte more is refused outright, with no partial
  // result.
  std::string most;
  for (int i = 0; i < 4096; ++i) most += "5a";
  const MemoryEditHexParse ok = parseMemoryEditHex(most);
  EXPECT_EQ(ok.error, "");
  EXPECT_EQ(ok.bytes, std::vector<uint8_t>(4096, 0x5A));
  const MemoryEditHexParse over = parseMemoryEditHex(most + "00");
  EXPECT_EQ(over.error, "Paste exceeds 4096 bytes");
  EXPECT_TRUE(over.bytes.empty());
}

TEST(MemoryEditHexTest, FormattedBytesParseBack) {
  const std::vector<uint8_t> sample = {0x00, 0x1F, 0xA0};
  EXPECT_EQ(formatMemoryEditHex(sample), "00 1F A0");
  EXPECT_EQ(formatMemoryEditHex({}), "");
  // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(82);
  for (int round = 0; round < 200; ++round) {
    // Lengths run from 1 to 4096: the parser rejects empty text and anything longer, so neither
    // could make the round trip.
    std::vector<uint8_t> bytes(1 + random() % 4096);
    for (uint8_t& b : bytes) b = uint8_t(random());
    const MemoryEditHexParse parsed = parseMemoryEditHex(formatMemoryEditHex(bytes));
    ASSERT_EQ(parsed.error, "");
    ASSERT_EQ(parsed.bytes, bytes);
  }
}

TEST(MemoryCDLMapTest, FlagsRunPastTheTopIntoPageZeroAndAllocateTouchedPagesOnly) {
  MemoryCDLMap map;
  // Four bytes from $FFFFFE cover $FFFFFE, $FFFFFF, $000000 and $000001, touching the last page
  // and the first.
  map.addFlags(0xFFFFFE, 4, CdlDmaSource);
  // Flags accumulate: this adds a second flag to a byte that already has one, and both must be
  // found there afterwards.
  map.addFlags(0xFFFFFF, 1, CdlCode);
  // A length of zero must neither mark the byte nor allocate its page, which the count of two
  // pages confirms.
  map.addFlags(0x123456, 0, CdlCode);
  size_t pages = 0;
  for (const auto& page : map.pages) pages += page != nullptr;
  EXPECT_EQ(pages, 2u);
  EXPECT_EQ(map.flagsAt(0xFFFFFE), CdlDmaSource);
  EXPECT_EQ(map.flagsAt(0xFFFFFF), CdlDmaSource | CdlCode);
  EXPECT_EQ(map.flagsAt(0x000000), CdlDmaSource);
  EXPECT_EQ(map.flagsAt(0x000001), CdlDmaSource);
  EXPECT_EQ(map.flagsAt(0x000002), 0);
  EXPECT_EQ(map.flagsAt(0x1000001), CdlDmaSource);  // page index wraps too
  EXPECT_EQ(map.flagsAt(0x123456), 0);
  map.clear();
  EXPECT_EQ(map.flagsAt(0xFFFFFF), 0);
  // Clearing has to release the pages, not just zero their contents.
  for (const auto& page : map.pages) EXPECT_EQ(page, nullptr);
}

}  // namespace
