/*
 * Checks how the headless runner's command line becomes settings. The tests pass word lists to
 * `parseOptions`, which returns an optional `Options` and, when it refuses a line, leaves that
 * optional empty and puts the reason in the caller's `error` string. Accepted lines are checked
 * field by field, refused ones by their exact message, so rewording a message means changing the
 * tables here too. The last test covers `movieRunFrames`, which turns the parsed options and a
 * movie's last input change into the number of frames to run.
 */
#include "tools/headless/headless_options.h"

#include <gtest/gtest.h>

using headless::parseOptions;

// Mixes options that take a value with bare switches. `--bench` stands directly before
// `--debugger-logs`, so a parser that took a value for it would swallow the next switch and fail
// the checks below.
TEST(HeadlessOptions, ParsesEveryOption) {
  std::string error;
  auto options = parseOptions({"--rom", "a.bin", "--frames", "600", "--input", "in.txt", "--ppm", "o.ppm",
                               "--wav", "o.wav", "--bench", "--debugger-logs", "--debug"},
                              error);
  // ASSERT rather than EXPECT: the lines below dereference the optional, which must not happen
  // when parsing failed. The streamed `error` then shows why.
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->rom, "a.bin");
  EXPECT_EQ(options->frames, 600u);
  EXPECT_EQ(options->inputScript, "in.txt");
  EXPECT_EQ(options->ppmPath, "o.ppm");
  EXPECT_EQ(options->wavPath, "o.wav");
  EXPECT_TRUE(options->bench);
  EXPECT_TRUE(options->debuggerLogs);
  EXPECT_TRUE(options->debug);
}

// A repeated `--cheat` adds to the list in command-line order instead of replacing the earlier
// code. `--movie` lifts the need for `--frames`, while `--record-movie` does not, as the table of
// refused lines shows.
TEST(HeadlessOptions, CheatsRepeatAndAMovieSuppliesTheFrameCount) {
  std::string error;
  auto options = parseOptions(
      {"--rom", "a.bin", "--cheat", "FF0000:01", "--cheat", "AAAA-AAAA", "--movie", "m.gmovie"}, error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->cheats, (std::vector<std::string>{"FF0000:01", "AAAA-AAAA"}));
  EXPECT_EQ(options->moviePath, "m.gmovie");
  // Must stay false here, since `movieRunFrames` takes its count from the movie only while this
  // flag is unset.
  EXPECT_FALSE(options->framesGiven);
}

// The last two rows put a faulty word before the help switch: an unknown option, then a bad
// number. The parser therefore cannot give up at its first error without regard to a later
// `--help` or `-h`.
TEST(HeadlessOptions, HelpWinsOverEveryOtherWord) {
  // Help is asked for by people whose command line is not right yet.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"--rom", "a.bin", "--fast", "--help"},
                                               {"--frames", "x", "-h"}}) {
    std::string error;
    auto options = parseOptions(args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->help);
  }
}

TEST(HeadlessOptions, PortDevices) {
  std::string error;
  auto options =
      parseOptions({"--rom", "a.bin", "--frames", "1", "--port1", "6button", "--port2", "mouse"}, error);
  ASSERT_TRUE(options) << error;
  // The array counts from zero, so `--port1` fills index 0 and `--port2` index 1.
  EXPECT_EQ(options->portDevice[0], "6button");
  EXPECT_EQ(options->portDevice[1], "mouse");
}

