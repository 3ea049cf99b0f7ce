/*
 * Checks the symbol map parser and the address lookups of SymbolTable. Text goes through
 * parseSymbolMapText, or through a temporary file and parseSymbolMapFile, and comes back as a
 * result holding ok, an error string and a table. The table tests build a SymbolTable by append
 * and then finalize, which must come before lookups that search by halves. walkNearest serves as a
 * plain reference answer for the randomised comparison at the end.
 */
#include "debugger/data/symbol_table.h"

#include <gtest/gtest.h>

#include <random>

#include "tests/support/hostile_inputs.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"

namespace {

using zudarodi::test::writeFile;

// A line that fits no layout isn't an error: ok stays true and no symbol is added. Addresses are
// read as hex and cut to 24 bits, so 12345678 becomes 0x345678. After a type letter, extra words
// are dropped, but the colon and equals forms refuse trailing text, even a comment. A lone T or t
// after the address is not accepted as a name.
TEST(SymbolMapTest, LineLayouts) {
  struct Case {
    const char* line;
    uint32_t address;
    const char* name;  // nullptr: not recognised
  };
  const Case cases[] = {
      {"00001234 T main", 0x1234, "main"},
      {"00001234T main", 0x1234, "main"},
      {"00001234 t main extra words", 0x1234, "main"},
      {"00001234 main", 0x1234, "main"},
      {"0x1234:main", 0x1234, "main"},
      {"0x1234: main", 0x1234, "main"},
      {"0X1234:\tmain", 0x1234, "main"},
      {"main = 1234", 0x1234, "main"},
      {"main=0x1234", 0x1234, "main"},
      {"main = 0X1234", 0x1234, "main"},
      {"  main\t=\t1234  ", 0x1234, "main"},
      {"12345678 main", 0x345678, "main"},
      {"FF0000 ram", 0xFF0000, "ram"},
      {"0FF0000 ram", 0xFF0000, "ram"},
      {"00FF0000 buffer", 0xFF0000, "buffer"},
      {"00FF0000 B ram_start", 0xFF0000, "ram_start"},
      {"000200 .L@x$1_", 0x200, ".L@x$1_"},
      {"0x1234 : main", 0, nullptr},
      {"0x1234:main extra", 0, nullptr},
      {"main = $1234", 0, nullptr},
      {"main = 0x200 ; entry", 0, nullptr},
      {"00001234 A main", 0, nullptr},
      {"001234 T", 0, nullptr},
      {"001234 t", 0, nullptr},
      {"00001234 my-name", 0, nullptr},
      {"00001234 T my+name", 0, nullptr},
      {"my-name = 1234", 0, nullptr},
      {"two words = 1234", 0, nullptr},
      {"= 1234", 0, nullptr},
      {"main = ", 0, nullptr},
      {"00001234 main\xC3\xA9", 0, nullptr},
      {"# 00001234 main", 0, nullptr},
      {"  ; 00001234 main", 0, nullptr},
      {"// 00001234 main", 0, nullptr},
  };
  for (const Case& c : cases) {
    const SymbolMapParseResult r = parseSymbolMapText(c.line);
    ASSERT_TRUE(r.ok) << c.line;
    if (c.name == nullptr) {
      // The streamed message is evaluated just when the expectation fails, so symbols[0] is read
      // only while the list has an element.
      EXPECT_TRUE(r.table.symbols.empty()) << c.line << " gave " << r.table.symbols[0].name;
      continue;
    }
    ASSERT_EQ(r.table.symbols.size(), 1u) << c.line;
    EXPECT_EQ(r.table.symbols[0], (DebuggerSymbol{c.address, c.name})) << c.line;
  }
}

// Symbols a and b share address 0x200 and must stay in reading order after the sort, because
// lookups return the first symbol of an address.
TEST(SymbolMapTest, FilesAreSortedStablyAndCrLfReadsLikeLf) {
  const std::string lf = "# map\n00000300 T c\n\n00000200 a\nb = 200\n0x100:first\n";
  std::string crlf;
  for (const char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  // The third text lacks the final newline, so the last line, 0x100:first, must still be parsed at
  // end of input.
  for (const std::string& text : {lf, crlf, lf.substr(0, lf.size() - 1)}) {
    zudarodi::test::TempDir dir;
    writeFile(dir / "game.sym", text);
    const SymbolMapParseResult r = parseSymbolMapFile(dir / "game.sym");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.table.finalized);
    EXPECT_EQ(r.table.symbols,
              (std::vector<DebuggerSymbol>{{0x100, "first"}, {0x200, "a"}, {0x200, "b"}, {0x300, "c"}}));
  }
  // An empty file is a valid map with no symbols, not a failure.
  zudarodi::test::TempDir dir;
  writeFile(dir / "empty.sym", "");
  EXPECT_TRUE(parseSymbolMapFile(dir / "empty.sym").ok);
}

TEST(SymbolMapTest, SizeAndCountLimits) {
  zudarodi::test::TempDir dir;
  // Exactly the cap: one symbol padded with a comment line.
  std::string text = "00000010 main\n#";
  // The padding continues the # comment, so the file reaches the exact byte limit without adding a
  // second symbol.
  text.resize(kSymbolMapMaxBytes, 'x');
  writeFile(dir / "full.sym", text);
  const SymbolMapParseResult full = parseSymbolMapFile(dir / "full.sym");
  ASSERT_TRUE(full.ok) << full.error;
  EXPECT_EQ(full.table.symbols.size(), 1u);
  // One byte more must fail as a whole, although the extra byte lies inside a comment.
  writeFile(dir / "over.sym", text + "x");
  const SymbolMapParseResult over = parseSymbolMapFile(dir / "over.sym");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error, "symbol map exceeds size limit");
  EXPECT_EQ(parseSymbolMapFile(dir / "missing.sym").error, "unable to open symbol map");

