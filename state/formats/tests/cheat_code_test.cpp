// Cheat code parsers, formatters and the typed-number parser.
#include "state/formats/cheat_code.h"

#include <gtest/gtest.h>

namespace {

using Cheats::CheatEntry;
using Cheats::CheatKind;
using Cheats::CheatValueType;

// One row of the parse table: the text typed in, then what the parser must store. Rows are filled
// by position, so the field order here is part of the table. The last field is the stored
// spelling, which can differ from the input: "ff0000=0a" is kept as "FF0000:0A".
struct ParseCase {
  const char* text;
  uint32_t address;
  uint32_t value;
  CheatValueType type;
  CheatKind kind;
  const char* code;
};

// The same entry point gets every row, so the shape of the text alone must choose the family, and
// the family decides the value's type. "FFFF00:0063" has the Pro Action Replay shape and becomes
// U8 because its data fits a byte, while "FF0000=0001" is a raw code and becomes U16 because four
// digits were typed.
TEST(CheatCode, ParsesEachFamilyByShape) {
  const ParseCase cases[] = {
      // Game Genie: one letter bit at a time lands on the published layout.
      {" aaaa-aaaa ", 0x000000, 0x0000, CheatValueType::U16, CheatKind::RomPatch, "AAAA-AAAA"},
      {"BAAA-AAAA", 0x000000, 0x0008, CheatValueType::U16, CheatKind::RomPatch, "BAAA-AAAA"},
      {"AAAB-AAAA", 0x100000, 0x0000, CheatValueType::U16, CheatKind::RomPatch, "AAAB-AAAA"},
      {"AAAA-AAAB", 0x000001, 0x0000, CheatValueType::U16, CheatKind::RomPatch, "AAAA-AAAB"},
      // Letter 6 = '9' (31): D11 D10 D9 D8 D15; letter 5 = 'B' (1): D12.
      {"AAAA-B9AA", 0x000000, 0x9F00, CheatValueType::U16, CheatKind::RomPatch, "AAAA-B9AA"},
      // Pro Action Replay: work RAM is a RAM write sized by the data, anything else a ROM patch.
      {"FFFF00:0063", 0xFFFF00, 0x63, CheatValueType::U8, CheatKind::RamWrite, "FFFF00:0063"},
      {"FFFF00:0100", 0xFFFF00, 0x100, CheatValueType::U16, CheatKind::RamWrite, "FFFF00:0100"},
      {"ffff00-0063", 0xFFFF00, 0x63, CheatValueType::U8, CheatKind::RamWrite, "FFFF00-0063"},
      {"FFFF000063", 0xFFFF00, 0x63, CheatValueType::U8, CheatKind::RamWrite, "FFFF000063"},
      {"FF0000:0001", 0xFF0000, 0x01, CheatValueType::U8, CheatKind::RamWrite, "FF0000:0001"},
      {"012345:4E71", 0x012345, 0x4E71, CheatValueType::U16, CheatKind::RomPatch, "012345:4E71"},
      // Raw codes: other separators, prefixes and short addresses.
      {"FF0000=0001", 0xFF0000, 0x0001, CheatValueType::U16, CheatKind::RamWrite, "FF0000:0001"},
      {"0xFF0000:0001", 0xFF0000, 0x0001, CheatValueType::U16, CheatKind::RamWrite, "FF0000:0001"},
      {"$FF0000 0001", 0xFF0000, 0x0001, CheatValueType::U16, CheatKind::RamWrite, "FF0000:0001"},
      {"ff0000=0a", 0xFF0000, 0x0A, CheatValueType::U8, CheatKind::RamWrite, "FF0000:0A"},
      {"FF10:12345678", 0x00FF10, 0x12345678, CheatValueType::U32, CheatKind::RamWrite, "00FF10:12345678"},
  };
  for (const ParseCase& c : cases) {
    // The rows share the checks below, so the trace is what names the failing code in the test
    // output.
    SCOPED_TRACE(c.text);
    CheatEntry entry;
    // Filled beforehand to show that parsing resets the whole entry: the description must come out
    // empty.
    entry.description = "stale";
    std::string error = "untouched";
    // A refused row ends the test here, since the entry would hold nothing worth comparing; the
    // checks after it report and go on.
    ASSERT_TRUE(Cheats::parseCheatCode(c.text, entry, &error)) << error;
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(entry.address, c.address);
    EXPECT_EQ(entry.value, c.value);
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.code, c.code);
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.description.empty());
  }
}

