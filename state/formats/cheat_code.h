#pragma once
// Cheat codes as text: the Game Genie, Pro Action Replay and raw code
// parsers, the canonical raw form, value formatting and the number parser of
// the RAM search. Pure functions; whether a code can be applied is the cheat
// engine's decision.
#include <cstdint>
#include <string>
#include <string_view>

namespace Cheats {

enum class CheatValueType : uint32_t { U8 = 0, S8 = 1, U16 = 2, S16 = 3, U32 = 4, S32 = 5 };

enum class CheatKind : uint32_t { RamWrite = 0, RomPatch = 1 };

struct CheatEntry {
  uint32_t address = 0;
  uint32_t value = 0;
  CheatValueType type = CheatValueType::U16;
  CheatKind kind = CheatKind::RamWrite;
  bool enabled = true;
  bool romPatchApplied = false;
  uint16_t replacedRomWord = 0;
  std::string code;
  std::string description;
};

// "u8", "s8", "u16", "s16", "u32", "s32"; "u16" for anything else.
const char* valueTypeName(CheatValueType type);
// Bytes a value of the type occupies: 1, 2 or 4 (1 for an unknown type).
uint32_t valueTypeWidth(CheatValueType type);

bool parseCheatCode(const std::string& text, CheatEntry& entry, std::string* error = nullptr);
bool parseGameGenieCode(const std::string& text, CheatEntry& entry, std::string* error = nullptr);
bool parseProActionReplayCode(const std::string& text, CheatEntry& entry, std::string* error = nullptr);
bool parseRawCheatCode(const std::string& text, CheatEntry& entry, std::string* error = nullptr);

std::string formatRawCheatCode(uint32_t address, uint32_t value, CheatValueType type);
std::string formatValueDecimal(uint32_t value, CheatValueType type);
std::string formatValueHex(uint32_t value, CheatValueType type);

// A number typed by the user: base prefixes as C (0x hex, leading 0 octal),
// optional sign, within -2^31 .. 2^32-1. `out` is written only on success.
bool parseSearchValueText(const std::string& text, int64_t& out);

std::string trimCopy(const std::string& text);
std::string trimCopy(std::string_view text);
inline std::string trimCopy(const char* text) {
  return trimCopy(std::string_view(text));
}
std::string normalizeCheatCodeText(std::string_view text);
std::string stripHexPrefix(std::string_view text);

}  // namespace Cheats
