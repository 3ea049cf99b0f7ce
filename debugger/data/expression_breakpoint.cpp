/*
 * Compiles a breakpoint condition into postfix instructions by recursive descent, and runs such a
 * program on a stack of 64-bit unsigned values. Control goes down one parser method per precedence
 * level, from || through &&, comparison, & and ! to single values, and each level emits its
 * operator after its operands. All levels draw from one token reader with a single pushed-back
 * token, which is how a level hands on an operator it does not own. Running a program touches no
 * parser state, so one compiled program can be evaluated again and again against fresh machine
 * states.
 */
#include "debugger/data/expression_breakpoint.h"

#include <array>
#include <memory>

namespace {

constexpr size_t kMaxTextBytes = 256;
// Besides the text length this bounds the recursion through nested "(" and "!", and the program
// size: a token emits at most one instruction, so whatever compiles fits the evaluator's fixed
// buffer.
constexpr uint64_t kMaxTokens = 128;

// The comparisons must stay contiguous from Equal to GreaterEqual and exactly 3 above their
// ExpressionBreakpointOp values, because parseCompare tests the range and converts by subtraction.
enum class TokenKind : uint8_t {
  End = 0,
  Number = 1,
  Identifier = 2,
  LeftParen = 3,
  RightParen = 4,
  Not = 5,
  BitAnd = 6,
  Equal = 7,
  NotEqual = 8,
  Less = 9,
  LessEqual = 10,
  Greater = 11,
  GreaterEqual = 12,
  LogicalAnd = 13,
  LogicalOr = 14,
};

// `value` matters for Number and `text` for Identifier alone. `text` points into the parsed source
// and owns nothing.
struct Token {
  TokenKind kind = TokenKind::End;
  uint64_t value = 0;
  std::string_view text;
};

// ASCII only: a byte of 128 or above is neither letter, digit nor space.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Matches whole names, case-sensitively, and leaves `out` untouched when it returns false. The
// fixed names are tried first, then the numbered families, whose enumerators must stay consecutive
// for the index arithmetic to hold.
bool lookupIdentifier(std::string_view name, ExpressionBreakpointIdent& out) {
  struct Named {
    std::string_view name;
    ExpressionBreakpointIdent ident;
  };
  static constexpr Named kNames[] = {
      {"PC", ExpressionBreakpointIdent::PC},
      {"SR", ExpressionBreakpointIdent::SR},
      {"MCLK", ExpressionBreakpointIdent::MCLK},
      {"FRAME", ExpressionBreakpointIdent::FRAME},
      {"VDP_VCOUNT", ExpressionBreakpointIdent::VDP_VCOUNT},
      {"VDP_HCOUNT", ExpressionBreakpointIdent::VDP_HCOUNT},
      {"VDP_SCANLINE", ExpressionBreakpointIdent::VDP_SCANLINE},
      {"VDP_LINE_CYCLE", ExpressionBreakpointIdent::VDP_LINE_CYCLE},
      {"VDP_DISPLAY_ENABLED", ExpressionBreakpointIdent::VDP_DISPLAY_ENABLED},
  };
  for (const Named& n : kNames) {
    if (n.name == name) {
      out = n.ident;
      return true;
    }
  }
  if (name.size() == 2 && (name[0] == 'D' || name[0] == 'A') && name[1] >= '0' && name[1] <= '7') {
    const uint32_t base =
        name[0] == 'D' ? uint32_t(ExpressionBreakpointIdent::D0) : uint32_t(ExpressionBreakpointIdent::A0);
    out = ExpressionBreakpointIdent(base + uint32_t(name[1] - '0'));
    return true;
  }
  constexpr std::string_view kRegister = "VDP_REG_";
  if (name.substr(0, kRegister.size()) == kRegister) {
    const std::string_view digits = name.substr(kRegister.size());
    int index = -1;
    // One spelling per register: "VDP_REG_7" and "VDP_REG_17" pass, while "VDP_REG_07" and
    // "VDP_REG_24" stay unknown. For "VDP_REG_17" the index is 1 * 10 + 7 = 17, giving identifier
    // 25 + 17 = 42.
    if (digits.size() == 1 && isDigit(digits[0])) {
      index = digits[0] - '0';
    } else if (digits.size() == 2 && (digits[0] == '1' || digits[0] == '2') && isDigit(digits[1])) {
      index = (digits[0] - '0') * 10 + (digits[1] - '0');
      if (index > 23) index = -1;
    }
    if (index >= 0) {
      out = ExpressionBreakpointIdent(uint32_t(ExpressionBreakpointIdent::VDP_REG_0) + uint32_t(index));
      return true;
    }
  }
  return false;
}

// Every parse method returns false with `error` filled on failure, and the caller must then stop,
// since the position and the program are left half way. On success a method has emitted code that
// leaves exactly one value on the stack.
class Parser {
 public:
  // Keeps a view of the text, so the text must outlive the parser.
  explicit Parser(std::string_view source) : source_(source) {}

