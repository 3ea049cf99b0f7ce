// The developer channel dump only ever creates new files in the folder it is
// given: existing files and links there are never opened or followed.
#include "machine/ym2612_dump.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using zudarodi::test::TempDir;

// A file that cannot be opened gives an empty string, so a missing dump shows up as a failed size
// check in the tests.
std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(YM2612ChannelDump, WritesEachChannelSumClippedToSixteenBits) {
  TempDir dir;
  std::string error;
  {
    // The inner scope destroys the dump before the files are read. There is no close() here, so
    // the test relies on destruction to get the samples to disk.
    ym2612::ChannelDump dump;
    ASSERT_TRUE(dump.open(dir.path().string(), error)) << error;
    dump.append({1, -2, 40000, -40000, 0, 300});
    dump.append({7, 7, 7, 7, 7, 7});
  }
  const int16_t expected[6] = {1, -2, 32767, -32768, 0, 300};
  for (int c = 0; c < 6; ++c) {
    const std::string data = contents(dir.path() / ("ym_ch" + std::to_string(c) + ".raw"));
    // Two appends of one 16-bit sample each make 4 bytes. This has to be an ASSERT, because the
    // memcpy calls below would read past the end of a shorter string.
    ASSERT_EQ(data.size(), 4u) << "channel " << c;
    int16_t first, second;
    std::memcpy(&first, data.data(), 2);
    std::memcpy(&second, data.data() + 2, 2);
    EXPECT_EQ(first, expected[c]);
    EXPECT_EQ(second, 7);
  }
}

TEST(YM2612ChannelDump, StopsAtItsCapWithOneLineNamingTheFiles) {
  // 53267 samples a second for four minutes is 12,784,080 samples a channel.
  static_assert(ym2612::ChannelDump::kMaxSamples >= 53267ull * 60 * 4, "a few minutes of sound fit");
  TempDir dir;
  std::string error;
  ym2612::ChannelDump dump(3);
  ASSERT_TRUE(dump.open(dir.path().string(), error)) << error;
  testing::internal::CaptureStderr();
  // Reaching the cap is not yet the stop: after exactly 3 samples the dump is still open and has
  // printed nothing.
  for (int i = 1; i <= 3; ++i) dump.append({i, i, i, i, i, i});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(dump.isOpen());
  testing::internal::CaptureStderr();
  // The fourth append closes the dump and the next two find it closed. Comparing the whole
  // captured text proves that the line is printed once, not once per append.
  for (int i = 4; i <= 6; ++i) dump.append({i, i, i, i, i, i});
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(dump.isOpen());
  const std::string first = (dir.path() / "ym_ch0.raw").string(), last = (dir.path() / "ym_ch5.raw").string();
  EXPECT_EQ(said,
            "[YM] channel dump stopped at its cap of 3 samples a channel: " + first + " to " + last + "\n");
  for (int c = 0; c < 6; ++c) {
    const std::string data = contents(dir.path() / ("ym_ch" + std::to_string(c) + ".raw"));
    ASSERT_EQ(data.size(), 6u) << "channel " << c;
    int16_t samples[3];
    std::memcpy(samples, data.data(), sizeof samples);
    EXPECT_EQ(samples[0], 1);
    EXPECT_EQ(samples[2], 3);
  }
}

// One suffix serves all six files. Channel 3 blocks the plain names, channel 0 blocks "-1" and
// channel 5 blocks "-2", so the whole set moves on to "-3".
TEST(YM2612ChannelDump, NeverOverwritesOrFollowsWhatIsAlreadyThere) {
  TempDir dir;
  const fs::path victim = dir.path() / "victim.txt";
  std::ofstream(victim) << "keep me";
  std::ofstream(dir.path() / "ym_ch3.raw") << "older dump";
  fs::create_symlink(victim, dir.path() / "ym_ch0-1.raw");
  // An existence check that follows links would take this name for free, and opening it for
  // writing would create "missing".
  fs::create_symlink(dir.path() / "missing", dir.path() / "ym_ch5-2.raw");  // dangling

  std::string error;
  ym2612::ChannelDump dump;
  ASSERT_TRUE(dump.open(dir.path().string(), error)) << error;
  dump.append({1, 2, 3, 4, 5, 6});
  dump.close();
  // Both the plain names and the "-1" and "-2" names were taken by something.
  EXPECT_EQ(dump.path(0), (dir.path() / "ym_ch0-3.raw").string());
  EXPECT_EQ(contents(victim), "keep me");
  EXPECT_EQ(contents(dir.path() / "ym_ch3.raw"), "older dump");
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
  // Abandoned attempts leave nothing behind.
  EXPECT_FALSE(fs::exists(dir.path() / "ym_ch0.raw"));
  EXPECT_FALSE(fs::exists(dir.path() / "ym_ch1-1.raw"));
  EXPECT_EQ(contents(dir.path() / "ym_ch5-3.raw").size(), 2u);
}

TEST(YM2612ChannelDump, RefusesAMissingFolderAndALinkedFolder) {
  TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  for (const fs::path& folder : {dir.path() / "absent", dir.path() / "link"}) {
    std::string error;
    ym2612::ChannelDump dump;
    EXPECT_FALSE(dump.open(folder.string(), error)) << folder;
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(dump.isOpen());
  }
  // Looking in the real folder shows that the refused open left nothing behind through the link.
  EXPECT_TRUE(fs::is_empty(dir.path() / "real"));
}
