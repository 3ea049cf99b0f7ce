#include "ui/legal_notices.h"

#include <cstring>

// From embedded_ui_assets.s: the notices file pulled in whole with .incbin.
extern "C" const char zd_asset_third_party_notices_begin[], zd_asset_third_party_notices_end[];

namespace UI::About {

const std::string_view kEmbeddedThirdPartyNotices(zd_asset_third_party_notices_begin,
                                                  static_cast<size_t>(zd_asset_third_party_notices_end -
                                                                      zd_asset_third_party_notices_begin));

namespace {

constexpr size_t kSeparator = 72;
constexpr size_t kFrameLine = kSeparator + 2;

// A line feed, 72 '=' and a line feed at `at`.
bool separatorAt(std::string_view text, size_t at) {
  if (at + kFrameLine > text.size() || text[at] != '\n' || text[at + kFrameLine - 1] != '\n') return false;
  for (size_t i = 1; i <= kSeparator; ++i) {
    if (text[at + i] != '=') return false;
  }
  return true;
}

// The first separator line (with its two line feeds) at or after `from`.
size_t findSeparator(std::string_view text, size_t from) {
  for (size_t at = text.find('\n', from); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at + kFrameLine > text.size()) return std::string_view::npos;
    if (separatorAt(text, at)) return at;
  }
  return std::string_view::npos;
}

}  // namespace

size_t findNextTitleFrame(std::string_view text, size_t from) {
  if (from > text.size() || text.size() - from < kFrameLine) return std::string_view::npos;
  size_t p = findSeparator(text, from);
  while (p != std::string_view::npos) {
    const size_t titleStart = p + kFrameLine;
    const size_t titleEnd = text.find('\n', titleStart);
    if (titleEnd != std::string_view::npos && separatorAt(text, titleEnd)) return p;
    // The opening line did not frame a single line: look on from the line
    // after it, which may itself open a frame.
    p = findSeparator(text, titleStart);
  }
  return std::string_view::npos;
}

const std::vector<LegalNotice>& legalNotices() {
  struct Embedded;
  return legalNoticesOnce<std::vector<LegalNotice>, Embedded>(kEmbeddedThirdPartyNotices);
}

}  // namespace UI::About
