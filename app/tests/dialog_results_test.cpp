// Native dialog results through the real shell in a hidden window: the
// dialogs answer from threads of their own, and the main loop takes each
// result once, in the pass after the answer, in a fixed order (the Open-ROM
// dialog, the disc picker, the storage folders).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "addons/mcd/mcd_board.h"
#include "addons/mcd/tests/archive_fixtures.h"
#include "addons/mcd/tests/disc_fixtures.h"
#include "app/disc_extraction.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "app/tests/shell_test_support.h"
#include "ui/ui_text.h"

namespace {

namespace fs = std::filesystem;
using A = AppUI::ActionType;

struct LoopShell {
  zudarodi::test::TempDir dir;
  SteppingClock clock;
  ShellArgs args;
  DesktopApp app;
  ScriptedDialogLauncher dialogs;
  std::vector<std::string> statuses;
  LoopShell()
      : args({"zudarodi", "--config-dir", (dir / "cfg").string(), "--no-audio"}),
        app(DesktopApp::Options{.hiddenWindow = true, .clock = &clock}) {
    writeAnsweredConfig(dir / "cfg");
    EXPECT_EQ(app.startup(args.argc(), args.argv()), DesktopApp::kContinue);
    dialogs.install(app.dialogs.launcher);
    app.ui->statusObserver = [this](const std::string& text) { statuses.push_back(text); };
  }
  ~LoopShell() {
    app.ui->statusObserver = nullptr;
    app.movies.recorder.recording = false;
    app.shutdown();
    configDirOverride.clear();
  }
  fs::path configFile() const { return dir / "cfg" / "config.ini"; }
  AppConfig saved() const {
    AppConfig c;
    loadAppConfigFile(c, configFile());
    return c;
  }
  void act(int type, int target = 0, const std::string& text = "") {
    AppUI::Action a;
    a.type = type;
    a.storageTarget = target;
    a.text = text;
    handleAppAction(app, a);
  }
  std::string loadRom() {
    media_test::writeFile(dir / "count.bin", session_test::bootCounterRom(false));
    act(A::OpenMedia, 0, (dir / "count.bin").string());
    EXPECT_TRUE(app.session.romLoaded);
    return (dir / "count.bin").string();
  }
  // Answers the oldest open dialog from its own thread; nothing is acted on
  // until the next pass.
  void answer(std::optional<std::string> path, std::optional<std::string> error = std::nullopt) {
    ASSERT_TRUE(dialogs.answer(std::move(path), std::move(error)));
  }
  // One pass; the statuses it showed.
  std::vector<std::string> pass() {
    const size_t before = statuses.size();
    app.runPass();
    return std::vector<std::string>(statuses.begin() + ptrdiff_t(before), statuses.end());
  }
};

using Statuses = std::vector<std::string>;

TEST(DialogResults, StorageFoldersWhileAGameRuns) {
  LoopShell s;
  ASSERT_NE(s.app.display.window, nullptr);
  s.loadRom();
  s.pass();
  // The dialog answers folders that exist.
  for (const char* folder : {"states here", "sram here", "elsewhere", "cheat db"})
    fs::create_directories(s.dir / folder);
  // A new save-state folder is taken at once and the slot cards re-read.
  const fs::path states = s.dir / "states here";
  s.act(A::ChooseStorageFolder, AppUI::StorageSaveStates);
  s.answer(states.string());
  const uint64_t refreshes = s.app.slotCards.refreshes;
  EXPECT_EQ(s.pass(), Statuses{"Game data location updated"});
  EXPECT_EQ(s.saved().storage.save_states, states.string());
  EXPECT_GT(s.app.slotCards.refreshes, refreshes);
  EXPECT_TRUE(s.pass().empty()) << "taken once";

  // A dialog opened before the game started cannot move SRAM under it.
  s.act(A::CloseRom);
  ASSERT_FALSE(s.app.session.romLoaded);
  s.act(A::ChooseStorageFolder, AppUI::StorageSram);
  ASSERT_EQ(s.dialogs.waiting(), 1u);
  s.loadRom();
  s.pass();
  const auto before = session_test::snapshotFolder(s.dir / "cfg");
  s.answer((s.dir / "sram here").string());
  EXPECT_EQ(s.pass(), Statuses{"Close the ROM before changing SRAM / EEPROM storage."});
  EXPECT_EQ(session_test::snapshotFolder(s.dir / "cfg"), before);

  // A recording movie keeps the root and the movie folder where they are.
  s.act(A::CloseRom);
  for (int target : {int(AppUI::StorageRoot), int(AppUI::StorageMovies)}) {
    s.act(A::ChooseStorageFolder, target);
    s.app.movies.recorder.recording = true;
    s.answer((s.dir / "elsewhere").string());
    const char* refusal = target == AppUI::StorageRoot
                              ? "Stop movie recording before changing game data storage."
                              : "Stop movie recording before changing movie storage.";
    EXPECT_EQ(s.pass(), Statuses{refusal});
    s.app.movies.recorder.recording = false;
  }
  EXPECT_EQ(s.saved().storage.root, "");
  EXPECT_EQ(s.saved().storage.movies, "");

  // The cheat database folder is Action 99 with the path; a failed dialog
  // names its folder.
  s.act(A::BrowseCheatDatabaseFolder);
  s.answer((s.dir / "cheat db").string());
  s.pass();
  EXPECT_EQ(s.saved().cheat_database_dir, (s.dir / "cheat db").string());
  EXPECT_EQ(s.app.ui->pathCopies.cheatDatabaseDir, (s.dir / "cheat db").string());
  s.act(A::BrowseCheatDatabaseFolder);
  s.answer(std::nullopt, std::string("portal gone"));
  EXPECT_EQ(s.pass(), Statuses{"Cheat database folder dialog failed: portal gone"});
}

TEST(DialogResults, TheDiscPickerCompletesTheSwapOrHandsItToTheExtraction) {
  LoopShell s;
  s.app.console->installMcdHardware(std::vector<uint8_t>(0x20000, 0));
  const Genesis& console = *s.app.console;
  s.act(A::OpenCdTray);
  ASSERT_TRUE(console.mcdTrayOpen());
  // Cancelled: the tray still closes (over no disc).
  s.act(A::CloseCdTray);
  s.answer(std::nullopt);
  EXPECT_TRUE(console.mcdTrayOpen()) << "nothing before the pass";
  EXPECT_EQ(s.pass(), Statuses{"CD tray closed"});
  EXPECT_FALSE(console.mcdTrayOpen());
  EXPECT_FALSE(console.mcdDiscPresent());

  // A disc inside a ZIP: the pass starts the extraction and the swap waits
  // for it.
  const fs::path zip = s.dir / "disc.zip";
  archive_fixture::writeZip(zip, {{"disc.iso", disc_fixture::cookedImage(4)}});
  s.act(A::OpenCdTray);
  s.act(A::CloseCdTray);
  s.answer(zip.string());
  // The extraction of so small an archive may end within the pass that
  // started it, so its statuses count too.
  Statuses after = s.pass();
  EXPECT_TRUE(s.app.discExtraction->active || !after.empty());
  for (int i = 0; i < 2000 && s.app.discExtraction->active; ++i) {
    for (const std::string& text : s.pass()) after.push_back(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(s.app.discExtraction->active);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back(), "CD tray closed -- disc swapped");
  EXPECT_TRUE(console.mcdDiscPresent());
  EXPECT_EQ(s.app.session.discImagePath, zip.string());
}

TEST(DialogResults, AllThreeAnsweredTogetherAreTakenInOrderInOnePass) {
  LoopShell s;
  media_test::writeFile(s.dir / "count.bin", session_test::bootCounterRom(false));
  fs::create_directories(s.dir / "sram");
  s.app.console->installMcdHardware(std::vector<uint8_t>(0x20000, 0));
  s.act(A::OpenCdTray);
  s.act(A::ChooseStorageFolder, AppUI::StorageSram);  // allowed: nothing runs yet
  s.act(A::OpenRomDialog);
  s.act(A::CloseCdTray);
  ASSERT_EQ(s.dialogs.waiting(), 3u);
  s.pass();
  // Answered in the order they opened: storage, Open ROM, disc picker.
  s.answer((s.dir / "sram").string());
  s.answer((s.dir / "count.bin").string());
  s.answer(std::nullopt, std::string("no portal"));
  const Statuses shown = s.pass();
  // The ROM opened first, so the SRAM folder that follows is refused; the
  // disc picker's failure sits between them.
  EXPECT_TRUE(s.app.session.romLoaded);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[shown.size() - 2], "Disc picker failed: no portal");
  EXPECT_EQ(shown.back(), "Close the ROM before changing SRAM / EEPROM storage.");
  EXPECT_EQ(s.saved().storage.sram, "");
  EXPECT_TRUE(s.pass().empty()) << "each result taken once";
}

}  // namespace
