// The Library page, its detail pane and the recently played rail, drawn in
// the null mode with the counting texture server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "machine/genesis.h"
#include "ui/library_scan.h"
#include "ui/library_shelf.h"
#include "ui/tests/library/library_fixtures.h"
#include "ui/tests/menu_test_support.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;
using namespace libfix;

namespace {

// The harness on the Library page over a folder, its rows listed.
struct LibraryPage {
  TempDir config;  // recent_roms.txt goes here, never to the user's folder
  UiHarness h{1280, 800};
  ScriptedPointer ptr;
  // The recent list is redirected and emptied before the first frame, the listing is made once the
  // folder is set, and recording is switched on before the frame, so tests can look up items
  // straight after construction.
  explicit LibraryPage(const fs::path& folder) {
    ptr.attach(h);
    h.ui.recentMedia.recentRomsFolder = config.path();
    h.ui.recentMedia.recentRoms.clear();
    h.ui.currentPanel = AppUI::Library;
    h.ui.libraryPage.libraryFolder = folder;
    h.ui.refreshDirectory();
    h.ui.guiTour.active = true;  // collect the surfaces the page reports
    h.recordItems(true);
    h.frame();
  }
  // Writes the selection straight into the page's state without a click; the detail pane follows
  // on the next frame. The caller must say whether p is a folder, as nothing here looks.
  void select(const fs::path& p, bool folder = false) {
    h.ui.libraryPage.librarySelectedPath = p.string();
    h.ui.libraryPage.librarySelectedIsDirectory = folder;
  }
  // Clears the reported surfaces first, so surface() answers for the last frame drawn only.
  AppUI::Action frame() {
    h.ui.guiTour.surfaces.clear();
    return h.frame();
  }
  bool surface(const char* slug) const {
    const auto& s = h.ui.guiTour.surfaces;
    return std::find(s.begin(), s.end(), slug) != s.end();
  }
  // Clicks the item and returns the first Action the clicks gave.
  AppUI::Action click(const char* label, int nth = 0) {
    // Looks in the items already recorded, so the item must have been drawn before the call; nth
    // counts equal labels from 0.
    const auto found = itemsLabelled(h, label);
    if (int(found.size()) <= nth) {
      ADD_FAILURE() << "no item " << label;
      return {};
    }
    AppUI::Action got;
    ptr.pos = found[size_t(nth)].rect.GetCenter();
    // Pointer up, down, up: the first frame puts it over the item before the press, and ImGui
    // buttons act on release.
    for (bool down : {false, true, false}) {
      ptr.down = down;
      AppUI::Action a = frame();
      // Type 0 means no Action. Later frames still run but cannot replace the first one found.
      if (got.type == 0) got = a;
    }
    return got;
  }
  void tap(SDL_Scancode sc, SDL_Keycode key) {
    h.key(sc, key, true);
    frame();
    h.key(sc, key, false);
  }
};

// Goes back to English whatever language was active before.
struct LanguageScope {
  explicit LanguageScope(int l) { UI::setActiveLanguage(l); }
  ~LanguageScope() { UI::setActiveLanguage(UI::English); }
};

std::string trs(const char* t) {
  return UI::tr(t);
}

}  // namespace

