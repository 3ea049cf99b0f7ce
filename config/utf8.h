#pragma once
// Reading UTF-8 as RFC 3629 has it, for texts that come from files, headers
// and names the player gave: what is not well formed is never taken for a
// character.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace utf8 {

// The length of the well-formed character at text[at] (no overlong forms, no
// surrogates, nothing past U+10FFFF), with its code point in `codePoint`; 0
// when it is ill formed, with `illFormed` = its longest start that could
// still have become a character (at least 1 byte).
inline size_t readChar(std::string_view text, size_t at, uint32_t& codePoint, size_t& illFormed) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // The lead byte's length and the range its first trailing byte must lie
  // in (narrower after E0, ED, F0 and F4, which rules out the overlong
  // forms, the surrogates and the code points past U+10FFFF).
  size_t trail = 0;
  unsigned low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    trail = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    trail = 2;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    trail = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    illFormed = 1;
    return 0;
  }
  uint32_t c = lead & (0x3Fu >> trail);
  for (size_t i = 1; i <= trail; ++i) {
    const unsigned t = byte(at + i);
    if (t < low || t > high) {
      illFormed = i;
      return 0;
    }
    low = 0x80;
    high = 0xBF;
    c = c << 6 | (t & 0x3F);
  }
  codePoint = c;
  return trail + 1;
}

}  // namespace utf8