// Each row pairs a refused line with its full message. Some rows sit on an edge: `1x` starts with
// a valid number, so the whole word must be numeric; `--peek 1000000` is hexadecimal, one past
// FFFFFF; `0x` is a prefix without digits; 1024 is a power of two but above the largest cartridge
// size.
TEST(HeadlessOptions, RejectsBadCommandLines) {
  const struct {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frames", "1"}, "--rom is required"},
      {{"--rom", "a.bin"}, "--frames is required"},
      {{"--rom", "a.bin", "--frames", "1x"}, "invalid --frames '1x'"},
      {{"--rom", "a.bin", "--frames", "-1"}, "invalid --frames '-1'"},
      {{"--rom"}, "missing value for --rom"},
      {{"--rom", "a.bin", "--frames", "1", "--fast"}, "unknown option '--fast'"},
      {{"--rom", "a.bin", "--record-movie", "r.gmovie"}, "--frames is required"},
      {{"--rom", "a.bin", "--movie", "m", "--record-movie", "r"},
       "--movie and --record-movie cannot be used together"},
      {{"--rom", "a.bin", "--frames", "1", "--port2", "lightgun"},
       "invalid --port2 'lightgun': expected pad, 6button, mouse, menacer or justifier"},
      {{"--mcd-boot", "--frames", "1"}, "--mcd-boot needs --mcd-bios FILE"},
      {{"--mcd-boot", "--mcd-bios", "b.bin", "--rom", "a.bin", "--frames", "1"},
       "--mcd-boot runs without a cartridge: leave out --rom"},
      {{"--mcd-boot", "--mcd-bios", "b.bin", "--frames", "1", "--mcd-ram-cart", "12"},
       "invalid --mcd-ram-cart '12': expected 8, 16, 32, 64, 128, 256 or 512"},
      {{"--mcd-boot", "--mcd-bios", "b.bin", "--frames", "1", "--mcd-ram-cart", "1024"},
       "invalid --mcd-ram-cart '1024': expected 8, 16, 32, 64, 128, 256 or 512"},
      {{"--disc", "d.iso", "--frames", "1"}, "--disc needs --mcd-bios FILE"},
      {{"--disc", "d.iso", "--mcd-attach", "--mcd-bios", "b.bin", "--frames", "1"},
       "--mcd-attach attaches the Mega-CD to a cartridge: give --rom"},
      {{"--rom", "a.bin", "--disc", "d.iso", "--mcd-bios", "b.bin", "--frames", "1"},
       "--disc with --rom needs --mcd-attach"},
      {{"--rom", "a.bin", "--mcd-attach", "--frames", "1"}, "--mcd-attach needs --mcd-bios FILE"},
      {{"--disc", "d.iso", "--mcd-bios", "b", "--frames", "1", "--mcd-region", "usa"},
       "invalid --mcd-region 'usa': expected us, eu or jp"},
      {{"--disc", "d.iso", "--mcd-bios", "b", "--frames", "1", "--video", "secam"},
       "invalid --video 'secam': expected auto, ntsc or pal"},
      {{"--rom", "a.bin", "--frames", "1", "--peek", "1000000"},
       "invalid --peek '1000000': expected a hexadecimal address up to FFFFFF"},
      {{"--rom", "a.bin", "--frames", "1", "--peek", "0x"},
       "invalid --peek '0x': expected a hexadecimal address up to FFFFFF"},
      {{"--rom", "a.32x", "--frames", "1", "--fast-32x", "yes"},
       "invalid --fast-32x 'yes': expected on or off"},
      {{"--rom", "a.32x", "--frames", "1", "--32x-bios-dir"}, "missing value for --32x-bios-dir"},
      {{"--rom", "a.bin", "--mcd-attach", "--mcd-bios", "b", "--32x-attach", "--frames", "1"},
       "--32x-attach attaches the 32X to a Mega-CD boot: give --disc or --mcd-boot instead of --rom"},
  };
  for (const auto& c : cases) {
    // A fresh string for each row, so a message left by the row before cannot satisfy the
    // comparison.
    std::string error;
    EXPECT_FALSE(parseOptions(c.args, error));
    EXPECT_EQ(error, c.error);
  }
}

// An empty value (an unset shell variable) is an error naming the option,
// never a run without it.
TEST(HeadlessOptions, EmptyValuesAreRefusedNamingTheOption) {
  for (const char* option :
       {"--rom",          "--frames",       "--input",        "--ppm",     "--wav",        "--cheat",
        "--movie",        "--record-movie", "--port1",        "--port2",   "--load-state", "--save-state",
        "--mcd-bios",     "--disc",         "--mcd-region",   "--video",   "--sram",       "--config-dir",
        "--mcd-ram-cart", "--peek",         "--32x-bios-dir", "--fast-32x"}) {
    std::string error;
    // The line is valid up to the tested option, so only the empty value can be at fault. For
    // `--disc` the expected message also means that emptiness is reported before the missing
    // `--mcd-bios`, and for `--frames` that an earlier good value does not excuse a later empty
    // one.
    EXPECT_FALSE(parseOptions({"--rom", "a.bin", "--frames", "1", option, ""}, error)) << option;
    EXPECT_EQ(error, std::string("empty value for ") + option);
  }
}

