// Movie files on disk: per-ROM folders, time-stamped names, listing, the
// file digest, and saving that never replaces a file nor loses a recording.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "state/movie.h"
#include "state/movie_session.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/hostile_inputs.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a folder of its own under the system's temporary directory, so tests and test
// processes running side by side do not see each other's files. The listing, suffix and "nothing
// is left" checks depend on that folder starting out empty.
class MovieFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("zudarodi-movie-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids get reused, so an interrupted earlier run may have left a folder of this very
    // name; its files would change listings and suffix numbers.
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    // The error_code overload does not throw for a file system error, so a cleanup that fails does
    // not fail the test.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Makes the parent folders first, because an output stream creates the file but no folder. The
  // stream is a temporary that closes at the end of its statement, so the text is written out
  // before the caller goes on.
  static void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, so compare against non-empty text when
  // the file's existence matters.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path root;
};

TEST_F(MovieFiles, FolderIsTheRomStemAndListingKeepsOnlyLowerCaseGmovieFiles) {
  const fs::path movies = root / "movies";
  EXPECT_EQ(movie::movieDirectoryForRom(movies, "/roms/Sonic.bin"), movies / "Sonic");
  // Just the last extension is cut: "game.smd.gz" keeps its ".smd".
  EXPECT_EQ(movie::movieDirectoryForRom(movies, "/roms/game.smd.gz"), movies / "game.smd");
  // The ROM's folder does not exist yet; that counts as an empty list.
  EXPECT_TRUE(movie::listMovieFilesForRom(movies, "/roms/Sonic.bin").empty());

  const fs::path folder = movies / "Sonic";
  // Written in the order b, a while the list is expected as a, b: the result must be sorted, as
  // directory iteration promises no order.
  write(folder / "b.gmovie", "");
  write(folder / "a.gmovie", "");
  write(folder / "C.GMOVIE", "");
  write(folder / "notes.txt", "");
  // The right extension on a folder is not enough to be listed.
  fs::create_directories(folder / "d.gmovie");
  EXPECT_EQ(movie::listMovieFilesForRom(movies, "/roms/Sonic.bin"),
            (std::vector<fs::path>{folder / "a.gmovie", folder / "b.gmovie"}));
}

TEST_F(MovieFiles, PathsInTheSameSecondGetSuffixes) {
  const fs::path movies = root / "movies";
  const fs::path first = movie::uniqueMoviePath(movies, "Sonic.bin", "20260102-030405");
  EXPECT_EQ(first, movies / "Sonic" / "20260102-030405.gmovie");
  // A name counts as taken once a file stands there, so the test creates it before asking for the
  // same second again.
  write(first, "");
  const fs::path second = movie::uniqueMoviePath(movies, "Sonic.bin", "20260102-030405");
  EXPECT_EQ(second, movies / "Sonic" / "20260102-030405-01.gmovie");
  // Takes every two-digit suffix. Two digits are a minimum width and no limit, so the next free
  // name ends in "-100".
  for (int i = 1; i <= 99; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "20260102-030405-%02d.gmovie", i);
    write(movies / "Sonic" / name, "");
  }
  EXPECT_EQ(movie::uniqueMoviePath(movies, "Sonic.bin", "20260102-030405"),
            movies / "Sonic" / "20260102-030405-100.gmovie");

  // The real clock: two paths in a row, the first taken, never collide.
  const fs::path a = movie::timestampedMoviePath(movies, "Other.md");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.parent_path(), movies / "Other");
  // The literal serves for its length alone: 15 characters of time stamp and 7 of extension make
  // 22. A suffix would make the name longer, and the fresh folder needs none.
  EXPECT_EQ(a.filename().string().size(), std::string("YYYYmmdd-HHMMSS.gmovie").size());
  write(a, "");
  const fs::path b = movie::timestampedMoviePath(movies, "Other.md");
  // Just the difference is checked: if the second has passed, the stamp differs, otherwise the
  // suffix does.
  EXPECT_NE(a, b);
  EXPECT_FALSE(b.empty());
}

TEST_F(MovieFiles, NoPathWhenTheFolderCannotBeMade) {
  // A plain file in the folder's place blocks its creation even for a privileged user, whom
  // permission bits would not stop.
  write(root / "movies", "a file where the folder should be");
  EXPECT_TRUE(movie::uniqueMoviePath(root / "movies", "Sonic.bin", "x").empty());
  EXPECT_TRUE(movie::timestampedMoviePath(root / "movies", "Sonic.bin").empty());
}