  // The entry point and the lowest precedence. Repeated operators group to the left: "A0 || D0 ||
  // D1" emits A0 D0 || D1 ||. Both sides are compiled unconditionally, so there is no short
  // circuit at run time.
  bool parseOr(std::string& error) {
    if (!parseAnd(error)) return false;
    for (;;) {
      Token token;
      if (!next(token, error)) return false;
      // pushBack returns true, so a token that is not || ends this level successfully and waits
      // for whoever called it.
      if (token.kind != TokenKind::LogicalOr) return pushBack(token);
      if (!parseAnd(error)) return false;
      emit(ExpressionBreakpointOp::LogicalOr);
    }
  }

  // Reads the next token, or End once the text is used up. End can be read repeatedly and does not
  // count towards the token limit.
  bool next(Token& token, std::string& error) {
    // A pushed-back token was counted when first read, so it is returned before the counter is
    // reached.
    if (hasPushedBack_) {
      hasPushedBack_ = false;
      token = pushedBack_;
      return true;
    }
    while (position_ < source_.size() && isSpace(source_[position_])) ++position_;
    if (position_ == source_.size()) {
      token = Token{};
      return true;
    }
    if (++tokensRead_ > kMaxTokens) {
      error = "expression exceeds token limit";
      return false;
    }
    const char c = source_[position_];
    if (c == '$' || isDigit(c)) return readNumber(token, error);
    if (isLetter(c) || c == '_') {
      const size_t start = position_;
      while (position_ < source_.size() &&
             (isLetter(source_[position_]) || isDigit(source_[position_]) || source_[position_] == '_'))
        ++position_;
      token = Token{TokenKind::Identifier, 0, source_.substr(start, position_ - start)};
      return true;
    }
    struct Operator {
      std::string_view text;
      TokenKind kind;
    };
    // Two-character operators come first because the first match wins; otherwise "<=" would be
    // read as "<" and then fail on "=". A lone "=" or "|" matches nothing and is an error.
    static constexpr Operator kOperators[] = {
        {"==", TokenKind::Equal},        {"!=", TokenKind::NotEqual},   {"<=", TokenKind::LessEqual},
        {">=", TokenKind::GreaterEqual}, {"&&", TokenKind::LogicalAnd}, {"||", TokenKind::LogicalOr},
        {"!", TokenKind::Not},           {"&", TokenKind::BitAnd},      {"(", TokenKind::LeftParen},
        {")", TokenKind::RightParen},    {"<", TokenKind::Less},        {">", TokenKind::Greater},
    };
    const std::string_view rest = source_.substr(position_);
    for (const Operator& op : kOperators) {
      if (rest.substr(0, op.text.size()) == op.text) {
        position_ += op.text.size();
        token = Token{op.kind, 0, {}};
        return true;
      }
    }
    error = "unexpected character in expression";
    return false;
  }

  // Moves the program out, so call it once, after parsing has succeeded.
  ParsedExpressionBreakpoint takeProgram() { return std::move(program_); }

