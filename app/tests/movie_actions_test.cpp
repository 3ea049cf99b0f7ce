// Input movies from the interface: recording and playing through the
// Actions with the frame loop, the stops (each of which saves a recording),
// the identity warning, automatic recording's checks, saving under a free
// name or keeping a movie whose save failed, and the Movies page's cards.
#include "app/movie_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "app/frame_step.h"
#include "app/tests/session_test_support.h"
#include "tests/support/testdata.h"

namespace {

using namespace session_test;
using A = AppUI::ActionType;
// Bits 3, 4 and 7, so 0x08, 0x10 and 0x80. The same layout serves the held mask of port 1 and the
// masks stored in a movie, which lets the tests compare the two directly.
constexpr uint16_t kMovieRight = 1u << 3, kMovieA = 1u << 4, kMovieStart = 1u << 7;

// Mixes in whole pixel values, not single bytes, so its results are comparable only with each
// other.
uint64_t movieVideoHash(const Genesis& console) {
  const Genesis::FramePicture p = console.framePicture();
  uint64_t h = 0xCBF29CE484222325ull;
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < p.stride; ++x)
      h = (h ^ p.pixels[size_t(y) * size_t(p.stride) + size_t(x)]) * 0x100000001B3ull;
  return h;
}

// A shell with a ROM open and the menu hidden; frames run through the shell's
// frame step, so movie input and recording happen as in the main loop.
struct MovieShell : Shell {
  // The boot counter's picture never changes; the public ROMs' do.
  MovieShell() : MovieShell(std::string()) {}
  // The shell base is already built here, so writeRom can supply the default ROM when no path is
  // given. A failed open is reported with the status text, which holds the reason.
  explicit MovieShell(std::string rom) {
    if (rom.empty()) rom = writeRom("counter.bin", bootCounterRom(false));
    dispatch(A::OpenMedia, rom);
    EXPECT_TRUE(app.session.romLoaded) << app.ui->overlay.statusText;
    app.ui->setVisible(false);
  }
  // Runs `n` frames holding `held` on port 1; the picture hash after each.
  std::vector<uint64_t> run(int n, uint16_t held = 0) {
    std::vector<uint64_t> out;
    for (int i = 0; i < n; ++i) {
      // Set again before each frame, because stopping a movie clears the mask of port 1 and a
      // single assignment would not last the whole run.
      app.input.heldMasks[0] = held;
      runEmulatedFrame(app.frameScene());
      out.push_back(movieVideoHash(*app.console));
    }
    return out;
  }
  fs::path movieFolder() const {
    // The folder follows from the path of the open media, so this and the list below are
    // meaningful only while a ROM is open.
    return movie::movieDirectoryForRom(app.settings.storage.movies, app.session.media.path);
  }
  std::vector<fs::path> movies() const {
    return movie::listMovieFilesForRom(app.settings.storage.movies, app.session.media.path);
  }
  // Goes through the same action handler as the interface, so the checks and stops that come
  // before playback run too.
  void play(const fs::path& path) { handleAppAction(app, action(A::PlayMovie, path.string())); }
};