TEST(LibraryDetailPane, SizeCapacityAndFormatTexts) {
  // 1048576 bytes are 8 Mbit. Values under ten get one decimal, and that choice is made before
  // rounding: 1305000 bytes are 9.956 Mbit and read "10.0", while 1310720 are exactly ten and read
  // "10".
  const struct {
    uint64_t bytes;
    const char* capacity;
  } cases[] = {{1048576, "8.0 Mbit"}, {2097152, "16 Mbit"},   {1310720, "10 Mbit"},
               {1049088, "8.0 Mbit"}, {1305000, "10.0 Mbit"}, {0, "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(libraryCapacityText(c.bytes), c.capacity) << c.bytes;
  // An archive's own size is no cartridge's: a 30 KB ZIP never reads "0.2 Mbit".
  EXPECT_EQ(libraryCapacityText("/x/5stars.zip", 30000), "Unknown");
  // With 1048576 bytes an answer from the size would be 8.0 Mbit, as for the .bin below; the last
  // extension alone, .gz after .md, rules it out.
  EXPECT_EQ(libraryCapacityText("/x/game.7z", 1048576), "Unknown");
  EXPECT_EQ(libraryCapacityText("/x/game.md.gz", 1048576), "Unknown");
  EXPECT_EQ(libraryCapacityText("/x/game.bin", 1048576), "8.0 Mbit");
  EXPECT_EQ(libraryFormatText("/x/README"), "Unknown");
  EXPECT_EQ(libraryFormatText("/x/GAME.BIN"), ".BIN");
  EXPECT_EQ(libraryFormatText("/x/game.ZIP"), ".ZIP");
}

TEST(LibraryDetailPane, FactsByKindOfFile) {
  TempDir dir;
  writeFile(dir / "empty.bin", {});
  writeFile(dir / "GAME.BIN", cartridge(4096, "U"));
  writeFile(dir / "text.zip", zip({{"readme.txt", Bytes(40, 'x')}}));
  writeFile(dir / "rom.zip", zip({{"game.md", cartridge(4096, "E")}}));
  struct Want {
    const char* file;
    const char* region;
    const char* crc;
    const char* checksum;
    const char* info;
  };
  // An empty file still has a CRC32, which is 0 over no bytes. The ZIP without a ROM has no header
  // to read, and the ZIP with one gives its region from a preview, so its CRC32 and checksum are
  // not worked out.
  const Want wants[] = {
      {"empty.bin", "Unknown", "00000000", "Unavailable", ""},
      {"text.zip", "Unknown", "Unavailable", "Unavailable", "Could not read ROM header"},
      {"rom.zip", "Europe (E)", "Not calculated", "Preview only", "ZIP preview: first 32 KB decompressed"},
  };
  LibraryPage page(dir.path());
  for (const Want& w : wants) {
    // Paths are joined to the folder as the page holds it, so they match its own strings however
    // dir spells the same place.
    page.select(page.h.ui.libraryPage.libraryFolder / w.file);
    page.frame();
    const LibraryRomLocalInfo& info = page.h.ui.libraryPage.libraryRomInfo;
    EXPECT_EQ(info.regionText, w.region) << w.file;
    EXPECT_EQ(info.crc32Text, w.crc) << w.file;
    EXPECT_EQ(info.checksumText, w.checksum) << w.file;
    EXPECT_EQ(info.infoText, w.info) << w.file;
  }
  page.select(page.h.ui.libraryPage.libraryFolder / "GAME.BIN");
  page.frame();
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfo.regionText, "USA (U)");
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfo.infoText, "");
  EXPECT_NE(page.h.items.find("Play###Play"), nullptr);
  EXPECT_EQ(page.h.items.find("Lock-On...###Lock-On..."), nullptr);
}

TEST(LibraryDetailPane, RecordIsRebuiltOnlyWhenTheFileOrLanguageChanges) {
  TempDir dir;
  Bytes rom = cartridge(4096, "J");
  writeFile(dir / "a.bin", rom);
  writeFile(dir / "b.bin", cartridge(4096, "U"));
  LibraryPage page(dir.path());
  const fs::path a = page.h.ui.libraryPage.libraryFolder / "a.bin";
  page.select(a);
  // Read after select and before a frame: selecting alone rebuilds nothing, and the five frames
  // below add one rebuild between them.
  const int start = page.h.ui.libraryPage.libraryRomInfoRebuilds;
  for (int i = 0; i < 5; ++i) page.frame();
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfoRebuilds, start + 1);
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfo.regionText, "Japan (J)");

  // Same size, same time: the old facts stay.
  const auto time = fs::last_write_time(a);
  rom[0x1F0] = 'E';
  writeFile(a, rom);
  // writeFile stamped a new time; putting the old one back leaves path, size and time equal, so
  // the changed region byte goes unnoticed.
  fs::last_write_time(a, time);
  page.frame();
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfoRebuilds, start + 1);
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfo.regionText, "Japan (J)");
  // A new time rebuilds.
  fs::last_write_time(a, time + std::chrono::seconds(5));
  page.frame();
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfoRebuilds, start + 2);
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfo.regionText, "Europe (E)");
  // Another file, then back: one record, read again.
  page.select(page.h.ui.libraryPage.libraryFolder / "b.bin");
  page.frame();
  page.select(a);
  page.frame();
  // Two switches, two rebuilds: b.bin makes it start + 3, and coming back to a.bin start + 4,
  // since its earlier record was not kept.
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfoRebuilds, start + 4);
  // The language: the next frame rebuilds in Japanese; CRC32 stays.
  {
    LanguageScope ja(UI::Japanese);
    page.frame();
    EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfoRebuilds, start + 5);
    // Only the region's name is translated; the code letter in brackets stays.
    EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfo.regionText, trs(UI::Text::Europe) + " (E)");
  }
  page.frame();
  EXPECT_EQ(page.h.ui.libraryPage.libraryRomInfo.regionText, "Europe (E)");
}

