// Frame-exact playback: a program folds the pad of every frame into a RAM
// checksum (and into the backdrop colour and the PSG tone); a movie recorded
// from scripted input and played back in a fresh console must leave the same
// checksum, picture and sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "state/tests/movie_replay.h"

namespace fs = std::filesystem;
using movie_test::Outcome;

namespace {

std::vector<uint8_t> padChecksumRom() {
  std::ifstream in(std::string(ZUDARODI_MOVIE_ROM_DIR) + "/movie_rom_pad_checksum.bin", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::unique_ptr<Genesis> powerOn() {
  static const std::vector<uint8_t> rom = padChecksumRom();
  auto g = std::make_unique<Genesis>();
  EXPECT_TRUE(g->loadROMBytes(rom));
  return g;
}

uint32_t programChecksum(const Genesis& g) {
  const uint8_t* ram = g.bus.workRam.data();
  return uint32_t(ram[0]) << 24 | uint32_t(ram[1]) << 16 | uint32_t(ram[2]) << 8 | ram[3];
}

class MoviePlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(padChecksumRom().empty()) << "pad-checksum program not built";
    dir = fs::temp_directory_path() / ("zudarodi-movie-play-" + std::to_string(::getpid()));
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// Every button alone, combinations, one-frame taps, and a button held to the
// very end of the recording.
const movie_test::Script kScript = {
    {5, 0x001},  {9, 0x002},  {13, 0x004}, {17, 0x008}, {21, 0x010}, {25, 0x020}, {29, 0x040},
    {33, 0x080}, {37, 0x100}, {41, 0x200}, {45, 0x400}, {49, 0x800}, {53, 0},     {60, 0xFFF},
    {61, 0},     {62, 0x0A9}, {63, 0x0A9}, {70, 0x030}, {71, 0x300}, {90, 0x008},
};

TEST_F(MoviePlaybackTest, RecordedMovieReplaysFrameExactlyInAFreshConsole) {
  const fs::path path = dir / "pad.gmovie";
  std::string message;
  const Outcome recorded = movie_test::record(powerOn, kScript, 120, path, &message);
  ASSERT_EQ(message, "Movie saved: " + path.string());

  std::string error;
  const auto m = movie::loadMovieFile(path, &error);
  ASSERT_TRUE(m) << error;
  // Frame 1 is always recorded, repeats are not, and the held button closes the movie.
  EXPECT_EQ(m->changes.front(), (movie::StateChange{1, 0}));
  EXPECT_EQ(m->changes.back(), (movie::StateChange{120, 0x008}));
  EXPECT_EQ(m->changes.size(), kScript.size() + 1);  // + frame 1 + end - the repeated 0x0A9

  const Outcome played = movie_test::play(powerOn, *m, 1000);
  EXPECT_EQ(played.frames, 120);
  EXPECT_EQ(played.ramChecksum, recorded.ramChecksum);
  EXPECT_EQ(played.videoHash, recorded.videoHash);
  EXPECT_EQ(played.audioHash, recorded.audioHash);

  // The program really sees the pad: a movie with one tap moved by a frame diverges.
  movie::Movie shifted = *m;
  for (auto& change : shifted.changes) {
    if (change.frame == 60) change.frame = 59;
  }
  const Outcome other = movie_test::play(powerOn, shifted, 1000);
  EXPECT_NE(other.ramChecksum, recorded.ramChecksum);
}

TEST_F(MoviePlaybackTest, ProgramSeesEveryButtonOfTheRecordedMask) {
  // The three pad bytes the program read on the last frame, for a movie that
  // ends holding Up, C, Start, X and Mode (active low on the wire).
  movie::Movie m;
  m.changes = {{1, 0}, {3, 0x9C1}};
  auto g = powerOn();
  movie::MovieSession session;
  session.beginPlayback(m, {});
  while (!movie::runMovieFrame(*g, session, 0)) {
  }
  EXPECT_EQ(g->frameCount, 3);
  const uint8_t* ram = g->bus.workRam.data();
  EXPECT_EQ(ram[5], 3) << "frames seen";
  EXPECT_EQ(ram[6] & 0x3F, 0x3F & ~0x21) << "TH high: C and Up";
  EXPECT_EQ(ram[7] & 0x30, 0x30 & ~0x20) << "TH low: Start";
  EXPECT_EQ(ram[8] & 0x0F, 0x0F & ~0x0C) << "extra: Mode and X";
  EXPECT_NE(programChecksum(*g), 0u);
  // Playback ended: both ports are released for the frames that follow.
  g->runFrame();
  EXPECT_EQ(ram[6] & 0x3F, 0x3F);
  EXPECT_EQ(ram[8] & 0x0F, 0x0F);
}

TEST_F(MoviePlaybackTest, CutBackReRecordsFromTheNewPresent) {
  // A recording with changes at 50, 100 and 150 is cut back to frame 100
  // (as the rewind timeline does) and continues from there with new input.
  movie::MovieSession session;
  session.beginRecording({}, dir / "cut.gmovie");
  for (int32_t f = 1; f <= 160; ++f)
    session.inputForFrame(f, f >= 150 ? 0x080 : f >= 100 ? 0x010 : f >= 50 ? 1 : 0);
  session.cutBack(100);
  EXPECT_EQ(session.recorder().movie.changes,
            (std::vector<movie::StateChange>{{1, 0}, {50, 1}, {100, 0x010}}));
  for (int32_t f = 101; f <= 110; ++f) session.inputForFrame(f, 0x010);
  std::string message;
  ASSERT_TRUE(session.saveRecording(&message)) << message;
  const auto m = movie::loadMovieFile(dir / "cut.gmovie");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->changes,
            (std::vector<movie::StateChange>{{1, 0}, {50, 1}, {100, 0x010}, {101, 0x010}, {110, 0x010}}));
}

TEST_F(MoviePlaybackTest, AFrameNumberSeenTwiceKeepsTheMovieReadable) {
  // A paused console runs no frame, so the loop may ask for the same number again.
  movie::MovieSession session;
  session.beginRecording({}, dir / "again.gmovie");
  session.inputForFrame(1, 0);
  session.inputForFrame(2, 0x001);
  session.inputForFrame(2, 0x002);
  session.inputForFrame(3, 0x002);
  std::string message;
  ASSERT_TRUE(session.saveRecording(&message)) << message;
  std::string error;
  const auto m = movie::loadMovieFile(dir / "again.gmovie", &error);
  ASSERT_TRUE(m) << error;
  EXPECT_EQ(m->changes, (std::vector<movie::StateChange>{{1, 0}, {2, 0x002}, {3, 0x002}}));
}

TEST_F(MoviePlaybackTest, IdentityIsTheRomFileSha1) {
  const std::string rom = std::string(ZUDARODI_MOVIE_ROM_DIR) + "/movie_rom_pad_checksum.bin";
  auto g = std::make_unique<Genesis>();
  ASSERT_TRUE(g->loadROM(rom.c_str()));
  EXPECT_EQ(movie::mediaIdentity(*g), movie::sha1File(rom));
  EXPECT_EQ(movie::mediaIdentity(*powerOn()), "unknown");  // raw bytes carry no identity
  EXPECT_TRUE(movie::identityMatches("unknown", "abc"));
  EXPECT_TRUE(movie::identityMatches("abc", "unknown"));
  EXPECT_FALSE(movie::identityMatches("abc", "abd"));
}

TEST_F(MoviePlaybackTest, PlaybackOfAMovieWithoutChangesEndsAfterOneFrame) {
  auto g = powerOn();
  movie::MovieSession session;
  session.beginPlayback(movie::Movie{}, "empty.gmovie");
  EXPECT_TRUE(session.playing());
  EXPECT_TRUE(movie::runMovieFrame(*g, session, 0x0FF));
  EXPECT_FALSE(session.playing());
  EXPECT_TRUE(session.playbackPath().empty());
  EXPECT_EQ(g->bus.workRam[6] & 0x3F, 0x3F) << "live input is not applied during playback";
}

}  // namespace
