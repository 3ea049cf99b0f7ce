// Start-up media through the real shell (headless, and in a hidden window
// where the sound device matters): the no-media tail, a missing ROM, --state
// with its warnings and its picture, the automatic slot, the movie step and
// its refusal, and the notices that join a load error.
#include <SDL3/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/desktop_app.h"
#include "app/session.h"
#include "app/tests/shell_test_support.h"
#include "config/config_dir.h"
#include "machine/genesis.h"
#include "media/tests/media_test_util.h"
#include "render/vulkan_context.h"
#include "session/state_slots.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_files.h"
#include "tests/support/testdata.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

using zudarodi::test::TempDir;

// Startup runs inside the constructor, so a test prepares its folder, config.ini and environment
// first, then builds the shell and reads `status` and `app`. The folder is declared before the
// shell in each test, so it is removed only after the shell has gone.
struct StartupShell {
  ShellArgs args;
  DesktopApp app{DesktopApp::Options{.headless = true}};
  int status = 0;
  StartupShell(const TempDir& dir, std::vector<std::string> extra)
      : args([&] {
          std::vector<std::string> w = {"zudarodi", "--config-dir", dir.path().string()};
          w.insert(w.end(), extra.begin(), extra.end());
          return w;
        }()) {
    // The body runs after `app` is built, so the result is that of a complete start. Extra
    // arguments come after --config-dir, which keeps the settings, slots and cache of a test
    // inside its own folder.
    status = app.startup(args.argc(), args.argv());
  }
  ~StartupShell() {
    // A start that ended with another status, such as 1 for a refused option, is not shut down
    // here. The override is global and is cleared in both cases, or the next test would inherit
    // the path of a removed folder.
    if (status == DesktopApp::kContinue) app.shutdown();
    configDirOverride.clear();
  }
};

// A state of `rom` after `frames` frames, written where the shell can read it.
void saveStateAfter(const std::filesystem::path& rom, int frames, const std::filesystem::path& out) {
  Genesis console;
  // A failed ASSERT returns from this helper only and the calling test goes on, so a bad ROM shows
  // up here first and again as a state that does not load. The saved state carries the frame
  // count, which is how callers tell a resumed game (200) from a power-on (0).
  ASSERT_TRUE(console.loadROM(rom.string().c_str()));
  for (int i = 0; i < frames; ++i) console.runFrame();
  std::string error;
  ASSERT_TRUE(console_state::saveStateFile(console, out, &error)) << error;
}

// Both the argument list and the folder are empty, so neither the command line nor a saved setting
// can name a game.
TEST(StartupMedia, NothingNamedShowsNoRomLoaded) {
  TempDir dir;
  StartupShell shell(dir, {});
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_FALSE(shell.app.session.romLoaded);
  EXPECT_EQ(shell.app.ui->overlay.statusText, "No ROM loaded");
  EXPECT_EQ(shell.app.windowTitle(), "ZudaroDI - No ROM loaded");
  EXPECT_TRUE(shell.app.ui->menuVisible);
}

TEST(StartupMedia, MissingRomKeepsRunningWithoutMedia) {
  TempDir dir;
  const std::string missing = (dir / "missing.bin").string();
  // Capturing has to start before the shell is built, because the constructor does the loading and
  // prints the message. It ends right after, so that later output goes to the real stream again.
  testing::internal::CaptureStdout();
  StartupShell shell(dir, {missing});
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_NE(out.find("Failed to load ROM: " + missing + "\n"), std::string::npos) << out;
  EXPECT_FALSE(shell.app.session.romLoaded);
  // Only the presence of a message is checked here; the exact wording for each kind of bad file is
  // compared in the tests that use refusedMedia.
  EXPECT_FALSE(shell.app.ui->overlay.statusText.empty());
  EXPECT_TRUE(shell.app.ui->menuVisible);
  shell.app.runPass();
  EXPECT_TRUE(shell.app.running);
  // A pass without a game still completes, but the console does not advance, so the count stays at
  // 0.
  EXPECT_EQ(shell.app.console->frameCount, 0);
}

