#pragma once
// The text of a code patch typed in the debugger: one of four mnemonics, or
// 16-bit instruction words in hexadecimal, turned into 68000-order bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct AssemblyInjectionResult {
  bool ok = false;
  std::string error;
  std::vector<uint8_t> bytes;  // high byte first; at most 256
};

inline constexpr size_t kAssemblyInjectionMaxBytes = 256;

// Appends the word high byte first.
void appendWord(std::vector<uint8_t>& bytes, uint16_t word);

// "NOP", "RTS", "RTE" or "ILLEGAL" in any case, or words such as
// "4E71 $4E75 0x4AFC" (hex digits only after the optional prefix).
AssemblyInjectionResult parseAssemblyInjection(std::string_view text);
