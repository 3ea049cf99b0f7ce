// The native dialogs as SDL shows them through zenity: a stand-in zenity
// on the PATH writes down the arguments it was started with and answers
// with a path, so the title that names the dialog's window can be read, or
// as zenity answers a cancel (Cancel, Escape, the window closed): exit
// status 1 and nothing printed.
#include "app/dialog_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addons/mcd/tests/disc_fixtures.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/storage_folders.h"
#include "app/tests/session_test_support.h"
#include "app/tests/shell_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using A = AppUI::ActionType;

// The answers SDL hands a dialog's callback, read as every dialog reads
// them: one name, or none.
TEST(DialogAnswer, EmptyNamesAreACancelANullListAFailureAndMoreThanOneNameARefusal) {
  const std::string split =
      "The dialog answered with more than one name (a line break in a name splits it), nothing changed";
  struct Row {
    const char* what;
    std::vector<const char*> list;  // without its closing null; none: a null list
    bool nullList;
    DialogAnswer::Kind kind;
    std::string path, error;
  } rows[] = {
      {"failed", {}, true, DialogAnswer::Failed, "", "no portal"},
      {"portal cancel", {}, false, DialogAnswer::Cancelled, "", ""},
      {"zenity cancel", {""}, false, DialogAnswer::Cancelled, "", ""},
      {"only empty names", {"", ""}, false, DialogAnswer::Cancelled, "", ""},
      {"one file", {"/roms/a.md"}, false, DialogAnswer::Chosen, "/roms/a.md", ""},
      {"two files", {"/roms/a.md", "/roms/b.md"}, false, DialogAnswer::Refused, "", split},
      // Zenity's "/roms/a.md\n\n": a name ending in a line break.
      {"a name and an empty one", {"/roms/a.md", ""}, false, DialogAnswer::Refused, "", split},
  };
  for (Row& r : rows) {
    SDL_SetError("no portal");
    r.list.push_back(nullptr);
    const DialogAnswer answer = readDialogAnswer(r.nullList ? nullptr : r.list.data(), DialogChoice::File);
    EXPECT_EQ(answer.kind, r.kind) << r.what;
    EXPECT_EQ(answer.path, r.path) << r.what;
    EXPECT_EQ(answer.error, r.error) << r.what;
  }
}

// An existing folder opens inside itself; anything else starts where it
// names.
TEST(DialogLocation, AFolderEndsInASeparator) {
  zudarodi::test::TempDir dir;
  fs::create_directories(dir / "games");
  zudarodi::test::writeFile(dir / "games" / "a.md", "x");
  const std::string games = (dir / "games").string();
  EXPECT_EQ(dialogLocation(games), games + "/");
  EXPECT_EQ(dialogLocation(games + "/"), games + "/");
  EXPECT_EQ(dialogLocation(games + "/a.md"), games + "/a.md");
  EXPECT_EQ(dialogLocation(games + "/not made yet"), games + "/not made yet");
  EXPECT_EQ(dialogLocation(""), "");
}

// The answer SDL's callback delivers, waited for from the test's thread.
struct Answer {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::string path;
  std::optional<Args> names;  // the whole list; none: a null list

  static void SDLCALL deliver(void* userdata, const char* const* filelist, int) {
    Answer& a = *static_cast<Answer*>(userdata);
    std::lock_guard<std::mutex> lock(a.mutex);
    a.done = true;
    a.path = filelist && filelist[0] ? filelist[0] : "";
    if (filelist) {
      a.names.emplace();
      for (const char* const* name = filelist; *name; ++name) a.names->push_back(*name);
    }
    a.changed.notify_all();
  }
  bool wait() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return done; });
  }
};

