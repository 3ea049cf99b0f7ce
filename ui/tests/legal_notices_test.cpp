/*
 * Checks how a notices text is split into titled views, how the list of them is built once, and
 * whether the compiled-in text agrees with the component titles listed by the build. Small texts
 * go through parse, and the titles, bodies and addresses of the views are compared. A shared
 * allocation budget makes a first build throw, so that the repeat can be observed. The compiled-in
 * text is checked as bytes, then its notices go with the title list through noticeProblems, which
 * the last test feeds mismatched lists.
 */
#include "ui/legal_notices.h"

#include <gtest/gtest.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

using UI::About::LegalNotice;

namespace {

// Exactly 72 makes a separator; the cases use runs of 71, 79, 80 and 91 as ordinary body text.
const std::string S(72, '=');

std::vector<LegalNotice> parse(std::string_view text) {
  return UI::About::buildLegalNotices<std::vector<LegalNotice>>(text);
}

// Compares addresses, not characters: an equal copy stored elsewhere fails, and an empty view must
// still point into the text.
bool inside(std::string_view view, std::string_view text) {
  return view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size();
}

struct ParserCase {
  const char* name;
  std::string text;
  std::vector<std::pair<std::string, std::string>> notices;  // title, body
};

}  // namespace

// A frame is LF, separator, LF, title line, LF, separator, LF, and two frames cannot share an LF.
// In "first\n\n" before a separator the second LF already belongs to the next frame, so the body
// is "\nfirst\n". With one empty line between frames that LF is all there is and the body is
// empty; with none, the second frame lacks its opening LF and becomes body text.
TEST(LegalNotices, ParsesFramesAsTheLayoutDefinesThem) {
  const std::vector<ParserCase> cases = {
      {"introduction belongs to no notice; the last body keeps the final LF",
       "Intro\n\nMore intro\n\n" + S + "\nA\n" + S + "\n\na text\n",
       {{"A", "\na text\n"}}},
      {"two notices with one title are both kept, in order",
       "Intro\n\n" + S + "\nSame\n" + S + "\n\nfirst\n\n" + S + "\nSame\n" + S + "\n\nsecond\n",
       {{"Same", "\nfirst\n"}, {"Same", "\nsecond\n"}}},
      {"other '=' lines and a lone 72 stay in the body",
       "\n" + S + "\nA\n" + S + "\n\n" + std::string(71, '=') + "\n" + std::string(79, '=') + "\n" +
           std::string(80, '=') + "\nx\n" + std::string(91, '=') + "\n" + S + "\nlone\n\nend\n",
       {{"A", "\n" + std::string(71, '=') + "\n" + std::string(79, '=') + "\n" + std::string(80, '=') +
                  "\nx\n" + std::string(91, '=') + "\n" + S + "\nlone\n\nend\n"}}},
      {"a separator as the first line frames nothing", S + "\nA\n" + S + "\n\nbody\n", {}},
      {"a closing separator without a final LF frames nothing", "Intro\n" + S + "\nA\n" + S, {}},
      {"an empty middle line is an empty title",
       "Intro\n" + S + "\n\n" + S + "\n\nbody\n",
       {{"", "\nbody\n"}}},
      {"one empty line between frames is an empty body",
       "\n" + S + "\nA\n" + S + "\n\n" + S + "\nB\n" + S + "\n\nb\n",
       {{"A", ""}, {"B", "\nb\n"}}},
      {"a frame straight after a closing separator is body text",
       "\n" + S + "\nA\n" + S + "\n" + S + "\nB\n" + S + "\n\nb\n",
       {{"A", S + "\nB\n" + S + "\n\nb\n"}}},
      {"a separator that frames no single line, then a real frame",
       "\n" + S + "\nnot\ntitle\n" + S + "\nT\n" + S + "\n\nt\n",
       {{"T", "\nt\n"}}},
      {"a separator line as the title line: the search goes on from that line, so the frame it opens is "
       "not recognised either",
       "\n" + S + "\n" + S + "\nT\n" + S + "\n\nbody\n",
       {}},
      {"no text", "", {}},
  };
  for (const ParserCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<LegalNotice> got = parse(c.text);
    ASSERT_EQ(got.size(), c.notices.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].title, c.notices[i].first) << "notice " << i;
      EXPECT_EQ(got[i].body, c.notices[i].second) << "notice " << i;
      EXPECT_TRUE(inside(got[i].title, c.text) && inside(got[i].body, c.text)) << "notice " << i << " copied";
    }
  }
}