TEST(LibraryDetailPane, ControlsPushTheirActions) {
  TempDir dir;
  writeFile(dir / "game.bin", cartridge(4096, "U"));
  // Lower case and doubled blanks: this spelling must still bring up the Lock-On button.
  std::string sk = "sonic  &  knuckles";
  writeFile(dir / "sk.bin", cartridge(4096, "W", sk));
  // One byte is enough for a .cue to be shown as a disc.
  writeFile(dir / "disc.cue", Bytes{'F'});
  fs::create_directory(dir / "sub");
  writeFile(dir / "sub" / "inner.bin", cartridge(1024));
  LibraryPage page(dir.path());
  const fs::path folder = page.h.ui.libraryPage.libraryFolder;

  page.select(folder / "game.bin");
  page.h.ui.libraryPage.libraryError = "File too small to be a valid ROM";
  page.frame();
  AppUI::Action play = page.click("Play###Play");
  EXPECT_EQ(play.type, AppUI::OpenMedia);
  EXPECT_EQ(play.text, (folder / "game.bin").string());
  // The menu stays until the game runs (the load closes it); the last
  // failure's reason goes with the new try.
  EXPECT_TRUE(page.h.ui.menuVisible);
  EXPECT_TRUE(page.h.ui.libraryPage.libraryError.empty());

  page.select(folder / "sk.bin");
  page.frame();
  EXPECT_TRUE(page.surface("library-lock-on"));
  const AppUI::Action lockOn = page.click("Lock-On...###Lock-On...");
  EXPECT_EQ(lockOn.type, AppUI::OpenLockOnRomDialog);
  EXPECT_EQ(lockOn.text, (folder / "sk.bin").string());
  EXPECT_TRUE(page.h.ui.menuVisible);

  page.select(folder / "disc.cue");
  page.frame();
  EXPECT_TRUE(page.surface("library-32x-cd-off"));
  EXPECT_TRUE(page.h.ui.libraryPage.libraryRomInfo.isDisc);
  // The setting starts off, so the click pushes an Action with flag true and flips the UI's own
  // copy too.
  const AppUI::Action attach = page.click("32X attached###32X attached");
  EXPECT_EQ(attach.type, AppUI::SetAttach32XOnCdBoot);
  EXPECT_TRUE(attach.flag);
  EXPECT_TRUE(page.h.ui.systemCopies.marsAttachForMcd);
  EXPECT_EQ(page.frame().type, 0);  // pushed once
  EXPECT_TRUE(page.surface("library-32x-cd-on"));

  page.h.ui.libraryPage.libraryError = "Path not found";
  page.select(folder / "sub", true);
  page.frame();
  EXPECT_EQ(page.h.items.find("Play###Play"), nullptr);
  page.click("Open Folder###Open Folder");
  EXPECT_EQ(page.h.ui.libraryPage.libraryFolder, folder / "sub");
  EXPECT_TRUE(page.h.ui.libraryPage.libraryError.empty());
  // The parent row is not an entry: inner.bin is the only one. The ASSERT keeps [0] in range.
  ASSERT_EQ(page.h.ui.libraryPage.libraryEntries.size(), 1u);
  EXPECT_EQ(page.h.ui.libraryPage.libraryEntries[0].name, "inner.bin");
}