// The message shows which parser took the text. "ABCD-EFGHI" has its dash after four letters and
// gets the Game Genie message, while "ABCD EFGH" is split at the blank as a raw code and fails on
// the value, as G and H are not hex digits.
TEST(CheatCode, RefusesMalformedCodesWithTheirMessage) {
  // The letters I, O, Q and U have no Game Genie value, so one row is spent on each.
  // "0xFF0001:0001" is read as raw because of its prefix, and its odd address is refused for a
  // 16-bit value.
  const std::pair<const char*, const char*> cases[] = {
      {"   ", "Cheat code is empty"},
      {"ABCD-EFGHI", "Game Genie code must be 9 characters with a dash in the middle"},
      {"ABCD EFGH", "Invalid value hex"},
      {"AAAI-AAAA", "Game Genie code contains an invalid character"},
      {"AAAA-OAAA", "Game Genie code contains an invalid character"},
      {"QAAA-AAAA", "Game Genie code contains an invalid character"},
      {"AAAA-AAAU", "Game Genie code contains an invalid character"},
      {"aaaa-aa#a", "Game Genie code contains an invalid character"},
      {"FFFG00:0063", "Pro Action Replay address contains invalid hex"},
      {"FFFF00:006G", "Pro Action Replay data contains invalid hex"},
      {"0xFF0001:0001", "16-bit and 32-bit cheats require even address"},
      {"FF0000:1", "Value must be 2, 4, or 8 hex digits"},
      {"FF0000", "Use format FFFFFF:YY, FFFFFF:YYYY, or FFFFFF:XXXXXXXX"},
      {":12", "Address and value are required"},
      {"1FF0000:12", "Address must be up to 6 hex digits"},
      {"FG:12", "Invalid address hex"},
      {"0x:12", "Invalid address hex"},  // "0x" alone keeps its letters
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    CheatEntry entry;
    std::string error;
    EXPECT_FALSE(Cheats::parseCheatCode(text, entry, &error));
    EXPECT_EQ(error, message);
  }
  // Called directly to reach this parser's own shape message; in the first table a four-digit
  // address such as FF10 is taken as a raw code.
  CheatEntry entry;
  std::string error;
  EXPECT_FALSE(Cheats::parseProActionReplayCode("FF00:12", entry, &error));
  EXPECT_EQ(error, "Pro Action Replay code must be AAAAAA:DDDD, AAAAAA-DDDD, or compact AAAAAADDDD");
  EXPECT_FALSE(Cheats::parseRawCheatCode("", entry, nullptr));  // no error string is fine
}

// A value is cut to the width of its type before the sign is applied: 0x18000 as S16 keeps 0x8000,
// which is -32768.
TEST(CheatCode, FormatsValuesByType) {
  EXPECT_EQ(Cheats::formatValueDecimal(0xFF, CheatValueType::S8), "-1");
  EXPECT_EQ(Cheats::formatValueDecimal(0xFF, CheatValueType::U8), "255");
  EXPECT_EQ(Cheats::formatValueDecimal(0x18000, CheatValueType::S16), "-32768");
  EXPECT_EQ(Cheats::formatValueDecimal(0xFFFFFFFF, CheatValueType::U32), "4294967295");
  EXPECT_EQ(Cheats::formatValueDecimal(0xFFFFFFFF, CheatValueType::S32), "-1");
  // A type number without a format of its own gets a fixed fallback: "0" here whatever the value,
  // an empty raw code and the name "u16" below.
  EXPECT_EQ(Cheats::formatValueDecimal(7, CheatValueType(9)), "0");
  EXPECT_EQ(Cheats::formatValueHex(0x1234, CheatValueType::U8), "0x34");
  EXPECT_EQ(Cheats::formatValueHex(0x12345, CheatValueType::S16), "0x2345");
  EXPECT_EQ(Cheats::formatValueHex(0xAB, CheatValueType::U32), "0x000000AB");
  // The address is cut to 24 bits and the value to its type, so 0x12FF0000 and 0x1FF give FF0000
  // and FF.
  EXPECT_EQ(Cheats::formatRawCheatCode(0x12FF0000, 0x1FF, CheatValueType::U8), "FF0000:FF");
  EXPECT_EQ(Cheats::formatRawCheatCode(0xFF0000, 1, CheatValueType(6)), "");
  EXPECT_STREQ(Cheats::valueTypeName(CheatValueType(6)), "u16");
}

// The accepted range runs from the lowest signed to the highest unsigned 32-bit number, which is
// why the result is 64 bits wide. A leading 0 means octal, so "010" is 8.
TEST(CheatCode, SearchValueTextAcceptsOnlyThirtyTwoBitNumbers) {
  const std::pair<const char*, int64_t> good[] = {
      {"0x10", 16}, {"010", 8}, {"-1", -1}, {" 4294967295 ", 4294967295LL}, {"-2147483648", -2147483648LL}};
  for (const auto& [text, expected] : good) {
    // No row expects 99, so a parser that reports success without storing a number is caught.
    int64_t out = 99;
    EXPECT_TRUE(Cheats::parseSearchValueText(text, out)) << text;
    EXPECT_EQ(out, expected) << text;
  }
  for (const char* text : {"4294967296", "-2147483649", "12abc", "", "   ", "99999999999999999999", "0x"}) {
    // A refusal must leave the caller's number as it was.
    int64_t out = 42;
    EXPECT_FALSE(Cheats::parseSearchValueText(text, out)) << text;
    EXPECT_EQ(out, 42) << text;
  }
}

TEST(CheatCode, TextHelpers) {
  EXPECT_EQ(Cheats::trimCopy(std::string("\t\v a b \r\n")), "a b");
  EXPECT_EQ(Cheats::trimCopy(" \f"), "");
  // Inner blanks are dropped and ASCII letters raised, but the byte 0xE9 outside ASCII passes
  // through unchanged.
  EXPECT_EQ(Cheats::normalizeCheatCodeText("ab c\td\xE9"), "ABCD\xE9");
  // A prefix is removed only when something follows it.
  EXPECT_EQ(Cheats::stripHexPrefix("0x"), "0x");
  EXPECT_EQ(Cheats::stripHexPrefix("0X1"), "1");
  EXPECT_EQ(Cheats::stripHexPrefix("$12"), "12");
}

}  // namespace