 private:
  // There is one slot, so a token must be taken back by next() before another is pushed.
  bool pushBack(const Token& token) {
    hasPushedBack_ = true;
    pushedBack_ = token;
    return true;
  }

  void emit(ExpressionBreakpointOp op, uint64_t literal = 0,
            ExpressionBreakpointIdent identifier = ExpressionBreakpointIdent::PC) {
    program_.instructions.push_back({op, literal, identifier});
  }

  // Expects the position on "$" or a digit. The literal ends at the first character that is no
  // digit of its base, so "12AB" gives the number 12 followed by an identifier, and a bare "$" or
  // "0x" is an error.
  bool readNumber(Token& token, std::string& error) {
    int base = 10;
    if (source_[position_] == '$') {
      base = 16;
      ++position_;
    } else if (source_[position_] == '0' && position_ + 1 < source_.size() &&
               (source_[position_ + 1] == 'x' || source_[position_ + 1] == 'X')) {
      base = 16;
      position_ += 2;
    }
    uint64_t value = 0;
    bool saturated = false;
    size_t digits = 0;
    while (position_ < source_.size()) {
      const int digit = base == 16 ? hexValue(source_[position_])
                                   : (isDigit(source_[position_]) ? source_[position_] - '0' : -1);
      if (digit < 0) break;
      if (!saturated) {
        // Tests for overflow before multiplying. With value 1844674407370955161 a further decimal
        // digit 5 gives exactly UINT64_MAX and is accepted, while a 6 saturates. Later digits are
        // still consumed so that they do not become a token of their own.
        if (value > (UINT64_MAX - uint64_t(digit)) / uint64_t(base)) {
          saturated = true;
          value = UINT64_MAX;
        } else {
          value = value * uint64_t(base) + uint64_t(digit);
        }
      }
      ++digits;
      ++position_;
    }
    if (digits == 0) {
      error = "expected numeric literal";
      return false;
    }
    token = Token{TokenKind::Number, value, {}};
    return true;
  }

  bool parseAnd(std::string& error) {
    if (!parseCompare(error)) return false;
    for (;;) {
      Token token;
      if (!next(token, error)) return false;
      if (token.kind != TokenKind::LogicalAnd) return pushBack(token);
      if (!parseCompare(error)) return false;
      emit(ExpressionBreakpointOp::LogicalAnd);
    }
  }

  // At most one comparison: a second one is left for the caller, which
  // reports it as trailing (or as a missing ")").
  bool parseCompare(std::string& error) {
    if (!parseBit(error)) return false;
    Token token;
    if (!next(token, error)) return false;
    // This range test works only while the comparison kinds are contiguous.
    if (token.kind < TokenKind::Equal || token.kind > TokenKind::GreaterEqual) return pushBack(token);
    if (!parseBit(error)) return false;
    // Equal is 7 as a token and 4 as an operation, GreaterEqual 12 and 9; the distance is 3
    // throughout.
    emit(ExpressionBreakpointOp(uint8_t(token.kind) - 3));
    return true;
  }

  // Binds tighter than the comparisons, unlike in C: "SR & $2000 == 0" compares the masked value
  // with 0.
  bool parseBit(std::string& error) {
    if (!parseUnary(error)) return false;
    for (;;) {
      Token token;
      if (!next(token, error)) return false;
      if (token.kind != TokenKind::BitAnd) return pushBack(token);
      if (!parseUnary(error)) return false;
      emit(ExpressionBreakpointOp::BitAnd);
    }
  }

  // Recurses on itself, so "!!D0" is accepted and yields 0 or 1. It binds tighter than &, which
  // makes "!D0 & 1" mean (!D0) & 1.
  bool parseUnary(std::string& error) {
    Token token;
    if (!next(token, error)) return false;
    if (token.kind == TokenKind::Not) {
      if (!parseUnary(error)) return false;
      emit(ExpressionBreakpointOp::LogicalNot);
      return true;
    }
    pushBack(token);
    return parsePrimary(error);
  }

