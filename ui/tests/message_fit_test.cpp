#include "ui/message_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "imgui_internal.h"

namespace {

// Every character one unit wide: a width is a count of characters.
float unitAdvance(uint32_t, const void*) {
  return 1.0f;
}

int wrappedLines(const std::string& text, float width) {
  const std::string wrapped = UI::wrapText(text, width, unitAdvance, nullptr);
  return 1 + static_cast<int>(std::count(wrapped.begin(), wrapped.end(), '\n'));
}

bool isWholeUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

std::string repeated(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

const std::string kFitEllipsis = "\xE2\x80\xA6";

}  // namespace

// A message that needs more lines than the box has keeps its start and the
// file's own name; what goes is the middle of the path, and, when the name
// alone is too long, the middle of the name.
TEST(MessageFit, ALongPathLosesItsMiddleNotItsStartOrItsName) {
  const std::string deep = repeated("/folder-with-a-long-name", 160);  // 3,840 characters
  const std::string huge = repeated("n", 10000) + ".bin";
  const struct {
    const char* what;
    std::string text;
    float width;
    int maxLines;
    std::string start, end;
    bool shortened;
  } cases[] = {
      {"fits", "Could not open file: /home/player/missing.bin", 60, 2, "Could not open file: /home/",
       "/home/player/missing.bin", false},
      {"deep folders", "Could not open file: /home/player" + deep + "/game.md", 60, 2,
       "Could not open file: /home/player/folder", "/game.md", true},
      {"one line", "Could not open file: /home/player" + deep + "/game.md", 60, 1,
       "Could not open file: /home", kFitEllipsis + "/game.md", true},
      {"a name longer than the box", "Could not open file: /work/tmp/" + huge, 60, 3,
       "Could not open file: " + kFitEllipsis + "/nnnn", "nnnn.bin", true},
      {"a name at the root", "Could not open file: /" + huge, 40, 2, "Could not open file: /nnnn", "nnnn.bin",
       true},
      {"Japanese",
       "ファイルを開けませんでした: /ホーム/プレイヤー" + repeated("/とても長いフォルダの名前", 300) +
           "/ゲーム.md",
       40, 2, "ファイルを開けませんでした: /ホーム/", kFitEllipsis + "/ゲーム.md", true},
      {"no path", "Could not open file: " + huge, 50, 2, "Could not open file: nnnn", "nnnn.bin", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string fitted = UI::fitMessage(c.text, c.width, c.maxLines, unitAdvance, nullptr);
    EXPECT_LE(wrappedLines(fitted, c.width), c.maxLines) << fitted;
    EXPECT_EQ(fitted.rfind(c.start, 0), 0u) << fitted;
    ASSERT_GE(fitted.size(), c.end.size());
    EXPECT_EQ(fitted.substr(fitted.size() - c.end.size()), c.end) << fitted;
    EXPECT_EQ(fitted.find(kFitEllipsis) != std::string::npos, c.shortened) << fitted;
    EXPECT_TRUE(isWholeUtf8(fitted)) << fitted;
    if (c.shortened) {
      // Nothing more could go: the box is used, not left half empty.
      EXPECT_GE(wrappedLines(fitted, c.width), c.maxLines) << fitted;
    }
  }
}

// Several paragraphs (a load error with the start-up notices beside it):
// the long one gives up its lines, the others stay whole; paragraphs beyond
// the box's lines are left out.
TEST(MessageFit, TheLongestParagraphGivesWay) {
  const std::string error = "Could not open file: /data" + repeated("/deep", 500) + "/game.md";
  const std::string notice = "No sound device was found: games play without sound.";
  const std::string fitted = UI::fitMessage(error + "\n" + notice, 30, 4, unitAdvance, nullptr);
  EXPECT_LE(wrappedLines(fitted, 30), 4);
  const size_t split = fitted.find('\n');
  ASSERT_NE(split, std::string::npos);
  EXPECT_EQ(fitted.substr(split + 1), notice);
  EXPECT_EQ(fitted.rfind("Could not open file:", 0), 0u);
  EXPECT_EQ(fitted.substr(split - 8, 8), "/game.md");

  EXPECT_EQ(UI::fitMessage("one\ntwo\nthree", 30, 2, unitAdvance, nullptr), "one\ntwo");
  EXPECT_EQ(UI::fitMessage("one\ntwo", 30, 0, unitAdvance, nullptr), "one");
}

// A name that is not UTF-8, shortened at many widths: the drawing reads a
// lone lead byte with the bytes after it, so what comes back holds each
// broken sequence as the U+FFFD it is drawn as, and its cuts' "…", the
// start of the message and the name's end show as the drawing reads them.
TEST(MessageFit, ANameThatIsNotUtf8ShowsItsCutAsDrawn) {
  const std::string text = "Could not open file: /home/player/" + repeated("\xff\xfe\xc3\x28", 300) + ".bin";
  for (int width = 36; width <= 60; ++width) {
    for (const int lines : {1, 2, 3}) {
      SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(lines) + " lines");
      const std::string fitted = UI::fitMessage(text, float(width), lines, unitAdvance, nullptr);
      EXPECT_LE(wrappedLines(fitted, float(width)), lines);
      EXPECT_TRUE(isWholeUtf8(fitted));
      std::vector<ImWchar> chars(fitted.size() + 1);
      ImTextStrFromUtf8(chars.data(), int(chars.size()), fitted.data(), fitted.data() + fitted.size());
      const std::u16string shown(chars.begin(), std::find(chars.begin(), chars.end(), ImWchar(0)));
      // "…/" for the folders, "…" in the name's middle.
      EXPECT_EQ(std::count(shown.begin(), shown.end(), u'\u2026'), 2);
      EXPECT_EQ(shown.substr(shown.size() - 4), u".bin");
      EXPECT_EQ(shown.rfind(u"Could not", 0), 0u);
    }
  }
}