// The result is the index of the LF before the separator, 2 after "ab". A search from 2 still
// finds it, from 3 that LF is already behind, and from the end the answer is npos.
TEST(LegalNotices, FindsTheLineFeedThatOpensAFrame) {
  const std::string text = "ab\n" + S + "\nT\n" + S + "\n\nbody\n";
  EXPECT_EQ(UI::About::findNextTitleFrame(text, 0), 2u);
  EXPECT_EQ(UI::About::findNextTitleFrame(text, 2), 2u);
  EXPECT_EQ(UI::About::findNextTitleFrame(text, 3), std::string_view::npos);
  EXPECT_EQ(UI::About::findNextTitleFrame(text, text.size()), std::string_view::npos);
}

namespace {

// Lets `allowance` allocations through, then throws until reset.
int allowance = -1;  // negative: no limit

// Holds no state of its own: the budget is the global above, so copies and rebound allocators draw
// on the same count.
template <class T>
struct FlakyAllocator {
  using value_type = T;
  FlakyAllocator() = default;
  template <class U>
  FlakyAllocator(const FlakyAllocator<U>&) {}
  T* allocate(size_t n) {
    // Tested before counting down: with 1 the first call passes and leaves 0, and the second
    // throws. A negative value stays as it is.
    if (allowance == 0) throw std::bad_alloc();
    if (allowance > 0) --allowance;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  // Any instance may free what another allocated, as both go through std::allocator.
  bool operator==(const FlakyAllocator&) const { return true; }
};

// Only named, as a template argument: it gives the test below its own instantiation of
// legalNoticesOnce.
struct FirstBuildFails;

}  // namespace

TEST(LegalNotices, ABuildCutShortByAnExceptionIsBuiltAgain) {
  const std::string text = "\n" + S + "\nA\n" + S + "\n\na\n\n" + S + "\nB\n" + S + "\n\nb\n";
  using Flaky = std::vector<LegalNotice, FlakyAllocator<LegalNotice>>;
  allowance = 1;  // the first notice goes in, the list cannot grow for the second
  EXPECT_THROW((UI::About::legalNoticesOnce<Flaky, FirstBuildFails>(text)), std::bad_alloc);
  allowance = -1;
  // Same instantiation as the failed call: nothing of the half-built list may remain, so two
  // notices are expected, not one or three.
  const Flaky& built = UI::About::legalNoticesOnce<Flaky, FirstBuildFails>(text);
  ASSERT_EQ(built.size(), 2u);
  EXPECT_EQ(built[1].title, "B");
  allowance = 0;  // built once: later calls allocate nothing
  EXPECT_EQ((&UI::About::legalNoticesOnce<Flaky, FirstBuildFails>(text)), &built);
  // The counter is global, so the limit must be lifted for whatever allocates through it next.
  allowance = -1;
}

// ---- The compiled-in text against the components the build registers ----

namespace {

std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

bool validUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the number of continuation bytes the lead byte asks for; 99 marks a byte that cannot
    // lead. 0xE2 shifted right by 4 is 0xE, so n is 2.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 99;
    // C0 and C1 could only start overlong forms, and leads above F4 go past U+10FFFF. The bounds
    // test keeps s[i + k] in range: "\xE2\x80" has n = 2 and size 2, and 0 + 2 >= 2 rejects it.
    if (n == 99 || c == 0xC0 || c == 0xC1 || c > 0xF4 || i + n >= s.size() + (n ? 0 : 1)) return false;
    // The mask keeps the lead byte's payload: 5, 4 or 3 bits for n = 1, 2 or 3. E2 80 94 gives
    // 0x2, then 0x80, then 0x2014.
    uint32_t cp = n == 0 ? c : c & (0x3F >> n);
    for (size_t k = 1; k <= n; ++k) {
      const unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = cp << 6 | (d & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF.
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += n + 1;
  }
  return true;
}

// What is wrong between the registered titles and the notices: a title
// without exactly one notice, a notice no title registers, an empty body.
std::vector<std::string> noticeProblems(const std::vector<std::string>& titles,
                                        const std::vector<LegalNotice>& notices) {
  std::vector<std::string> problems;
  for (const std::string& title : titles) {
    size_t n = 0;
    // Each comparison adds 0 or 1, so a duplicated notice shows up as "2 notices".
    for (const LegalNotice& notice : notices) n += notice.title == title;
    if (n != 1) problems.push_back(title + ": " + std::to_string(n) + " notices");
  }
  for (const LegalNotice& notice : notices) {
    bool registered = false;
    for (const std::string& title : titles) registered = registered || notice.title == title;
    if (!registered) problems.push_back(std::string(notice.title) + ": not registered");
    // A body of blanks and line feeds alone counts as empty.
    if (notice.body.find_first_not_of(" \n") == std::string_view::npos) {
      problems.push_back(std::string(notice.title) + ": empty body");
    }
  }
  return problems;
}

}  // namespace

TEST(LegalNotices, TheCompiledInTextIsCleanUtf8WithLfLineEnds) {
  const std::string_view text = UI::About::kEmbeddedThirdPartyNotices;
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_EQ(text.find('\0'), std::string_view::npos);
  EXPECT_TRUE(validUtf8(text));
  // Tries the checker itself: a wrong continuation byte, a truncated sequence, an overlong form,
  // then a valid three-byte dash.
  EXPECT_FALSE(validUtf8("\xC3\x28"));
  EXPECT_FALSE(validUtf8("\xE2\x80"));
  EXPECT_FALSE(validUtf8("\xC0\xAF"));
  EXPECT_TRUE(validUtf8("SDL3 \xE2\x80\x94 zlib"));
}

TEST(LegalNotices, EveryRegisteredComponentHasExactlyOneNotice) {
  const std::vector<std::string> titles = readLines(ZUDARODI_NOTICES_DIR "/titles.txt");
  ASSERT_FALSE(titles.empty()) << "no titles registered with zudarodi_ship_notice";
  const std::vector<LegalNotice>& notices = UI::About::legalNotices();
  // Catches a title registered twice, which noticeProblems passes because each copy finds its one
  // notice.
  EXPECT_EQ(notices.size(), titles.size());
  for (const std::string& problem : noticeProblems(titles, notices)) {
    ADD_FAILURE() << problem << " (run tools/notices/assemble.py, register with zudarodi_ship_notice)";
  }
  for (const LegalNotice& n : notices) {
    EXPECT_TRUE(inside(n.title, UI::About::kEmbeddedThirdPartyNotices)) << n.title;
    EXPECT_TRUE(inside(n.body, UI::About::kEmbeddedThirdPartyNotices)) << n.title;
  }
  EXPECT_EQ(&UI::About::legalNotices(), &notices);
  // Everything the desktop program links is covered by a registration.
  for (const std::string& item : readLines(ZUDARODI_NOTICES_DIR "/unlisted.txt")) {
    ADD_FAILURE() << "the program links " << item << " without a licence notice";
  }
}

TEST(LegalNotices, AComponentWithoutItsNoticeIsReported) {
  // The registered list of a build that links one more library than the
  // notices text knows; then one that stopped registering a library whose
  // notice is still in the text.
  std::vector<std::string> titles = readLines(ZUDARODI_NOTICE_FIXTURES "/titles_one_unshipped.txt");
  ASSERT_EQ(titles.size(), 3u);
  const std::string text = "Intro\n\n" + S + "\nSDL3 — zlib license\n" + S + "\n\nzlib text\n\n" + S +
                           "\nDear ImGui — MIT license\n" + S + "\n\nMIT text\n";
  const std::vector<LegalNotice> notices = parse(text);
  EXPECT_EQ(noticeProblems(titles, notices),
            std::vector<std::string>{"libimaginary — MIT license: 0 notices"});
  // Leaves one title, which must be the SDL3 one for the single problem expected below.
  titles.pop_back();
  titles.pop_back();
  EXPECT_EQ(noticeProblems(titles, notices),
            std::vector<std::string>{"Dear ImGui — MIT license: not registered"});
}