// The movie lines of the captured output (loads print the ROM's facts too).
std::string movieLines(const std::string& out) {
  std::string kept;
  for (size_t at = 0; at < out.size();) {
    // A last line without a newline makes find return npos, which min turns into the end of the
    // text. For "a\nMovie x" the second line ends at 9, the next start is 10, and the loop stops.
    const size_t end = std::min(out.find('\n', at), out.size());
    if (out.compare(at, 5, "Movie") == 0) kept += out.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return kept;
}

movie::Movie loaded(const fs::path& path) {
  std::string error;
  std::optional<movie::Movie> m = movie::loadMovieFile(path, &error);
  EXPECT_TRUE(m) << error;
  // A file that does not parse has already been reported; the empty movie lets the caller's
  // comparison of changes fail as well instead of reading an empty optional.
  return m.value_or(movie::Movie{});
}

// Seconds are rounded down at 60 frames each, or 50 when the text is exactly "PAL": 600 frames
// give 0:10 or 0:12, and 599 give 0:09. Lower-case "pal" counts as 60. Minutes run on past an
// hour, so 216000 frames read 60:00, and a negative length reads 0:00.
TEST(MovieText, DurationAndCountFormats) {
  const struct {
    int frames;
    const char* video;
    const char* text;
  } durations[] = {{600, "NTSC", "0:10"},  {599, "NTSC", "0:09"},     {600, "PAL", "0:12"},
                   {3599, "NTSC", "0:59"}, {216000, "NTSC", "60:00"}, {0, "NTSC", "0:00"},
                   {-5, "PAL", "0:00"},    {600, "pal", "0:10"}};
  for (const auto& c : durations)
    EXPECT_EQ(formatMovieDurationText(c.frames, c.video), c.text) << c.frames << " " << c.video;
  const struct {
    int count;
    const char* text;
  } counts[] = {{1000, "1,000"}, {1234567, "1,234,567"}, {999, "999"}, {0, "0"},
                {-1, ""},        {100000, "100,000"}};
  // Zero is a real count and prints as "0", while a negative count gives no text.
  for (const auto& c : counts) EXPECT_EQ(formatMovieStatCount(c.count), c.text) << c.count;
}

// The recording rule with replays: a frame number seen again replaces what
// was recorded from it on, and the saved movie closes on its last frame.
TEST(MovieRecording, ReplayedFramesReplaceTheTailAndTheMovieClosesOnItsLastFrame) {
  MovieShell s;
  // The recorder is started directly, without the action, so the test has to supply the target
  // path itself.
  s.app.movies.recorder.start({});
  s.app.movies.recordingPath = (s.dir / "out.gmovie").string();
  // Frames 1 and 2 hold nothing and 3 to 6 hold A. Only changes are stored, so the list is {1, 0}
  // and {3, A}; frame 1 gets an entry even with no button down.
  for (int f = 1; f <= 6; ++f) recordMovieFrame(s.app.movies, f, f >= 3 ? kMovieA : 0);
  // A step back replays 4..5 with another button, then time runs on.
  recordMovieFrame(s.app.movies, 4, kMovieStart);
  // Frame 5 repeats the mask of frame 4, so it adds no entry. The old frames 4 to 6 are gone, and
  // with them the A that was held there.
  recordMovieFrame(s.app.movies, 5, kMovieStart);
  const std::vector<movie::StateChange> replayed = {{1, 0}, {3, kMovieA}, {4, kMovieStart}};
  EXPECT_EQ(s.app.movies.recorder.movie.changes, replayed);
  // Frame 4 stays and frame 5 goes. The last entry already sits on the last frame, so saving has
  // no closing change to add.
  cutBackMovieRecording(s.app.movies, 4);
  ASSERT_TRUE(saveRecordedMovie(s.app.movies, *s.app.ui));
  const std::vector<movie::StateChange> saved = {{1, 0}, {3, kMovieA}, {4, kMovieStart}};
  EXPECT_EQ(loaded(s.dir / "out.gmovie").changes, saved)
      << "frame 5 was cut; 4 is the last, no closing change";
}

// Record with scripted input, stop, play from power-on: every frame's
// picture equals the recording's, and playback ends with the last frame.
TEST(MovieActions, RecordStopPlayReproducesEveryFrame) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/sgdk-joy-test.bin");
  MovieShell s(rom.string());
  s.dispatch(A::RecordMovie);
  ASSERT_TRUE(s.app.movies.recorder.recording) << s.app.ui->overlay.statusText;
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie recording started");
  EXPECT_TRUE(s.app.ui->movies.movieRecordingActive);
  // Five frames with no input come first, so the first press falls on frame 6 and not at the very
  // start of the movie.
  std::vector<uint64_t> recorded = s.run(5);
  for (auto [n, held] :
       {std::pair{10, kMovieStart}, {40, kMovieStart | kMovieRight}, {25, kMovieRight}, {20, uint16_t(0)}}) {
    // The parts add 10, 40, 25 and 20 frames to the first 5. Changes therefore fall on frames 6,
    // 16, 56 and 81, and the recording ends at frame 100.
    const std::vector<uint64_t> part = s.run(n, held);
    recorded.insert(recorded.end(), part.begin(), part.end());
  }
  testing::internal::CaptureStdout();
  s.dispatch(A::StopMovieRecording);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(s.movies().size(), 1u);
  const fs::path file = s.movies()[0];
  EXPECT_EQ(movieLines(out), "Movie saved: " + file.string() + "\n");
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie saved: " + file.filename().string());
  const movie::Movie m = loaded(file);
  const std::vector<movie::StateChange> changes = {
      {1, 0}, {6, kMovieStart}, {16, kMovieStart | kMovieRight}, {56, kMovieRight}, {81, 0}, {100, 0}};
  EXPECT_EQ(m.changes, changes) << "a closing change marks the last recorded frame";
  EXPECT_EQ(m.header.video, "NTSC");
  EXPECT_EQ(m.header.rom_name, "sgdk-joy-test.bin");
  EXPECT_EQ(m.header.rom_sha1, s.app.console->cartridgeSha1());
  ASSERT_EQ(s.app.ui->movies.movieItems.size(), 1u);
  const AppUI::MovieItem& card = s.app.ui->movies.movieItems[0];
  // 100 frames at 60 a second are 1.67 seconds, cut to 0:01.
  EXPECT_EQ(card.duration, "0:01");
  EXPECT_EQ(card.frames, "100");
  // The closing change counts as an input here, which makes six entries for five different
  // stretches.
  EXPECT_EQ(card.inputs, "6");
  EXPECT_EQ(card.video, "NTSC");
  EXPECT_FALSE(card.modified.empty());

  // Live input is ignored while the movie plays; the menu's pause hold goes.
  s.app.ui->setVisible(true);
  // Puts the app in the state of a user who picks the movie from the menu: menu shown, console
  // paused by it. If playback left that hold in place, the movie would stand still.
  s.app.menuPause.held = true;
  s.app.console->paused = true;
  s.play(file);
  EXPECT_TRUE(s.app.movies.playback.active);
  EXPECT_FALSE(s.app.console->paused);
  EXPECT_FALSE(s.app.ui->menuVisible);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie playback started");
  // A is held on the live port throughout. Equal pictures show both that this input is ignored and
  // that playback starts from the same power-on state as the recording.
  const std::vector<uint64_t> played = s.run(100, kMovieA);
  EXPECT_EQ(played, recorded);
  EXPECT_FALSE(s.app.movies.playback.active);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie playback finished");
  EXPECT_FALSE(s.app.ui->movies.moviePlaybackActive);

  // The input mattered: without it the picture differs.
  s.play(file);
  // Play followed at once by stop is used only to bring the console back to the movie's starting
  // point. The run after it then differs from the recording in its input alone.
  s.dispatch(A::StopMoviePlayback);
  EXPECT_NE(s.run(100), recorded);
}

