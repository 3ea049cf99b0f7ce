// The ".gmovie" text: canonical writer, lenient-but-strict reader, button
// letters, and the recorder's per-frame and cut-back rules.
#include <gtest/gtest.h>

#include <string>

#include "state/movie.h"

namespace {

const std::string kHeader =
    "# genesis-movie-v1\n"
    "rom_name=Sonic.bin\n"
    "rom_sha1=0123456789abcdef0123456789abcdef01234567\n"
    "video=NTSC\n"
    "start=cold_boot\n"
    "frame_base=1\n"
    "input_semantics=state_changes\n"
    "controllers=p1\n"
    "\n";

// Returns the parser's message for text that must be refused. A result of "untouched" means the
// parser refused without giving a reason.
std::string parseError(const std::string& text) {
  std::string error = "untouched";
  EXPECT_FALSE(movie::parseMovieText(text, &error).has_value()) << text;
  return error;
}

TEST(MovieFormat, HeaderOnlyMovieRoundTripsByteForByte) {
  std::string error = "untouched";
  const auto parsed = movie::parseMovieText(kHeader, &error);
  ASSERT_TRUE(parsed) << error;
  // Success leaves the caller's error string as it was.
  EXPECT_EQ(error, "untouched");
  EXPECT_TRUE(parsed->changes.empty());
  EXPECT_EQ(parsed->header.rom_name, "Sonic.bin");
  EXPECT_EQ(parsed->header.video, "NTSC");
  EXPECT_EQ(movie::serializeMovieText(*parsed), kHeader);
}

TEST(MovieFormat, FramesRoundTripAndLettersComeOutInBitOrder) {
  // Each letter stands for one bit, from U = 0x001 up to M = 0x800 in the order UDLRABCSXYZM. "B
  // R" is 0x020 + 0x008 = 0x028 and is written back as "RB", since the writer follows bit order
  // and not the order in the input.
  const auto parsed = movie::parseMovieText(kHeader + "1:\n240:S\n247:\n300:B R\n301:MZYXSCBARLDU\n");
  ASSERT_TRUE(parsed);
  const std::vector<movie::StateChange> expected = {
      {1, 0}, {240, 0x080}, {247, 0}, {300, 0x028}, {301, 0xFFF}};
  EXPECT_EQ(parsed->changes, expected);
  EXPECT_EQ(movie::serializeMovieText(*parsed), kHeader + "1:\n240:S\n247:\n300:RB\n301:UDLRABCSXYZM\n");
}

TEST(MovieFormat, ReaderAcceptsTheWiderGrammar) {
  // Header before the version line, comments, blank lines first, spaces
  // around "=" and ":", CRLF, keys in any order, an unknown key, a repeated
  // key (last wins), a colon inside a header value, repeated letters with blanks.
  const std::string text =
      "\r\n"
      "  rom_name = Game: The Sequel.bin \r\n"
      "# a comment\r\n"
      "# genesis-movie-v1\r\n"
      "controllers = p1\r\n"
      "video=PAL\r\n"
      "rom_sha1=unknown\r\n"
      "start=cold_boot\r\n"
      "frame_base = 1\r\n"
      "input_semantics=state_changes\r\n"
      "author=someone\r\n"
      "video = NTSC\r\n"
      "\r\n"
      "  10 :  R  B  B \r\n"
      "12:\t\r\n";
  std::string error;
  const auto parsed = movie::parseMovieText(text, &error);
  ASSERT_TRUE(parsed) << error;
  // The colon inside the value must not turn this header line into a frame line.
  EXPECT_EQ(parsed->header.rom_name, "Game: The Sequel.bin");
  EXPECT_EQ(parsed->header.video, "NTSC");
  EXPECT_EQ(parsed->header.controllers, "p1");
  // "R  B  B" gives 0x008 + 0x020 = 0x028, the repeated B adding nothing; a frame with just a tab
  // after its colon has no button held.
  const std::vector<movie::StateChange> expected = {{10, 0x028}, {12, 0}};
  EXPECT_EQ(parsed->changes, expected);
}

TEST(MovieFormat, FrameLinesNeedNoBlankLineAndMayPrecedeTheVersionLine) {
  // Fields with empty values count as present, and the version line may come last, so its absence
  // can be judged only after the whole text is read.
  const auto parsed = movie::parseMovieText(
      "rom_name=\nrom_sha1=\nvideo=\nstart=cold_boot\nframe_base=1\ninput_semantics=state_changes\n"
      "controllers=p1\n5:A\n# genesis-movie-v1\n");
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->changes.size(), 1u);
  EXPECT_EQ(parsed->changes[0], (movie::StateChange{5, 0x010}));
  // Once frames have begun, a header line is a malformed state line.
  EXPECT_EQ(parseError("5:A\n" + kHeader), "malformed state line 3");
}

