// Cheat code parsers and formatters.
#include "state/formats/cheat_code.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Cheats {
namespace {

// A letter's index here is its 5-bit value: A is 0, H is 7, J is 8 and 9 is 31. I, O, Q and U are
// absent, so reordering or adding characters would change the meaning of codes.
constexpr const char* kGameGenieAlphabet = "ABCDEFGHJKLMNPRSTVWXYZ0123456789";
constexpr const char* kProActionReplayHex = "0123456789ABCDEF";

// The cast matters because the ctype functions are undefined for negative char values, which
// non-ASCII bytes can be.
bool isSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool isHex(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Callers may pass a null error when they do not want the message.
void fail(std::string* error, const char* message) {
  if (error) *error = message;
}

// Where each Game Genie letter's bits 4..0 land: data bit (D) or address bit (A).
struct GenieBit {
  bool data;
  uint8_t bit;
};
constexpr GenieBit D(uint8_t b) {
  return {true, b};
}
constexpr GenieBit A(uint8_t b) {
  return {false, b};
}
// Rows are the code's eight letters, columns their bits from high to low. The 40 cells cover
// address bits 0 to 23 and data bits 0 to 15 exactly once.
constexpr GenieBit kGenieLayout[8][5] = {
    {D(7), D(6), D(5), D(4), D(3)},      {D(2), D(1), D(0), A(15), A(14)},
    {A(13), A(12), A(11), A(10), A(9)},  {A(8), A(23), A(22), A(21), A(20)},
    {A(19), A(18), A(17), A(16), D(12)}, {D(11), D(10), D(9), D(8), D(15)},
    {D(14), D(13), A(7), A(6), A(5)},    {A(4), A(3), A(2), A(1), A(0)},
};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Digits must be checked beforehand, since a -1 from hexDigit would set every bit. Callers pass at
// most eight digits, which is what 32 bits can hold.
uint32_t hexValue(std::string_view digits) {
  uint32_t v = 0;
  for (char c : digits) v = (v << 4) | uint32_t(hexDigit(c));
  return v;
}

}  // namespace

const char* valueTypeName(CheatValueType type) {
  switch (type) {
    case CheatValueType::U8: return "u8";
    case CheatValueType::S8: return "s8";
    case CheatValueType::U16: return "u16";
    case CheatValueType::S16: return "s16";
    case CheatValueType::U32: return "u32";
    case CheatValueType::S32: return "s32";
  }
  return "u16";
}

uint32_t valueTypeWidth(CheatValueType type) {
  switch (type) {
    case CheatValueType::U16:
    case CheatValueType::S16: return 2;
    case CheatValueType::U32:
    case CheatValueType::S32: return 4;
    default: return 1;
  }
}

// Text made only of whitespace ends with both indexes equal and yields an empty string.
std::string trimCopy(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && isSpace(text[first])) ++first;
  while (last > first && isSpace(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

std::string trimCopy(const std::string& text) {
  return trimCopy(std::string_view(text));
}

// Whitespace is dropped everywhere, not just at the ends, so "abcd - 1234" becomes "ABCD-1234".
// Only ASCII letters are raised, whatever the locale.
std::string normalizeCheatCodeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (isSpace(c)) continue;
    out.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  }
  return out;
}

std::string stripHexPrefix(std::string_view text) {
  // A bare "0x" is kept and later fails the hex check on its x, whereas a bare "$" becomes empty
  // and is reported as a missing address or value.
  if (text.size() >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    return std::string(text.substr(2));
  if (!text.empty() && text[0] == '$') return std::string(text.substr(1));
  return std::string(text);
}

// The normalized text only decides the format by its length and separator. The chosen parser gets
// the trimmed text, because inner whitespace may be a raw code's separator.
bool parseCheatCode(const std::string& text, CheatEntry& entry, std::string* error) {
  const std::string trimmed = trimCopy(text);
  if (trimmed.empty()) {
    fail(error, "Cheat code is empty");
    return false;
  }
  const std::string n = normalizeCheatCodeText(trimmed);
  // Longer text with a dash in fifth place is sent here too, so the user sees the Game Genie
  // message rather than the raw one.
  if (n.size() >= 9 && n[4] == '-') return parseGameGenieCode(trimmed, entry, error);
  if (n.size() == 10) {
    // Ten characters are ambiguous: "FF00101234" is a compact Pro Action Replay code, while
    // "FF010:1234" is a raw code with a five-digit address. "FF0010 1234" also counts as compact
    // once its space is gone.
    bool allHex = true;
    for (char c : n) allHex = allHex && isHex(c);
    return allHex ? parseProActionReplayCode(trimmed, entry, error)
                  : parseRawCheatCode(trimmed, entry, error);
  }
  // A six-digit address with four value digits lands here and not in the raw parser, so the data
  // size rule of parseProActionReplayCode applies to it.
  if (n.size() == 11 && (n[6] == ':' || n[6] == '-')) return parseProActionReplayCode(trimmed, entry, error);
  return parseRawCheatCode(trimmed, entry, error);
}

bool parseGameGenieCode(const std::string& text, CheatEntry& entry, std::string* error) {
  // The entry is reset first, so a failed parse leaves defaults and not the previous cheat.
  entry = CheatEntry{};
  const std::string n = normalizeCheatCodeText(text);
  if (n.size() != 9 || n[4] != '-') {
    fail(error, "Game Genie code must be 9 characters with a dash in the middle");
    return false;
  }
  uint32_t address = 0, data = 0;
  for (int letter = 0; letter < 8; ++letter) {
    // Letters 4 to 7 sit one place further on because the dash occupies index 4.
    const char c = n[letter < 4 ? letter : letter + 1];
    // strchr would also match the terminating zero, so an embedded NUL has to be excluded first.
    const char* hit = c ? std::strchr(kGameGenieAlphabet, c) : nullptr;
    if (!hit) {
      fail(error, "Game Genie code contains an invalid character");
      return false;
    }
    const uint32_t value = uint32_t(hit - kGameGenieAlphabet);
    for (int i = 0; i < 5; ++i) {
      // Column 0 is the letter's top bit. In "BAAA-AAAC", B is 00001 and sets data bit 3, and C is
      // 00010 and sets address bit 1, giving value 0x0008 at address 0x000002.
      if (!((value >> (4 - i)) & 1)) continue;
      const GenieBit target = kGenieLayout[letter][i];
      (target.data ? data : address) |= 1u << target.bit;
    }
  }
  entry.address = address;
  entry.value = data;
  entry.type = CheatValueType::U16;
  entry.kind = CheatKind::RomPatch;
  entry.code = n;
  return true;
}

bool parseProActionReplayCode(const std::string& text, CheatEntry& entry, std::string* error) {
  entry = CheatEntry{};
  const std::string n = normalizeCheatCodeText(text);
  std::string digits;
  if (n.size() == 10) {
    digits = n;
  } else if (n.size() == 11 && (n[6] == ':' || n[6] == '-')) {
    // Dropping the separator leaves both forms as ten digits: six of address, then four of data.
    digits = n.substr(0, 6) + n.substr(7);
  } else {
    fail(error, "Pro Action Replay code must be AAAAAA:DDDD, AAAAAA-DDDD, or compact AAAAAADDDD");
    return false;
  }
  for (int i = 0; i < 10; ++i) {
    // Upper-case digits suffice because the text was normalized. The position of a bad digit picks
    // the message.
    if (digits[i] == '\0' || !std::strchr(kProActionReplayHex, digits[i])) {
      fail(error, i < 6 ? "Pro Action Replay address contains invalid hex"
                        : "Pro Action Replay data contains invalid hex");
      return false;
    }
  }
  const uint32_t address = hexValue(std::string_view(digits).substr(0, 6));
  const uint32_t data = hexValue(std::string_view(digits).substr(6, 4));
  entry.address = address;
  entry.value = data;
  // Addresses from 0xFF0000 up are work RAM and become repeated-style RAM entries; anything lower
  // patches a ROM word.
  if (address >= 0xFF0000) {
    entry.kind = CheatKind::RamWrite;
    // The value, not the digit count, sets the width: FF0010:0012 is a byte write of 0x12, and
    // FF0010:0100 a word write.
    entry.type = data <= 0xFF ? CheatValueType::U8 : CheatValueType::U16;
  } else {
    entry.kind = CheatKind::RomPatch;
    entry.type = CheatValueType::U16;
  }
  entry.code = n;
  return true;
}

bool parseRawCheatCode(const std::string& text, CheatEntry& entry, std::string* error) {
  entry = CheatEntry{};
  const std::string t = trimCopy(text);
  if (t.empty()) {
    fail(error, "Cheat code is empty");
    return false;
  }
  // A colon wins over an equals sign, and whitespace counts only when neither is present. "FF0010
  // = 12" therefore splits at the sign and the spaces are trimmed from each half.
  size_t sep = t.find(':');
  if (sep == std::string::npos) sep = t.find('=');
  if (sep == std::string::npos) {
    for (size_t i = 0; i < t.size(); ++i) {
      if (isSpace(t[i])) {
        sep = i;
        break;
      }
    }
  }
  if (sep == std::string::npos) {
    fail(error, "Use format FFFFFF:YY, FFFFFF:YYYY, or FFFFFF:XXXXXXXX");
    return false;
  }
  const std::string addressText = stripHexPrefix(trimCopy(std::string_view(t).substr(0, sep)));
  const std::string valueText = stripHexPrefix(trimCopy(std::string_view(t).substr(sep + 1)));
  if (addressText.empty() || valueText.empty()) {
    fail(error, "Address and value are required");
    return false;
  }
  if (addressText.size() > 6) {
    fail(error, "Address must be up to 6 hex digits");
    return false;
  }
  // The digit count chooses the type, so leading zeros matter: 12 is U8, 0012 is U16 and 00000012
  // is U32.
  if (valueText.size() != 2 && valueText.size() != 4 && valueText.size() != 8) {
    fail(error, "Value must be 2, 4, or 8 hex digits");
    return false;
  }
  for (char c : addressText) {
    if (!isHex(c)) {
      fail(error, "Invalid address hex");
      return false;
    }
  }
  for (char c : valueText) {
    if (!isHex(c)) {
      fail(error, "Invalid value hex");
      return false;
    }
  }
  const CheatValueType type = valueText.size() == 2   ? CheatValueType::U8
                              : valueText.size() == 4 ? CheatValueType::U16
                                                      : CheatValueType::U32;
  const uint32_t address = hexValue(addressText);
  // The console's word access refuses odd addresses, and 32-bit values are two words. Bytes may
  // sit anywhere.
  if (type != CheatValueType::U8 && (address & 1)) {
    fail(error, "16-bit and 32-bit cheats require even address");
    return false;
  }
  entry.address = address;
  entry.value = hexValue(valueText);
  entry.type = type;
  entry.kind = CheatKind::RamWrite;
  // The stored text is rebuilt in canonical form, so "$ff10 = 5a" is kept as "00FF10:5A".
  entry.code = formatRawCheatCode(address, entry.value, type);
  return true;
}

std::string formatRawCheatCode(uint32_t address, uint32_t value, CheatValueType type) {
  char buffer[32];
  // Only 24 address bits are printed, which keeps the address at six digits.
  const unsigned a = address & 0xFFFFFF;
  switch (type) {
    case CheatValueType::U8:
    case CheatValueType::S8: std::snprintf(buffer, sizeof buffer, "%06X:%02X", a, value & 0xFF); break;
    case CheatValueType::U16:
    case CheatValueType::S16: std::snprintf(buffer, sizeof buffer, "%06X:%04X", a, value & 0xFFFF); break;
    case CheatValueType::U32:
    case CheatValueType::S32: std::snprintf(buffer, sizeof buffer, "%06X:%08X", a, value); break;
    default: return {};
  }
  return buffer;
}

std::string formatValueDecimal(uint32_t value, CheatValueType type) {
  char buffer[32];
  switch (type) {
    case CheatValueType::U8: std::snprintf(buffer, sizeof buffer, "%u", value & 0xFF); break;
    // Narrowing before the signed cast makes the type's top bit the sign: 0xFF prints as -1 here
    // and as 255 for U8.
    case CheatValueType::S8: std::snprintf(buffer, sizeof buffer, "%d", int(int8_t(uint8_t(value)))); break;
    case CheatValueType::U16: std::snprintf(buffer, sizeof buffer, "%u", value & 0xFFFF); break;
    case CheatValueType::S16:
      std::snprintf(buffer, sizeof buffer, "%d", int(int16_t(uint16_t(value))));
      break;
    case CheatValueType::U32: std::snprintf(buffer, sizeof buffer, "%u", value); break;
    case CheatValueType::S32: std::snprintf(buffer, sizeof buffer, "%d", int32_t(value)); break;
    default: return "0";
  }
  return buffer;
}

// Hex shows the raw bits padded to the type's width, so signed types get no minus sign.
std::string formatValueHex(uint32_t value, CheatValueType type) {
  char buffer[32];
  switch (type) {
    case CheatValueType::U8:
    case CheatValueType::S8: std::snprintf(buffer, sizeof buffer, "0x%02X", value & 0xFF); break;
    case CheatValueType::U16:
    case CheatValueType::S16: std::snprintf(buffer, sizeof buffer, "0x%04X", value & 0xFFFF); break;
    case CheatValueType::U32:
    case CheatValueType::S32: std::snprintf(buffer, sizeof buffer, "0x%08X", value); break;
    default: return {};
  }
  return buffer;
}

bool parseSearchValueText(const std::string& text, int64_t& out) {
  const std::string t = trimCopy(text);
  if (t.empty()) return false;
  // strtoll reports overflow only through errno and never clears it, so a stale value would reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(t.c_str(), &end, 0);
  // Rejects text without digits, text with anything after the number, and numbers too large for
  // long long.
  if (end == t.c_str() || *end != '\0' || errno != 0) return false;
  // The range joins those of S32 and U32. The 64-bit result keeps -1 and 4294967295 apart, though
  // they share the same 32 bits.
  if (v < -2147483648LL || v > 4294967295LL) return false;
  out = v;
  return true;
}

}  // namespace Cheats
