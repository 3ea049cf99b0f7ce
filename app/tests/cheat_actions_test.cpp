// Cheats from the interface through the real shell: Actions 21-27, the
// Cheats page's copy of the list, and the cheats a loaded medium brings.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/tests/cheat_test_support.h"
#include "state/cheat_engine.h"
#include "tests/support/test_files.h"
#include "ui/ui_text.h"

using namespace cheat_test;
using A = AppUI::ActionType;

namespace {

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using zudarodi::test::writeFile;

}  // namespace

TEST(CheatActions, EveryActionWithoutMediaShowsItsGuard) {
  session_test::Shell s;
  for (int type = A::AddCheat; type <= A::ClearCheats; ++type) {
    s.app.ui->overlay.statusText.clear();
    handleAppAction(s.app, act(type, 0, "FF0010:05"));
    EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before using cheats") << "action " << type;
  }
  s.dispatch(A::LoadCheatFile);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before loading cheats");
  s.dispatch(A::SaveCheatFile);
  EXPECT_EQ(s.app.ui->overlay.statusText, "Load a ROM before saving cheats");
  EXPECT_TRUE(s.app.console->cheats().cheats.empty());
  EXPECT_FALSE(fs::exists(s.cfg() / "cheats"));
}

TEST(CheatActions, AddNamesUpdatesAndRefusesCodes) {
  LoadedShell s;
  s.run(act(A::AddCheat, 0, "FF0010:05"));
  EXPECT_EQ(s.status(), "Cheat added");
  ASSERT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].description, "Cheat 1");
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].code, "FF0010:05");
  EXPECT_TRUE(s.app.ui->cheats.cheatItems[0].enabled);

  // Same address, type and kind: the row is updated and switched back on.
  s.run(act(A::ToggleCheat, 0));
  EXPECT_FALSE(s.app.ui->cheats.cheatItems[0].enabled);
  s.run(act(A::AddCheat, 0, "FF0010:07", "lives"));
  ASSERT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].code, "FF0010:07");
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].description, "lives");
  EXPECT_TRUE(s.app.ui->cheats.cheatItems[0].enabled);
  // Without a name the update takes the default name of the count plus one.
  s.run(act(A::AddCheat, 0, "FF0010:08"));
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].description, "Cheat 2");

  // A code the parser refuses shows the parser's text; nothing is added.
  s.run(act(A::AddCheat, 0, "not a code"));
  EXPECT_NE(s.status(), "Cheat added");
  EXPECT_FALSE(s.status().empty());
  EXPECT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);

  // The RAM write is applied while the game runs.
  s.frames(2);
  EXPECT_EQ(s.ram(0xFF0010), 8);
}

TEST(CheatActions, MasterSwitchToggleRemoveAndClearWithARomPatch) {
  LoadedShell s;
  constexpr uint32_t kPatch = 0x300;  // padding past the program: 0x0000
  ASSERT_EQ(s.romWord(kPatch), 0x0000);
  s.run(act(A::AddCheat, 0, "000300:4E71", "patch"));
  ASSERT_EQ(s.status(), "Cheat added");
  EXPECT_EQ(s.romWord(kPatch), 0x4E71);

  const struct {
    bool flag;
    const char* status;
    uint16_t word;
  } steps[] = {
      {true, "Cheats enabled", 0x4E71},  // already on: no patch touched
      {false, "Cheats disabled", 0x0000},
      {false, "Cheats disabled", 0x0000},  // already off
      {true, "Cheats enabled", 0x4E71},
  };
  for (const auto& step : steps) {
    AppUI::Action a = act(A::SetCheatsEnabled);
    a.flag = step.flag;
    s.run(a);
    EXPECT_EQ(s.status(), step.status);
    EXPECT_EQ(s.romWord(kPatch), step.word) << step.status;
    EXPECT_EQ(s.app.ui->cheats.cheatsEnabled, step.flag);
  }

  // Toggling the patch off gives the ROM word back.
  s.run(act(A::ToggleCheat, 0));
  EXPECT_EQ(s.status(), "Cheat toggled");
  EXPECT_EQ(s.romWord(kPatch), 0x0000);
  s.run(act(A::ToggleCheat, 0));
  EXPECT_EQ(s.romWord(kPatch), 0x4E71);

  for (int type : {int(A::ToggleCheat), int(A::RemoveCheat)}) {
    for (int32_t index : {1, -1}) {
      s.app.ui->overlay.statusText.clear();
      s.run(act(type, index));
      EXPECT_EQ(s.status(), "Cheat not found") << "action " << type << " index " << index;
    }
  }
  EXPECT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);

  s.run(act(A::AddCheat, 0, "FF0010:05"));
  s.run(act(A::RemoveCheat, 0));
  EXPECT_EQ(s.status(), "Cheat removed");
  EXPECT_EQ(s.romWord(kPatch), 0x0000);
  ASSERT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].code, "FF0010:05");
  s.run(act(A::ClearCheats));
  EXPECT_EQ(s.status(), "Cheats cleared");
  EXPECT_TRUE(s.app.ui->cheats.cheatItems.empty());
}

