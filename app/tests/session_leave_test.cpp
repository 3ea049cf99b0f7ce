/*
 * Checks the ways a session ends: quitting, closing the ROM, ending on a signal and restarting
 * into a new process, followed by smaller actions such as reset, frame step and opening the menu.
 * Leaving is a chain in which battery memory and the Auto state are written first, and a failed
 * write keeps the session alive unless a signal or an explicit quit without saving ends it. A
 * restart also writes a relaunch state and puts its path on a new command line. The tests hand
 * that line to a second shell and compare processor state, frame number and a counter in work RAM.
 * Many failures are provoked by putting a regular file where the app needs a folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <ostream>

#include "app/movie_actions.h"
#include "app/relaunch.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "state/cheat_engine.h"
#include "tests/support/file_size_limit.h"

namespace {

using session_test::Bytes;
using session_test::Shell;
namespace fs = std::filesystem;

// Matches whole words, so "--mcd-ram-cart" is not found in "--mcd-ram-cart=128".
bool listsName(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The file a restart's command line hands over with "--state"; empty
// without one.
std::string statePassed(const std::vector<std::string>& words) {
  // A "--state" that is the last word has no value and also gives the empty string, rather than
  // reading past the end.
  const auto it = std::find(words.begin(), words.end(), "--state");
  return it == words.end() || it + 1 == words.end() ? std::string() : *(it + 1);
}

// The names of relaunch files in `folder`.
std::vector<fs::path> relaunchFiles(const fs::path& folder) {
  std::vector<fs::path> files;
  // Looks at the folder itself and not below it, and throws if the folder is missing. Searching
  // backwards from position 0 can match just at the start, so this is a prefix test.
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().rfind("relaunch-", 0) == 0) files.push_back(entry.path());
  return files;
}

// The words after the executable that name the media.
std::vector<std::string> tail(const std::vector<std::string>& words, size_t count) {
  // Takes the last words: of five words, a count of 4 drops the first. A count above the size
  // returns all of them, so a short command line shows up as a failed comparison and not as a read
  // before the beginning.
  return std::vector<std::string>(words.end() - std::ptrdiff_t(std::min(count, words.size())), words.end());
}

TEST(SessionLeave, QuitWithoutMediaWritesNothing) {
  // Type 2 forces an Auto state when media is loaded, as the next test shows; without media even
  // that one leaves the folder unchanged.
  for (int type : {1, 2}) {
    Shell s;
    const auto before = session_test::snapshotFolder(s.dir.path());
    s.dispatch(type);
    EXPECT_FALSE(s.app.running);
    EXPECT_TRUE(s.app.sessionLeft);
    EXPECT_EQ(session_test::snapshotFolder(s.dir.path()), before);
  }
}

// Runs both action types with the setting on and off. Only type 1 with the setting off leaves slot
// 0 unwritten, and the program ends in all four cases.
TEST(SessionLeave, TheAutoStateIsForcedByActionTwoAndOptionalForActionOne) {
  const struct {
    int type;
    bool autoSave;
    bool written;
  } cases[] = {{1, false, false}, {1, true, true}, {2, false, true}, {2, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + (c.autoSave ? " auto-save on" : " auto-save off"));
    Shell s;
    const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
    s.dispatch(AppUI::OpenMedia, rom);
    ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
    s.frames(10);
    s.app.settings.vars.auto_save_state = c.autoSave;
    const std::string slot0 = s.app.console->getStatePath(0);
    s.dispatch(c.type);
    EXPECT_EQ(fs::exists(slot0), c.written);
    EXPECT_FALSE(s.app.running);
    EXPECT_TRUE(s.app.sessionLeft);
    if (c.written) {
      // The recents entry of the running media points at its new Auto state.
      ASSERT_FALSE(s.app.ui->recentMedia.recentRoms.empty());
      EXPECT_EQ(s.app.ui->recentMedia.recentRoms[0].autoStatePath, slot0);
      EXPECT_EQ(s.app.ui->latestSlot, 0);
      EXPECT_TRUE(s.app.ui->saveSlots[0].occupied);
    }
  }
}

TEST(SessionLeave, AFailedBatterySaveKeepsTheSession) {
  Shell s;
  // The argument true asks for the variant of the ROM that has battery memory and writes a byte to
  // it.
  const std::string rom = s.writeRom("sram.bin", session_test::bootCounterRom(true));
  s.dispatch(AppUI::OpenMedia, rom);
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  s.frames(5);
  // Hidden first, so that the visible menu below can come only from the refusal.
  s.app.ui->setVisible(false);
  // A regular file where the SRAM folder should be: no folder can be made
  // there, whoever runs the test.
  fs::remove_all(s.app.settings.storage.sram);
  // The parent has to exist before a file can be put in the folder's place.
  fs::create_directories(s.app.settings.storage.sram.parent_path());
  media_test::writeFile(s.app.settings.storage.sram, {1, 2, 3});
  s.dispatch(AppUI::Quit);
  EXPECT_TRUE(s.app.running);
  EXPECT_FALSE(s.app.sessionLeft);
  EXPECT_TRUE(s.app.session.romLoaded);
  // The refusal comes with its way out.
  EXPECT_TRUE(s.app.ui->menuVisible);
  EXPECT_TRUE(s.app.ui->confirmations.quitFailedModalOpen);
  s.app.ui->confirmations.quitFailedModalOpen = false;
  EXPECT_FALSE(s.app.ui->overlay.statusText.empty());
  // Either text is accepted: the general message, or one that names the blocked folder.
  EXPECT_TRUE(s.app.ui->overlay.statusText == "Failed to save SRAM / EEPROM" ||
              s.app.ui->overlay.statusText.find(s.app.settings.storage.sram.filename().string()) !=
                  std::string::npos)
      << s.app.ui->overlay.statusText;
  // Closing is refused the same way.
  s.dispatch(AppUI::CloseRom);
  EXPECT_TRUE(s.app.session.romLoaded);
  // Once the folder can be made again, the game's byte reaches the file.
  fs::remove(s.app.settings.storage.sram);
  // Nothing recreates the folder here, so the save has to do it. The byte arriving in the file
  // also shows that two refused attempts to leave did not lose the battery memory.
  s.dispatch(AppUI::Quit);
  EXPECT_FALSE(s.app.running);
  const auto sram = media_test::readFile(s.app.console->persistentMemoryPath());
  ASSERT_GE(sram.size(), 1u);
  EXPECT_EQ(sram[0], 0x5A);
}

TEST(SessionLeave, AFailedAutoStateSaysWhyAndOffersToQuitWithoutSaving) {
  for (int type : {int(AppUI::Quit), int(AppUI::SaveAutoStateAndQuit), int(AppUI::Restart)}) {
    SCOPED_TRACE(type);
    Shell s;
    const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
    s.dispatch(AppUI::OpenMedia, rom);
    ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
    s.frames(5);
    // Quit writes an Auto state only with this setting on, while SaveAutoStateAndQuit does so
    // regardless. Turning it on makes all three actions run into the blocked folder.
    s.app.settings.vars.auto_save_state = true;
    s.app.ui->setVisible(false);
    // A regular file where the saves folder should be.
    fs::remove_all(s.app.settings.storage.saves);
    fs::create_directories(s.app.settings.storage.saves.parent_path());
    media_test::writeFile(s.app.settings.storage.saves, {1});
    s.dispatch(type);
    EXPECT_TRUE(s.app.running);
    EXPECT_FALSE(s.app.sessionLeft);
    // The message names the folder and the system's reason.
    const std::string& why = s.app.ui->overlay.statusText;
    EXPECT_EQ(why.rfind("Failed to save Auto state: ", 0), 0u) << why;
    EXPECT_NE(why.find(s.app.settings.storage.saves.string()), std::string::npos) << why;
    // The first letter is left out so that both "Not a directory" and "not a directory" match.
    EXPECT_NE(why.find("ot a directory"), std::string::npos) << why;
    if (type == AppUI::Restart) {
      // A relaunch comes back to this session: a plain refusal.
      EXPECT_FALSE(s.app.ui->confirmations.quitFailedModalOpen);
      continue;
    }
    EXPECT_TRUE(s.app.ui->confirmations.quitFailedModalOpen);
    EXPECT_EQ(s.app.ui->confirmations.quitFailedReason, why);
    EXPECT_TRUE(s.app.ui->menuVisible);
    // Skips the write that failed. The file blocking the folder is still there afterwards, so
    // nothing was saved in its place.
    s.dispatch(AppUI::QuitWithoutSaving);
    EXPECT_FALSE(s.app.running);
    EXPECT_TRUE(s.app.sessionLeft);
    EXPECT_TRUE(fs::is_regular_file(s.app.settings.storage.saves));
  }
}

TEST(SessionLeave, ASignalEndsTheProgramAfterOneFailedSave) {
  Shell s;
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(AppUI::OpenMedia, rom);
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  s.app.settings.vars.auto_save_state = true;
  fs::remove_all(s.app.settings.storage.saves);
  fs::create_directories(s.app.settings.storage.saves.parent_path());
  media_test::writeFile(s.app.settings.storage.saves, {1});
  // Called directly, without an action. The same blocked folder makes a normal Quit stay and ask;
  // here the program ends after the failure and no dialog is left open.
  quitAfterSignal(s.app.quitScene());
  EXPECT_FALSE(s.app.running);
  EXPECT_TRUE(s.app.sessionLeft);
  EXPECT_FALSE(s.app.ui->confirmations.quitFailedModalOpen);
}

TEST(SessionLeave, RestartRebuildsTheSessionOnTheCommandLine) {
  {
    // The block ends this shell before the table below, which needs no running app.
    Shell s;
    const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
    s.dispatch(AppUI::OpenMedia, rom);
    s.dispatch(AppUI::Restart);
    EXPECT_FALSE(s.app.running);
    const auto& args = s.app.launch.restartArguments;
    // Stops here if the restart left no usable command line, before the words are compared.
    ASSERT_GE(args.size(), 3u);
    // The relaunch file's name is generated, so the expected list takes it from the arguments
    // themselves; the check after this one tells whether it has the right form.
    EXPECT_EQ(tail(args, 4),
              (std::vector<std::string>{rom, "--no-mcd-attach", "--state", statePassed(args)}));
    EXPECT_TRUE(isRelaunchStatePath(statePassed(args))) << statePassed(args);
    EXPECT_TRUE(listsName(args, "--config-dir"));
  }
  // The record for each kind of session, filled by hand.
  const struct {
    const char* name;
    RestartSession session;
    // The words expected at the end of the command line, in this order.
    std::vector<std::string> media;
  } cases[] = {
      {"lock-on pair",
       {true, {"/g/sk.md", AppUI::RecentLockOnPair, "/g/s2.md", 0, false, ""}, false, true, false},
       {"/g/sk.md", "--no-mcd-attach", "--lock-on", "/g/s2.md"}},
      {"disc",
       {true, {"/g/disc.cue", AppUI::RecentPlain, "", 128, true, "/bios"}, true, false, true},
       {"/g/disc.cue", "--no-mcd-attach", "--mcd-bios", "/bios", "--mcd-ram-cart=128", "--32x-attach"}},
      {"cartridge with disc",
       {true,
        {"/g/cart.md", AppUI::RecentCartridgeWithMegaCd, "/g/disc.cue", 0, false, "/bios"},
        true,
        true,
        true},
       {"/g/cart.md", "--mcd-attach", "--mcd-bios", "/bios", "--no-mcd-ram-cart", "--no-32x-attach", "--disc",
        "/g/disc.cue"}},
      {"BIOS with an empty drive",
       {true, {"", AppUI::RecentPlain, "", 0, false, "/bios"}, true, false, false},
       {"--mcd-boot", "--mcd-bios", "/bios", "--no-mcd-ram-cart", "--no-32x-attach"}},
      {"no media", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds only the program name and the closing null, so words naming media can come only from
    // the session record.
    const char* argv[] = {"zudarodi", nullptr};
    // The number in the record decides the RAM cartridge word when a Mega-CD is attached: 128
    // gives "--mcd-ram-cart=128" and 0 gives "--no-mcd-ram-cart". The lock-on pair has no Mega-CD
    // and gets neither.
    const std::vector<std::string> args = app_cli::restartArguments(
        1, argv, "zudarodi", RendererBackend::Auto, {}, AppConfig{}, buildRestartMedia(c.session), {});
    EXPECT_EQ(tail(args, c.media.size()), c.media);
    // A tail of zero words equals an empty list whatever the line holds, so the case without media
    // needs these checks of its own.
    if (c.media.empty()) {
      EXPECT_FALSE(listsName(args, "--mcd-boot"));
      EXPECT_FALSE(listsName(args, "--no-mcd-attach"));
    }
  }
}

// At 0x200: addq.w #1,$FF0000; bra.s 0x200. The word counts as long as the
// game runs, so it tells a resumed session from one started at power-on.
Bytes busyCounterRom() {
  Bytes rom = media_test::makeRom(0x20000, 11, "JUE", "BUSY COUNTER");
  // The addq takes six bytes, so the branch sits at 0x206 and counts from 0x208. Its displacement
  // 0xF8 is -8, which leads back to 0x200.
  const Bytes code = {0x52, 0x79, 0x00, 0xFF, 0x00, 0x00, 0x60, 0xF8};
  std::copy(code.begin(), code.end(), rom.begin() + 0x200);
  uint32_t sum = 0;
  // The header checksum is the sum of the big-endian words from 0x200 to the end, cut to 16 bits.
  // It has to be computed after the code is copied in, as the code lies in the summed range; the
  // two bytes written at 0x18E lie before it.
  for (size_t i = 512; i + 1 < rom.size(); i += 2) sum += (rom[i] << 8) | rom[i + 1];
  rom[0x18E] = uint8_t(sum >> 8);
  rom[0x18F] = uint8_t(sum);
  return rom;
}

// What tells one point of a run from another.
struct RunPoint {
  uint32_t pc;
  std::array<uint32_t, 8> d;
  int frame;
  uint16_t counter;
  // Compares every field, including all eight data registers.
  bool operator==(const RunPoint&) const = default;
};
// Lets a failed comparison print readable values. Only the first data register is printed, and the
// stream goes back to decimal so that the frame and counter are not shown in hex.
std::ostream& operator<<(std::ostream& os, const RunPoint& p) {
  return os << "pc=" << std::hex << p.pc << " d0=" << p.d[0] << std::dec << " frame=" << p.frame
            << " counter=" << p.counter;
}
RunPoint runPoint(const Genesis& console) {
  // The initializers follow the order of the fields. The registers start at zero and are copied in
  // below.
  RunPoint p{console.m68k.pc, {}, console.frameCount, session_test::bootCount(console)};
  std::copy(std::begin(console.m68k.d), std::end(console.m68k.d), p.d.begin());
  return p;
}

// The relaunch's command line without the executable, for the next shell.
std::vector<std::string> relaunchedWords(const DesktopApp& app) {
  const auto& args = app.launch.restartArguments;
  // The first word is the executable and is skipped. An empty list is returned as it is, since
  // stepping past its beginning would be invalid.
  return args.empty() ? args : std::vector<std::string>(args.begin() + 1, args.end());
}

TEST(SessionLeave, ARestartResumesTheGameAndTheNextQuitKeepsThatProgress) {
  for (const bool autoSave : {false, true}) {
    SCOPED_TRACE(autoSave ? "Auto slot on" : "Auto slot off");
    // Belongs to the test and not to a shell, so the ROM and the configuration outlive each
    // simulated process.
    zudarodi::test::TempDir shared;
    const std::string cfg = (shared / "cfg").string();
    media_test::writeFile(shared / "busy.bin", busyCounterRom());
    const std::string rom = (shared / "busy.bin").string();

    // Held by pointer so that this process can be ended at a chosen point, before the next one
    // starts.
    auto before = std::make_unique<Shell>(std::vector<std::string>{"--config-dir", cfg});
    // Recording or playback set in the environment would make the restart begin at power-on, so
    // the test drops both whatever the machine has set.
    before->app.movies.recordEnv.clear();
    before->app.movies.playEnv.clear();
    before->dispatch(AppUI::OpenMedia, rom);
    ASSERT_TRUE(before->app.session.romLoaded) << before->app.ui->overlay.statusText;
    before->frames(90);
    before->app.settings.vars.auto_save_state = autoSave;
    // Taken before the restart; the new process must show exactly this point without having run a
    // frame further.
    const RunPoint left = runPoint(*before->app.console);
    EXPECT_EQ(restartOutcome(before->app.quitScene()), AppUI::RestartOutcome::Resumes);
    before->dispatch(AppUI::Restart);
    ASSERT_FALSE(before->app.running);
    // Copied out, because the arguments disappear with the app when the shell is destroyed.
    const std::vector<std::string> words = relaunchedWords(before->app);
    const fs::path state = statePassed(words);
    ASSERT_TRUE(fs::is_regular_file(state));
    // The relaunch state is written in both rounds, the Auto slot only when the setting is on.
    EXPECT_EQ(fs::exists(before->app.console->getStatePath(0)), autoSave);
    before.reset();  // the old process shuts down before the new one starts

    // The new process: where the old one left, saying so, its file spent.
    auto after = std::make_unique<Shell>(words);
    after->app.movies.recordEnv.clear();
    after->app.movies.playEnv.clear();
    ASSERT_TRUE(after->app.session.romLoaded);
    // The counter grows for as long as the game runs, so a start from power-on could not match
    // this point.
    EXPECT_EQ(runPoint(*after->app.console), left);
    EXPECT_EQ(after->app.ui->overlay.statusText,
              "Resumed where you left off: " + after->app.describeLoadedMedia());
    EXPECT_FALSE(fs::exists(state));
    // Moves the game past the restart, so that the state written by the quit differs from the one
    // carried over.
    after->frames(30);
    const RunPoint quitAt = runPoint(*after->app.console);
    // Turned on in both rounds, because the last part needs the Auto slot from this quit.
    after->app.settings.vars.auto_save_state = true;
    after->dispatch(AppUI::Quit);
    ASSERT_FALSE(after->app.running);
    const std::string slot0 = after->app.console->getStatePath(0);
    after.reset();

    // The Auto slot that quit wrote is past the restart, not from power-on;
    // a player's own state file is loaded as such and stays.
    Shell check({"--config-dir", cfg, "--state", slot0, rom});
    EXPECT_EQ(runPoint(*check.app.console), quitAt);
    EXPECT_GT(quitAt.frame, left.frame);
    EXPECT_TRUE(fs::exists(slot0));
    // The text has no "Resumed" prefix, and the file above still exists: both the notice and the
    // removal are kept for relaunch files.
    EXPECT_EQ(check.app.ui->overlay.statusText, check.app.describeLoadedMedia());
  }
}

TEST(SessionLeave, ARestartCarriesAStateOnlyWhereTheNewProcessCanResumeFromIt) {
  using Outcome = AppUI::RestartOutcome;
  const struct {
    const char* name;
    bool media;
    // Sets up the condition after the media is open and just before the outcome is asked for.
    std::function<void(DesktopApp&)> set;
    Outcome outcome;
  } cases[] = {
      {"no media", false, [](DesktopApp&) {}, Outcome::NoGame},
      {"plain", true, [](DesktopApp&) {}, Outcome::Resumes},
      // The new process would record from power-on, and a state with an
      // automatic recording ends it with status 1.
      {"auto-record", true, [](DesktopApp& a) { a.settings.vars.auto_record_on_startup = true; },
       Outcome::FromPowerOn},
      {"recording from the environment", true, [](DesktopApp& a) { a.movies.recordEnv = "x.gmovie"; },
       Outcome::FromPowerOn},
      {"playing from the environment", true, [](DesktopApp& a) { a.movies.playEnv = "y.gmovie"; },
       Outcome::FromPowerOn},
      {"movie playing", true, [](DesktopApp& a) { a.movies.playback.active = true; },
       Outcome::ResumesMovieStops},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell s;
    // Cleared first, so that only the row's own setting decides the outcome.
    s.app.movies.recordEnv.clear();
    s.app.movies.playEnv.clear();
    if (c.media) {
      s.dispatch(AppUI::OpenMedia, s.writeRom("counter.bin", session_test::bootCounterRom(false)));
      s.frames(5);
    }
    c.set(s.app);
    // Asks for the outcome before the restart happens. The rest of the row checks that the command
    // line and the folder agree with the answer.
    EXPECT_EQ(restartOutcome(s.app.quitScene()), c.outcome);
    s.dispatch(AppUI::Restart);
    EXPECT_FALSE(s.app.running);
    const bool carried = c.outcome == Outcome::Resumes || c.outcome == Outcome::ResumesMovieStops;
    EXPECT_EQ(listsName(s.app.launch.restartArguments, "--state"), carried);
    const std::vector<fs::path> files = relaunchFiles(s.cfg());
    // A restart from power-on must leave no state file behind, since no command line would point
    // to it.
    EXPECT_EQ(files.size(), carried ? 1u : 0u);
    if (carried && !files.empty()) {
      EXPECT_EQ(statePassed(s.app.launch.restartArguments), files[0].string());
    }
    // The flag was set by hand without opening a movie, so it is taken down before the shell shuts
    // down.
    s.app.movies.playback.active = false;
  }
}

// A restart whose state file cannot be made, or is made and then cannot be
// filled, keeps the session and leaves no relaunch file behind: an empty one
// would be a state that cannot load.
TEST(SessionLeave, ARestartWhoseStateCannotBeWrittenKeepsTheSession) {
  const struct {
    const char* name;
    bool noFolder;  // else the file is made and its write fails
    const char* said;
  } cases[] = {
      {"no file can be made", true, "Failed to save the state for the restart: could not create "},
      {"the made file cannot be filled", false, "Failed to save the state for the restart: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shell s;
    s.dispatch(AppUI::OpenMedia, s.writeRom("counter.bin", session_test::bootCounterRom(false)));
    s.frames(5);
    // With the Auto state off, the only state left to write is the one for the restart, so the
    // failure has to come from there.
    s.app.settings.vars.auto_save_state = false;
    // A name beside the configuration folder, so the folder can be moved away and brought back
    // with its contents.
    const fs::path aside = s.cfg().string() + ".aside";
    if (c.noFolder) {
      // A file where the configuration folder should be.
      fs::rename(s.cfg(), aside);
      media_test::writeFile(s.cfg(), {1});
      s.dispatch(AppUI::Restart);
      // The folder is put back before the checks, because relaunchFiles lists it and would throw
      // on a regular file.
      fs::remove(s.cfg());
      fs::rename(aside, s.cfg());
    } else {
      // The state is far larger than this; the empty file is made first.
      zudarodi::test::FileSizeLimit limit(4096);
      // The limit lives only in this block, so it no longer applies to the checks below.
      s.dispatch(AppUI::Restart);
    }
    EXPECT_TRUE(s.app.running);
    EXPECT_FALSE(s.app.sessionLeft);
    EXPECT_TRUE(s.app.session.romLoaded);
    EXPECT_TRUE(s.app.launch.restartArguments.empty());
    // Compares the beginning only, as the rest of the message depends on the path and the system.
    EXPECT_EQ(s.app.ui->overlay.statusText.rfind(c.said, 0), 0u) << s.app.ui->overlay.statusText;
    EXPECT_TRUE(relaunchFiles(s.cfg()).empty());
  }
}

TEST(SessionLeave, ConsoleResetIsSoft) {
  Shell s;
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(AppUI::OpenMedia, rom);
  s.frames(3);
  // The ROM adds one to its counter at each boot, so one start gives 1.
  ASSERT_EQ(session_test::bootCount(*s.app.console), 1);
  // Sets up a game paused by the menu; the reset has to release both the hold and the pause.
  s.app.menuPause.held = true;
  s.app.console->paused = true;
  s.dispatch(AppUI::ResetConsole);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Console reset");
  EXPECT_FALSE(s.app.console->paused);
  EXPECT_FALSE(s.app.menuPause.held);
  s.frames(3);
  // The counter went from 1 to 2, so the ROM booted again and work RAM was kept. Cleared memory
  // would have given 1.
  EXPECT_EQ(session_test::bootCount(*s.app.console), 2);
}

TEST(SessionLeave, FrameStepRunsOneFrameOnlyWhilePaused) {
  Shell s;
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(AppUI::FrameStep);  // without media: only the snapshot generation moves
  EXPECT_EQ(s.app.ui->frameSnapshot.frameSnapshotGeneration, 1u);
  EXPECT_EQ(s.app.ui->frameSnapshot.frameSnapshotTexture, nullptr);
  s.dispatch(AppUI::OpenMedia, rom);
  s.frames(4);
  const int frame = s.app.console->frameCount;
  s.dispatch(AppUI::FrameStep);
  // The game is not paused, so the request runs no frame, yet the snapshot generation still moves
  // from 1 to 2.
  EXPECT_EQ(s.app.console->frameCount, frame);
  EXPECT_EQ(s.app.ui->frameSnapshot.frameSnapshotGeneration, 2u);
  s.app.console->paused = true;
  s.dispatch(AppUI::FrameStep);
  // Exactly one frame runs, after which the console is paused again and the stepping flag is down.
  EXPECT_EQ(s.app.console->frameCount, frame + 1);
  EXPECT_TRUE(s.app.console->paused);
  EXPECT_FALSE(s.app.frameStep.stepping);
  EXPECT_EQ(s.app.ui->frameSnapshot.frameSnapshotGeneration, 3u);
  EXPECT_EQ(s.app.ui->frameSnapshot.frameSnapshotWidth, 320);
  EXPECT_EQ(s.app.ui->frameSnapshot.frameSnapshotHeight, 224);
  EXPECT_NE(s.app.ui->frameSnapshot.frameSnapshotTexture, nullptr);
  // One element for each pixel: 320 times 224 is 71680.
  EXPECT_EQ(s.app.ui->frameSnapshot.frameSnapshotPixels.size(), size_t(320) * 224);
}

TEST(SessionLeave, TheDebuggerWorkspaceOnlyOpens) {
  Shell s;
  s.dispatch(AppUI::OpenDebuggerWorkspace);
  // Sent twice, because a toggle would close the workspace on the second request.
  s.dispatch(AppUI::OpenDebuggerWorkspace);
  EXPECT_TRUE(s.app.ui->debuggerVisible);
}

TEST(SessionLeave, CloseLeavesNoMediaAndTheMenuOpen) {
  Shell s;
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(AppUI::OpenMedia, rom);
  ASSERT_TRUE(s.app.session.romLoaded);
  EXPECT_FALSE(s.app.ui->menuVisible);
  // Adds a cheat so that closing has something to clear; an empty list would make the later check
  // meaningless.
  ASSERT_TRUE(s.app.console->cheats().addRawCheat("FF0000:0001", "test"));
  s.dispatch(AppUI::CloseRom);
  EXPECT_FALSE(s.app.session.romLoaded);
  EXPECT_FALSE(s.app.ui->gameRunning);
  EXPECT_TRUE(s.app.ui->menuVisible);
  EXPECT_TRUE(s.app.session.media.path.empty());
  EXPECT_TRUE(s.app.console->cheats().cheats.empty());
  EXPECT_FALSE(s.app.console->hasCartridgeRom());
  EXPECT_EQ(s.app.ui->overlay.statusText, "ROM closed");
  // A second close finds no media and only says so.
  s.dispatch(AppUI::CloseRom);
  EXPECT_EQ(s.app.ui->overlay.statusText, "No ROM loaded");
  // Afterwards the tools refuse as without media.
  s.dispatch(AppUI::LoadStateSlot);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before using save states");
}

TEST(SessionLeave, MenuOpenReleasesHeldInputAndCloseRestoresThePause) {
  Shell s;
  // Holds one button in each of the two groups read below, the basic ones on pad 0 and the extra
  // ones on pad 1.
  s.app.console->setButton(0, 4, true);
  s.app.console->setButton(1, 9, true);
  s.dispatch(AppUI::MenuOpened);
  // A set bit means released, so 0xFF is a pad with nothing held. The extra buttons take only the
  // low four bits, hence the mask.
  EXPECT_EQ(s.app.console->padButtons(0), 0xFF);
  EXPECT_EQ(s.app.console->padExtraButtons(1) & 0x0F, 0x0F);
  s.app.menuPause.held = true;
  // The game was already paused before the menu opened, while the console is set to running by
  // hand. Closing has to bring back the remembered value, so paused becomes true rather than
  // merely being cleared.
  s.app.menuPause.pausedBefore = true;
  s.app.console->paused = false;
  s.dispatch(AppUI::CloseMenu);
  EXPECT_TRUE(s.app.console->paused);
  EXPECT_FALSE(s.app.menuPause.held);
}

}  // namespace
