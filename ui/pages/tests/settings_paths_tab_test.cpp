// The Paths tab: the rows' badges and locks, the storage target that Action
// 91 carries, the autosave scan and its confirmation's size texts, the 32X
// and chip-image file states, the page's entry focus.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ui/pages/tests/settings_fixture.h"

using settingstest::SettingsHost;
namespace fs = std::filesystem;

namespace {

// A folder of its own under the system's temp directory, removed again when the test ends. The
// name must differ between tests that may run at the same time, since each constructor wipes the
// folder it is about to use.
struct Scratch {
  fs::path dir;
  explicit Scratch(const char* name)
      : dir(fs::temp_directory_path() / ("zudarodi-paths-tab-" + std::string(name))) {
    // A run that was cut short leaves its files behind, and they would turn up in the scans and
    // file states. remove_all accepts a folder that does not exist.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
  // Writes a file of exactly that many zero bytes, making its parent folders first; the tests only
  // depend on names and sizes, not on contents.
  fs::path file(const fs::path& relative, size_t bytes) const {
    const fs::path p = dir / relative;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // full size is on disk before the next frame looks.
    std::ofstream(p, std::ios::binary) << std::string(bytes, '\0');
    return p;
  }
};

// The Paths tab and its delete dialog, drawn over a scratch folder. The base is built before
// `scratch`, but its constructor runs only the harness's own frame, without the draw hook. The
// page is therefore first drawn by the frame() calls below, once the paths point into the scratch
// folder.
struct PathsTab : SettingsHost {
  Scratch scratch;
  explicit PathsTab(const char* name)
      : SettingsHost(ImVec2(900, 1600),
                     [this] {
                       UI::Pages::drawPathsTab(h.ui);
                       UI::Pages::drawAutosaveDeleteModal(h.ui);
                     }),
        scratch(name) {
    // The tour stays on for the whole fixture, so a test of Escape has to turn it off first.
    h.ui.guiTour.active = true;
    // Only the paths are set here and no folder is created: a test starts with data, mars and
    // cartridge absent and makes what it needs through Scratch::file.
    h.ui.pathCopies.storageSettings.root = (scratch.dir / "data").string();
    h.ui.pathCopies.marsBiosDir = (scratch.dir / "mars").string();
    h.ui.pathCopies.cartridgeHardwareDir = (scratch.dir / "cartridge").string();
    frame();
    frame();  // the cards take their height from the frame before
  }
  // A button in a folder row (an id scope of its target) or the root row.
  const ImGuiTestItemRecord* rowButton(int target, const char* label) const {
    // The id is rebuilt the way ImGui nests it: window id, then the target pushed as an int, then
    // the translated label. For target 3 the seed is the hash of the int 3 over the card's id; a
    // negative target skips that step, as the root row has no scope of its own. The record found
    // lives in the list that frame() clears, so look it up again after each frame.
    ImGuiWindow* w = windowNamed("SystemStorageCard");
    if (!w) return nullptr;
    const ImGuiID seed = target < 0 ? w->ID : ImHashData(&target, sizeof target, w->ID);
    const ImGuiID id = ImHashStr(UI::trLabel(label), 0, seed);
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.id == id) return &r;
    return nullptr;
  }
  // A button that is not found also returns false, but the expectation fails first, so it can't
  // pass for an enabled one.
  bool disabled(int target, const char* label) const {
    const ImGuiTestItemRecord* r = rowButton(target, label);
    EXPECT_NE(r, nullptr) << label << " of " << target;
    return r && (r->itemFlags & ImGuiItemFlags_Disabled);
  }
  using SettingsHost::logged;
  // Declaring this overload would hide the base's const char* version, which is why the using line
  // above is needed.
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
  // Case matters in the search, so a "Use default" button is not counted as a "Default" badge.
  size_t count(const std::string& text) const {
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
};

// In the order of the storage targets, index plus one: sram, movies and cheats are targets 2, 3
// and 4 in the lock test.
const char* const kFolders[] = {"saves", "sram", "movies", "cheats", "patches"};

}  // namespace

TEST(PathsTab, DefaultsFollowTheRootAndEveryFolderRowReadsDefault) {
  PathsTab tab("defaults");
  EXPECT_TRUE(tab.surface("settings-paths"));
  EXPECT_FALSE(tab.surface("settings-paths-loaded"));

  // ImGui logs a text field's content between braces, so this matches the field itself and not the
  // same path in some other text.
  EXPECT_TRUE(tab.logged("{ " + tab.h.ui.pathCopies.storageSettings.root + " }"));
  for (const char* folder : kFolders) {
    EXPECT_TRUE(
        tab.logged("{ " + (fs::path(tab.h.ui.pathCopies.storageSettings.root) / folder).string() + " }"))
        << folder;
  }
  EXPECT_EQ(tab.count("Default"), 5u);
  EXPECT_EQ(tab.count("Locked"), 0u);
  // A customised folder reads Custom and shows its own path.
  tab.h.ui.pathCopies.storageSettings.movies = (tab.scratch.dir / "elsewhere").string();
  // The log is a snapshot of the last frame, so the changed path shows only after another one.
  tab.frame();
  EXPECT_EQ(tab.count("Default"), 4u);
  // The title and its badge are logged on one line; the newline ties Custom to the Movies row.
  EXPECT_TRUE(tab.logged("Movies Custom\n"));
  EXPECT_TRUE(tab.logged("{ " + tab.h.ui.pathCopies.storageSettings.movies + " }"));
}

// A running game locks SRAM and cheats (targets 2 and 4), a recording locks movies (3), and either
// one locks the root's Browse and Reset. Targets 1 and 5 stay free in every case, and so does the
// root's Open.
TEST(PathsTab, LocksFollowTheLoadedGameAndTheRecording) {
  PathsTab tab("locks");
  const char* closeRom = "Close the ROM before changing game data storage.";
  const char* stopRecording = "Stop movie recording before changing game data storage.";
  struct Case {
    bool game, recording;
    const char* rootReason;
    bool locked[6];  // by target; 0: the root's Browse and Reset
  };
  // With both a game and a recording the root gives the recording's reason alone, so the last row
  // expects stopRecording twice and closeRom not at all.
  const Case cases[] = {
      {false, false, nullptr, {false, false, false, false, false, false}},
      {true, false, closeRom, {true, false, true, false, true, false}},
      {false, true, stopRecording, {true, false, false, true, false, false}},
      {true, true, stopRecording, {true, false, true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "game " << c.game << ", recording " << c.recording);
    tab.h.ui.gameRunning = c.game;
    tab.h.ui.movies.movieRecordingActive = c.recording;
    tab.frame();
    EXPECT_EQ(tab.surface("settings-paths-loaded"), c.game);
    EXPECT_EQ(tab.disabled(-1, UI::Text::Browse_3227aa96), c.locked[0]);
    EXPECT_EQ(tab.disabled(-1, UI::Text::ResetAllToDefaults), c.locked[0]);
    EXPECT_FALSE(tab.disabled(-1, UI::Text::Open));
    // The root's reason under its row and under Reset.
    EXPECT_EQ(tab.count(closeRom), c.rootReason == closeRom ? 2u : 0u);
    EXPECT_EQ(tab.count(stopRecording), c.rootReason == stopRecording ? 2u : 0u);
    int lockedRows = 0;
    for (int target = 1; target <= 5; ++target) {
      EXPECT_EQ(tab.disabled(target, UI::Text::Customize), c.locked[target]) << target;
      lockedRows += c.locked[target];
    }
    // Only folder rows carry the badge: with game and recording both on, the count is 3 (targets
    // 2, 3 and 4) although the root is locked too.
    EXPECT_EQ(tab.count("Locked"), size_t(lockedRows));
    EXPECT_EQ(tab.logged("Close the ROM before changing SRAM / EEPROM storage."), c.locked[2]);
    EXPECT_EQ(tab.logged("Close the ROM before changing cheat storage."), c.locked[4]);
    EXPECT_EQ(tab.logged("Stop movie recording before changing movie storage."), c.locked[3]);
  }
  // A locked button pushes nothing.
  EXPECT_TRUE(tab.clickAt(tab.rowButton(-1, UI::Text::Browse_3227aa96)->rect.GetCenter()).empty());
  // The last case of the loop is still in force here; its running game is what locks target 4.
  EXPECT_TRUE(tab.clickAt(tab.rowButton(4, UI::Text::Customize)->rect.GetCenter()).empty());
  EXPECT_TRUE(tab.clickAt(tab.rowButton(-1, UI::Text::ResetAllToDefaults)->rect.GetCenter()).empty());
}

TEST(PathsTab, ButtonsPushTheirActionsWithTheTargetInTheStorageField) {
  PathsTab tab("actions");
  struct Case {
    int row;  // -1: the root row
    const char* label;
    int type, target;
  };
  // The root is looked up as row -1, but its Actions carry target 0.
  const Case cases[] = {
      {-1, UI::Text::Browse_3227aa96, AppUI::ChooseStorageFolder, 0},
      {-1, UI::Text::Open, AppUI::OpenStorageFolder, 0},
      {1, UI::Text::Customize, AppUI::ChooseStorageFolder, 1},
      {3, UI::Text::Customize, AppUI::ChooseStorageFolder, 3},
      {5, UI::Text::Customize, AppUI::ChooseStorageFolder, 5},
      {-1, UI::Text::ResetAllToDefaults, AppUI::ResetStorageLocations, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.label << " " << c.row);
    const ImGuiTestItemRecord* r = tab.rowButton(c.row, c.label);
    ASSERT_NE(r, nullptr);
    auto acts = tab.clickAt(r->rect.GetCenter());
    // clickAt gathers the Actions of both the press and the release frame, so a count of one also
    // rules out a button that fires on each.
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, c.type);
    EXPECT_EQ(acts[0].storageTarget, c.target);
    // The target must travel in storageTarget alone; value stays at its zero.
    EXPECT_EQ(acts[0].value, 0);
    EXPECT_TRUE(acts[0].text.empty());
  }
  // The 32X and cartridge-hardware buttons carry nothing but their type
  // ("Use default" is the empty folder text).
  struct Plain {
    const char* card;
    const char* label;
    int type;
  };
  for (const Plain& p :
       {Plain{"Mars32xBiosCard", UI::Text::Browse_3227aa96, AppUI::Browse32XBiosFolder},
        Plain{"Mars32xBiosCard", UI::Text::UseDefault, AppUI::Set32XBiosFolder},
        Plain{"CartridgeHardwareFilesCard", UI::Text::Browse_3227aa96, AppUI::BrowseCartridgeHardwareFolder},
        Plain{"CartridgeHardwareFilesCard", UI::Text::Open, AppUI::OpenCartridgeHardwareFolder},
        Plain{"CartridgeHardwareFilesCard", UI::Text::UseDefault, AppUI::SetCartridgeHardwareFolder}}) {
    SCOPED_TRACE(p.label);
    // Browse and Use default appear in more than one card with the same label, so the card's
    // window id is what tells them apart.
    tab.card = p.card;
    const ImGuiTestItemRecord* r = tab.control(UI::trLabel(p.label));
    ASSERT_NE(r, nullptr);
    auto acts = tab.clickAt(r->rect.GetCenter());
    ASSERT_EQ(acts.size(), 1u);
    EXPECT_EQ(acts[0].type, p.type);
    EXPECT_TRUE(acts[0].text.empty());
  }
}

TEST(PathsTab, AutosaveSizeTexts) {
  const struct {
    uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 B"},        {1023, "1023 B"},
               {1024, "1 KB"},    {1536, "1.5 KB"},
               {2048, "2 KB"},    {1048575, "1024.0 KB"},
               {1048576, "1 MB"}, {1572864, "1.5 MB"},
               {3145728, "3 MB"}, {5000000000ull, "4768.4 MB"}};
  for (const auto& c : cases) {
    char out[32];
    UI::Pages::autosaveSizeText(c.bytes, out);
    EXPECT_STREQ(out, c.text) << c.bytes;
  }
}

TEST(PathsTab, DeleteAllAutosavesScansThenConfirms) {
  PathsTab tab("autosaves");
  const fs::path saves = fs::path(tab.h.ui.pathCopies.storageSettings.root) / "saves";
  // Finds the button afresh on each call, because its record does not outlive a frame, and returns
  // what the click queued. The scan's outcome is already visible when it returns, as a status text
  // or an open dialog.
  auto press = [&] {
    tab.card = "AutosaveCleanupCard";
    return tab.clickAt(tab.control(UI::trLabel(UI::Text::DeleteAllAutosaves))->rect.GetCenter());
  };
  // A missing folder and an empty one hold none; a file in the folder's
  // place cannot be listed.
  EXPECT_TRUE(press().empty());
  EXPECT_EQ(tab.h.ui.overlay.statusText, "No autosaves found");
  fs::create_directories(saves);
  // Without clearing, the text left by the first press would satisfy the next check even if the
  // second press did nothing.
  tab.h.ui.overlay.statusText.clear();
  press();
  EXPECT_EQ(tab.h.ui.overlay.statusText, "No autosaves found");
  EXPECT_FALSE(tab.h.ui.settingsPage.autosaveDeleteOpen);
  fs::remove_all(saves);
  tab.scratch.file(fs::path("data") / "saves", 10);
  press();
  EXPECT_EQ(tab.h.ui.overlay.statusText, "Could not scan autosaves");
  EXPECT_FALSE(tab.h.ui.settingsPage.autosaveDeleteOpen);
  // The plain file has to go, or the folder of the same name could not be created for the
  // autosaves below.
  fs::remove(saves);

  // Two autosaves of 1,536 and 512 bytes beside a manual slot.
  tab.scratch.file(fs::path("data") / "saves" / "a.ss0", 1536);
  tab.scratch.file(fs::path("data") / "saves" / "b.ss0", 512);
  // Only .ss0 files count as autosaves. If this slot were included, the dialog would read 3
  // autosaves and 6 KB in place of 2 and 1536 + 512 = 2048 bytes, "2 KB".
  tab.scratch.file(fs::path("data") / "saves" / "a.ss1", 4096);
  tab.h.ui.overlay.statusText.clear();
  EXPECT_TRUE(press().empty());
  EXPECT_TRUE(tab.h.ui.settingsPage.autosaveDeleteOpen);
  // A scan that finds something speaks through the dialog and leaves the status line alone.
  EXPECT_TRUE(tab.h.ui.overlay.statusText.empty());
  tab.frame();
  EXPECT_TRUE(tab.surface("autosave-delete-confirmation"));
  EXPECT_TRUE(tab.logged("Delete 2 autosaves using 2 KB?"));
  // Cancel holds the default focus; it closes without an Action.
  const ImGuiTestItemRecord* cancel = tab.h.items.find(UI::trLabel(UI::Text::Cancel));
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(GImGui->NavId, cancel->id);
  EXPECT_TRUE(tab.clickAt(cancel->rect.GetCenter()).empty());
  EXPECT_FALSE(tab.h.ui.settingsPage.autosaveDeleteOpen);

  // The count and size stay those of the press, whatever the folder does.
  press();
  fs::remove(saves / "b.ss0");
  tab.frame();
  EXPECT_TRUE(tab.logged("Delete 2 autosaves using 2 KB?"));
  // Confirming queues one Action and closes the dialog; the page does not delete the files itself.
  auto acts = tab.click(UI::trLabel(UI::Text::DeleteAutosaves));
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].type, AppUI::DeleteAutosaves);
  EXPECT_FALSE(tab.h.ui.settingsPage.autosaveDeleteOpen);
  tab.frame();
  EXPECT_FALSE(tab.logged("autosaves using"));

  // Escape closes it too (outside a screenshot tour, which keeps its
  // staged modals open).
  press();
  // a.ss0 is still on disk, as nothing here carries out the queued delete, and b.ss0 was removed
  // by hand. The new press scans again and finds one file of 1536 bytes.
  EXPECT_TRUE(tab.logged("Delete 1 autosaves using 1.5 KB?"));
  tab.h.ui.guiTour.active = false;
  tapKey(tab.h, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  EXPECT_FALSE(tab.h.ui.settingsPage.autosaveDeleteOpen);
}

