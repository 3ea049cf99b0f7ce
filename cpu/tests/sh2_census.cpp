// Independent census of the opcode tables: the cross disassembler's idea of
// which of the 65,536 words are SH-2 instructions must match the tables'.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cpu/sh2.h"

namespace zudarodi {
namespace {

// Feeds every 16-bit word to the disassembler and compares the set it decodes with the set the
// tables accept, in both directions, so a word known to one side alone fails the test.
TEST(Sh2Census, DisassemblerAgreesWithTheTables) {
  const std::string path = "sh2_opcode_census.bin";
  {
    std::ofstream out(path, std::ios::binary);
    // Word op lands at file offset 2 * op, high byte first, which is the byte order -EB asks for.
    for (uint32_t op = 0; op < 65536; ++op) {
      out.put(static_cast<char>(op >> 8));
      out.put(static_cast<char>(op));
    }
    ASSERT_TRUE(out.good());
  }
  const std::string command = std::string(SH2_OBJDUMP) + " -D -b binary -m sh2 -EB " + path;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<uint32_t> decoded;
  char line[512];
  int lines = 0;
  while (std::fgets(line, sizeof line, pipe)) {
    unsigned address = 0, hi = 0, lo = 0;
    // Headings and blank lines do not scan as an address and two bytes, so they are passed over.
    if (std::sscanf(line, " %x: %x %x", &address, &hi, &lo) != 3) continue;
    ++lines;
    // Undecoded words print as .word. They are counted first, so that the total of 65536 still
    // proves the whole listing was read.
    if (std::string(line).find(".word") != std::string::npos) continue;
    decoded.insert(hi << 8 | lo);
  }
  ASSERT_EQ(pclose(pipe), 0);
  ASSERT_EQ(lines, 65536);

  const auto& handlers = Sh2Core::nonBranchHandlerTable();
  const auto& budget = Sh2Core::opcodeBudgetTables();
  std::set<uint32_t> instructions;
  for (uint32_t op = 0; op < 65536; ++op) {
    const uint8_t cls = budget.opcodeClass(static_cast<uint16_t>(op));
    // The handler test alone is not enough: words in this class range count as instructions even
    // when their non-branch handler is opIllegal.
    if (handlers[op] != &Sh2Core::NonBranchOps::opIllegal ||
        (cls >= Sh2Core::kClassDelayedBranch && cls <= Sh2Core::kClassConditional))
      instructions.insert(op);
  }
  std::ostringstream extra, missing;
  for (uint32_t op : decoded)
    if (!instructions.count(op)) extra << std::hex << " " << op;
  for (uint32_t op : instructions)
    if (!decoded.count(op)) missing << std::hex << " " << op;
  std::printf("sh2_opcode_census: disassembler %zu, tables %zu\n", decoded.size(), instructions.size());
  EXPECT_EQ(extra.str(), "") << "decoded by the disassembler only";
  EXPECT_EQ(missing.str(), "") << "instructions in the tables only";
}

}  // namespace
}  // namespace zudarodi
