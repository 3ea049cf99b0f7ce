#include "debugger/data/expression_breakpoint.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Op = ExpressionBreakpointOp;
using Ident = ExpressionBreakpointIdent;

bool hits(std::string_view text, const ExpressionBreakpointState& state) {
  const ExpressionBreakpointParseResult parsed = parseExpressionBreakpoint(text);
  EXPECT_TRUE(parsed.ok) << text << ": " << parsed.error;
  const ExpressionBreakpointEvaluation e = evaluateExpressionBreakpoint(parsed.program, state);
  EXPECT_TRUE(e.ok) << text << ": " << e.error;
  return e.ok && e.hit;
}

std::string joined(int ones) {
  std::string text = "1";
  for (int i = 1; i < ones; ++i) text += "||1";
  return text;
}

TEST(ExpressionBreakpointTest, CompilesToPostfix) {
  const ExpressionBreakpointParseResult pc = parseExpressionBreakpoint("PC == $1000");
  ASSERT_TRUE(pc.ok) << pc.error;
  EXPECT_EQ(pc.program.instructions, (std::vector<ExpressionBreakpointInstruction>{
                                         {Op::PushIdentifier, 0, Ident::PC},
                                         {Op::PushLiteral, 4096, Ident::PC},
                                         {Op::Equal, 0, Ident::PC},
                                     }));
  // "&" binds tighter than the comparison, "&&" looser, "||" loosest.
  const ExpressionBreakpointParseResult mixed = parseExpressionBreakpoint("!A7 || SR & 7 < 2 && (D1)");
  ASSERT_TRUE(mixed.ok) << mixed.error;
  std::vector<Op> ops;
  for (const auto& i : mixed.program.instructions) ops.push_back(i.op);
  EXPECT_EQ(ops, (std::vector<Op>{Op::PushIdentifier, Op::LogicalNot, Op::PushIdentifier, Op::PushLiteral,
                                  Op::BitAnd, Op::PushLiteral, Op::Less, Op::PushIdentifier, Op::LogicalAnd,
                                  Op::LogicalOr}));
}

TEST(ExpressionBreakpointTest, EvaluatesUnsignedSixtyFourBitValues) {
  ExpressionBreakpointState s;
  s.pc = 0x001000;
  EXPECT_TRUE(hits("PC == $1000", s));
  EXPECT_TRUE(hits("5 & 3 == 1", s));
  EXPECT_FALSE(hits("!!D0", s));
  s.d[0] = 7;
  EXPECT_TRUE(hits("!!D0", s));
  s.a[7] = 0xFF0000;
  EXPECT_TRUE(hits("!(A7 < $FF0000)", s));
  s.a[7] = 0xFEFFFE;
  EXPECT_FALSE(hits("!(A7 < $FF0000)", s));
  s.frame = -1;  // sign-extended, then compared unsigned: never below 0
  EXPECT_FALSE(hits("FRAME < 0", s));
  EXPECT_TRUE(hits("FRAME == $FFFFFFFFFFFFFFFF", s));
  s.d[0] = 0x80000000;
  EXPECT_TRUE(hits("D0 > $7FFFFFFF", s));
  EXPECT_TRUE(hits("017 == 17", s));
  EXPECT_TRUE(hits("0x1F == 31 && 0X1f == 31 && $1f == 31", s));
  EXPECT_TRUE(hits("18446744073709551616 == $FFFFFFFFFFFFFFFF", s));
  EXPECT_TRUE(hits("99999999999999999999999 == $FFFFFFFFFFFFFFFF", s));
  EXPECT_FALSE(hits("MCLK", s));
  s.mclk = 1;
  EXPECT_TRUE(hits("MCLK", s));
  s.vdpRegisters[1] = 0x44;
  s.vdpRegisters[23] = 0x9A;
  EXPECT_TRUE(hits("VDP_REG_1 & $40", s));
  EXPECT_TRUE(hits("VDP_REG_23 == $9A && VDP_REG_1 >= $44 && VDP_REG_1 <= $44 && VDP_REG_1 != 0", s));
  s.vdpScanline = 100;
  s.vdpHCount = 0x90;
  EXPECT_TRUE(hits("VDP_SCANLINE == 100 && VDP_HCOUNT >= $80", s));
  EXPECT_TRUE(hits("0 || 1", s));
  EXPECT_FALSE(hits("0 && 1", s));
}