TEST(MovieActions, PlaybackChecksTheIdentityOnlyAsAWarning) {
  MovieShell s;
  const std::string actual = s.app.console->cartridgeSha1();
  const struct {
    std::string sha1;
    bool mismatch;
  } cases[] = {{std::string(40, 'a'), true}, {"unknown", false}, {actual, false}};
  // The playback of each case is left running on purpose, so the next case also covers starting a
  // movie over another one.
  for (const auto& c : cases) {
    movie::Movie m;
    m.header.rom_sha1 = c.sha1;
    m.changes = {{1, kMovieA}, {3, 0}};
    const fs::path path = s.dir / ("m-" + c.sha1.substr(0, 4) + ".gmovie");
    ASSERT_TRUE(movie::saveMovieFile(path, m));
    testing::internal::CaptureStdout();
    s.play(path);
    const std::string out = movieLines(testing::internal::GetCapturedStdout());
    EXPECT_TRUE(s.app.movies.playback.active) << c.sha1;
    // A mismatch replaces the usual start text but does not prevent playback, which is active in
    // each case. A movie whose hash is "unknown" makes no claim and gives no warning.
    EXPECT_EQ(s.app.ui->overlay.statusText,
              c.mismatch ? "Movie ROM checksum mismatch" : "Movie playback started");
    // The first case has no playback to stop. Each later one prints the stop line of the movie
    // before it, ahead of any mismatch line.
    const std::string stopped =
        c.sha1 == cases[0].sha1 ? "" : "Movie playback stopped by movie playback start\n";
    EXPECT_EQ(out,
              stopped + (c.mismatch ? "Movie ROM SHA-1 mismatch: movie=" + c.sha1 + " actual=" + actual + "\n"
                                    : ""));
  }
  // A file that does not load stops nothing.
  testing::internal::CaptureStdout();
  s.play(s.dir / "missing.gmovie");
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Movie load failed: "), std::string::npos);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie load failed");
  // The movie from the last case is still playing: the new file is loaded before anything is
  // stopped, so a bad path costs the user nothing.
  EXPECT_TRUE(s.app.movies.playback.active);
}

TEST(MovieActions, AMovieWithoutChangesPlaysOneFrame) {
  MovieShell s;
  const fs::path path = s.dir / "empty.gmovie";
  // With no change there is no last frame to read from the list, yet playback must still come to
  // an end. It does so after one frame.
  ASSERT_TRUE(movie::saveMovieFile(path, movie::Movie{}));
  s.play(path);
  ASSERT_TRUE(s.app.movies.playback.active);
  s.run(1);
  EXPECT_FALSE(s.app.movies.playback.active);
  EXPECT_EQ(s.app.console->frameCount, 1);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie playback finished");
}