TEST(HeadlessOptions, MegaCdBootWithARamCartAndPeeks) {
  std::string error;
  auto options = parseOptions({"--mcd-boot", "--mcd-bios", "b.bin", "--frames", "2", "--mcd-ram-cart", "64",
                               "--peek", "A12010", "--peek", "0xff0000"},
                              error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->mcdBoot);
  EXPECT_EQ(options->mcdBiosPath, "b.bin");
  EXPECT_EQ(options->mcdRamCartKb, 64u);
  // Peek addresses are read as hexadecimal with or without `0x`, in either letter case, and keep
  // their order.
  EXPECT_EQ(options->peeks, (std::vector<uint32_t>{0xA12010, 0xFF0000}));
}

// `--rom` and `--disc` are accepted together here because `--mcd-attach` is present; without it
// the same pair is refused.
TEST(HeadlessOptions, ModeOneWithADiscAndItsFolders) {
  std::string error;
  auto options =
      parseOptions({"--rom", "a.bin", "--mcd-attach", "--disc", "d.zip", "--mcd-bios", "dir", "--mcd-region",
                    "jp", "--video", "pal", "--sram", "s", "--config-dir", "c", "--frames", "1"},
                   error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->mcdAttach);
  EXPECT_EQ(options->disc, "d.zip");
  EXPECT_EQ(options->mcdRegion, "jp");
  EXPECT_EQ(options->video, "pal");
  EXPECT_EQ(options->sramDir, "s");
  EXPECT_EQ(options->configDir, "c");
}

TEST(HeadlessOptions, ThirtyTwoXFolderAndFastSwitch) {
  std::string error;
  auto plain = parseOptions({"--rom", "a.32x", "--frames", "1"}, error);
  ASSERT_TRUE(plain) << error;
  // Three states are kept apart: unset, on and off. Without the option the field holds no value,
  // so a caller can tell silence from an explicit `off`.
  EXPECT_FALSE(plain->fast32x.has_value());
  EXPECT_TRUE(plain->marsBiosDir.empty());
  for (const char* value : {"on", "off"}) {
    auto options = parseOptions(
        {"--rom", "a.32x", "--frames", "1", "--32x-bios-dir", "bios", "--fast-32x", value}, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->marsBiosDir, "bios");
    // For `off` the expected value is an optional holding false, which is not equal to an empty
    // one, so a parser that ignored `off` would fail here.
    EXPECT_EQ(options->fast32x, std::optional<bool>(std::string(value) == "on"));
  }
}

TEST(HeadlessOptions, TheThirtyTwoXOnAMegaCdBoot) {
  std::string error;
  // The first element spells out its type so that the list's element type can be deduced; the bare
  // braces after it then convert to the same vector type.
  for (const std::vector<std::string>& boot : {std::vector<std::string>{"--mcd-boot"}, {"--disc", "d.cue"}}) {
    std::vector<std::string> args = boot;
    args.insert(args.end(), {"--mcd-bios", "b", "--32x-attach", "--32x-bios-dir", "bios", "--frames", "1"});
    auto options = parseOptions(args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_TRUE(options->marsAttach);
    EXPECT_EQ(options->marsBiosDir, "bios");
  }
}

// Without `--frames` the movie's last change is held between 1 and 324000: 0 gives 1, 600 stays
// 600 and 324001 gives 324000.
TEST(HeadlessOptions, AMovieRunIsCappedUnlessFramesAreGiven) {
  headless::Options options;
  const struct {
    int32_t lastChange;
    uint64_t frames;
  } cases[] = {{0, 1}, {1, 1}, {600, 600}, {324000, 324000}, {324001, 324000}, {2147483647, 324000}};
  for (const auto& c : cases)
    EXPECT_EQ(headless::movieRunFrames(options, c.lastChange), c.frames) << c.lastChange;
  // The flag selects the explicit count, which is returned as it stands: 5000000 passes although
  // it is above the movie cap.
  options.framesGiven = true;
  options.frames = 5000000;
  EXPECT_EQ(headless::movieRunFrames(options, 2147483647), 5000000u);
}