class FakeZenity : public ::testing::Test {
 protected:
  // The stand-in's last line: its answer.
  virtual std::string answer() const { return "echo /games/chosen.bin\n"; }
  void SetUp() override {
    const fs::path bin = dir.path() / "bin";
    fs::create_directories(bin);
    log = dir.path() / "args.txt";
    // Each argument on a line of its own, then the answer.
    std::ofstream(bin / "zenity") << "#!/bin/sh\n"
                                     "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n"
                                     "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                                  << log.string() << "'\n"
                                  << answer();
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    oldPath = path ? path : "";
    setPath(bin.string() + ":" + oldPath);
    SDL_SetHint(SDL_HINT_FILE_DIALOG_DRIVER, "zenity");
  }
  void TearDown() override {
    setPath(oldPath);
    SDL_ResetHint(SDL_HINT_FILE_DIALOG_DRIVER);
  }
  // SDL starts zenity with its own copy of the environment, and the search
  // for it goes by the process's PATH: both get the stand-in's folder.
  static void setPath(const std::string& value) {
    ::setenv("PATH", value.c_str(), 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "PATH", value.c_str(), true);
  }
  Args arguments() const {
    Args args;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  // The arguments of one dialog, once it has answered.
  template <typename Show>
  Args shown(Show show) {
    fs::remove(log);
    Answer answer;
    show(&answer);
    EXPECT_TRUE(answer.wait()) << "no answer from the dialog";
    EXPECT_EQ(answer.path, "/games/chosen.bin");
    return arguments();
  }

  zudarodi::test::TempDir dir;
  fs::path log;
  std::string oldPath;
};

// Without a title of its own, the window would be named after the helper.
// Titled, every other argument stays what SDL's plain calls give: the
// filters, the starting place and the single choice.
TEST_F(FakeZenity, DialogsCarryTheProgramsTitleAndKeepEverythingElse) {
  const SDL_DialogFileFilter filters[] = {{"ROMs & CD images", "bin;md;cue"}, {"All files", "*"}};
  const std::string location = (dir.path() / "games").string() + "/";
  NativeDialogLauncher launcher;

  const Args plainFile = shown([&](Answer* a) {
    SDL_ShowOpenFileDialog(Answer::deliver, a, nullptr, filters, 2, location.c_str(), false);
  });
  const Args titledFile = shown([&](Answer* a) {
    launcher.showOpenFile(Answer::deliver, a, nullptr, filters, 2, location.c_str(), false, "ROMを開く");
  });
  const Args plainFolder = shown(
      [&](Answer* a) { SDL_ShowOpenFolderDialog(Answer::deliver, a, nullptr, location.c_str(), false); });
  const Args titledFolder = shown(
      [&](Answer* a) { launcher.showOpenFolder(Answer::deliver, a, nullptr, location.c_str(), false); });

  const struct {
    const char* dialog;
    const Args& plain;
    Args titled;
    std::string title;
  } cases[] = {
      {"file", plainFile, titledFile, "ROMを開く"},
      {"folder", plainFolder, titledFolder, kFolderDialogTitle},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.plain.empty()) << c.dialog;
    Args titled = c.titled;
    const auto at = std::find(titled.begin(), titled.end(), "--title");
    ASSERT_NE(at, titled.end()) << c.dialog << ": no title";
    ASSERT_NE(at + 1, titled.end()) << c.dialog;
    EXPECT_EQ(*(at + 1), c.title) << c.dialog;
    titled.erase(at, at + 2);
    EXPECT_EQ(titled, c.plain) << c.dialog;
  }
}

// Zenity's cancel: exit status 1, nothing printed.
class CancellingZenity : public FakeZenity {
 protected:
  std::string answer() const override { return "exit 1\n"; }
  // Where the last dialog was asked to start.
  std::string startPlace() const {
    const Args args = arguments();
    const auto at = std::find(args.begin(), args.end(), "--filename");
    return at != args.end() && at + 1 != args.end() ? *(at + 1) : "(none)";
  }
};