TEST(CheatActions, TheCheatFileSavesLoadsAndRefusesABadFile) {
  LoadedShell s;
  s.run(act(A::AddCheat, 0, "FF0010:05", "tab\there"));
  s.run(act(A::AddCheat, 0, "FF0020:1234"));
  s.run(act(A::ToggleCheat, 1));
  s.run(act(A::SaveCheatFile));
  EXPECT_EQ(s.status(), "Saved cheats");
  const fs::path file = s.app.console->getCheatPath();
  ASSERT_EQ(file.parent_path(), s.app.settings.storage.cheats);
  const std::string text = readText(file);
  EXPECT_EQ(text.rfind("# Genesis cheat file v1\n", 0), 0u) << text;

  s.run(act(A::ClearCheats));
  s.run(act(A::LoadCheatFile));
  EXPECT_EQ(s.status(), "Loaded 2 cheat(s)");
  ASSERT_EQ(s.app.ui->cheats.cheatItems.size(), 2u);
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].description, "tab\there");
  EXPECT_FALSE(s.app.ui->cheats.cheatItems[1].enabled);

  // A malformed file is refused with the reader's text; the list stays.
  writeFile(file, "# Genesis cheat file v1\nno tabs here\n");
  s.run(act(A::LoadCheatFile));
  EXPECT_EQ(s.status(), "Malformed cheat file line 2");
  EXPECT_EQ(s.app.console->cheats().cheats.size(), 2u);

  // No file: success with 0, and the session's cheats are dropped.
  fs::remove(file);
  s.run(act(A::LoadCheatFile));
  EXPECT_EQ(s.status(), "Loaded 0 cheat(s)");
  EXPECT_TRUE(s.app.ui->cheats.cheatItems.empty());

  // A folder that cannot be made: the error text, nothing written.
  writeFile(s.dir / "blocker", "x");
  s.app.console->storagePaths.cheats = s.dir / "blocker" / "cheats";
  s.run(act(A::SaveCheatFile));
  EXPECT_EQ(s.status().rfind("Failed to create ", 0), 0u) << s.status();
}

TEST(CheatActions, LoadingMediaTakesItsOwnFileBeforeTheDatabase) {
  LoadedShell s;
  const fs::path database = s.dir / "database";
  writeFile(database / "counter.cht", "cheat0_desc = \"db lives\"\ncheat0_code = \"FF0010:09\"\n");
  s.app.settings.vars.cheat_database = true;
  s.app.settings.vars.cheat_database_dir = database.string();

  // No own file: the database's cheat, with its notice.
  s.app.console->cheats().search.active = true;
  loadCheatsForRom(*s.app.console, s.app.session, s.app.settings.vars, s.rom);
  EXPECT_FALSE(s.app.console->cheats().search.active);
  ASSERT_EQ(s.app.console->cheats().cheats.size(), 1u);
  EXPECT_EQ(s.app.console->cheats().cheats[0].description, "db lives");
  EXPECT_EQ(s.app.session.pendingLoadNotice, std::optional<std::string>("Loaded 1 database cheats"));

  // A file with a cheat: never the database.
  writeFile(s.app.console->getCheatPath(), "# Genesis cheat file v1\n1\tFF0020:1234\town\n");
  loadCheatsForRom(*s.app.console, s.app.session, s.app.settings.vars, s.rom);
  ASSERT_EQ(s.app.console->cheats().cheats.size(), 1u);
  EXPECT_EQ(s.app.console->cheats().cheats[0].description, "own");
  EXPECT_FALSE(s.app.session.pendingLoadNotice);

  // An empty own file with a database holding nothing for the ROM: no notice.
  writeFile(s.app.console->getCheatPath(), "# Genesis cheat file v1\n");
  fs::remove(database / "counter.cht");
  loadCheatsForRom(*s.app.console, s.app.session, s.app.settings.vars, s.rom);
  EXPECT_TRUE(s.app.console->cheats().cheats.empty());
  EXPECT_FALSE(s.app.session.pendingLoadNotice);

  // A missing database folder leaves its notice.
  s.app.settings.vars.cheat_database_dir = (s.dir / "nowhere").string();
  loadCheatsForRom(*s.app.console, s.app.session, s.app.settings.vars, s.rom);
  EXPECT_EQ(s.app.session.pendingLoadNotice,
            std::optional<std::string>("Cheat database folder was not found"));

  // The setting off: nothing is consulted.
  s.app.settings.vars.cheat_database = false;
  loadCheatsForRom(*s.app.console, s.app.session, s.app.settings.vars, s.rom);
  EXPECT_FALSE(s.app.session.pendingLoadNotice);
}