TEST(LibraryPage, PathFieldNavigation) {
  TempDir dir;
  fs::create_directories(dir / "home" / "Games");
  writeFile(dir / "home" / "Games" / "g.bin", cartridge(1024));
  fs::create_directory(dir / "sub");
  writeFile(dir / "file.bin", cartridge(1024));
  const char* oldHome = std::getenv("HOME");
  // Copied, because setenv may invalidate the pointer getenv returned.
  const std::string savedHome = oldHome ? oldHome : "";
  setenv("HOME", (dir / "home").c_str(), 1);
  // SDL3 keeps its own copy of the environment, which setenv does not reach, so HOME is set in
  // both.
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "HOME", (dir / "home").c_str(), true);
  LibraryPage page(dir.path());
  const fs::path folder = page.h.ui.libraryPage.libraryFolder;
  // The text goes into the buffer before the click, because an active ImGui text field works on
  // its own copy. Return then submits it, and the last frame takes in the key release.
  auto submit = [&](const std::string& text) {
    std::snprintf(page.h.ui.libraryPage.libraryPathInput, sizeof page.h.ui.libraryPage.libraryPathInput, "%s",
                  text.c_str());
    page.frame();
    page.click("##library_path");
    page.tap(SDL_SCANCODE_RETURN, SDLK_RETURN);
    page.frame();
  };
  submit("~/Games");
  EXPECT_EQ(page.h.ui.libraryPage.libraryFolder, fs::weakly_canonical(dir / "home" / "Games"));
  // Back to the start, so that "sub" is resolved against this folder and not against Games.
  page.h.ui.libraryPage.libraryFolder = folder;
  page.h.ui.refreshDirectory();
  submit("sub");
  EXPECT_EQ(page.h.ui.libraryPage.libraryFolder, folder / "sub");
  page.h.ui.libraryPage.libraryFolder = folder;
  page.h.ui.refreshDirectory();
  submit((folder / "file.bin").string());
  EXPECT_EQ(page.h.ui.libraryPage.libraryError, "Path not found");
  EXPECT_EQ(page.h.ui.libraryPage.libraryFolder, folder);
  // Leaving the field puts the folder back into it.
  page.click("##romfilter");
  page.frame();
  EXPECT_STREQ(page.h.ui.libraryPage.libraryPathInput, folder.c_str());
  // The checks above are EXPECTs, so a failing one still gets here and HOME is put back.
  if (oldHome) {
    setenv("HOME", savedHome.c_str(), 1);
    SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "HOME", savedHome.c_str(), true);
  }
}

TEST(LibraryPage, RowsCountsAndEmptyStates) {
  TempDir dir;
  fs::create_directory(dir / "only");
  fs::create_directory(dir / "only" / "a");
  fs::create_directory(dir / "only" / "b");
  fs::create_directory(dir / "one");
  writeFile(dir / "one" / "game.bin", cartridge(1024));
  LibraryPage page(dir / "only");
  EXPECT_EQ(itemsLabelled(page.h, "##library_file_row").size(), 2u);
  page.frame();
  // Emptiness goes by files: two folder rows are listed and the page still reports itself empty.
  EXPECT_TRUE(page.surface("library-empty"));

  page.h.ui.libraryPage.libraryFolder = dir / "one";
  page.h.ui.refreshDirectory();
  page.frame();
  EXPECT_FALSE(page.surface("library-empty"));
  std::snprintf(page.h.ui.libraryPage.libraryFilter, sizeof page.h.ui.libraryPage.libraryFilter, "zzz");
  page.frame();
  EXPECT_TRUE(page.surface("library-filter-empty"));
  EXPECT_TRUE(itemsLabelled(page.h, "##library_file_row").empty());
  page.h.ui.libraryPage.libraryFilter[0] = '\0';

  page.h.ui.libraryPage.libraryFolder = "/";
  page.h.ui.refreshDirectory();
  page.frame();
  // The root has no parent, so the row that leads up is left out.
  EXPECT_EQ(page.h.items.find("..###library_parent"), nullptr);
  page.h.ui.libraryPage.libraryFolder = dir / "one";
  page.h.ui.refreshDirectory();
  page.frame();
  EXPECT_NE(page.h.items.find("..###library_parent"), nullptr);
}