// The headless shell over `ini`, its dialogs SDL's own, every status it
// shows written down.
struct PlayerShell {
  ShellArgs args;
  DesktopApp app;
  fs::path cfg;
  std::vector<std::string> statuses;
  PlayerShell(const fs::path& root, const std::string& ini = "")
      : args({"zudarodi", "--config-dir", (root / "cfg").string()}),
        app(DesktopApp::Options{.headless = true}),
        cfg(root / "cfg") {
    writeAnsweredConfig(cfg, ini);
    EXPECT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
    app.ui->statusObserver = [this](const std::string& text) { statuses.push_back(text); };
  }
  ~PlayerShell() {
    app.ui->statusObserver = nullptr;
    app.shutdown();
    configDirOverride.clear();
  }
  void act(int type, const std::string& text = "", int target = 0) {
    AppUI::Action a;
    a.type = type;
    a.text = text;
    a.storageTarget = target;
    handleAppAction(app, a);
  }
  // The main loop's pick-ups, pass after pass, until the dialog has
  // answered and its answer is taken.
  void answered() {
    auto pending = [](auto& state) {
      if (!state) return false;
      std::lock_guard<std::mutex> lock(state->mutex);
      return state->pending;
    };
    for (int pass = 0; pass < 2000; ++pass) {
      app.pollNativeDialogs();
      PendingSwapDiscDialog& picker = *app.dialogs.swapDisc;
      std::lock_guard<std::mutex> lock(picker.mutex);
      if (!pending(app.dialogs.openRom) && !pending(app.dialogs.storageFolder) && !picker.open &&
          !picker.completed)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the dialog never answered";
  }
};

TEST_F(CancellingZenity, OpenRomAndLockOnChangeNothingAndShowNothing) {
  // What SDL hands over for zenity's cancel: one empty name.
  Answer raw;
  SDL_ShowOpenFileDialog(Answer::deliver, &raw, nullptr, nullptr, 0, nullptr, false);
  ASSERT_TRUE(raw.wait());
  ASSERT_EQ(raw.names, Args{""});

  PlayerShell s(dir.path());
  fs::create_directories(dir / "games");
  const fs::path base = dir / "games" / "base.md";
  media_test::writeFile(base, session_test::bootCounterRom(false));
  AppUI& ui = *s.app.ui;
  ui.setVisible(true);
  ui.showPage(AppUI::Home, 0);
  ui.libraryPage.libraryFolder = dir / "games";
  const struct {
    const char* dialog;
    int type;
    std::string text, start;
  } cases[] = {
      // Home's (and the Library's) Open ROM names the Library's folder: the
      // dialog opens inside it.
      {"Open ROM", A::OpenRomDialog, (dir / "games").string(), (dir / "games").string() + "/"},
      // Lock-on starts at the base ROM, a file.
      {"lock-on", A::OpenLockOnRomDialog, base.string(), base.string()},
  };
  for (const auto& c : cases) {
    s.statuses.clear();
    s.act(c.type, c.text);
    s.answered();
    EXPECT_EQ(startPlace(), c.start) << c.dialog;
    EXPECT_EQ(s.statuses, Args{}) << c.dialog;
    EXPECT_FALSE(s.app.session.romLoaded) << c.dialog;
    EXPECT_TRUE(ui.menuVisible) << c.dialog;
    EXPECT_EQ(ui.currentPanel, AppUI::Home) << c.dialog;
  }
}

TEST_F(CancellingZenity, TheDiscPickerClosesTheTrayOverTheDiscItHeld) {
  PlayerShell s(dir.path());
  Genesis& console = *s.app.console;
  console.installMcdHardware(std::vector<uint8_t>(0x20000, 0));
  const fs::path iso = dir / "game.iso";
  disc_fixture::writeFile(iso, disc_fixture::cookedImage(4));
  s.act(A::OpenCdTray);
  requestDiscSwap(s.app.discSwapScene(), iso.string());
  ASSERT_TRUE(console.mcdDiscPresent());
  s.act(A::OpenCdTray);
  s.act(A::CloseCdTray);
  s.statuses.clear();
  s.answered();
  EXPECT_EQ(s.statuses, Args{"CD tray closed"});
  EXPECT_FALSE(console.mcdTrayOpen());
  EXPECT_TRUE(console.mcdDiscPresent());
  EXPECT_EQ(s.app.session.discImagePath, iso.string());
  EXPECT_EQ(s.app.session.media.path, iso.string());
  ASSERT_FALSE(s.app.ui->recentMedia.recentRoms.empty());
  EXPECT_EQ(s.app.ui->recentMedia.recentRoms[0].path, iso.string());
}

TEST_F(CancellingZenity, FolderDialogsKeepThePlayersFolders) {
  const fs::path mine = dir / "mine";
  for (const char* folder : {"states", "bios", "cheats", "cartridge"}) fs::create_directories(mine / folder);
  PlayerShell s(dir.path(), "[storage]\nsave_states = " + (mine / "states").string() +
                                "\n[emulation]\nmars_bios_dir = " + (mine / "bios").string() +
                                "\ncheat_database_dir = " + (mine / "cheats").string() +
                                "\ncartridge_hardware_dir = " + (mine / "cartridge").string() + "\n");
  const auto files = session_test::snapshotFolder(s.cfg);
  const struct {
    const char* dialog;
    int type, target;
    fs::path folder;
  } cases[] = {
      {"save states", A::ChooseStorageFolder, AppUI::StorageSaveStates, mine / "states"},
      {"32X BIOS", A::Browse32XBiosFolder, 0, mine / "bios"},
      {"cheat database", A::BrowseCheatDatabaseFolder, 0, mine / "cheats"},
      {"cartridge hardware", A::BrowseCartridgeHardwareFolder, 0, mine / "cartridge"},
  };
  for (const auto& c : cases) {
    s.statuses.clear();
    s.act(c.type, "", c.target);
    s.answered();
    EXPECT_EQ(startPlace(), c.folder.string() + "/") << c.dialog << ": opens inside the folder";
    EXPECT_EQ(s.statuses, Args{}) << c.dialog;
  }
  EXPECT_EQ(session_test::snapshotFolder(s.cfg), files) << "config.ini or a folder's file written";
  const AppConfig& vars = s.app.settings.vars;
  EXPECT_EQ(s.app.settings.storage.saves, mine / "states");
  EXPECT_EQ(vars.mars_bios_dir, (mine / "bios").string());
  EXPECT_EQ(vars.cheat_database_dir, (mine / "cheats").string());
  EXPECT_EQ(vars.cartridge_hardware_dir, (mine / "cartridge").string());
}

// Zenity answering what the test wrote last, byte for byte: its own answer
// ends in a line break, and so does each name of several.
class AnsweringZenity : public FakeZenity {
 protected:
  std::string answer() const override { return "cat '" + (dir / "answer").string() + "'\n"; }
  void answerWith(const std::string& names) { zudarodi::test::writeFile(dir / "answer", names); }
  // Every file and folder the game data could have gone to.
  std::set<std::string> everything() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
      if (entry.path() != log && entry.path() != dir / "answer") names.insert(entry.path().string());
    return names;
  }
};