TEST(MovieActions, StopsWhileIdle) {
  MovieShell s;
  s.run(7, kMovieA);
  // A deliberately wrong value. The stop has to set the counter back to 7, the number of frames
  // run, even though no movie was active.
  s.app.frameStep.inputFrameCounter = 99;
  s.app.ui->setStatus("before", 3.0f);
  testing::internal::CaptureStdout();
  stopMovie(s.app.movieScene(), "console reset", true);
  EXPECT_EQ(movieLines(testing::internal::GetCapturedStdout()), "");
  // An idle stop prints nothing and leaves the status alone, so a reset without a movie does not
  // show a misleading message.
  EXPECT_EQ(s.app.ui->overlay.statusText, "before");
  EXPECT_EQ(s.app.frameStep.inputFrameCounter, 7);
  EXPECT_EQ(s.app.input.heldMasks[0], 0);

  // Action 41 with nothing playing still releases port 1.
  s.app.input.heldMasks[0] = kMovieA;
  // The user's own stop does set a status text with nothing playing, unlike the internal stop
  // above.
  s.dispatch(A::StopMoviePlayback);
  EXPECT_EQ(s.app.input.heldMasks[0], 0);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie playback stopped");
  // Action 39 with nothing recorded and nothing kept only refreshes.
  s.dispatch(A::StopMovieRecording);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie playback stopped");
  EXPECT_TRUE(s.movies().empty());
}

// Every way out of a recording other than a discard saves it first.
TEST(MovieActions, StoppedRecordingsAreSaved) {
  MovieShell s;
  const fs::path played = s.dir / "played.gmovie";
  movie::Movie other{{}, {{1, kMovieA}, {50, 0}}};
  // An "unknown" hash is not compared with the ROM, which keeps a mismatch line out of the output
  // checked below.
  other.header.rom_sha1 = "unknown";
  ASSERT_TRUE(movie::saveMovieFile(played, other));

  s.dispatch(A::RecordMovie);
  s.run(12, kMovieRight);
  testing::internal::CaptureStdout();
  s.play(played);
  const std::string out = movieLines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(s.movies().size(), 1u);
  // The order matters: the recording is written first and only then reported as stopped, so its
  // frames are on disk before playback takes over the console.
  EXPECT_EQ(out,
            "Movie saved: " + s.movies()[0].string() + "\nMovie recording stopped by movie playback start\n");
  // Right was held for all 12 frames, so the second entry repeats the mask. It is there only to
  // mark frame 12 as the last.
  EXPECT_EQ(loaded(s.movies()[0]).changes,
            (std::vector<movie::StateChange>{{1, kMovieRight}, {12, kMovieRight}}));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie playback started")
      << "the toast ends as the playback outcome";
  EXPECT_TRUE(s.app.movies.playback.active);
  EXPECT_FALSE(s.app.movies.recorder.recording);

  // The console reset and a second Record Movie: both keep what ran.
  const struct {
    int action;
    int movies;
  } steps[] = {{A::ResetConsole, 2}, {A::RecordMovie, 3}};
  // One movie exists from the part above. The reset saves the second. In the next round, Record
  // Movie saves the running recording as the third and then begins another, which is still empty
  // when the loop ends.
  for (const auto& step : steps) {
    s.dispatch(A::RecordMovie);
    ASSERT_TRUE(s.app.movies.recorder.recording);
    s.run(3, kMovieStart);
    s.dispatch(step.action);
    EXPECT_EQ(int(s.movies().size()), step.movies) << step.action;
  }
  EXPECT_TRUE(s.app.movies.recorder.recording) << "Record Movie started a new recording";
  // The new recording counts its input from zero, not from where the previous one stopped.
  EXPECT_EQ(s.app.frameStep.inputFrameCounter, 0);
}