TEST(StartupMedia, RomRunsAtOnceWithItsDescription) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  StartupShell shell(dir, {rom.string()});
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_TRUE(shell.app.session.romLoaded);
  EXPECT_FALSE(shell.app.ui->menuVisible) << "a ROM named on the command line runs at once";
  EXPECT_EQ(shell.app.ui->overlay.statusText, shell.app.describeLoadedMedia());
  shell.app.runPass();
  // Startup itself runs no frame and one pass runs exactly one, so the count is 1. The frame
  // arithmetic of the tests below rests on this.
  EXPECT_EQ(shell.app.console->frameCount, 1);
}

TEST(StartupMedia, StateLoadsAndRunsOnAsTheConsoleWould) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  const std::filesystem::path state = dir / "after200.gst";
  saveStateAfter(rom, 200, state);
  testing::internal::CaptureStdout();
  StartupShell shell(dir, {rom.string(), "--state", state.string()});
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_NE(out.find("Loaded save state: " + state.string() + "\n"), std::string::npos) << out;
  EXPECT_EQ(shell.app.ui->overlay.statusText, shell.app.describeLoadedMedia());
  EXPECT_EQ(shell.app.console->frameCount, 200);
  // One frame a pass takes the shell from frame 200 to frame 300, the same point the reference
  // console reaches with its own 100 runFrame calls.
  for (int i = 0; i < 100; ++i) shell.app.runPass();

  // The console alone, from the same state, 100 frames on.
  Genesis reference;
  ASSERT_TRUE(reference.loadROM(rom.string().c_str()));
  ASSERT_TRUE(reference.loadStateFromFile(state.string()));
  for (int i = 0; i < 100; ++i) reference.runFrame();
  EXPECT_EQ(shell.app.console->frameCount, reference.frameCount);
  // The comparison covers 320 by 224, that is 71,680 pixels of 32 bits. The game must therefore
  // show a picture of at least that size at frame 300, with its rows lying one after the other.
  const size_t pixels = size_t(320) * 224;
  const uint32_t* expected = reference.framePicture().pixels;
  EXPECT_TRUE(std::equal(expected, expected + pixels, shell.app.console->framePicture().pixels))
      << "the picture 100 frames after the state differs from the console's";
}

// The same game with one changed byte past the header, in `dir`.
std::filesystem::path revisedCopy(const std::filesystem::path& rom, const TempDir& dir) {
  const std::filesystem::path revised = dir / "revised.bin";
  // copy_file fails when the target exists, so this can be called once for each folder.
  std::filesystem::copy_file(rom, revised);
  // Opening for both reading and writing keeps the contents; an output stream alone would empty
  // the file. The stream closes as the function returns, so the caller finds the changed byte on
  // disk.
  std::fstream f(revised, std::ios::in | std::ios::out | std::ios::binary);
  // Offset 0x1000 is 4096, well past the header that ends at 0x1FF, so the game still identifies
  // itself the same way and only its contents differ. The ROM must hold some other value there, or
  // both copies would be equal.
  f.seekp(0x1000);
  f.put('\x5A');
  return revised;
}

TEST(StartupMedia, StateOfAnotherRevisionLoadsWithTheChecksumWarning) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  const std::filesystem::path revised = revisedCopy(rom, dir);
  const std::filesystem::path state = dir / "revised.gst";
  // The state comes from the changed copy while the shell below runs the original, so the two
  // checksums disagree.
  saveStateAfter(revised, 200, state);
  StartupShell shell(dir, {rom.string(), "--state", state.string()});
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_EQ(shell.app.ui->overlay.statusText, "State ROM/patch checksum mismatch; loaded anyway");
}