  bool parsePrimary(std::string& error) {
    Token token;
    if (!next(token, error)) return false;
    switch (token.kind) {
      case TokenKind::Number: emit(ExpressionBreakpointOp::PushLiteral, token.value); return true;
      case TokenKind::Identifier: {
        ExpressionBreakpointIdent ident;
        if (!lookupIdentifier(token.text, ident)) {
          error = "unknown identifier: " + std::string(token.text);
          return false;
        }
        emit(ExpressionBreakpointOp::PushIdentifier, 0, ident);
        return true;
      }
      case TokenKind::LeftParen: {
        // Parentheses restart at the lowest precedence and emit nothing themselves; the order of
        // the instructions already carries the grouping.
        if (!parseOr(error)) return false;
        Token close;
        if (!next(close, error)) return false;
        if (close.kind != TokenKind::RightParen) {
          error = "expected ')'";
          return false;
        }
        return true;
      }
      // Also reached at the end of the text, as in "D0 ==" or a text of spaces alone.
      default: error = "expected value"; return false;
    }
  }

  std::string_view source_;
  size_t position_ = 0;
  uint64_t tokensRead_ = 0;
  ParsedExpressionBreakpoint program_;
  bool hasPushedBack_ = false;
  Token pushedBack_;
};

uint64_t identifierValue(ExpressionBreakpointIdent ident, const ExpressionBreakpointState& s) {
  const uint32_t code = uint32_t(ident);
  // Since all comparisons are unsigned, a negative field becomes a huge number: a frame of -1
  // turns into 0xFFFFFFFFFFFFFFFF, so "FRAME > 5" holds for it and "FRAME < 0" never can.
  const auto signExtended = [](int32_t v) { return uint64_t(int64_t(v)); };
  switch (ident) {
    case ExpressionBreakpointIdent::PC: return s.pc;
    case ExpressionBreakpointIdent::SR: return s.sr;
    case ExpressionBreakpointIdent::MCLK: return s.mclk;
    case ExpressionBreakpointIdent::FRAME: return signExtended(s.frame);
    case ExpressionBreakpointIdent::VDP_VCOUNT: return signExtended(s.vdpVCount);
    case ExpressionBreakpointIdent::VDP_HCOUNT: return signExtended(s.vdpHCount);
    case ExpressionBreakpointIdent::VDP_SCANLINE: return signExtended(s.vdpScanline);
    case ExpressionBreakpointIdent::VDP_LINE_CYCLE: return signExtended(s.vdpLineCycle);
    case ExpressionBreakpointIdent::VDP_DISPLAY_ENABLED: return s.vdpDisplayEnabled;
    default: break;
  }
  if (code >= uint32_t(ExpressionBreakpointIdent::D0) && code <= uint32_t(ExpressionBreakpointIdent::D7))
    return s.d[code - uint32_t(ExpressionBreakpointIdent::D0)];
  if (code >= uint32_t(ExpressionBreakpointIdent::A0) && code <= uint32_t(ExpressionBreakpointIdent::A7))
    return s.a[code - uint32_t(ExpressionBreakpointIdent::A0)];
  if (code >= uint32_t(ExpressionBreakpointIdent::VDP_REG_0) &&
      code <= uint32_t(ExpressionBreakpointIdent::VDP_REG_23))
    return s.vdpRegisters[code - uint32_t(ExpressionBreakpointIdent::VDP_REG_0)];
  // A value outside the enumerators, possible only in a program not built by the parser, reads as
  // 0.
  return 0;
}

}  // namespace

