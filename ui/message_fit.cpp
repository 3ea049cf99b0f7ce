#include "ui/message_fit.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace UI {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

struct Wrapper {
  float width;
  GlyphAdvance advance;
  const void* context;
  std::string wrap(std::string_view text) const { return wrapText(text, width, advance, context); }
  int lines(std::string_view text) const {
    const std::string wrapped = wrap(text);
    return 1 + static_cast<int>(std::count(wrapped.begin(), wrapped.end(), '\n'));
  }
  // The most code points of `text` that `lines` lines could hold: as many
  // of its narrowest character as a line takes. Longer cuts are not tried,
  // so a name of 10,000 characters is wrapped whole only once.
  int capacity(std::string_view text, int lines) const {
    float narrowest = width;
    for (size_t i = 0; i < text.size();) {
      uint32_t c = 0;
      i += drawnCodePoint(text, i, c);
      narrowest = std::min(narrowest, advance(c, context));
    }
    const float perLine = narrowest > 0.0f ? width / narrowest + 1.0f : float(text.size());
    return static_cast<int>(std::min(float(text.size()), perLine * float(lines)));
  }
};

// The byte offset of each code point of `s`, and its size last: a cut never
// splits a character.
std::vector<size_t> codePointStarts(std::string_view s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(s.size());
  return starts;
}

// The largest n in lo..hi for which fits(n) holds (fits grows false as n
// grows), or lo - 1 when none does.
template <class Fits>
int largestFitting(int lo, int hi, const Fits& fits) {
  int best = lo - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    if (fits(mid)) {
      best = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

// `s` keeping `kept` of its code points, its first half and last half
// around "…" (the end holds a name's extension).
std::string middleCut(std::string_view s, const std::vector<size_t>& starts, int kept) {
  const int count = static_cast<int>(starts.size()) - 1;
  const int front = (kept + 1) / 2;
  const int back = kept / 2;
  std::string out(s.substr(0, starts[front]));
  out += kEllipsis;
  out += s.substr(starts[count - back]);
  return out;
}

// A path starts at a '/' that begins the text or follows a blank ("Could
// not open file: /home/…").
size_t pathStart(std::string_view p) {
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '/' && (i == 0 || p[i - 1] == ' ')) return i;
  }
  return std::string_view::npos;
}

std::string shortenParagraph(std::string_view p, int budget, const Wrapper& w) {
  const auto fits = [&](const std::string& s) { return w.lines(s) <= budget; };
  const int most = w.capacity(p, budget);
  if (const size_t start = pathStart(p); start != std::string_view::npos) {
    const size_t last = p.rfind('/');
    const std::string head(p.substr(0, start));
    const std::string_view dirs = p.substr(start, last - start);
    const std::string_view name = p.substr(last);  // with its '/'
    const std::vector<size_t> nameStarts = codePointStarts(name);
    // The folders cut from their end: "/home/player/…/game.md".
    if (!dirs.empty() && static_cast<int>(nameStarts.size()) - 1 < most) {
      const std::vector<size_t> starts = codePointStarts(dirs);
      const auto candidate = [&](int kept) {
        return head + std::string(dirs.substr(0, starts[kept])) + std::string(kEllipsis) + std::string(name);
      };
      const int kept = largestFitting(0, std::min(static_cast<int>(starts.size()) - 2, most),
                                      [&](int k) { return fits(candidate(k)); });
      if (kept >= 0) return candidate(kept);
    }
    // The name alone is longer than the box: cut in its middle.
    const std::string_view base = name.substr(1);
    const std::string prefix = head + (dirs.empty() ? std::string("/") : std::string(kEllipsis) + "/");
    const std::vector<size_t> starts = codePointStarts(base);
    const int kept = largestFitting(0, std::min(static_cast<int>(starts.size()) - 2, most),
                                    [&](int k) { return fits(prefix + middleCut(base, starts, k)); });
    if (kept >= 0) return prefix + middleCut(base, starts, kept);
  }
  const std::vector<size_t> starts = codePointStarts(p);
  const int kept = largestFitting(0, std::min(static_cast<int>(starts.size()) - 2, most),
                                  [&](int k) { return fits(middleCut(p, starts, k)); });
  return middleCut(p, starts, std::max(kept, 0));
}

}  // namespace

std::string fitMessage(std::string_view message, float width, int maxLines, GlyphAdvance advance,
                       const void* context) {
  // Broken bytes (a file's name need not be UTF-8) as the U+FFFD the
  // drawing shows for them, so that a cut, a "…" or a line break beside
  // them stays what it is: the drawing reads a lone lead byte together with
  // the bytes after it.
  const std::string drawn = drawnText(message);
  const std::string_view text = drawn;
  const Wrapper w{width, advance, context};
  maxLines = std::max(maxLines, 1);
  std::vector<std::string> paragraphs;
  for (size_t from = 0;;) {
    const size_t end = text.find('\n', from);
    paragraphs.emplace_back(text.substr(from, end == std::string_view::npos ? end : end - from));
    if (end == std::string_view::npos) break;
    from = end + 1;
  }
  if (static_cast<int>(paragraphs.size()) > maxLines) paragraphs.resize(static_cast<size_t>(maxLines));
  std::vector<int> lines;
  int total = 0;
  for (const std::string& p : paragraphs) {
    lines.push_back(w.lines(p));
    total += lines.back();
  }
  // The longest paragraph gives up lines first, down to one: a long path
  // rather than the notices beside it.
  while (total > maxLines) {
    const size_t longest = static_cast<size_t>(std::max_element(lines.begin(), lines.end()) - lines.begin());
    const int budget = std::max(1, maxLines - (total - lines[longest]));
    if (lines[longest] <= budget) break;
    paragraphs[longest] = shortenParagraph(paragraphs[longest], budget, w);
    total -= lines[longest];
    lines[longest] = w.lines(paragraphs[longest]);
    total += lines[longest];
  }
  std::string joined;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    if (i) joined += '\n';
    joined += paragraphs[i];
  }
  return joined;
}

std::string fitMessageForFont(std::string_view text, float width, int maxLines, ImFont* font, float size) {
  const FontAdvance advance(font, size);
  return fitMessage(text, width, maxLines, FontAdvance::of, &advance);
}

}  // namespace UI