// A relaunch file (of either form) resumes its own game and goes; one of
// another revision, as a player's file loads anyway, is refused with the
// reason, the game starts from power-on and the file stays for the sweep.
TEST(StartupMedia, AResumeRefusesAStateOfAnotherGame) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  const std::filesystem::path revised = revisedCopy(rom, dir);
  const std::string refusal = "Save state is of another ROM or patch; not loaded";
  // Two file names are crossed with two origins of the state. The name is what selects the strict
  // treatment: the same mismatch under the name revised.gst loads with a warning in the test
  // above.
  const struct {
    const char* name;
    const char* file;
    bool ownGame;
  } cases[] = {
      {"own game", "relaunch-1-0123456789abcdef.state", true},
      {"own game, the earlier versions' name", "relaunch-1.state", true},
      {"another revision", "relaunch-1-0123456789abcdef.state", false},
      {"another revision, the earlier versions' name", "relaunch-1.state", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path state = dir / c.file;
    saveStateAfter(c.ownGame ? rom : revised, 200, state);
    testing::internal::CaptureStdout();
    {
      // The shell lives in its own block so that it has shut down before the state file is removed
      // and the next case starts on the same folder.
      StartupShell shell(dir, {rom.string(), "--state", state.string()});
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_EQ(shell.status, DesktopApp::kContinue);
      if (c.ownGame) {
        EXPECT_EQ(shell.app.console->frameCount, 200);
        EXPECT_EQ(shell.app.ui->overlay.statusText,
                  "Resumed where you left off: " + shell.app.describeLoadedMedia());
        // No pass has run yet, so the file was already deleted during startup, once its state was
        // in the console.
        EXPECT_FALSE(std::filesystem::exists(state));
      } else {
        EXPECT_EQ(shell.app.console->frameCount, 0);
        EXPECT_EQ(shell.app.ui->overlay.statusText, refusal);
        EXPECT_NE(out.find("Failed to load save state: " + state.string() + ": " + refusal + "\n"),
                  std::string::npos)
            << out;
        EXPECT_TRUE(std::filesystem::exists(state));
      }
    }
    // Cases share file names, so a refused file must not remain for the next one. After a
    // successful resume the file is already gone, and remove then does nothing.
    std::filesystem::remove(state);
  }
}

TEST(StartupMedia, UnreadableStateRunsFromPowerOn) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  const std::string state = (dir / "none.gst").string();
  testing::internal::CaptureStdout();
  StartupShell shell(dir, {rom.string(), "--state", state});
  const std::string out = testing::internal::GetCapturedStdout();
  // The line break directly after the path matters: a file that cannot be read is reported without
  // a reason, while a refused state has a colon and the reason there.
  EXPECT_NE(out.find("Failed to load save state: " + state + "\n"), std::string::npos) << out;
  EXPECT_EQ(shell.app.ui->overlay.statusText, "Failed to load requested save state");
  EXPECT_EQ(shell.app.console->frameCount, 0);
}

TEST(StartupMedia, StateOfAnotherBoardSaysWhyInTheStatusLineAndOnStandardOutput) {
  TempDir dir;
  const std::filesystem::path knuckles = dir / "sk.md", sonic3 = dir / "s3.md";
  // Both cartridges are generated, so this test needs no game from the test data.
  zudarodi::test::writeFile(knuckles, media_test::makeRom(0x80000, 2, "JUE", "Sonic & Knuckles"));
  zudarodi::test::writeFile(sonic3, media_test::makeRom(0x80000, 4, "JUE", "SONIC THE HEDGEHOG 3"));
  const std::string state = (dir / "pair.gst").string();
  {
    Genesis pair;
    ASSERT_TRUE(pair.loadLockOn(knuckles.c_str(), sonic3.c_str()));
    for (int i = 0; i < 10; ++i) pair.runFrame();
    std::string error;
    ASSERT_TRUE(console_state::saveStateFile(pair, state, &error)) << error;
  }
  // The pair's state given to the upper cartridge alone.
  testing::internal::CaptureStdout();
  StartupShell shell(dir, {sonic3.string(), "--state", state});
  const std::string out = testing::internal::GetCapturedStdout();
  // One string serves both checks below, which holds the status line and standard output to the
  // same wording.
  const std::string why =
      "Save state cartridge board mismatch (state for lock-on cartridge, running plain cartridge)";
  EXPECT_NE(out.find("Failed to load save state: " + state + ": " + why + "\n"), std::string::npos) << out;
  EXPECT_EQ(shell.app.ui->overlay.statusText, why);
  EXPECT_EQ(shell.app.console->frameCount, 0);
}

