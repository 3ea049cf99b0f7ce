#include "ui/text_wrap.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

namespace UI {

namespace {

struct Glyph {
  uint32_t c;
  size_t offset, length;
  float advance;
};

// The code points as the drawing reads them, so that a line is measured
// and cut where the drawing has its characters (a break inside a broken
// sequence would be swallowed with it). The drawing skips '\r'.
std::vector<Glyph> decode(std::string_view s, GlyphAdvance advance, const void* context) {
  std::vector<Glyph> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t c = 0;
    const size_t n = drawnCodePoint(s, i, c);
    out.push_back({c, i, n, c == '\n' || c == '\r' ? 0.0f : advance(c, context)});
    i += n;
  }
  return out;
}

bool isSpace(uint32_t c) {
  return c == ' ' || c == '\t' || c == 0x3000;
}

bool isDigit(uint32_t c) {
  return (c >= '0' && c <= '9') || (c >= 0xFF10 && c <= 0xFF19);
}

bool isLetter(uint32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Japanese and Chinese characters: a line may break between any two of them.
bool isCjk(uint32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

// Characters that never start a line: closing brackets and quotes,
// punctuation, small kana, the long-vowel and iteration marks.
bool noBreakBefore(uint32_t c) {
  static constexpr char32_t kClosing[] =
      U")]},.:;!?%'\"、。，．：；！？）］｝〕〉》」』】〙〗〟’”・…‥ー々〻ゝゞヽヾ"
      U"ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ％～〜゛゜";
  for (const char32_t k : kClosing) {
    if (k != 0 && c == k) return true;
  }
  return c >= 0x31F0 && c <= 0x31FF;  // the small katakana extension
}

// Characters that never end a line: opening brackets and quotes.
bool noBreakAfter(uint32_t c) {
  static constexpr char32_t kOpening[] = U"([{（［｛〔〈《「『【〘〖〝‘“";
  for (const char32_t k : kOpening) {
    if (k != 0 && c == k) return true;
  }
  return false;
}

// Units that stay on the line of the number before them ("64 MiB").
bool isUnit(std::u32string_view word) {
  static constexpr std::u32string_view kUnits[] = {
      U"ms",  U"s",    U"Hz", U"kHz", U"MHz", U"B",     U"KB", U"MB",     U"GB",      U"KiB",     U"MiB",
      U"GiB", U"Mbit", U"px", U"fps", U"dB",  U"lines", U"x",  U"frames", U"seconds", U"minutes", U"bytes"};
  return std::find(std::begin(kUnits), std::end(kUnits), word) != std::end(kUnits);
}

// Whether the line may break between glyphs j - 1 and j.
bool canBreakBefore(const std::vector<Glyph>& g, size_t j) {
  const uint32_t p = g[j - 1].c, c = g[j].c;
  if (isSpace(c)) return false;
  if (isSpace(p)) {
    // A number keeps its unit: "64 MiB" stays whole.
    size_t s = j - 1;
    while (s > 0 && isSpace(g[s].c)) --s;
    if (!isDigit(g[s].c)) return true;
    std::u32string word;
    for (size_t k = j; k < g.size() && isLetter(g[k].c); ++k) word.push_back(char32_t(g[k].c));
    const bool wordEnds = j + word.size() >= g.size() || !isLetter(g[j + word.size()].c);
    return word.empty() || !wordEnds || !isUnit(word);
  }
  if (noBreakBefore(c) || noBreakAfter(p)) return false;
  if (isDigit(p) && isCjk(c)) return false;  // "5秒", "3件"
  return isCjk(p) || isCjk(c);
}

// Inside a run longer than the line, a cut at k (the line ends before k)
// reads best after spaces, after a path separator, hyphen or underscore, or
// before a file name's dot, but never inside a number ("0.5").
bool isSoftCut(const std::vector<Glyph>& g, size_t k, size_t end) {
  const uint32_t p = g[k - 1].c, c = g[k].c;
  if (isSpace(p)) return !isSpace(c);
  if (p == '/' || p == '\\' || p == '-' || p == '_') return true;
  return c == '.' && !(isDigit(p) && k + 1 < end && isDigit(g[k + 1].c));
}

// Where each line of g[begin, end) ends: the first break before which the
// line is full, as each line is filled in turn.
std::vector<size_t> lineCuts(const std::vector<Glyph>& g, size_t begin, size_t end, float width) {
  std::vector<size_t> cuts;
  size_t start = begin;
  while (start < end) {
    size_t lastBreak = 0;  // 0: none on this line yet
    float all = 0.0f, content = 0.0f;
    size_t cut = end;
    for (size_t j = start; j < end; ++j) {
      if (j > start && canBreakBefore(g, j)) lastBreak = j;
      all += g[j].advance;
      if (!isSpace(g[j].c)) content = all;
      if (content <= width || j == start) continue;
      if (lastBreak > start) {
        cut = lastBreak;
      } else {
        // One run wider than the line: the last soft cut that fits, else
        // the last character that fits, moved back off a character that
        // must not start a line when it can be.
        float w = 0.0f;
        cut = 0;
        for (size_t k = start + 1; k <= j; ++k) {
          w += g[k - 1].advance;
          if (w > width && !isSpace(g[k - 1].c)) break;
          if (isSoftCut(g, k, end)) cut = k;
        }
        if (cut == 0) {
          cut = j;
          size_t back = j;
          while (back > start + 1 && noBreakBefore(g[back].c)) --back;
          if (!noBreakBefore(g[back].c)) cut = back;
        }
      }
      break;
    }
    cuts.push_back(cut);
    if (cut == end) break;
    start = cut;
    while (start < end && isSpace(g[start].c)) ++start;
  }
  return cuts;
}

// Japanese set by its own rules leaves no last line of one or two
// characters ("い。") when an earlier break between characters gives both
// lines three or more and the last line still fits.
void avoidShortLastLine(const std::vector<Glyph>& g, size_t begin, size_t end, float width,
                        std::vector<size_t>& cuts) {
  if (cuts.size() < 2) return;
  const size_t cut = cuts[cuts.size() - 2];
  size_t shown = 0;
  for (size_t k = cut; k < end; ++k) shown += !isSpace(g[k].c);
  if (shown > 2 || isSpace(g[cut - 1].c) || isSpace(g[cut].c)) return;
  size_t lineStart = cuts.size() >= 3 ? cuts[cuts.size() - 3] : begin;
  while (lineStart < cut && isSpace(g[lineStart].c)) ++lineStart;
  float tail = 0.0f;
  for (size_t k = cut; k < end; ++k) tail += g[k].advance;
  for (size_t b = cut - 1; b >= lineStart + 3; --b) {
    tail += g[b].advance;
    if (tail > width) return;
    shown += !isSpace(g[b].c);
    if (shown >= 3 && canBreakBefore(g, b)) {
      cuts[cuts.size() - 2] = b;
      return;
    }
  }
}

void wrapParagraph(const std::vector<Glyph>& g, size_t begin, size_t end, float width, std::string_view text,
                   std::string& out) {
  std::vector<size_t> cuts = lineCuts(g, begin, end, width);
  avoidShortLastLine(g, begin, end, width, cuts);
  size_t start = begin;
  for (const size_t cut : cuts) {
    size_t last = cut;
    while (last > start && isSpace(g[last - 1].c)) --last;
    const size_t from = g[start].offset;
    const size_t to = last > start ? g[last - 1].offset + g[last - 1].length : from;
    out.append(text.substr(from, to - from));
    if (cut == end) break;
    out.push_back('\n');
    start = cut;
    while (start < end && isSpace(g[start].c)) ++start;
  }
}

}  // namespace

std::string wrapText(std::string_view text, float width, GlyphAdvance advance, const void* context) {
  const std::vector<Glyph> g = decode(text, advance, context);
  std::string out;
  out.reserve(text.size() + 8);
  size_t begin = 0;
  for (size_t i = 0; i <= g.size(); ++i) {
    if (i < g.size() && g[i].c != '\n') continue;
    // Spaces that start a paragraph stay (an indent); a wrap drops them.
    if (begin < i) {
      wrapParagraph(g, begin, i, width, text, out);
    }
    if (i < g.size()) out.push_back('\n');
    begin = i + 1;
  }
  return out;
}

size_t drawnCodePoint(std::string_view s, size_t at, uint32_t& c) {
  c = static_cast<unsigned char>(s[at]);
  if (c < 0x80) return 1;
  unsigned int decoded = 0;
  const int n = ImTextCharFromUtf8(&decoded, s.data() + at, s.data() + s.size());
  c = decoded;
  return static_cast<size_t>(std::max(n, 1));
}

std::string drawnText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    uint32_t c = 0;
    const size_t n = drawnCodePoint(s, i, c);
    // A U+FFFD written as such is kept; one that stands for broken bytes
    // becomes one.
    if (c == IM_UNICODE_CODEPOINT_INVALID && s.substr(i, n) != "\xEF\xBF\xBD")
      out += "\xEF\xBF\xBD";
    else
      out.append(s, i, n);
    i += n;
  }
  return out;
}