// Limits are checked before any token is read. The program is handed over only on full success;
// every failure returns ok as false with a message.
ExpressionBreakpointParseResult parseExpressionBreakpoint(std::string_view text) {
  ExpressionBreakpointParseResult result;
  if (text.empty()) {
    result.error = "empty expression";
    return result;
  }
  if (text.size() > kMaxTextBytes) {
    result.error = "expression exceeds length limit";
    return result;
  }
  Parser parser(text);
  if (!parser.parseOr(result.error)) return result;
  Token trailing;
  // parseOr succeeds only by pushing back the token it could not use, so this reads that token
  // again. For "D0 < 5 < 6" it is the second "<", and the text is rejected.
  if (!parser.next(trailing, result.error)) return result;
  if (trailing.kind != TokenKind::End) {
    result.error = "unexpected trailing tokens";
    return result;
  }
  result.ok = true;
  result.program = parser.takeProgram();
  return result;
}

// Runs the instructions in order: pushes add a value, operators replace their operands with one
// result. A malformed program gives an error result, never a hit.
ExpressionBreakpointEvaluation evaluateExpressionBreakpoint(const ParsedExpressionBreakpoint& program,
                                                            const ExpressionBreakpointState& state) {
  ExpressionBreakpointEvaluation result;
  const std::vector<ExpressionBreakpointInstruction>& code = program.instructions;
  if (code.empty()) {
    result.error = "empty expression program";
    return result;
  }
  // Room for one value per instruction; compiled programs (at most 128
  // instructions) use the fixed buffer and allocate nothing.
  std::array<uint64_t, kMaxTokens> fixed;
  std::unique_ptr<uint64_t[]> large;
  uint64_t* stack = fixed.data();
  // Depth grows by at most one per instruction, so a buffer as long as the program cannot
  // overflow, and the pushes below need no check.
  if (code.size() > fixed.size()) {
    large = std::make_unique<uint64_t[]>(code.size());
    stack = large.get();
  }
  size_t depth = 0;
  for (const ExpressionBreakpointInstruction& instruction : code) {
    const uint8_t op = uint8_t(instruction.op);
    // Unknown operation codes are skipped without touching the stack.
    if (op > uint8_t(ExpressionBreakpointOp::LogicalOr)) continue;
    if (instruction.op == ExpressionBreakpointOp::PushLiteral) {
      stack[depth++] = instruction.literal;
      continue;
    }
    if (instruction.op == ExpressionBreakpointOp::PushIdentifier) {
      stack[depth++] = identifierValue(instruction.identifier, state);
      continue;
    }
    if (instruction.op == ExpressionBreakpointOp::LogicalNot) {
      if (depth < 1) {
        result.error = "expression stack underflow";
        return result;
      }
      stack[depth - 1] = stack[depth - 1] == 0 ? 1 : 0;
      continue;
    }
    if (depth < 2) {
      result.error = "expression stack underflow";
      return result;
    }
    // The right operand was pushed last, so it comes off first, and the result overwrites the left
    // one. With D0 = 7, "D0 > 5" has 7 and 5 on the stack: right is 5, left is 7, and a 1 remains.
    const uint64_t right = stack[--depth];
    const uint64_t left = stack[depth - 1];
    uint64_t value = 0;
    switch (instruction.op) {
      case ExpressionBreakpointOp::BitAnd: value = left & right; break;
      case ExpressionBreakpointOp::Equal: value = left == right; break;
      case ExpressionBreakpointOp::NotEqual: value = left != right; break;
      case ExpressionBreakpointOp::Less: value = left < right; break;
      case ExpressionBreakpointOp::LessEqual: value = left <= right; break;
      case ExpressionBreakpointOp::Greater: value = left > right; break;
      case ExpressionBreakpointOp::GreaterEqual: value = left >= right; break;
      case ExpressionBreakpointOp::LogicalAnd: value = left != 0 && right != 0; break;
      case ExpressionBreakpointOp::LogicalOr: value = left != 0 || right != 0; break;
      default: break;
    }
    stack[depth - 1] = value;
  }
  // A complete expression leaves one value; more or none means the program was not well formed.
  if (depth != 1) {
    result.error = "expression stack imbalanced";
    return result;
  }
  result.ok = true;
  // Any nonzero value hits, so "D0 & 4" works without a comparison.
  result.hit = stack[0] != 0;
  return result;
}
