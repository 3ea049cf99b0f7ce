#include "ui/text_wrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/ui_text.h"

namespace {

// A monospaced stand-in: one unit for ASCII, two for everything wider.
float cells(uint32_t c, const void*) {
  return c < 0x80 ? 1.0f : 2.0f;
}

struct Case {
  const char* name;
  const char* text;
  float width;
  const char* expected;  // '\n' at each break
};

TEST(TextWrap, BreaksWhereAReaderExpects) {
  const Case cases[] = {
      // English: at spaces only; the spaces at the break go.
      {"words", "Load the latest save state", 12, "Load the\nlatest save\nstate"},
      {"fits", "Short text", 10, "Short text"},
      {"number stays whole", "every 0.5 seconds", 7, "every\n0.5\nseconds"},
      {"number keeps its unit", "limit: 64 MiB here", 10, "limit:\n64 MiB\nhere"},
      {"a word that only starts like a unit", "take 3 steps", 7, "take 3\nsteps"},
      {"existing line ends stay", "one\ntwo three", 7, "one\ntwo\nthree"},
      {"an indent stays", "  a b", 10, "  a b"},
      // Japanese: between characters, never inside "0.5秒".
      {"between characters", "オフのときは0.5秒ごとに記録", 16, "オフのときは\n0.5秒ごとに記録"},
      {"a number and its unit", "毎フレーム0.5秒", 13, "毎フレーム\n0.5秒"},
      {"no closing punctuation at a line start", "記録します。次に", 10, "記録しま\nす。次に"},
      {"no comma at a line start", "映像、音声", 4, "映\n像、\n音声"},
      {"no closing quote at a line start", "「設定」を開く", 6, "「設\n定」を\n開く"},
      {"no opening quote at a line end", "次の「設定」", 6, "次の\n「設\n定」"},
      {"no small kana at a line start", "あいうえおスナップ", 14, "あいうえおス\nナップ"},
      {"no long-vowel mark at a line start", "デバッガー", 8, "デバッ\nガー"},
      {"a file name stays whole", "ファイルdemo.binを開く", 10, "ファイル\ndemo.bin\nを開く"},
      // No last line of one or two characters where an earlier break fits.
      {"no lone 'い。' on the last line", "ファイルを開いてください。", 22, "ファイルを開いてくだ\nさい。"},
      {"a short last line that no break can lengthen", "開いた。", 6, "開い\nた。"},
      {"a short last word after a space stays", "Open the file and go", 18, "Open the file and\ngo"},
      // A word longer than the line: after a separator, else where it overflows.
      {"a path at its separators", "/home/player/.zudarodi/saves", 14, "/home/player/\n.zudarodi/\nsaves"},
      {"a word with no separator", "abcdefghij", 4, "abcd\nefgh\nij"},
      {"one character wider than the line", "日本", 1, "日\n本"},
      // Broken UTF-8 read as the drawing reads it: "\xE3\x81 " is one U+FFFD.
      {"broken UTF-8 as drawn", "ab\xE3\x81 cd ef", 6, "ab\xE3\x81 cd\nef"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UI::wrapText(c.text, c.width, cells, nullptr), c.expected) << c.name;
  }
}

TEST(TextWrap, EveryLineFitsItsWidth) {
  const std::string text =
      "オンにすると毎フレームを記録し、通常の速さで巻き戻します。オフのときは0."
      "5秒ごとにスナップショットを記録"
      "します。デバッガーを開いている間は毎フレーム記録します。Rewind video at normal speed when on.";
  for (float width = 4; width <= 40; width += 1) {
    const std::string wrapped = UI::wrapText(text, width, cells, nullptr);
    size_t start = 0;
    while (start <= wrapped.size()) {
      const size_t end = std::min(wrapped.find('\n', start), wrapped.size());
      const std::string line = wrapped.substr(start, end - start);
      float w = 0;
      for (size_t i = 0; i < line.size();) {
        const auto b = static_cast<unsigned char>(line[i]);
        w += b < 0x80 ? 1.0f : 2.0f;
        i += b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      }
      EXPECT_LE(w, width) << "width " << width << ": \"" << line << "\"";
      EXPECT_FALSE(line.empty()) << "width " << width;
      start = end + 1;
    }
  }
}

// The lines of a wrapped text, each as its code points.
std::vector<std::u32string> linesOf(const std::string& wrapped) {
  std::vector<std::u32string> lines(1);
  for (size_t i = 0; i < wrapped.size();) {
    const auto b = static_cast<unsigned char>(wrapped[i]);
    const size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    uint32_t c = n == 1 ? b : n == 2 ? b & 0x1F : n == 3 ? b & 0x0F : b & 0x07;
    for (size_t k = 1; k < n && i + k < wrapped.size(); ++k) c = (c << 6) | (wrapped[i + k] & 0x3F);
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back().push_back(char32_t(c));
    i += n;
  }
  return lines;
}

// Every Japanese text of the interface, wrapped at the widths of its cards
// and columns: no line starts with closing punctuation, and no last line of
// one or two characters follows a long line it could have shared.
TEST(TextWrap, JapaneseTextsOfTheInterfaceBreakByJapaneseRules) {
  const std::u32string closing = U"、。，．）」』】！？ー";
  for (size_t i = 0; i < UI::kTranslationCount; ++i) {
    const char* text = UI::kTranslations[i].japanese;
    for (float width = 16; width <= 60; width += 4) {
      const std::vector<std::u32string> lines = linesOf(UI::wrapText(text, width, cells, nullptr));
      for (size_t l = 1; l < lines.size(); ++l) {
        if (lines[l].empty() || lines[l - 1].size() < 2) continue;
        EXPECT_EQ(closing.find(lines[l][0]), std::u32string::npos)
            << "width " << width << ", line " << l << " of: " << text;
      }
      if (lines.size() < 2) continue;
      const std::u32string& last = lines.back();
      const std::u32string& before = lines[lines.size() - 2];
      const bool joinedByCharacters =
          !last.empty() && last[0] >= 0x3000 && !before.empty() && before.back() >= 0x3000;
      if (joinedByCharacters && before.size() >= 8) {
        EXPECT_GE(last.size(), 3u) << "width " << width << ": \"" << UI::wrapText(text, width, cells, nullptr)
                                   << "\"";
      }
    }
  }
}

}  // namespace