std::string fileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(AnsweringZenity, AFolderAnswerThatIsNotOneExistingFolderChangesNothing) {
  const std::string split =
      "The dialog answered with more than one name (a line break in a name splits it), nothing changed";
  const fs::path mine = dir / "mine";
  for (const char* folder : {"states", "bios", "cartridge"}) fs::create_directories(mine / folder);
  const fs::path chosen = dir / "chosen states";
  const fs::path lineBreak = dir / "My\nStates";
  fs::create_directories(chosen);
  fs::create_directories(lineBreak);
  const fs::path file = dir / "states.txt";
  zudarodi::test::writeFile(file, "x");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  PlayerShell s(dir.path(), "[storage]\nsave_states = " + (mine / "states").string() +
                                "\n[emulation]\nmars_bios_dir = " + (mine / "bios").string() +
                                "\ncartridge_hardware_dir = " + (mine / "cartridge").string() + "\n");
  const fs::path ini = s.cfg / "config.ini";
  const std::string bytes = fileBytes(ini);
  const auto files = session_test::snapshotFolder(s.cfg);
  const auto names = everything();
  const struct {
    const char* what;
    int type, target;
    std::string answer, status;
  } cases[] = {
      {"two folders", A::ChooseStorageFolder, AppUI::StorageSaveStates,
       (mine / "bios").string() + "\n" + chosen.string() + "\n", split},
      // Arrives as ".../My" and "States".
      {"a name holding a line break", A::ChooseStorageFolder, AppUI::StorageSaveStates,
       lineBreak.string() + "\n", split},
      {"a file", A::ChooseStorageFolder, AppUI::StorageSaveStates, file.string() + "\n",
       "Not a folder, nothing changed: " + file.string()},
      {"a FIFO", A::ChooseStorageFolder, AppUI::StorageSaveStates, fifo.string() + "\n",
       "Not a folder, nothing changed: " + fifo.string()},
      {"/dev/null", A::Browse32XBiosFolder, 0, "/dev/null\n", "Not a folder, nothing changed: /dev/null"},
      {"a missing folder", A::ChooseStorageFolder, AppUI::StorageSaveStates, (dir / "My").string() + "\n",
       "No such folder, nothing changed: " + (dir / "My").string()},
      // The cartridge-hardware folder would be made as it is set.
      {"a missing cartridge-hardware folder", A::BrowseCartridgeHardwareFolder, 0,
       (dir / "hardware").string() + "\n", "No such folder, nothing changed: " + (dir / "hardware").string()},
      // An existing folder, but relative to wherever the program started.
      {"a relative path", A::ChooseStorageFolder, AppUI::StorageSaveStates, ".\n",
       "Not an absolute path, nothing changed: ."},
  };
  for (const auto& c : cases) {
    answerWith(c.answer);
    s.statuses.clear();
    s.act(c.type, "", c.target);
    s.answered();
    EXPECT_EQ(s.statuses, Args{c.status}) << c.what;
    EXPECT_EQ(fileBytes(ini), bytes) << c.what;
    EXPECT_EQ(session_test::snapshotFolder(s.cfg), files) << c.what << ": a file written";
    EXPECT_EQ(everything(), names) << c.what << ": a file or folder made";
    const AppConfig& vars = s.app.settings.vars;
    EXPECT_EQ(s.app.settings.storage.saves, mine / "states") << c.what;
    EXPECT_EQ(vars.storage.save_states, (mine / "states").string()) << c.what;
    EXPECT_EQ(vars.mars_bios_dir, (mine / "bios").string()) << c.what;
    EXPECT_EQ(vars.cartridge_hardware_dir, (mine / "cartridge").string()) << c.what;
  }

  // One existing folder named from the root is taken.
  answerWith(chosen.string() + "\n");
  s.statuses.clear();
  s.act(A::ChooseStorageFolder, "", AppUI::StorageSaveStates);
  s.answered();
  EXPECT_EQ(s.statuses, Args{"Game data location updated"});
  AppConfig saved;
  loadAppConfigFile(saved, ini);
  EXPECT_EQ(saved.storage.save_states, chosen.string());
  EXPECT_EQ(s.app.settings.storage.saves, chosen);
}