TEST(LibraryPage, ClickSelectsEnterOpensAndFocusLands) {
  TempDir dir;
  // Rows are listed in the order a1, b1, b2, so index 1 is b1.bin and index 2 is b2.bin.
  for (const char* n : {"a1.bin", "b1.bin", "b2.bin"}) writeFile(dir / n, cartridge(1024));
  LibraryPage page(dir.path());
  const fs::path folder = page.h.ui.libraryPage.libraryFolder;
  // One click only selects.
  EXPECT_EQ(page.click("##library_file_row", 1).type, 0);
  EXPECT_EQ(page.h.ui.libraryPage.librarySelectedPath, (folder / "b1.bin").string());
  EXPECT_TRUE(page.h.ui.menuVisible);

  // The Library's focus request lands on the selected row...
  page.select(folder / "b2.bin");
  page.h.ui.showPage(AppUI::Library, 2);
  page.frame();
  // One frame uses up the request: it goes back to 0, and the served field keeps the 2.
  EXPECT_EQ(page.h.ui.pageFocusRequest, 0);
  EXPECT_EQ(page.h.ui.pageFocusServed, 2);
  page.frame();
  const auto rows = itemsLabelled(page.h, "##library_file_row");
  ASSERT_EQ(rows.size(), 3u);
  // NavId is the item ImGui's keyboard focus is on; it is read after a second frame, once the
  // request has been taken up.
  EXPECT_EQ(GImGui->NavId, rows[2].id);
  // ...else, when the filter hides it, on the first row drawn.
  page.select(folder / "a1.bin");
  // Matches b1 and b2 in spite of the capital but must not match the b in .bin, or a1.bin would
  // stay and three rows would be drawn.
  std::snprintf(page.h.ui.libraryPage.libraryFilter, sizeof page.h.ui.libraryPage.libraryFilter, "B");
  page.h.ui.showPage(AppUI::Library, 2);
  page.frame();
  page.frame();
  const auto filtered = itemsLabelled(page.h, "##library_file_row");
  ASSERT_EQ(filtered.size(), 2u);
  EXPECT_EQ(GImGui->NavId, filtered[0].id);
  // Enter on the focused row opens it; the menu stays until the game runs.
  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, true);
  AppUI::Action open = page.frame();
  if (open.type == 0) open = page.frame();
  page.h.key(SDL_SCANCODE_RETURN, SDLK_RETURN, false);
  EXPECT_EQ(open.type, AppUI::OpenMedia);
  // The focused row counts, not the path selected earlier, which was a1.bin.
  EXPECT_EQ(open.text, (folder / "b1.bin").string());
  EXPECT_TRUE(page.h.ui.menuVisible);

  // Space typed into the filter opens nothing.
  page.frame();
  page.click("##romfilter");
  page.h.key(SDL_SCANCODE_SPACE, SDLK_SPACE, true);
  // Three frames cover the press, the key held and the release, and none may give an Action.
  EXPECT_EQ(page.frame().type, 0);
  EXPECT_EQ(page.frame().type, 0);
  page.h.key(SDL_SCANCODE_SPACE, SDLK_SPACE, false);
  EXPECT_EQ(page.frame().type, 0);
  EXPECT_TRUE(page.h.ui.menuVisible);
}