  // The decimal counter is read as hex, so the line for i = 10 gives address 0x10. The name s
  // repeats throughout, which shows that equal names are not merged. The comment and the
  // unrecognised line in each round must not count towards the symbol limit.
  std::string many;
  for (size_t i = 0; i < kSymbolMapMaxSymbols; ++i)
    many += std::to_string(i) + " s\n; comment\nnot a symbol line\n";
  const SymbolMapParseResult most = parseSymbolMapText(many);
  ASSERT_TRUE(most.ok) << most.error;
  EXPECT_EQ(most.table.symbols.size(), kSymbolMapMaxSymbols);
  // The one symbol past the limit turns the whole parse into a failure, and the symbols gathered
  // before it are not handed back.
  const SymbolMapParseResult tooMany = parseSymbolMapText(many + "0x10:one_more\n");
  EXPECT_FALSE(tooMany.ok);
  EXPECT_EQ(tooMany.error, "symbol count limit exceeded");
  EXPECT_TRUE(tooMany.table.symbols.empty());
}

// Opening a FIFO for reading normally waits for a writer, so a plain open could hang here;
// expectQuick guards the time taken.
TEST(SymbolMapTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
  zudarodi::test::HostileInputs inputs(kSymbolMapMaxBytes, ".sym");
  for (const zudarodi::test::HostileInput& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      const SymbolMapParseResult r = parseSymbolMapFile(input.path);
      EXPECT_FALSE(r.ok) << input.name;
      EXPECT_TRUE(r.table.symbols.empty()) << input.name;
      // A folder and a FIFO must report the same error as a missing file, while an oversized file
      // has its own message.
      if (input.name == "folder" || input.name == "fifo") {
        EXPECT_EQ(r.error, "unable to open symbol map");
      }
      if (input.name == "one byte over the cap") {
        EXPECT_EQ(r.error, "symbol map exceeds size limit");
      }
    });
  }
}

TEST(SymbolTableTest, ExactAndNearestLookups) {
  SymbolTable table;
  table.append(0x200, "a");
  table.append(0x200, "b");
  table.append(0x1000, "far");
  table.finalize();
  // The asked address is cut to 24 bits: 0x1000200 becomes 0x200. Of the two symbols there, the
  // one appended first wins.
  const SymbolLookupResult exact = table.lookupExact(0x1000200);
  EXPECT_TRUE(exact.found);
  EXPECT_EQ(exact.name, "a");
  EXPECT_EQ(exact.address, 0x200u);
  const SymbolLookupResult near = table.lookupNearest(0x210, 0xFFFF);
  EXPECT_TRUE(near.found);
  // The offset is printed with at least three hex digits, so 0x10 gives $010, while 0x1234 below
  // keeps its four. An offset of zero leaves the bare name.
  EXPECT_EQ(near.label, "a+$010");
  EXPECT_EQ(near.offset, 0x10u);
  EXPECT_EQ(near.address, 0x200u);
  EXPECT_EQ(table.lookupNearest(0x1000 + 0x1234, 0xFFFF).label, "far+$1234");
  EXPECT_EQ(table.lookupNearest(0x200, 0xFFFF).label, "a");
  // 0x1FF lies below the lowest symbol, so there is nothing to measure from. In the last check of
  // this group the offset 0xF is one more than the allowed 0xE.
  EXPECT_FALSE(table.lookupNearest(0x1FF, 0xFFFF).found);
  EXPECT_FALSE(table.lookupExact(0x201).found);
  EXPECT_FALSE(table.lookupNearest(0x20F, 0xE).found);

  SymbolTable zero;
  zero.append(0, "origin");
  zero.finalize();
  // The distance limit is inclusive: from address 0 the offset is 0x10000, one too many, while
  // from address 1 it is 0xFFFF and still found.
  EXPECT_FALSE(zero.lookupNearest(0x10000, 0xFFFF).found);
  SymbolTable one;
  one.append(1, "name");
  one.finalize();
  EXPECT_EQ(one.lookupNearest(0x10000, 0xFFFF).label, "name+$FFFF");
  EXPECT_FALSE(SymbolTable{}.lookupNearest(5, 0xFFFF).found);
}

