/*
 * Checks that parseAssemblyInjection turns a mnemonic or a run of hex words into bytes, high byte
 * first, or else reports an error text. One test runs a table of inputs through it, the other
 * probes the size limit from both sides.
 */
#include "debugger/data/assembly_injection.h"

#include <gtest/gtest.h>

namespace {

TEST(AssemblyInjectionTest, MnemonicsAndWords) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
    const char* error;  // empty: ok
  };
  const Case cases[] = {
      {"nop", {0x4E, 0x71}, ""},
      {"Nop", {0x4E, 0x71}, ""},
      {" RTS ", {0x4E, 0x75}, ""},
      {"\trte\n", {0x4E, 0x73}, ""},
      {"illegal", {0x4A, 0xFC}, ""},
      {"4E71 4E75", {0x4E, 0x71, 0x4E, 0x75}, ""},
      {"$4E71 $4E75", {0x4E, 0x71, 0x4E, 0x75}, ""},
      {"0x4e71\t0X4E75", {0x4E, 0x71, 0x4E, 0x75}, ""},
      {"7", {0x00, 0x07}, ""},
      {"0x0", {0x00, 0x00}, ""},
      {"$FFFF 0000FFFF", {0xFF, 0xFF, 0xFF, 0xFF}, ""},
      {"NOP NOP", {}, "invalid hex word"},
      {"4E714E75", {}, "invalid hex word"},
      {"10000", {}, "invalid hex word"},
      {"G000", {}, "invalid hex word"},
      {"12G4", {}, "invalid hex word"},  // a typo writes nothing rather than $0012
      {"+12", {}, "invalid hex word"},
      {"-1", {}, "invalid hex word"},
      {"$0x12", {}, "invalid hex word"},
      {"4E71 $", {}, "expected hex word"},
      {"$", {}, "expected hex word"},
      {"0x", {}, "expected hex word"},
      {"", {}, "empty injection input"},
      {" \t\r\n\v\f", {}, "empty injection input"},
  };
  for (const Case& c : cases) {
    const AssemblyInjectionResult r = parseAssemblyInjection(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.ok, std::string(c.error).empty()) << c.text;
    // Bytes are compared only on success; the empty lists in the error rows are placeholders and
    // are not checked.
    if (r.ok) {
      EXPECT_EQ(r.bytes, c.bytes) << c.text;
    }
  }
}

TEST(AssemblyInjectionTest, ByteLimit) {
  std::string words;
  // 128 words of two bytes make exactly 256. Each word ends in a space, so the "4E75" appended
  // below is a separate 129th word and fails on size, not as an overlong word.
  for (int i = 0; i < 128; ++i) words += "4E71 ";
  const AssemblyInjectionResult most = parseAssemblyInjection(words);
  ASSERT_TRUE(most.ok) << most.error;
  EXPECT_EQ(most.bytes.size(), 256u);
  const AssemblyInjectionResult over = parseAssemblyInjection(words + "4E75");
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.error, "injection exceeds byte limit");
  EXPECT_TRUE(over.bytes.empty());
}

}  // namespace