TEST(PathsTab, BiosAndChipFileStates) {
  PathsTab tab("files");
  const std::string mars = "32X_M_BIOS.BIN ", slave = "32X_S_BIOS.BIN ",
                    vector = "32X_G_BIOS.BIN (optional) ";
  // A missing folder: every file missing.
  EXPECT_TRUE(tab.logged(mars + "missing"));
  EXPECT_TRUE(tab.logged(slave + "missing"));
  EXPECT_TRUE(tab.logged(vector + "missing"));
  EXPECT_TRUE(tab.logged("sk2chip.bin missing"));
  EXPECT_TRUE(tab.logged("{ " + tab.h.ui.pathCopies.marsBiosDir + " }"));
  EXPECT_TRUE(tab.logged("{ " + tab.h.ui.pathCopies.cartridgeHardwareDir + " }"));

  // 4 KiB master and 20 KiB slave, names in any case.
  tab.scratch.file(fs::path("mars") / "32x_m_bios.bin", 4096);
  tab.scratch.file(fs::path("mars") / "32X_s_Bios.BIN", 20480);
  const struct {
    const char* name;
    size_t bytes;
    const char* state;
  } chips[] = {{"sk2chip.bin", 262144, "found"},
               {"sk2chip.bin", 262143, "wrong size"},
               {"SK2CHIP.BIN", 262144, "missing"}};
  for (const auto& c : chips) {
    SCOPED_TRACE(c.name);
    // Each case starts without the previous file. On a file system that ignores case, writing
    // SK2CHIP.BIN over sk2chip.bin could keep the old name and spoil the last case.
    fs::remove_all(tab.scratch.dir / "cartridge");
    tab.scratch.file(fs::path("cartridge") / c.name, c.bytes);
    // One frame is enough for the states to follow the disk; no reload is asked for.
    tab.frame();
    EXPECT_TRUE(tab.logged(mars + "found"));
    EXPECT_TRUE(tab.logged(slave + "wrong size"));
    EXPECT_TRUE(tab.logged(vector + "missing"));
    EXPECT_TRUE(tab.logged(std::string("sk2chip.bin ") + c.state));
  }
}

TEST(PathsTab, TheFirstPathRowTakesTheEntryFocus) {
  PathsTab tab("focus");
  // 4 is the request for the Settings page, and 0 means that none is pending.
  tab.h.ui.pageFocusRequest = 4;
  tab.frame();
  EXPECT_EQ(tab.h.ui.pageFocusRequest, 0);
  EXPECT_EQ(tab.h.ui.pageFocusServed, 4);
  // The request is taken in one frame, and the focus it sets is checked after the next.
  tab.frame();
  tab.card = "SystemStorageCard";
  const ImGuiTestItemRecord* root = tab.control("##storage_root_path");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(GImGui->NavId, root->id);
  // Served once: later frames leave the focus where the user puts it.
  tab.frame();
  EXPECT_EQ(tab.h.ui.pageFocusServed, 4);
  EXPECT_EQ(GImGui->NavId, root->id);
}