TEST(MovieFormat, ErrorsNameTheLineTheLetterOrTheField) {
  // Pass the line with its newline, or a blank line stays behind. The text must occur in the
  // header: erase throws when find comes back empty-handed.
  auto without = [](const std::string& line) {
    std::string text = kHeader;
    text.erase(text.find(line), line.size());
    return text;
  };
  // Swaps text within a line, so the line count and the numbers in the messages stay the same.
  auto replacing = [](const std::string& from, const std::string& to) {
    std::string text = kHeader;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {replacing("# genesis-movie-v1", "#genesis-movie-v1"), "unsupported movie version"},
      {replacing("# genesis-movie-v1", "# genesis-movie-v2"), "unsupported movie version"},
      {kHeader + "0:A\n", "invalid frame on line 10"},
      {kHeader + "1:\n-3:A\n", "invalid frame on line 11"},
      {kHeader + "+3:A\n", "invalid frame on line 10"},
      {kHeader + "3x:A\n", "invalid frame on line 10"},
      {kHeader + "99999999999:A\n", "invalid frame on line 10"},
      {kHeader + "3:u\n", "invalid button letter: u"},
      {kHeader + "3:A\n3:B\n", "state-change frames must increase"},
      {kHeader + "4:A\n3:B\n", "state-change frames must increase"},
      {kHeader + "3:A\nvideo=PAL\n", "malformed state line 11"},
      {kHeader + "bogus\n", "malformed state line 10"},
      {replacing("video=NTSC\n", "video NTSC\n"), "malformed header line 4"},
      {without("controllers=p1\n"), "missing header field: controllers"},
      {without("rom_name=Sonic.bin\n"), "missing header field: rom_name"},
      {without("# genesis-movie-v1\n"), "missing # genesis-movie-v1 header"},
      {replacing("frame_base=1", "frame_base=2"), "unsupported frame_base: 2"},
      {replacing("frame_base=1", "frame_base=one"), "unsupported frame_base: one"},
      {replacing("start=cold_boot", "start=savestate"), "unsupported start mode: savestate"},
      {replacing("input_semantics=state_changes", "input_semantics=per_frame"),
       "unsupported input_semantics: per_frame"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseError(c.text), c.message) << c.text;
  }
}

TEST(MovieFormat, CommentsWithoutTheMagicAreIgnored) {
  // "# movie-v2 notes" resembles a version line but lacks "genesis", so it passes as a comment,
  // even after the header.
  EXPECT_TRUE(movie::parseMovieText("# made by hand\n" + kHeader + "# movie-v2 notes\n1:A\n"));
}

TEST(MovieButtons, ParseAndFormat) {
  EXPECT_EQ(movie::parseButtonMask(""), 0);
  EXPECT_EQ(movie::parseButtonMask(" \t\r\n\v\f"), 0);
  // M is 0x800 and U is 0x001; the blank between them is skipped.
  EXPECT_EQ(movie::parseButtonMask("M U"), 0x801);
  std::string error;
  // One bad letter refuses the whole mask, although U and D before it are valid.
  EXPECT_FALSE(movie::parseButtonMask("UDx", &error));
  EXPECT_EQ(error, "invalid button letter: x");
  EXPECT_EQ(movie::formatButtonMask(0xF000), "");
  // The top four bits have no letter and are dropped. What remains is 0x0A9 = 0x001 + 0x008 +
  // 0x020 + 0x080, or U, R, B and S.
  EXPECT_EQ(movie::formatButtonMask(0xF0A9), "URBS");
}

