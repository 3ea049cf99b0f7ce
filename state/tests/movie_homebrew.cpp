// A homebrew game (miniplanets, whose title and attract mode react to the
// pad) recorded from scripted input and replayed from power-on: the same RAM,
// picture and sound, and different ones from a session without input.
#include <gtest/gtest.h>
#include <unistd.h>

#include "state/tests/movie_replay.h"
#include "tests/support/testdata.h"

namespace fs = std::filesystem;

namespace {

TEST(MovieHomebrew, MiniplanetsReplaysFrameExactly) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  const auto power = [&] {
    auto g = std::make_unique<Genesis>();
    EXPECT_TRUE(g->loadROM(rom.c_str()));
    return g;
  };
  const fs::path dir = fs::temp_directory_path() / ("zudarodi-movie-homebrew-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path path = movie::uniqueMoviePath(dir, rom, "20260101-000000");

  // Start at the splash and the title, then steer and jump for a while.
  const movie_test::Script script = {{150, 0x080}, {156, 0},     {300, 0x080}, {306, 0},     {360, 0x008},
                                     {420, 0x018}, {430, 0x008}, {480, 0x004}, {520, 0x024}, {525, 0},
                                     {560, 0x001}, {600, 0x090}, {610, 0}};
  constexpr int kFrames = 700;
  std::string message;
  const auto recorded = movie_test::record(power, script, kFrames, path, &message);
  ASSERT_EQ(message, "Movie saved: " + path.string());

  // Without the input the game goes elsewhere, or the replay would prove
  // nothing about input. Work RAM shows it; the picture may not differ on the
  // frame where both runs happen to stop. A game that ignores the pad here is
  // the fault this test exists for (the pad or the movie input is lost).
  movie::Movie idle;
  idle.changes = {{kFrames, 0}};
  const auto untouched = movie_test::play(power, idle, kFrames + 100);
  EXPECT_EQ(untouched.frames, kFrames);
  if (untouched.ramChecksum == recorded.ramChecksum) fs::remove_all(dir);
  ASSERT_NE(untouched.ramChecksum, recorded.ramChecksum)
      << "miniplanets ignored the pad for " << kFrames << " frames of recorded input";

  std::string error;
  const auto m = movie::loadMovieFile(path, &error);
  ASSERT_TRUE(m) << error;
  const auto played = movie_test::play(power, *m, kFrames + 100);
  EXPECT_EQ(played.frames, kFrames);
  EXPECT_EQ(played.ramChecksum, recorded.ramChecksum);
  EXPECT_EQ(played.videoHash, recorded.videoHash);
  EXPECT_EQ(played.audioHash, recorded.audioHash);
  fs::remove_all(dir);
}

}  // namespace
