#pragma once
// The licence notices compiled into the program (ui/legal/
// third_party_notices.txt), cut into titled notices for the About page.
//
// A notice starts with a title frame: a line of exactly 72 '=', the title
// line and another line of 72 '=', the first one preceded and the last one
// followed by a line feed. Its body runs from the byte after that frame up
// to the line feed that opens the next frame, or to the end of the text.
// Everything else, '=' lines of other lengths included, is body text; the
// introduction before the first frame belongs to no notice.
#include <cstddef>
#include <string_view>
#include <vector>

namespace UI::About {

struct LegalNotice {
  std::string_view title;  // without its line breaks, untrimmed
  std::string_view body;   // the views point into the notices text
};

// The whole notices text: UTF-8, LF line ends, a final LF.
extern const std::string_view kEmbeddedThirdPartyNotices;

// The offset of the line feed that opens the next title frame at or after
// `from`, or npos.
size_t findNextTitleFrame(std::string_view text, size_t from);

// The notices of `text` in text order, without copying any of it.
template <class List>
List buildLegalNotices(std::string_view text) {
  constexpr size_t kFrameLine = 74;  // LF, 72 '=', LF
  List list;
  size_t p = findNextTitleFrame(text, 0);
  while (p != std::string_view::npos) {
    const size_t titleStart = p + kFrameLine;
    const size_t titleEnd = text.find('\n', titleStart);
    const size_t bodyStart = titleEnd + kFrameLine;
    const size_t q = findNextTitleFrame(text, bodyStart);
    const size_t bodyEnd = q == std::string_view::npos ? text.size() : q;
    list.push_back(LegalNotice{text.substr(titleStart, titleEnd - titleStart),
                               text.substr(bodyStart, bodyEnd - bodyStart)});
    p = q;
  }
  return list;
}

// Built once per `Tag` on first use and kept to the end of the process; a
// build cut short by an exception (memory exhausted) leaves nothing behind,
// and the next call builds again.
template <class List, class Tag>
const List& legalNoticesOnce(std::string_view text) {
  static const List list = buildLegalNotices<List>(text);
  return list;
}

// The compiled-in notices, in text order.
const std::vector<LegalNotice>& legalNotices();

}  // namespace UI::About