TEST(MovieRecorder, RecordsFrameOneAndThenOnlyChanges) {
  movie::MovieRecorder recorder;
  // A discarded recording that ended with Right held must not leak into the next.
  recorder.start({});
  recorder.recordFrame(1, 0x008);
  recorder.stop();
  recorder.recordFrame(2, 0x001);  // not recording: ignored
  // By now the change recorded on frame 1 is gone as well: a stopped recording keeps nothing.
  EXPECT_TRUE(recorder.movie.changes.empty());

  recorder.start({});
  // Frame 1 repeats the mask that the discarded recording ended with. Had that mask been
  // remembered, frame 1 would look unchanged and be left out. Frames 2 and 3 repeat it and add
  // nothing; frame 4 is the release.
  for (int32_t frame = 1; frame <= 5; ++frame) recorder.recordFrame(frame, frame < 4 ? 0x008 : 0x000);
  const std::vector<movie::StateChange> expected = {{1, 0x008}, {4, 0}};
  EXPECT_EQ(recorder.movie.changes, expected);

  movie::MovieRecorder idle;
  idle.start({});
  // The first frame is recorded even with no button held, while the same mask on frame 2 is not.
  idle.recordFrame(1, 0);
  idle.recordFrame(2, 0);
  EXPECT_EQ(idle.movie.changes, (std::vector<movie::StateChange>{{1, 0}}));
}

TEST(MovieRecorder, CutBackKeepsEarlierChangesAndRecordsTheNextFrame) {
  movie::MovieRecorder recorder;
  recorder.start({});
  recorder.recordFrame(50, 0x001);
  recorder.recordFrame(100, 0x010);
  recorder.recordFrame(150, 0x080);
  // A change on the cut frame itself stays; the one at 150 goes.
  recorder.cutBack(100);
  EXPECT_EQ(recorder.movie.changes, (std::vector<movie::StateChange>{{50, 0x001}, {100, 0x010}}));
  EXPECT_EQ(recorder.last_mask, 0x010);
  // The mask is known again, but this flag makes the next frame count as new. That is why 101 gets
  // an entry with an unchanged mask and 102 does not.
  EXPECT_FALSE(recorder.has_last_mask);
  recorder.recordFrame(101, 0x010);  // the same mask is recorded again
  recorder.recordFrame(102, 0x010);
  EXPECT_EQ(recorder.movie.changes,
            (std::vector<movie::StateChange>{{50, 0x001}, {100, 0x010}, {101, 0x010}}));

  // The cut lies before the first change at 50, so no change survives and the mask falls back to
  // 0.
  recorder.cutBack(10);
  EXPECT_TRUE(recorder.movie.changes.empty());
  EXPECT_EQ(recorder.last_mask, 0);
}

TEST(MoviePlayback, MaskAtFrameFollowsTheLastChangeAtOrBefore) {
  movie::Movie m;
  // Before frame 3 nothing is held, a change counts from its own frame on, and the last mask holds
  // for good, as frame 100 shows.
  m.changes = {{3, 0x001}, {7, 0x002}, {8, 0}};
  const struct {
    int32_t frame;
    uint16_t mask;
  } cases[] = {{1, 0}, {2, 0}, {3, 1}, {6, 1}, {7, 2}, {8, 0}, {100, 0}};
  for (const auto& c : cases) EXPECT_EQ(movie::maskAtFrame(m, c.frame), c.mask) << "frame " << c.frame;
  EXPECT_EQ(movie::lastChangeFrame(m), 8);
  // 0 can stand for "no change" because the reader refuses frame 0.
  EXPECT_EQ(movie::lastChangeFrame(movie::Movie{}), 0);
}

}  // namespace
