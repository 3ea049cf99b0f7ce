#pragma once
// Line breaking for the interface's wrapped texts. Dear ImGui's own wrap
// breaks only at blanks and after . , ; ! ? and cuts anywhere else, which
// splits "0.5秒" after "0." and runs Japanese (no spaces) to the edge;
// this one breaks where readers of either language expect:
// - at spaces, never inside a word, a number or a file name;
// - between Japanese characters, but never before closing punctuation,
//   small kana or the long-vowel mark (、。」ー…), never after an opening
//   bracket, and never between a number and the unit after it ("5秒");
// - a word longer than the line is cut after a path separator, hyphen,
//   underscore or dot if it has one that fits, else at the last character
//   that fits.
#include <cstdint>
#include <string>
#include <string_view>

#include "imgui.h"

namespace UI {

// The code point at `s[at]` (`at` inside `s`) as Dear ImGui's text drawing
// reads it, and its length in bytes (at least 1): a broken or overlong
// sequence, a surrogate or a code point beyond the font's range is one
// U+FFFD over the bytes the drawing takes for it.
size_t drawnCodePoint(std::string_view s, size_t at, uint32_t& c);
// `s` with each sequence the drawing shows as U+FFFD written as U+FFFD: the
// same characters, in UTF-8 that can be cut between any two of them.
std::string drawnText(std::string_view s);

// The advance of one code point, in the units of `width`.
using GlyphAdvance = float (*)(uint32_t codepoint, const void* context);

// `text` with '\n' at each break: every line fits `width` (but a single
// character wider than it), spaces at a break are dropped and existing
// line ends stay.
std::string wrapText(std::string_view text, float width, GlyphAdvance advance, const void* context);

// The advances of a Dear ImGui font at a size, for the functions that take
// a GlyphAdvance: pass `FontAdvance::of` with a pointer to one.
struct FontAdvance {
  FontAdvance(ImFont* font, float size);
  static float of(uint32_t codepoint, const void* self);
  ImFontBaked* baked;
  float scale;
};

// The same with a Dear ImGui font at a size (the current ones by default).
std::string wrapTextForFont(std::string_view text, float width, ImFont* font = nullptr, float size = 0.0f);
// The size of `text` wrapped at `width` in the current font.
ImVec2 wrappedTextSize(const char* text, float width);

// Dear ImGui's TextWrapped with these breaks: wraps at the pushed text wrap
// position, or at the content region's edge when none is pushed.
void textWrapped(const char* text);
void textWrappedF(const char* format, ...) IM_FMTARGS(1);

}  // namespace UI