TEST(MovieActions, LockOnRefusesAndActionSeventyStartsNothing) {
  Shell s;
  const std::string knuckles =
      s.writeRom("sk.md", media_test::makeRom(0x80000, 2, "JUE", "Sonic & Knuckles"));
  const std::string sonic3 =
      s.writeRom("s3.md", media_test::makeRom(0x80000, 4, "JUE", "SONIC THE HEDGEHOG 3"));
  s.dispatch(A::OpenLockOnPair, knuckles, sonic3);
  ASSERT_TRUE(s.app.console->lockOn);
  s.dispatch(A::RecordMovie);
  EXPECT_EQ(s.app.ui->overlay.statusText,
            "Movie recording and playback are unavailable during Lock-On sessions");
  EXPECT_FALSE(s.app.movies.recorder.recording);
  // No such file exists, yet the text is the lock-on refusal and not a load failure, so the
  // session is checked before the file is touched.
  s.dispatch(A::PlayMovie, (s.dir / "any.gmovie").string());
  EXPECT_EQ(s.app.ui->overlay.statusText,
            "Movie recording and playback are unavailable during Lock-On sessions");

  // Turning the setting on only stores it. Recording from power-on needs a fresh open, so nothing
  // may start in the middle of the running game.
  AppUI::Action on = s.action(A::SetRecordMovieOnStart);
  on.flag = true;
  handleAppAction(s.app, on);
  EXPECT_TRUE(s.app.settings.vars.auto_record_on_startup);
  EXPECT_FALSE(s.app.movies.recorder.recording);
  EXPECT_FALSE(autoRecordApplies(checkAutoRecordMovie(s.app.movies, *s.app.console, s.app.session,
                                                      s.app.settings.vars.auto_record_on_startup,
                                                      s.app.settings.storage)))
      << "not in a lock-on session";
}

TEST(MovieActions, AutoRecordChecks) {
  MovieShell s;
  // Only the lowest byte, which stands for the setting, is looked at here; the others are checked
  // as a whole in the next step.
  EXPECT_EQ(checkAutoRecordMovie(s.app.movies, *s.app.console, s.app.session,
                                 s.app.settings.vars.auto_record_on_startup, s.app.settings.storage) &
                0xFF,
            0u)
      << "the setting is off";
  s.app.settings.vars.auto_record_on_startup = true;
  // The four low bytes are the conditions that must hold: setting on, media open, no lock-on,
  // movie name available. The four high bytes are things that must be absent: a recording, a
  // playback and the two names tried below.
  EXPECT_EQ(checkAutoRecordMovie(s.app.movies, *s.app.console, s.app.session,
                                 s.app.settings.vars.auto_record_on_startup, s.app.settings.storage),
            0x01010101ull);
  // Goes through both name fields by member pointer. Either one alone blocks automatic recording,
  // and each is cleared again so that the next round tests the other by itself.
  for (std::string MovieRecord::*env : {&MovieRecord::recordEnv, &MovieRecord::playEnv}) {
    s.app.movies.*env = "unused.gmovie";
    EXPECT_FALSE(autoRecordApplies(checkAutoRecordMovie(s.app.movies, *s.app.console, s.app.session,
                                                        s.app.settings.vars.auto_record_on_startup,
                                                        s.app.settings.storage)));
    // Called although the checks do not apply, to show that the start consults them itself and
    // does not rely on its caller.
    startAutoRecordMovie(s.app.sessionScene());
    EXPECT_FALSE(s.app.movies.recorder.recording);
    (s.app.movies.*env).clear();
  }
  // Media opened with the setting on record from power-on.
  s.dispatch(A::OpenMedia, s.app.session.media.path);
  EXPECT_TRUE(s.app.movies.recorder.recording);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie recording started");
}