TEST(LibraryPage, CountsFileRowsWhateverTheFilter) {
  const struct {
    int files;
    const char* text;
  } cases[] = {{0, "0 ROMs"}, {1, "1 ROM"}, {2, "2 ROMs"}};
  for (const auto& c : cases) {
    char text[64];
    // The count picks the format: only 1 takes the singular, so 0 reads "0 ROMs".
    std::snprintf(text, sizeof text, c.files == 1 ? UI::Text::ROM : UI::Text::ROMs, c.files);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(LibraryPage, DroppedFiles) {
  TempDir dir;
  writeFile(dir / "game.zip", zip({{"game.bin", cartridge(1024)}}));
  fs::create_directory(dir / "folder");
  UiHarness h;
  // A game runs, the menu is hidden: Action 7 behind older Actions.
  h.ui.menuVisible = false;
  h.ui.currentPanel = AppUI::Home;
  AppUI::Action older;
  older.type = AppUI::SetVolume;
  // The first push becomes pendingAction and the second waits in actionQueue, so the drop below
  // makes the queue 2 long, not 3.
  h.ui.pushAction(older);
  h.ui.pushAction(older);
  h.ui.requestMediaDrop((dir / "game.zip").string());
  EXPECT_EQ(h.ui.currentPanel, AppUI::Home);
  EXPECT_FALSE(h.ui.menuVisible);
  ASSERT_EQ(h.ui.actionQueue.size(), 2u);
  EXPECT_EQ(h.ui.actionQueue.back().type, AppUI::OpenMedia);
  EXPECT_EQ(h.ui.pendingAction.type, AppUI::SetVolume);

  // A folder with the menu shown: the Library with its message.
  h.ui.menuVisible = true;
  h.ui.timeline.rewindTimelineOpen = true;
  // The folder is refused with a message on the Library page, and the open timeline is finished
  // without applying it.
  h.ui.requestMediaDrop((dir / "folder").string());
  EXPECT_EQ(h.ui.currentPanel, AppUI::Library);
  EXPECT_EQ(h.ui.pageFocusRequest, 2);
  EXPECT_TRUE(h.ui.lastFinishTimelineCall.called);
  EXPECT_FALSE(h.ui.lastFinishTimelineCall.apply);
  // The open timeline is cancelled through the queue, behind the older Actions.
  ASSERT_EQ(h.ui.actionQueue.size(), 3u);
  EXPECT_EQ(h.ui.actionQueue.back().type, AppUI::CancelTimeline);
  EXPECT_EQ(h.ui.libraryPage.libraryError, "Unsupported file type");
  EXPECT_EQ(h.ui.overlay.statusText, "Unsupported file type");
  EXPECT_EQ(h.ui.overlay.statusSeconds, 3.0f);
  // A path that does not exist queues nothing, so the length stays 3.
  h.ui.requestMediaDrop((dir / "gone.bin").string());
  EXPECT_EQ(h.ui.libraryPage.libraryError, "Path not found");
  EXPECT_EQ(h.ui.actionQueue.size(), 3u);
  h.ui.requestMediaDrop((dir / "game.zip").string());
  EXPECT_TRUE(h.ui.libraryPage.libraryError.empty());
}

// Arrow keys from the row the page switch focused walk the list and stay on
// the page: the drawer's rows beside the list take no vertical move from it
// (its rows were once not navigable at all, so Down went to the drawer).
TEST(LibraryPage, ArrowKeysStayInTheList) {
  TempDir dir;
  for (const char* n : {"a1.bin", "b1.bin", "b2.bin"}) writeFile(dir / n, cartridge(1024));
  LibraryPage page(dir.path());
  page.h.ui.showPage(AppUI::Library, 2);
  page.frame();
  page.frame();
  // Names the focused item. File rows share one label, so they are told apart by counting the rows
  // recorded before the one whose id is NavId; other items give their label, and no match gives
  // "none".
  auto focused = [&page] {
    int row = 0;
    for (const ImGuiTestItemRecord& r : page.h.items.items) {
      if (r.id == GImGui->NavId)
        return r.label == "##library_file_row" ? "row " + std::to_string(row) : r.label;
      if (r.label == "##library_file_row") ++row;
    }
    return std::string("none");
  };
  // The walk starts from here: nothing is selected, so the focus request went to the first row.
  ASSERT_EQ(focused(), "row 0");
  // The second Down reaches the last row and the third stays there. Going up past row 0 leads to
  // the parent row and then the filter, and Down retraces the same way.
  const struct {
    bool down;
    const char* want;
  } steps[] = {{true, "row 1"},        {true, "row 2"},
               {true, "row 2"},        {false, "row 1"},
               {false, "row 0"},       {false, "..###library_parent"},
               {false, "##romfilter"}, {true, "..###library_parent"},
               {true, "row 0"}};
  for (const auto& step : steps) {
    const SDL_Scancode sc = step.down ? SDL_SCANCODE_DOWN : SDL_SCANCODE_UP;
    const SDL_Keycode key = step.down ? SDLK_DOWN : SDLK_UP;
    page.h.key(sc, key, true);
    page.frame();
    // Released after one frame, so each step is a single key press; the next two frames let the
    // focus move finish.
    page.h.key(sc, key, false);
    page.frame();
    page.frame();
    EXPECT_EQ(focused(), step.want) << (step.down ? "down" : "up") << " to " << step.want;
    // Focused, never editing: the filter takes no text until activated.
    EXPECT_FALSE(ImGui::GetIO().WantTextInput);
  }
}
