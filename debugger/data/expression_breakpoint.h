#pragma once
// The condition language of expression breakpoints: a text such as
// "PC == $1000 && D0 > 5" compiles once into a postfix program, which a
// small stack machine runs against the registers and VDP state after every
// 68000 instruction. Neither function throws; bad text is an error result.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class ExpressionBreakpointOp : uint8_t {
  PushLiteral = 0,
  PushIdentifier = 1,
  LogicalNot = 2,
  BitAnd = 3,
  Equal = 4,
  NotEqual = 5,
  Less = 6,
  LessEqual = 7,
  Greater = 8,
  GreaterEqual = 9,
  LogicalAnd = 10,
  LogicalOr = 11,
};

// The names are the language's own identifiers.
// clang-format off
enum class ExpressionBreakpointIdent : uint32_t {
  PC = 0,
  SR = 1,
  D0 = 2, D1, D2, D3, D4, D5, D6, D7,
  A0 = 10, A1, A2, A3, A4, A5, A6, A7,
  MCLK = 18,
  FRAME = 19,
  VDP_VCOUNT = 20,
  VDP_HCOUNT = 21,
  VDP_SCANLINE = 22,
  VDP_LINE_CYCLE = 23,
  VDP_DISPLAY_ENABLED = 24,
  VDP_REG_0 = 25, VDP_REG_1, VDP_REG_2, VDP_REG_3, VDP_REG_4, VDP_REG_5, VDP_REG_6, VDP_REG_7,
  VDP_REG_8, VDP_REG_9, VDP_REG_10, VDP_REG_11, VDP_REG_12, VDP_REG_13, VDP_REG_14, VDP_REG_15,
  VDP_REG_16, VDP_REG_17, VDP_REG_18, VDP_REG_19, VDP_REG_20, VDP_REG_21, VDP_REG_22, VDP_REG_23,
};
// clang-format on

// One field per identifier, in identifier order. Signed fields are
// sign-extended to 64 bits when pushed, the others zero-extended.
struct ExpressionBreakpointState {
  uint32_t pc = 0;  // 24 bits
  uint16_t sr = 0;
  uint32_t d[8] = {};
  uint32_t a[8] = {};  // a[7] is the active stack pointer
  uint64_t mclk = 0;
  int32_t frame = 0;
  int32_t vdpVCount = 0;
  int32_t vdpHCount = 0;
  int32_t vdpScanline = 0;
  int32_t vdpLineCycle = 0;  // 68000 cycles into the line, 0..488
  uint8_t vdpDisplayEnabled = 0;
  uint8_t vdpRegisters[24] = {};
};

struct ExpressionBreakpointInstruction {
  ExpressionBreakpointOp op = ExpressionBreakpointOp::PushLiteral;
  uint64_t literal = 0;
  ExpressionBreakpointIdent identifier = ExpressionBreakpointIdent::PC;
  bool operator==(const ExpressionBreakpointInstruction&) const = default;
};

// The compiled program, in postfix order.
struct ParsedExpressionBreakpoint {
  std::vector<ExpressionBreakpointInstruction> instructions;
  bool operator==(const ParsedExpressionBreakpoint&) const = default;
};

struct ExpressionBreakpointParseResult {
  bool ok = false;
  std::string error;
  ParsedExpressionBreakpoint program;
};

struct ExpressionBreakpointEvaluation {
  bool ok = false;
  bool hit = false;
  std::string error;
};

// At most 256 bytes and 128 tokens.
ExpressionBreakpointParseResult parseExpressionBreakpoint(std::string_view text);
ExpressionBreakpointEvaluation evaluateExpressionBreakpoint(const ParsedExpressionBreakpoint& program,
                                                            const ExpressionBreakpointState& state);