// A name taken after the recording started is left alone; a failed write
// keeps the movie, and the next Stop Recording saves it.
TEST(MovieSaving, TakenNamesAndFailedWritesLoseNothing) {
  MovieShell s;
  s.dispatch(A::RecordMovie);
  s.run(4, kMovieA);
  const fs::path target = s.app.movies.recordingPath;
  // The target name was chosen when the recording started, and this file takes it before the stop.
  // The temporary stream closes at the end of the statement, so its text is on disk by then.
  std::ofstream(target) << "someone else's";
  s.dispatch(A::StopMovieRecording);
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
  fs::path next = target;
  // The save moves on to a numbered name beside the first choice: the same stem with "-01" added.
  next.replace_filename(target.stem().string() + "-01.gmovie");
  EXPECT_EQ(loaded(next).changes, (std::vector<movie::StateChange>{{1, kMovieA}, {4, kMovieA}}));

  // The movie folder is a file while the recording stops.
  s.dispatch(A::RecordMovie);
  s.run(2, kMovieStart);
  const fs::path folder = s.movieFolder();
  // The folder is moved aside with its two files, and a plain file takes its name. Creating the
  // movie folder then fails, which makes the save fail with it.
  fs::rename(folder, s.dir / "aside");
  std::ofstream(folder) << "not a folder";
  testing::internal::CaptureStdout();
  s.dispatch(A::StopMovieRecording);
  const std::string out = movieLines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(out.rfind("Movie save failed: Failed to create ", 0), 0u) << out;
  EXPECT_NE(out.find("kept"), std::string::npos) << out;
  EXPECT_EQ(s.app.ui->overlay.statusText,
            "Movie save failed; the recording is kept and Stop Recording tries again");
  // The movie has moved from the recorder to the unsaved list. Recording is over, but its frames
  // are still held in memory.
  ASSERT_EQ(s.app.movies.unsaved.size(), 1u);
  EXPECT_FALSE(s.app.movies.recorder.recording);

  fs::remove(folder);
  // Nothing is being recorded now, so the same action retries the kept movie. With the blocking
  // file removed, the folder can be created again.
  s.dispatch(A::StopMovieRecording);
  EXPECT_TRUE(s.app.movies.unsaved.empty());
  // Just one, because the earlier files went along with the folder that was moved aside.
  ASSERT_EQ(s.movies().size(), 1u);
  EXPECT_EQ(loaded(s.movies()[0]).changes,
            (std::vector<movie::StateChange>{{1, kMovieStart}, {2, kMovieStart}}));
}

// The shutdown's last try: each kept movie once, a failure stays kept.
TEST(MovieSaving, EveryKeptMovieIsTriedOnceMore) {
  MovieShell s;
  const fs::path folder = s.movieFolder();
  std::ofstream(s.dir / "file") << "not a folder";
  // The middle movie's parent is a regular file, so it cannot be written. Placing it between two
  // good ones shows that a failure does not end the pass.
  s.app.movies.unsaved = {{movie::Movie{{}, {{1, kMovieA}}}, folder / "a.gmovie"},
                          {movie::Movie{{}, {{1, kMovieRight}}}, s.dir / "file" / "b.gmovie"},
                          {movie::Movie{{}, {{1, kMovieStart}}}, folder / "c.gmovie"}};
  retryAllUnsavedMovies(s.app.movies, *s.app.ui);
  ASSERT_EQ(s.app.movies.unsaved.size(), 1u);
  // The kept entry is recognised by its button: Right belongs to the movie that could not be
  // written.
  EXPECT_EQ(s.app.movies.unsaved[0].movie.changes[0].mask, kMovieRight);
  const std::vector<fs::path> saved = s.movies();
  ASSERT_EQ(saved.size(), 2u);
  // Adding the two masks makes the check independent of the order in which the files are listed:
  // 0x10 + 0x80, whichever comes first.
  EXPECT_EQ(loaded(saved[0]).changes[0].mask + loaded(saved[1]).changes[0].mask, kMovieA + kMovieStart);
}

TEST(MovieList, CardsOfFilesThatDoNotParse) {
  MovieShell s;
  // An output stream does not create folders, and no recording has been saved here that would have
  // made this one.
  fs::create_directories(s.movieFolder());
  std::ofstream(s.movieFolder() / "broken.gmovie") << "not a movie\n";
  movie::Movie pal{{}, {{1, 0}, {3000, kMovieA}}};
  pal.header.video = "PAL";
  ASSERT_TRUE(movie::saveMovieFile(s.movieFolder() / "good.gmovie", pal));
  s.dispatch(A::RefreshMovies);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Movie list refreshed");
  ASSERT_EQ(s.app.ui->movies.movieItems.size(), 2u);
  const AppUI::MovieItem& broken = s.app.ui->movies.movieItems[0];
  EXPECT_EQ(broken.name, "broken.gmovie");
  EXPECT_EQ(broken.path, (s.movieFolder() / "broken.gmovie").string());
  EXPECT_FALSE(broken.modified.empty());
  // Joining the four texts checks in one step that each is empty. A broken file is still listed
  // with its name, path and time, so the user can find it, but nothing is made up about its
  // content.
  EXPECT_EQ(broken.duration + broken.frames + broken.inputs + broken.video, "");
  const AppUI::MovieItem& good = s.app.ui->movies.movieItems[1];
  // The last change is on frame 3000, and at the 50 frames a second of PAL that makes 60 seconds.
  // At 60 a second the card would read 0:50.
  EXPECT_EQ(good.duration, "1:00");
  EXPECT_EQ(good.frames, "3,000");
  EXPECT_EQ(good.inputs, "2");
  EXPECT_EQ(good.video, "PAL");
}

}  // namespace