TEST_F(MovieFiles, Sha1OfFilesAcrossChunkBoundaries) {
  write(root / "abc", "abc");
  EXPECT_EQ(movie::sha1File(root / "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  write(root / "empty", "");
  EXPECT_EQ(movie::sha1File(root / "empty"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  // One million "a" (the standard long vector) spans many 4,096-byte reads.
  write(root / "million", std::string(1000000, 'a'));
  EXPECT_EQ(movie::sha1File(root / "million"), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

  std::string error = "untouched";
  EXPECT_FALSE(movie::sha1File(root / "missing", &error));
  EXPECT_EQ(error, "failed to open file for SHA-1: " + (root / "missing").string());
  // On POSIX systems a folder can be opened for reading and fails at the first read, so this case
  // needs the same message as a missing file.
  EXPECT_FALSE(movie::sha1File(root, &error));  // a folder is no file
  EXPECT_EQ(error, "failed to open file for SHA-1: " + root.string());
}

TEST_F(MovieFiles, LoadReportsAMissingFile) {
  std::string error;
  EXPECT_FALSE(movie::loadMovieFile(root / "none.gmovie", &error));
  EXPECT_EQ(error, "failed to open movie: " + (root / "none.gmovie").string());
}

TEST_F(MovieFiles, HostileFilesAreRefusedAtOnce) {
  zudarodi::test::HostileInputs inputs(movie::kMaxMovieFileBytes, ".gmovie");
  for (const auto& input : inputs.all()) {
    zudarodi::test::expectQuick(input.name, [&] {
      std::string error;
      EXPECT_FALSE(movie::loadMovieFile(input.path, &error)) << input.name;
      // The size message belongs to these two inputs alone; the others must be turned away as
      // files that cannot be opened.
      const bool large = input.name == "one byte over the cap" || input.name == "sparse 1 GiB";
      EXPECT_EQ(error,
                (large ? "movie file is too large: " : "failed to open movie: ") + input.path.string());
    });
  }
}

TEST_F(MovieFiles, SaveWritesANewFileAndNeverReplacesOne) {
  movie::Movie m;
  m.header = movie::makeRecordingHeader("/roms/Sonic.bin", "", true);
  m.changes = {{1, 0x008}, {30, 0}};
  const fs::path target = root / "movies" / "Sonic" / "take.gmovie";
  std::string error;
  // The folders "movies" and "Sonic" do not exist yet, so saving has to create them.
  ASSERT_TRUE(movie::saveMovieFile(target, m, &error)) << error;
  EXPECT_EQ(movie::loadMovieFile(target), m);
  EXPECT_EQ(m.header.rom_sha1, "unknown");
  EXPECT_EQ(m.header.video, "PAL");
  EXPECT_EQ(m.header.rom_name, "Sonic.bin");

  // The second movie differs in content, so an overwrite would show when the file is loaded again.
  movie::Movie other = m;
  other.changes.clear();
  EXPECT_FALSE(movie::saveMovieFile(target, other, &error));
  EXPECT_EQ(error, "Movie save failed: output path already exists or cannot be checked: " + target.string());
  EXPECT_EQ(movie::loadMovieFile(target), m);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// The steps of the write name themselves, the system's message after the
// line; nothing is left under the movie's name nor beside it.
TEST_F(MovieFiles, FailedWritesNameTheirStep) {
  movie::Movie m;
  m.header = movie::makeRecordingHeader("/roms/Sonic.bin", "", false);
  m.changes = {{1, 0x008}};
  const fs::path target = root / "take.gmovie";
  const std::string temporary = target.string() + ".tmp";
  std::string error;
  // A folder under the temporary file's name makes the opening step fail.
  fs::create_directory(temporary);
  EXPECT_FALSE(movie::saveMovieFile(target, m, &error));
  EXPECT_EQ(error, "Movie save failed: could not open temporary file " + temporary + ": Is a directory");
  fs::remove(temporary);
  {
    // The version line alone has 18 characters, so a limit of 16 stops the write partway. The
    // block ends the limit before the checks that follow.
    zudarodi::test::FileSizeLimit limit(16);
    EXPECT_FALSE(movie::saveMovieFile(target, m, &error));
  }
  EXPECT_EQ(error, "Movie save failed: write failed for temporary file " + temporary + ": File too large");
  EXPECT_TRUE(fs::is_empty(root));
}

TEST_F(MovieFiles, AFailedSaveKeepsTheRecordingForAnotherTry) {
  // A file where the movie folder should be: the save cannot succeed.
  write(root / "blocked", "not a folder");
  const fs::path locked = root / "blocked";

  movie::MovieSession session;
  // The path runs through a plain file, so its "Game" folder cannot be created.
  session.beginRecording(movie::makeRecordingHeader("Game.bin", "abc", false),
                         locked / "Game" / "take.gmovie");
  for (int32_t frame = 1; frame <= 20; ++frame) session.inputForFrame(frame, frame >= 10 ? 0x010 : 0);
  std::string message;
  EXPECT_FALSE(session.saveRecording(&message));
  // rfind with position 0 tests for a prefix; the rest of the message may vary with the system.
  EXPECT_EQ(message.rfind("Movie save failed: ", 0), 0u) << message;
  EXPECT_FALSE(session.recording());
  // The failed save ends the recording but keeps the movie in this list, from which a later
  // successful save removes it.
  ASSERT_EQ(session.unsavedMovies().size(), 1u);
  EXPECT_EQ(read(locked), "not a folder");

  const fs::path elsewhere = root / "elsewhere.gmovie";
  ASSERT_TRUE(session.saveUnsavedMovie(elsewhere, &message)) << message;
  EXPECT_EQ(message, "Movie saved: " + elsewhere.string());
  EXPECT_TRUE(session.unsavedMovies().empty());
  const auto saved = movie::loadMovieFile(elsewhere);
  ASSERT_TRUE(saved);
  // Closed on the last recorded frame with the buttons then held.
  EXPECT_EQ(saved->changes, (std::vector<movie::StateChange>{{1, 0}, {10, 0x010}, {20, 0x010}}));
}

TEST_F(MovieFiles, RecordingWithoutAPathIsDiscardedWithAMessage) {
  movie::MovieSession session;
  session.beginRecording({}, {});
  session.inputForFrame(1, 0);
  std::string message;
  // Without a path the save returns false with a message of its own, and the session still leaves
  // the recording state.
  EXPECT_FALSE(session.saveRecording(&message));
  EXPECT_EQ(message, "Movie recording discarded: no output path");
  EXPECT_FALSE(session.recording());
}

}  // namespace