TEST(StartupMedia, StateWithAutomaticRecordingEndsWithStatusOne) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the setting is on disk before the
  // shell reads it.
  std::ofstream(dir / "config.ini") << "[movies]\nauto_record_on_startup = true\n";
  const std::filesystem::path state = dir / "s.gst";
  saveStateAfter(rom, 10, state);
  testing::internal::CaptureStderr();
  StartupShell shell(dir, {rom.string(), "--state", state.string()});
  const std::string err = testing::internal::GetCapturedStderr();
  // The conflict ends the start instead of dropping one of the two requests. The status is not
  // kContinue, so the destructor skips the shutdown.
  EXPECT_EQ(shell.status, 1);
  EXPECT_NE(
      err.find("--state cannot be used while movie auto-record is enabled: a movie replays from power-on"),
      std::string::npos)
      << err;
}

TEST(StartupMedia, PlaybackWinsOverRecording) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  const std::filesystem::path played = dir / "in.gmovie";
  movie::Movie m;
  // The last change stands at 10, so the twelve passes below go beyond it and playback has to end
  // by itself.
  m.changes = {{3, 1u << 7}, {10, 0}};
  ASSERT_TRUE(movie::saveMovieFile(played, m));
  const std::filesystem::path recorded = dir / "out.gmovie";
  setenv("GENESIS_PLAY_MOVIE", played.c_str(), 1);
  setenv("GENESIS_RECORD_MOVIE", recorded.c_str(), 1);
  {
    StartupShell shell(dir, {rom.string()});
    // Cleared as soon as startup has read them and before any assertion can leave the test, so
    // that no later shell in this process plays or records.
    unsetenv("GENESIS_PLAY_MOVIE");
    unsetenv("GENESIS_RECORD_MOVIE");
    ASSERT_EQ(shell.status, DesktopApp::kContinue);
    EXPECT_TRUE(shell.app.movies.playback.active);
    EXPECT_FALSE(shell.app.movies.recorder.recording);
    for (int i = 0; i < 12; ++i) shell.app.runPass();
    EXPECT_FALSE(shell.app.movies.playback.active) << "playback did not end after its last change";
  }
  // Checked after the block, so that the shutdown, too, has had its chance to write a recording.
  EXPECT_FALSE(std::filesystem::exists(recorded));
}

TEST(StartupMedia, AutomaticSlotLoadsOnlyWhenThereIsOne) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  std::ofstream(dir / "config.ini") << "[emulation]\nauto_load_state = true\n";
  {
    StartupShell shell(dir, {rom.string()});
    ASSERT_EQ(shell.status, DesktopApp::kContinue);
    EXPECT_EQ(shell.app.console->frameCount, 0);
    EXPECT_EQ(shell.app.ui->overlay.statusText, shell.app.describeLoadedMedia())
        << "no slot: nothing to show";
    for (int i = 0; i < 30; ++i) shell.app.runPass();
    // Thirty passes put the console at frame 30, and that number marks the state. The second start
    // names no slot, so finding 30 there shows that slot 3 was picked up automatically.
    ASSERT_TRUE(shell.app.console->saveState(3));
  }
  // The first shell must be gone by now: its destructor clears the global folder override, which
  // would otherwise be taken from under this one.
  StartupShell shell(dir, {rom.string()});
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_EQ(shell.app.console->frameCount, 30);
}

TEST(StartupMedia, LostGpuDeviceSavesTheRecordingFirst) {
  ZUDARODI_REQUIRE_TESTDATA(rom, "roms/miniplanets.bin");
  TempDir dir;
  const std::filesystem::path recorded = dir / "out.gmovie";
  setenv("GENESIS_RECORD_MOVIE", recorded.c_str(), 1);
  {
    StartupShell shell(dir, {rom.string()});
    unsetenv("GENESIS_RECORD_MOVIE");
    ASSERT_EQ(shell.status, DesktopApp::kContinue);
    ASSERT_TRUE(shell.app.movies.recorder.recording);
    for (int i = 0; i < 5; ++i) shell.app.runPass();
    // What checkVkResult runs before it ends the process.
    ASSERT_NE(g_vkEmergencyHandler, nullptr);
    g_vkEmergencyHandler();
    // Checked while the shell is still alive, so the file can only come from the handler and not
    // from the normal shutdown.
    EXPECT_TRUE(std::filesystem::exists(recorded));
  }
  EXPECT_EQ(g_vkEmergencyHandler, nullptr) << "the handler outlived its shell";
}