TEST_F(AnsweringZenity, AFileAnswerOfMoreThanOneNameIsRefusedAndOneNameOpens) {
  const std::string split =
      "The dialog answered with more than one name (a line break in a name splits it), nothing changed";
  fs::create_directories(dir / "games");
  const fs::path game = dir / "games" / "My\nGame.md";
  media_test::writeFile(game, session_test::bootCounterRom(false));
  const fs::path base = dir / "games" / "base.md";
  media_test::writeFile(base, session_test::bootCounterRom(false));
  const fs::path iso = dir / "game.iso";
  disc_fixture::writeFile(iso, disc_fixture::cookedImage(4));
  PlayerShell s(dir.path());
  Genesis& console = *s.app.console;
  console.installMcdHardware(std::vector<uint8_t>(0x20000, 0));
  s.act(A::OpenCdTray);
  requestDiscSwap(s.app.discSwapScene(), iso.string());
  s.act(A::OpenCdTray);
  ASSERT_TRUE(console.mcdTrayOpen());
  AppUI& ui = *s.app.ui;
  ui.setVisible(true);
  ui.showPage(AppUI::Home, 0);
  const struct {
    const char* dialog;
    int type;
    std::string text, answer;
  } cases[] = {
      {"Open ROM", A::OpenRomDialog, (dir / "games").string(), game.string() + "\n"},
      {"lock-on", A::OpenLockOnRomDialog, base.string(), base.string() + "\n" + base.string() + "\n"},
      // Refused, not cancelled: the tray stays open over its disc.
      {"disc picker", A::CloseCdTray, "", iso.string() + "\n" + iso.string() + "\n"},
  };
  for (const auto& c : cases) {
    answerWith(c.answer);
    s.statuses.clear();
    s.act(c.type, c.text);
    s.answered();
    EXPECT_EQ(s.statuses, Args{split}) << c.dialog;
    EXPECT_FALSE(s.app.session.romLoaded) << c.dialog;
    EXPECT_TRUE(ui.menuVisible) << c.dialog;
    EXPECT_TRUE(console.mcdTrayOpen()) << c.dialog;
    EXPECT_TRUE(console.mcdDiscPresent()) << c.dialog;
    EXPECT_EQ(s.app.session.discImagePath, iso.string()) << c.dialog;
  }

  answerWith(base.string() + "\n");
  s.act(A::OpenRomDialog, (dir / "games").string());
  s.answered();
  EXPECT_TRUE(s.app.session.romLoaded);
  EXPECT_EQ(s.app.session.media.path, base.string());
}

}  // namespace
