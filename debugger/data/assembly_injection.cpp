/*
 * Turns typed text into instruction bytes, high byte first. The trimmed text is compared as a
 * whole with a few mnemonics, and failing that it is split at white space into hexadecimal words,
 * which are appended in order. Each error returns through a fresh result, so bytes gathered before
 * the bad token never reach the caller.
 */
#include "debugger/data/assembly_injection.h"

#include "state/formats/cheat_code.h"

namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `text` is folded, so `upper` must already be in capitals.
bool equalsIgnoringCase(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'a' && text[i] <= 'z' ? char(text[i] - 'a' + 'A') : text[i];
    if (c != upper[i]) return false;
  }
  return true;
}

AssemblyInjectionResult failure(const char* message) {
  AssemblyInjectionResult result;
  result.error = message;
  return result;
}

}  // namespace

void appendWord(std::vector<uint8_t>& bytes, uint16_t word) {
  bytes.push_back(uint8_t(word >> 8));
  bytes.push_back(uint8_t(word));
}

AssemblyInjectionResult parseAssemblyInjection(std::string_view text) {
  const std::string trimmed = Cheats::trimCopy(text);
  if (trimmed.empty()) return failure("empty injection input");

  struct Mnemonic {
    std::string_view name;
    uint16_t word;
  };
  static constexpr Mnemonic kMnemonics[] = {
      {"NOP", 0x4E71}, {"RTS", 0x4E75}, {"RTE", 0x4E73}, {"ILLEGAL", 0x4AFC}};
  AssemblyInjectionResult result;
  for (const Mnemonic& m : kMnemonics) {
    // The whole input has to be one mnemonic: "NOP NOP" matches no entry, goes on to the hex loop
    // and fails there at the "N".
    if (equalsIgnoringCase(trimmed, m.name)) {
      appendWord(result.bytes, m.word);
      result.ok = true;
      return result;
    }
  }

  const std::string_view all = trimmed;
  size_t pos = 0;
  while (pos < all.size()) {
    while (pos < all.size() && isSpace(all[pos])) ++pos;
    if (pos == all.size()) break;
    const size_t start = pos;
    while (pos < all.size() && !isSpace(all[pos])) ++pos;
    std::string_view token = all.substr(start, pos - start);
    if (token[0] == '$') {
      token.remove_prefix(1);
    } else if (token.size() >= 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
      token.remove_prefix(2);
    }
    // A lone "$" or "0x" ends up here with no digits left.
    if (token.empty()) return failure("expected hex word");
    // Every character must be a digit: a typo such as "12G4" must not
    // write a different instruction word than the one typed.
    uint32_t value = 0;
    for (const char c : token) {
      const int digit = hexValue(c);
      if (digit < 0) return failure("invalid hex word");
      value = (value << 4) | uint32_t(digit);
      // Testing after each digit keeps the value within 20 bits, so the shift cannot overflow.
      // Leading zeros are accepted: "004E71" gives $4E71, while "14E71" fails.
      if (value > 0xFFFF) return failure("invalid hex word");
    }
    appendWord(result.bytes, uint16_t(value));
    // 128 words fill the 256 bytes exactly and pass; the 129th fails the whole input.
    if (result.bytes.size() > kAssemblyInjectionMaxBytes) return failure("injection exceeds byte limit");
  }
  result.ok = true;
  return result;
}