// The lookup written out plainly: the first symbol of the highest address at or below the
// asked one, stopping at the first symbol above it.
const DebuggerSymbol* walkNearest(const SymbolTable& table, uint32_t address) {
  const uint32_t a = address & 0xFFFFFF;
  const DebuggerSymbol* candidate = nullptr;
  for (const DebuggerSymbol& s : table.symbols) {
    // Stopping here needs ascending addresses, so the function must be given a finalized table.
    if (s.address > a) break;
    // The strict comparison keeps the first of several symbols at one address. The returned
    // pointer refers into the table's own list and lasts only while that list is unchanged.
    if (candidate == nullptr || s.address > candidate->address) candidate = &s;
  }
  return candidate;
}

// The lookups search by halves; a walk of the list from the start must give
// the same answers (and does, for a table still in reading order).
TEST(SymbolTableTest, LookupsAgreeWithALinearScan) {
  // The fixed seed repeats the same sequence, so a failure can be reproduced.
  std::mt19937 random(114);
  SymbolTable sorted;
  for (int i = 0; i < 3000; ++i) sorted.append(random() % 0x40000, "s" + std::to_string(i));
  // Copied before finalize, so this table's finalized flag stays false and its lookups take the
  // linear path.
  SymbolTable reading = sorted;
  sorted.finalize();
  reading.symbols = sorted.symbols;  // sorted order, but searched linearly
  ASSERT_FALSE(reading.finalized);
  for (int i = 0; i < 10000; ++i) {
    // Addresses reach beyond the last symbol, and about a quarter carry bits above the 24-bit
    // range, which both lookups have to ignore.
    const uint32_t a = random() % 0x50000 | (random() % 4 == 0 ? 0x3000000u : 0u);
    // Half the queries use the wide limit. The others allow 0 to 63, less than the average gap of
    // about 87 between symbols (0x40000 / 3000), so misses occur often too.
    const uint32_t distance = random() % 2 ? 0xFFFF : random() % 64;
    const SymbolLookupResult fast = sorted.lookupNearest(a, distance),
                             slow = reading.lookupNearest(a, distance);
    ASSERT_EQ(fast.found, slow.found) << a;
    ASSERT_EQ(fast.label, slow.label) << a;
    ASSERT_EQ(fast.address, slow.address) << a;
    const DebuggerSymbol* walked = walkNearest(sorted, a);
    // The subtraction can't wrap below zero, since walkNearest returns a symbol at or below the
    // masked address.
    const bool near = walked != nullptr && (a & 0xFFFFFF) - walked->address <= distance;
    ASSERT_EQ(fast.found, near) << a;
    if (near) {
      ASSERT_EQ(fast.name, walked->name) << a;
      ASSERT_EQ(fast.offset, (a & 0xFFFFFF) - walked->address) << a;
    }
    const SymbolLookupResult fastExact = sorted.lookupExact(a), slowExact = reading.lookupExact(a);
    // An exact match is the nearest symbol at offset zero, so the same walk checks both kinds of
    // lookup.
    ASSERT_EQ(fastExact.found, walked != nullptr && walked->address == (a & 0xFFFFFF)) << a;
    if (fastExact.found) {
      ASSERT_EQ(fastExact.name, walked->name) << a;
    }
    ASSERT_EQ(fastExact.found, slowExact.found) << a;
    ASSERT_EQ(fastExact.name, slowExact.name) << a;
  }
}

}  // namespace