TEST(ExpressionBreakpointTest, EveryIdentifierReadsItsOwnField) {
  ExpressionBreakpointState s;
  s.pc = 0xABCDEF;
  s.sr = 0x2704;
  for (int i = 0; i < 8; ++i) {
    s.d[i] = 0x100 + uint32_t(i);
    s.a[i] = 0x200 + uint32_t(i);
  }
  s.mclk = 0x123456789ull;
  s.frame = 300;
  s.vdpVCount = -2;
  s.vdpHCount = 0x85;
  s.vdpScanline = 224;
  s.vdpLineCycle = 488;
  s.vdpDisplayEnabled = 1;
  for (int i = 0; i < 24; ++i) s.vdpRegisters[i] = uint8_t(0x30 + i);
  std::vector<std::pair<std::string, uint64_t>> expected = {
      {"PC", 0xABCDEF},      {"SR", 0x2704},          {"MCLK", 0x123456789ull},
      {"FRAME", 300},        {"VDP_VCOUNT", ~1ull},   {"VDP_HCOUNT", 0x85},
      {"VDP_SCANLINE", 224}, {"VDP_LINE_CYCLE", 488}, {"VDP_DISPLAY_ENABLED", 1},
  };
  for (int i = 0; i < 8; ++i) {
    expected.push_back({"D" + std::to_string(i), 0x100 + uint64_t(i)});
    expected.push_back({"A" + std::to_string(i), 0x200 + uint64_t(i)});
  }
  for (int i = 0; i < 24; ++i) expected.push_back({"VDP_REG_" + std::to_string(i), 0x30 + uint64_t(i)});
  for (const auto& [name, value] : expected)
    EXPECT_TRUE(hits(name + " == " + std::to_string(value), s)) << name;
  // A code past the table reads 0.
  const ParsedExpressionBreakpoint beyond{{{Op::PushIdentifier, 0, Ident(49)}}};
  EXPECT_FALSE(evaluateExpressionBreakpoint(beyond, s).hit);
}

TEST(ExpressionBreakpointTest, ReportsEachCompileFault) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "empty expression"},
      {"   ", "expected value"},
      {std::string(257, ' '), "expression exceeds length limit"},
      {"12AB", "unexpected trailing tokens"},
      {"PC = 5", "unexpected character in expression"},
      {"PC | 1", "unexpected character in expression"},
      {"D0 - 1", "unexpected character in expression"},
      {"D0 == \xC3\xA9", "unexpected character in expression"},
      {"pc == 1", "unknown identifier: pc"},
      {"D8", "unknown identifier: D8"},
      {"VDP_REG_05", "unknown identifier: VDP_REG_05"},
      {"VDP_REG_24", "unknown identifier: VDP_REG_24"},
      {"A0 < A1 < A2", "unexpected trailing tokens"},
      {"(A0 < A1", "expected ')'"},
      {"(A0 < A1 < A2)", "expected ')'"},
      {"PC ==", "expected value"},
      {"()", "expected value"},
      {"!", "expected value"},
      {"$", "expected numeric literal"},
      {"0x", "expected numeric literal"},
      {"0xG", "expected numeric literal"},
      {joined(65), "expression exceeds token limit"},
  };
  for (const Case& c : cases) {
    const ExpressionBreakpointParseResult r = parseExpressionBreakpoint(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_TRUE(r.program.instructions.empty()) << c.text;
  }
}