// A made-up BIOS image: the size and the "SEGA" the start-up check wants.
std::filesystem::path fakeMcdBios(const TempDir& dir) {
  // 131072 bytes are 128 KiB, all zero apart from the four letters at 0x100. There is no program
  // in it, so the tests using it check the start only and run no passes.
  std::vector<char> bytes(131072, 0);
  bytes[0x100] = 'S', bytes[0x101] = 'E', bytes[0x102] = 'G', bytes[0x103] = 'A';
  const std::filesystem::path path = dir / "bios.bin";
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

TEST(StartupMedia, McdBootWithoutDiscRunsTheBios) {
  TempDir dir;
  const std::filesystem::path bios = fakeMcdBios(dir);
  StartupShell shell(dir, {"--mcd-boot", "--mcd-bios", bios.string()});
  ASSERT_EQ(shell.status, DesktopApp::kContinue);
  EXPECT_TRUE(shell.app.session.romLoaded);
  EXPECT_TRUE(shell.app.console->hasMcd());
  // The interface knows the board is there (the debugger's Mega-CD tabs, the
  // tray controls), as after any other load that brings it.
  EXPECT_TRUE(shell.app.ui->mcdPresent);
  EXPECT_EQ(shell.app.ui->cdTrayOpen, shell.app.console->mcdTrayOpen());
  EXPECT_EQ(shell.app.ui->overlay.statusText, "Mega-CD BIOS booted (no disc)");
  EXPECT_FALSE(shell.app.ui->menuVisible);
}

TEST(StartupMedia, McdBootWithMissingDiscEndsWithStatusOne) {
  TempDir dir;
  const std::filesystem::path bios = fakeMcdBios(dir);
  const std::string disc = (dir / "missing.cue").string();
  testing::internal::CaptureStderr();
  StartupShell shell(dir, {"--mcd-boot", "--mcd-bios", bios.string(), "--disc", disc});
  const std::string err = testing::internal::GetCapturedStderr();
  // A missing disc ends the start, unlike a missing ROM, after which the shell keeps running
  // without media.
  EXPECT_EQ(shell.status, 1);
  EXPECT_NE(err.find("error: Mega-CD disc not found: " + disc + "\n"), std::string::npos) << err;
}

// A ROM named on the command line that does not load, and what the loader
// says of it.
struct RefusedMedia {
  std::string path;
  std::string error;
};

// The files are made on each call. Repeating it on the same folder is harmless, since an existing
// directory is accepted and the empty file is just emptied again. The missing file stays first
// because a caller picks it by index 0.
std::vector<RefusedMedia> refusedMedia(const TempDir& dir) {
  std::filesystem::create_directories(dir / "folder.bin");
  std::ofstream(dir / "empty.bin").flush();
  const std::string missing = (dir / "missing.bin").string(), folder = (dir / "folder.bin").string();
  return {{missing, "Could not open file: " + missing},
          {folder, "Could not open file: " + folder},
          {(dir / "empty.bin").string(), "File too small to be a valid ROM"}};
}

// Another program running on the same configuration folder: its folder in
// the disc-archive cache, locked, with a disc it extracted.
class OtherProgram {
 public:
  explicit OtherProgram(const std::filesystem::path& config)
      : folder(config / "disc_cache" / "run-9-0badc0de") {
    std::filesystem::create_directories(folder / "0123abcd");
    std::ofstream(folder / "0123abcd" / "game.iso") << "disc";
    // flock ties a lock to the opened file and not to the process, so the shell's own attempt on
    // this file conflicts even though both run in one process.
    fd = ::open((folder / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  }
  ~OtherProgram() { quit(); }
  void quit() {
    // Closing the descriptor releases the lock but leaves the folder and its disc, as after a
    // program that ended without tidying up. Setting -1 lets the destructor call this again
    // without closing twice.
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool discKept() const { return std::filesystem::exists(folder / "0123abcd" / "game.iso"); }

  const std::filesystem::path folder;

 private:
  int fd = -1;
};

TEST(StartupMedia, BesideAnotherRunningProgramTheLoadErrorStaysAboveTheNotice) {
  TempDir dir;
  OtherProgram other(dir.path());
  const std::string notice = UI::tr(UI::Text::AnotherInstanceIsRunning);
  for (const RefusedMedia& media : refusedMedia(dir)) {
    SCOPED_TRACE(media.path);
    testing::internal::CaptureStdout();
    StartupShell shell(dir, {media.path});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(shell.status, DesktopApp::kContinue);
    // The load error comes first and the notice follows on its own line; neither may replace the
    // other.
    EXPECT_EQ(shell.app.ui->overlay.statusText, media.error + "\n" + notice);
    EXPECT_GE(shell.app.ui->overlay.statusSeconds, 10.0f);
    EXPECT_NE(
        out.find("Warning: another ZudaroDI is running with the configuration folder " + dir.path().string()),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("Failed to load ROM: " + media.path + "\n"), std::string::npos) << out;
    EXPECT_TRUE(other.discKept());
  }
  // That program gone, its folder goes at the next start, without a notice.
  other.quit();
  {
    StartupShell shell(dir, {refusedMedia(dir)[0].path});
    // The exact comparison also shows that the notice is gone, as it would add a second line.
    EXPECT_EQ(shell.app.ui->overlay.statusText, refusedMedia(dir)[0].error);
  }
  // Checked after the shell has shut down: the whole cache folder has to be gone, not just the
  // part the other program left.
  EXPECT_FALSE(std::filesystem::exists(dir / "disc_cache"));
}

// An SDL hint for one scope, over the environment's (the test command
// names the dummy driver), reset afterwards. SDL_Quit forgets it too.
class ScopedHint {
 public:
  ScopedHint(const char* name, const std::string& value) : name(name) {
    // The override priority is needed because an environment variable otherwise wins over a hint
    // set in code. SDL keeps its own copy of the value, so a temporary string will do, but `name`
    // is kept as a bare pointer and must be a literal or outlive this object.
    SDL_SetHintWithPriority(name, value.c_str(), SDL_HINT_OVERRIDE);
  }
  ~ScopedHint() { SDL_ResetHint(name); }

 private:
  const char* name;
};

TEST(StartupMedia, WithoutASoundDeviceTheLoadErrorStaysAboveTheSoundNotice) {
  TempDir dir;
  writeAnsweredConfig(dir.path());
  const std::string notice = UI::tr(UI::Text::NoSoundDeviceWasFound);
  for (const RefusedMedia& media : refusedMedia(dir)) {
    SCOPED_TRACE(media.path);
    // SDL's disk driver opens no device when its output file cannot be made.
    ScopedHint driver(SDL_HINT_AUDIO_DRIVER, "disk");
    // The folder "none" is not created, so the driver cannot make its output file and opening the
    // device fails on any machine, with or without sound hardware.
    ScopedHint file(SDL_HINT_AUDIO_DISK_OUTPUT_FILE, (dir / "none" / "audio.raw").string());
    ShellArgs args({"zudarodi", "--config-dir", dir.path().string(), media.path});
    // StartupShell is headless, so this test builds the app itself with a hidden window and has to
    // do the shutdown and the clearing of the override by hand. The hints are declared earlier and
    // so outlast the app.
    DesktopApp app{DesktopApp::Options{.hiddenWindow = true}};
    ASSERT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
    // A missing sound device leaves the stream null but does not stop the start, which returned
    // kContinue above.
    EXPECT_EQ(app.audioDevice.stream, nullptr);
    EXPECT_EQ(app.ui->overlay.statusText, media.error + "\n" + notice);
    app.shutdown();
    configDirOverride.clear();
  }
}

}  // namespace