FontAdvance::FontAdvance(ImFont* font, float size)
    : baked(font->GetFontBaked(size)), scale(size / baked->Size) {}

float FontAdvance::of(uint32_t c, const void* self) {
  const auto* k = static_cast<const FontAdvance*>(self);
  return k->baked->GetCharAdvance(ImWchar(c <= IM_UNICODE_CODEPOINT_MAX ? c : 0xFFFD)) * k->scale;
}

std::string wrapTextForFont(std::string_view text, float width, ImFont* font, float size) {
  if (!font) font = ImGui::GetFont();
  if (size <= 0.0f) size = ImGui::GetFontSize();
  const FontAdvance advance(font, size);
  return wrapText(text, width, FontAdvance::of, &advance);
}

ImVec2 wrappedTextSize(const char* text, float width) {
  const std::string lines = wrapTextForFont(text, width);
  return ImGui::CalcTextSize(lines.data(), lines.data() + lines.size());
}

void textWrapped(const char* text) {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (window->SkipItems) return;
  const float wrapAt = window->DC.TextWrapPos < 0.0f ? 0.0f : window->DC.TextWrapPos;
  const float width = ImGui::CalcWrapWidthForPos(window->DC.CursorPos, wrapAt);
  const std::string lines = wrapTextForFont(text, width);
  // The lines are final: Dear ImGui's own wrap must not break them again.
  // A log (copying the text) gets the text as written, as with its wrap.
  ImGuiContext& g = *GImGui;
  const bool logging = g.LogEnabled;
  const ImVec2 at = window->DC.CursorPos;
  g.LogEnabled = false;
  ImGui::PushTextWrapPos(-1.0f);
  ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
  ImGui::PopTextWrapPos();
  g.LogEnabled = logging;
  if (logging) ImGui::LogRenderedText(&at, text, text + std::strlen(text));
}

void textWrappedF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const char* text = nullptr;
  const char* end = nullptr;
  ImFormatStringToTempBufferV(&text, &end, format, args);
  va_end(args);
  textWrapped(std::string(text, end).c_str());
}

}  // namespace UI