TEST(CheatActions, ABadCheatFileDuringALoadKeepsAPersistentMemoryWarning) {
  LoadedShell s;
  s.app.settings.vars.cheat_database = true;
  s.app.settings.vars.cheat_database_dir = (s.dir / "nowhere").string();
  writeFile(s.app.console->getCheatPath(), "# Genesis cheat file v1\nbroken\n");
  s.app.console->cheats().addRawCheat("FF0010:05", "before");

  s.app.session.persistentMemoryWarning = "Battery save could not be read";
  loadCheatsForRom(*s.app.console, s.app.session, s.app.settings.vars, s.rom);
  EXPECT_EQ(s.app.session.persistentMemoryWarning,
            std::optional<std::string>("Battery save could not be read"));
  // The list is emptied, and the database is skipped after a failure.
  EXPECT_TRUE(s.app.console->cheats().cheats.empty());
  EXPECT_FALSE(s.app.session.pendingLoadNotice);

  s.app.session.persistentMemoryWarning.reset();
  loadCheatsForRom(*s.app.console, s.app.session, s.app.settings.vars, s.rom);
  EXPECT_EQ(s.app.session.persistentMemoryWarning, std::optional<std::string>("Malformed cheat file line 2"));
}

TEST(CheatActions, AMediaLoadReplacesTheListAndShowsTheDatabaseCheats) {
  LoadedShell s;
  s.run(act(A::AddCheat, 0, "FF0010:05"));
  const fs::path database = s.dir / "database";
  writeFile(database / "counter.cht", "cheat0_desc = \"db lives\"\ncheat0_code = \"FF0010:09\"\n");
  s.app.settings.vars.cheat_database = true;
  s.app.settings.vars.cheat_database_dir = database.string();
  s.dispatch(A::OpenMedia, s.rom);
  ASSERT_TRUE(s.app.session.romLoaded);
  ASSERT_EQ(s.app.ui->cheats.cheatItems.size(), 1u);
  EXPECT_EQ(s.app.ui->cheats.cheatItems[0].description, "db lives");
}

TEST(CheatActions, TextsAreShownTranslatedEngineTextsToo) {
  session_test::Shell none;
  LoadedShell s;
  // After start-up, which takes the language from the settings.
  struct Japanese {
    Japanese() { UI::setActiveLanguage(UI::Japanese); }
    ~Japanese() { UI::setActiveLanguage(UI::English); }
  } japanese;
  none.dispatch(A::AddCheat, "FF0010:05");
  EXPECT_EQ(none.app.ui->overlay.statusText,
            std::string(UI::tr("Load a ROM before using ")) + UI::tr("cheats"));
  EXPECT_NE(none.app.ui->overlay.statusText, "Load a ROM before using cheats");
  s.run(act(A::ToggleCheat, -1));
  EXPECT_EQ(s.status(), UI::tr("Cheat not found"));
  EXPECT_NE(s.status(), "Cheat not found");
  s.run(act(A::LoadCheatFile));
  EXPECT_EQ(s.status(), std::string(UI::tr("Loaded ")) + "0" + UI::tr(" cheat(s)"));
  // An engine text without a row is shown as it is.
  writeFile(s.app.console->getCheatPath(), "# Genesis cheat file v1\nbroken\n");
  s.run(act(A::LoadCheatFile));
  EXPECT_EQ(s.status(), "Malformed cheat file line 2");
}