TEST(ExpressionBreakpointTest, LimitsAcceptTheirLargestInput) {
  EXPECT_TRUE(parseExpressionBreakpoint(joined(64)).ok);  // 127 tokens
  std::string longest = "PC";
  longest.resize(256, ' ');
  EXPECT_TRUE(parseExpressionBreakpoint(longest).ok);
  // Pushed-back tokens are read again many times here but counted once:
  // 21 groups of six tokens and "!D0" are exactly 128 tokens.
  std::string groups;
  for (int i = 0; i < 21; ++i) groups += "(1 < 2) && ";
  const ExpressionBreakpointParseResult most = parseExpressionBreakpoint(groups + "!D0");
  EXPECT_TRUE(most.ok) << most.error;
  EXPECT_EQ(parseExpressionBreakpoint(groups + "D0 < 2").error, "expression exceeds token limit");
}

TEST(ExpressionBreakpointTest, RuntimeFaultsOfHandBuiltPrograms) {
  const ExpressionBreakpointState s;
  EXPECT_EQ(evaluateExpressionBreakpoint({}, s).error, "empty expression program");
  const ParsedExpressionBreakpoint underflow{
      {{Op::PushLiteral, 1, Ident::PC}, {Op::LogicalAnd, 0, Ident::PC}}};
  EXPECT_EQ(evaluateExpressionBreakpoint(underflow, s).error, "expression stack underflow");
  const ParsedExpressionBreakpoint two{{{Op::PushLiteral, 1, Ident::PC}, {Op::PushLiteral, 1, Ident::PC}}};
  EXPECT_EQ(evaluateExpressionBreakpoint(two, s).error, "expression stack imbalanced");
  const ParsedExpressionBreakpoint unknownOp{{{Op::PushLiteral, 1, Ident::PC}, {Op(12), 0, Ident::PC}}};
  const ExpressionBreakpointEvaluation skipped = evaluateExpressionBreakpoint(unknownOp, s);
  EXPECT_TRUE(skipped.ok && skipped.hit);
}

// Random programs, including ones longer than any compiled program: the
// evaluator only ever answers or reports one of its two stack faults.
TEST(ExpressionBreakpointTest, RandomProgramsNeverCrash) {
  std::mt19937_64 random(104);
  ExpressionBreakpointState s;
  s.d[3] = 9;
  for (int round = 0; round < 20000; ++round) {
    ParsedExpressionBreakpoint program;
    const size_t length = 1 + random() % (round % 50 == 0 ? 400 : 12);
    for (size_t i = 0; i < length; ++i)
      program.instructions.push_back({Op(random() % 14), random() % 4, Ident(random() % 52)});
    const ExpressionBreakpointEvaluation e = evaluateExpressionBreakpoint(program, s);
    if (!e.ok) {
      ASSERT_TRUE(e.error == "expression stack underflow" || e.error == "expression stack imbalanced")
          << e.error;
      ASSERT_FALSE(e.hit);
    }
  }
}

// Random texts out of the language's pieces: the compiler answers every one
// with a program or a message, and every program it makes evaluates.
TEST(ExpressionBreakpointTest, RandomTextsCompileOrFailCleanly) {
  static const char* const kPieces[] = {"PC", "D0", "$10", "0x", "7", "(", ")", "!",         "&", "==",
                                        "<",  ">=", "&&",  "||", " ", "=", "|", "VDP_REG_2", "$", "0X1f"};
  std::mt19937 random(1);
  const ExpressionBreakpointState s;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int pieces = 1 + int(random() % 40);
    for (int i = 0; i < pieces; ++i) text += kPieces[random() % std::size(kPieces)];
    const ExpressionBreakpointParseResult r = parseExpressionBreakpoint(text);
    if (!r.ok) {
      ASSERT_FALSE(r.error.empty()) << text;
      continue;
    }
    const ExpressionBreakpointEvaluation e = evaluateExpressionBreakpoint(r.program, s);
    ASSERT_TRUE(e.ok) << text << ": " << e.error;
  }
}

}  // namespace
