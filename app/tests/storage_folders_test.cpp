// The storage-folder Actions on the headless shell: the folder dialog
// answered from a thread of its own through the scripted launcher, the
// main loop's pick-up, and the files the Actions touch.
#include "app/storage_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"

namespace {

using session_test::Shell;
namespace fs = std::filesystem;

AppConfig loadStorageFile(const fs::path& path) {
  AppConfig c;
  loadAppConfigFile(c, path);
  return c;
}

AppUI::Action storageAction(int type, int target = 0, const std::string& text = "") {
  AppUI::Action a;
  a.type = type;
  a.storageTarget = target;
  a.text = text;
  return a;
}

struct FolderShell : Shell {
  ScriptedDialogLauncher launcher;
  std::vector<std::string> urls;
  bool opens = true;
  explicit FolderShell(std::vector<std::string> extra = {}) : Shell(std::move(extra)) {
    launcher.install(app.dialogs.launcher);
    app.seams.urlOpener = [this](const std::string& url) {
      urls.push_back(url);
      return opens;
    };
    app.ui->overlay.statusText.clear();
  }
  void act(const AppUI::Action& a) { handleAppAction(app, a); }
  // The dialog answers on its own thread, then the main loop picks it up.
  void answer(std::optional<std::string> path, std::optional<std::string> error = std::nullopt) {
    ASSERT_TRUE(launcher.answer(std::move(path), std::move(error)));
    pollStorageFolderPicker(app.storageScene(), [this](const AppUI::Action& a) { handleAppAction(app, a); });
  }
  void loadRom() {
    dispatch(AppUI::OpenMedia, writeRom("count.bin", session_test::bootCounterRom(false)));
    ASSERT_TRUE(app.session.romLoaded);
    app.ui->overlay.statusText.clear();
  }
};

TEST(StorageFolders, FileUrlsEncodeExactlyFourBytes) {
  struct Row {
    std::string folder, url;
  } rows[] = {
      {"/Users/a b/#1", "file:///Users/a%20b/%231"},
      {"/srv/50% off?", "file:///srv/50%25%20off%3F"},
      {"/home/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/+&=",
       "file:///home/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0/+&="},
  };
  for (const Row& r : rows) EXPECT_EQ(fileUrlForDirectory(r.folder), r.url) << r.folder;
  // A relative folder is made absolute from the working folder.
  const std::string cwd = fs::current_path().string();
  std::string encodedCwd;
  for (char c : cwd) encodedCwd += c == ' ' ? std::string("%20") : std::string(1, c);
  EXPECT_EQ(fileUrlForDirectory("saves"), "file://" + encodedCwd + "/saves");
}

TEST(StorageFolders, ChoosingAFolderIsRefusedWhileRecordingOrRunningWhereItMatters) {
  FolderShell s;
  s.app.movies.recorder.recording = true;
  s.act(storageAction(91, AppUI::StorageMovies));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Stop movie recording before changing movie storage.");
  s.act(storageAction(91, AppUI::StorageRoot));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Stop movie recording before changing game data storage.");
  EXPECT_EQ(s.launcher.shown(), 0u);
  s.app.movies.recorder.recording = false;
  // A disc-only session counts as running media (a hand-set session record).
  s.app.session.romLoaded = true;
  s.app.session.media.sessionType = AppUI::RecentPlain;
  s.act(storageAction(91, AppUI::StorageRoot));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Close the ROM before changing game data storage.");
  s.act(storageAction(91, AppUI::StorageCheats));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Close the ROM before changing cheat storage.");
  s.act(storageAction(91, AppUI::StorageSram));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Close the ROM before changing SRAM / EEPROM storage.");
  EXPECT_EQ(s.launcher.shown(), 0u);
  // Save states may move while the game runs: the dialog opens on them.
  s.act(storageAction(91, AppUI::StorageSaveStates));
  ASSERT_EQ(s.launcher.shown(), 1u);
  EXPECT_TRUE(s.launcher.last().folder);
  EXPECT_EQ(s.launcher.last().location, s.app.settings.storage.saves.string());
  s.app.session.romLoaded = false;
  s.answer(std::nullopt);  // cancelled, so the request's record is freed
}

TEST(StorageFolders, OneFolderDialogAtATime) {
  FolderShell s;
  s.act(storageAction(97));
  ASSERT_EQ(s.launcher.shown(), 1u);
  s.act(storageAction(91, AppUI::StorageMovies));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Storage folder dialog already active");
  s.act(storageAction(102));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Folder dialog already active");
  EXPECT_EQ(s.launcher.shown(), 1u);
  // Cancelled: nothing changes, nothing is shown, the record is idle again.
  s.app.ui->overlay.statusText.clear();
  const auto before = session_test::snapshotFolder(s.cfg());
  s.answer(std::nullopt);
  EXPECT_TRUE(s.app.ui->overlay.statusText.empty());
  EXPECT_EQ(session_test::snapshotFolder(s.cfg()), before);
  s.act(storageAction(100));
  EXPECT_EQ(s.launcher.shown(), 2u);
  // A failed dialog names its kind.
  s.answer(std::nullopt, std::string("portal gone"));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Cheat database folder dialog failed: portal gone");
}

TEST(StorageFolders, ALateOrSecondAnswerIsDropped) {
  auto state = std::make_shared<StorageFolderPicker::State>();
  state->complete(std::string("/late"), std::nullopt);  // nothing pending
  EXPECT_FALSE(state->completed);
  state->pending = true;
  state->complete(std::string("/first"), std::nullopt);
  state->complete(std::string("/second"), std::nullopt);
  EXPECT_EQ(state->chosen, std::optional<std::string>("/first"));
  // The callback's own reference keeps the record alive and is released.
  state->completed = false;
  auto* holder = new std::shared_ptr<StorageFolderPicker::State>(state);
  EXPECT_EQ(state.use_count(), 2);
  const char* const list[] = {nullptr};
  handleStorageFolderDialogResult(holder, list, 0);
  EXPECT_EQ(state.use_count(), 1);
  EXPECT_TRUE(state->completed);
  EXPECT_FALSE(state->chosen.has_value());
  EXPECT_FALSE(state->error.has_value());
}

TEST(StorageFolders, APickedSaveStatesFolderIsLiveAndSurvivesLaterSaves) {
  FolderShell s;
  const fs::path picked = s.dir / "picked saves";
  fs::create_directories(picked);
  s.act(storageAction(91, AppUI::StorageSaveStates));
  s.answer(picked.string());
  EXPECT_EQ(s.app.ui->overlay.statusText, "Game data location updated");
  EXPECT_EQ(loadStorageFile(s.configFile()).storage.save_states, picked.string());
  EXPECT_EQ(s.app.ui->pathCopies.storageSettings.save_states, picked.string());
  // Another setting saved later keeps the new folder in the file.
  AppUI::Action scale;
  scale.type = AppUI::SetUiScale;
  scale.value = 150;
  s.act(scale);
  EXPECT_EQ(loadStorageFile(s.configFile()).storage.save_states, picked.string());
  // The next slot save lands in the new folder at once.
  s.loadRom();
  AppUI::Action save;
  save.type = AppUI::SaveStateSlot;
  save.value = 2;
  s.act(save);
  bool found = false;
  for (const auto& entry : fs::directory_iterator(picked)) found |= entry.path().extension() == ".ss2";
  EXPECT_TRUE(found) << s.app.ui->overlay.statusText;
}

TEST(StorageFolders, TheOtherFolderKindsBecomeTheirActions) {
  FolderShell s;
  // The dialog answers folders that exist.
  const fs::path bios = s.dir / "bios here";
  const fs::path hardware = s.dir / "hw";
  for (const fs::path& folder : {bios, hardware, s.dir / "cheatdb"}) fs::create_directories(folder);
  s.act(storageAction(97));
  s.answer(bios.string());
  EXPECT_EQ(s.app.ui->overlay.statusText, "32X BIOS directory updated");
  EXPECT_EQ(loadStorageFile(s.configFile()).mars_bios_dir, bios.string());
  EXPECT_EQ(s.app.ui->pathCopies.marsBiosDir, bios.string());
  s.act(storageAction(102));
  s.answer(hardware.string());
  EXPECT_EQ(s.app.ui->overlay.statusText, "Cartridge hardware directory updated");
  EXPECT_EQ(loadStorageFile(s.configFile()).cartridge_hardware_dir, hardware.string());
  EXPECT_TRUE(fs::is_regular_file(hardware / "README.txt"));
  s.act(storageAction(100));
  s.answer((s.dir / "cheatdb").string());
  EXPECT_EQ(loadStorageFile(s.configFile()).cheat_database_dir, (s.dir / "cheatdb").string());
  // "Clear" saves the empty value.
  s.act(storageAction(99, 0, ""));
  EXPECT_EQ(loadStorageFile(s.configFile()).cheat_database_dir, "");
  EXPECT_EQ(s.app.ui->pathCopies.cheatDatabaseDir, "");
}

TEST(StorageFolders, OpeningFolders) {
  FolderShell s;
  // Missing: said so, and not created.
  s.app.settings.storage.movies = s.dir / "no movies yet";
  s.act(storageAction(92, AppUI::StorageMovies));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Game data folder will be created when used");
  EXPECT_FALSE(fs::exists(s.app.settings.storage.movies));
  EXPECT_TRUE(s.urls.empty());
  fs::create_directories(s.app.settings.storage.movies);
  s.act(storageAction(92, AppUI::StorageMovies));
  ASSERT_EQ(s.urls.size(), 1u);
  EXPECT_EQ(s.urls[0], fileUrlForDirectory(s.app.settings.storage.movies));
  s.opens = false;
  s.act(storageAction(92, AppUI::StorageMovies));
  EXPECT_EQ(s.app.ui->overlay.statusText.rfind("Could not open folder: ", 0), 0u);
  // A file where the cartridge-hardware folder would go: refused, nothing opened.
  s.opens = true;
  s.urls.clear();
  std::ofstream(s.dir / "blocked") << "x";
  s.act(storageAction(101, 0, (s.dir / "blocked").string()));
  s.act(storageAction(103));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Could not create cartridge hardware folder");
  EXPECT_TRUE(s.urls.empty());
}

TEST(StorageFolders, DeletingAutosavesCountsWhatCouldNotBeRemoved) {
  FolderShell s;
  fs::create_directories(s.app.settings.storage.saves);
  s.act(storageAction(94));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Deleted 0 autosaves");
  for (const char* name : {"a.ss0", "b.ss0", "c.ss0", "a.ss1"})
    std::ofstream(s.app.settings.storage.saves / name) << "x";
  StorageFolderPicker::afterAutosaveScan = [&](const std::vector<fs::path>& files) {
    ASSERT_EQ(files.size(), 3u);
    fs::remove(files[1]);  // gone before the branch reaches it
  };
  s.act(storageAction(94));
  StorageFolderPicker::afterAutosaveScan = nullptr;
  EXPECT_EQ(s.app.ui->overlay.statusText, "Deleted 2 autosaves; 1 could not be removed");
  EXPECT_TRUE(fs::exists(s.app.settings.storage.saves / "a.ss1"));
  // A save-states path that is a file cannot be scanned.
  s.app.settings.storage.saves = s.dir / "savesfile";
  std::ofstream(s.app.settings.storage.saves) << "x";
  s.act(storageAction(94));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Could not scan autosaves");
}

TEST(StorageFolders, ResettingTheLocationsSavesEmptyPaths) {
  FolderShell s;
  s.app.movies.recorder.recording = true;
  s.act(storageAction(93));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Stop movie recording before changing movie storage");
  s.app.movies.recorder.recording = false;
  const fs::path picked = s.dir / "m";
  fs::create_directories(picked);
  s.act(storageAction(91, AppUI::StorageMovies));
  s.answer(picked.string());
  ASSERT_EQ(loadStorageFile(s.configFile()).storage.movies, picked.string());
  s.act(storageAction(93));
  EXPECT_EQ(s.app.ui->overlay.statusText, "Game data locations reset");
  EXPECT_EQ(loadStorageFile(s.configFile()).storage, StoragePaths::Settings{});
  EXPECT_EQ(s.app.settings.storage.movies, s.app.settings.storage.root / "movies");
}

// The start-up report: nothing where a folder is or can be made; a file
// where a folder (or one above it) should be is named as such, not as a
// refused permission.
TEST(StorageFolders, UnwritableFolderReportNamesAFileInTheWay) {
  const fs::path dir = fs::path(testing::TempDir()) / "unwritable_folder_report";
  fs::remove_all(dir);
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "file") << "not a folder";
  const std::string inTheWay = ": " + (dir / "file").string() + " is not a folder";
  const struct {
    fs::path folder;
    std::string report;
  } cases[] = {
      {dir / "folder", ""},
      {dir / "folder" / "not" / "made", ""},
      {dir / "file", "Cannot write to " + (dir / "file").string() + inTheWay},
      {dir / "file" / "saves", "Cannot write to " + (dir / "file" / "saves").string() + inTheWay},
  };
  for (const auto& c : cases) EXPECT_EQ(unwritableFolderReport({c.folder}), c.report) << c.folder;
  // An empty path is passed over; the first folder that fails is reported.
  EXPECT_EQ(unwritableFolderReport({{}, dir / "folder", dir / "file" / "saves", dir / "file"}),
            cases[3].report);
  fs::remove_all(dir);
}

TEST(StorageFolders, ThirtyTwoXAttachFlagGoesToConsoleAndInterface) {
  FolderShell s;
  AppUI::Action a = storageAction(95);
  a.flag = true;
  s.act(a);
  EXPECT_TRUE(s.app.console->marsAttachForMcd);
  EXPECT_TRUE(s.app.ui->systemCopies.marsAttachForMcd);
  EXPECT_EQ(s.app.ui->overlay.statusText, "32X will attach on the next CD boot");
  EXPECT_TRUE(loadStorageFile(s.configFile()).mars_attach_for_mcd);
  a.flag = false;
  s.act(a);
  EXPECT_EQ(s.app.ui->overlay.statusText, "32X will stay detached on future CD boots");
}

}  // namespace
