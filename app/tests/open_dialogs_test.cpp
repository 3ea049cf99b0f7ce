// The Open-ROM dialog, the disc picker and the CD tray, answered from a
// thread of their own through the scripted launcher, as the desktop portal
// answers them.
#include "app/open_dialogs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "addons/mcd/tests/disc_fixtures.h"
#include "app/session.h"
#include "app/tests/session_test_support.h"
#include "ui/ui_text.h"

namespace {

using LockOnUiPolicy::OpenRomDialogState;
using LockOnUiPolicy::OpenRomIntent;
using session_test::Shell;
namespace fs = std::filesystem;
using A = AppUI::ActionType;
using Filters = std::vector<std::pair<std::string, std::string>>;

// Requests go in as Actions through the app's handler, a scripted launcher records the dialog each
// one would show, and the test supplies the answer itself. An answer alone changes nothing in the
// session: the result waits in a hand-over state until a poll on the main loop's side picks it up,
// so each test dispatches, answers, polls and then checks. The shell also collects every status
// text, which is how refusals and failures are told apart. Tray tests need the drive installed
// first, and the tray has to be open before closing it brings up the disc picker.
struct DialogShell : Shell {
  ScriptedDialogLauncher dialogs;
  std::vector<std::string> statuses;
  DialogShell() {
    dialogs.install(app.dialogs.launcher);
    app.ui->statusObserver = [this](const std::string& text) { statuses.push_back(text); };
  }
  // The observer captures this, and the statuses vector is destroyed before the Shell base.
  // Clearing it here keeps a status raised during the base's teardown from writing into a dead
  // vector.
  ~DialogShell() { app.ui->statusObserver = nullptr; }
  // With no text the dialog gets an empty starting location; a lock-on request passes the base
  // ROM's path here.
  void dispatch(int type, const std::string& text = "") { handleAppAction(app, action(type, text)); }
  // The Mega-CD board with a blank BIOS: enough for the drive and its tray.
  void installDrive() { app.console->installMcdHardware(std::vector<uint8_t>(0x20000, 0)); }
  // Asks the console rather than the UI, so a test can check that the UI's own cdTrayOpen flag
  // agrees with the hardware.
  bool trayOpen() const { return app.console->mcdTrayOpen(); }
  bool discPresent() const { return app.console->mcdDiscPresent(); }
};

// Exercises the hand-over state by itself, without launcher or app: begin takes the request,
// complete stores the answer, consume hands it out and frees the state for the next begin.
TEST(OpenRomDialogState, OneRequestAtATimeAnsweredOnce) {
  OpenRomDialogState state;
  EXPECT_FALSE(state.consume());
  ASSERT_TRUE(state.begin(OpenRomIntent::LockOnUpper, "/roms/base.md"));
  // A refused begin must leave the first request whole. Had it overwritten the context, the pair
  // below would lose its base ROM.
  EXPECT_FALSE(state.begin(OpenRomIntent::Media, ""));
  EXPECT_EQ(state.context, "/roms/base.md");
  EXPECT_FALSE(state.consume()) << "nothing before the answer";
  state.complete(std::string("/roms/upper.md"), std::nullopt);
  state.complete(std::string("/roms/late.md"), std::nullopt);  // ignored
  auto result = state.consume();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->intent, OpenRomIntent::LockOnUpper);
  EXPECT_EQ(result->action.type, A::OpenLockOnPair);
  // The context given to begin comes back as the first path and the chosen file as the second, so
  // base.md and upper.md keep their order in the pair.
  EXPECT_EQ(result->action.text, "/roms/base.md");
  EXPECT_EQ(result->action.text2, "/roms/upper.md");
  EXPECT_FALSE(state.consume()) << "one result per request";
  // An answer with no request pending changes nothing.
  state.complete(std::string("/roms/stray.md"), std::nullopt);
  EXPECT_FALSE(state.consume());

  // An error wins over a path; an unknown intent reads as Media.
  ASSERT_TRUE(state.begin(static_cast<OpenRomIntent>(7), "ctx"));
  // Both a path and an error are given, which shows the precedence: the action type stays 0 and
  // the error text comes through.
  state.complete(std::string("/roms/a.md"), std::string("portal gone"));
  result = state.consume();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->intent, OpenRomIntent::Media);
  EXPECT_EQ(result->action.type, 0);
  EXPECT_EQ(result->error, "portal gone");
  // A cancel: no path, no error, no Action.
  ASSERT_TRUE(state.begin(OpenRomIntent::Media, ""));
  state.complete(std::nullopt, std::nullopt);
  result = state.consume();
  ASSERT_TRUE(result);
  // Type 0 means there is nothing to dispatch. A cancel still yields a result, though, so the
  // caller can tell it from a request that is still waiting.
  EXPECT_EQ(result->action.type, 0);
  EXPECT_FALSE(result->error);
  EXPECT_FALSE(state.pending);
}

TEST(OpenRomDialog, ChosenFileMovesTheLibraryClosesTheMenuAndOpensIt) {
  DialogShell s;
  fs::create_directories(s.dir / "games");
  const std::string rom = s.writeRom("games/counter.bin", session_test::bootCounterRom(false));
  // The menu starts open so that finding it closed at the end proves the open did it.
  s.app.ui->setVisible(true);
  // This filter matches no part of counter.bin, so leaving it in place would hide the very file
  // the user chose.
  std::snprintf(s.app.ui->libraryPage.libraryFilter, sizeof s.app.ui->libraryPage.libraryFilter, "zzz");
  s.dispatch(A::OpenRomDialog);
  ASSERT_EQ(s.dialogs.shown(), 1u);
  const ScriptedDialogLauncher::Request request = s.dialogs.last();
  EXPECT_EQ(request.filters, (Filters{{"ROMs & CD images", "bin;md;gen;smd;32x;zip;gz;7z;cue;iso;chd"},
                                      {"CD images", "cue;iso;zip;7z;chd"},
                                      {"All files", "*"}}));
  EXPECT_EQ(request.location, "");
  EXPECT_EQ(request.title, "Open ROM");
  EXPECT_FALSE(s.app.session.romLoaded) << "nothing happens before the answer";

  ASSERT_TRUE(s.dialogs.answer(rom));
  // The answer arrives on the launcher's thread while the session belongs to the main loop, so
  // loading from the callback would race with a running pass.
  EXPECT_FALSE(s.app.session.romLoaded) << "the callback only fills the hand-over state";
  s.app.runPass();  // the main loop's pick-up
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  EXPECT_EQ(s.app.session.media.path, rom);
  EXPECT_EQ(s.app.ui->libraryPage.libraryFolder, s.dir / "games");
  EXPECT_EQ(s.app.ui->libraryPage.librarySelectedPath, rom);
  EXPECT_STREQ(s.app.ui->libraryPage.libraryFilter, "") << "the chosen file is not hidden by a filter";
  EXPECT_FALSE(s.app.ui->menuVisible);
  // A second pick-up finds nothing.
  const size_t statuses = s.statuses.size();
  s.app.pollNativeDialogs();
  EXPECT_EQ(s.statuses.size(), statuses);
}

TEST(OpenRomDialog, LockOnUpperOpensThePairAndLeavesTheLibrary) {
  DialogShell s;
  const std::string knuckles =
      s.writeRom("sk.md", media_test::makeRom(0x80000, 2, "JUE", "Sonic & Knuckles"));
  fs::create_directories(s.dir / "uppers");
  // The upper ROM sits in a folder of its own. If the library followed the chosen file, as it does
  // for a plain open, the folder check at the end would see uppers instead of the root.
  const std::string sonic3 =
      s.writeRom("uppers/s3.md", media_test::makeRom(0x80000, 4, "JUE", "SONIC THE HEDGEHOG 3"));
  std::snprintf(s.app.ui->libraryPage.libraryFilter, sizeof s.app.ui->libraryPage.libraryFilter, "sonic");
  s.dispatch(A::OpenLockOnRomDialog, knuckles);
  ASSERT_EQ(s.dialogs.shown(), 1u);
  EXPECT_EQ(s.dialogs.last().location, knuckles) << "the dialog starts at the base ROM";
  EXPECT_EQ(s.dialogs.last().title, "Open ROM");
  ASSERT_TRUE(s.dialogs.answer(sonic3));
  s.app.pollNativeDialogs();
  ASSERT_TRUE(s.app.session.romLoaded) << s.app.ui->overlay.statusText;
  EXPECT_EQ(s.app.session.media.sessionType, AppUI::RecentLockOnPair);
  EXPECT_EQ(s.app.session.media.path, knuckles);
  EXPECT_EQ(s.app.session.media.secondPath, sonic3);
  // Not pointed at the upper ROM: the open shows the base ROM, as every
  // open does, and keeps the filter.
  EXPECT_EQ(s.app.ui->libraryPage.libraryFolder, s.dir.path());
  EXPECT_STREQ(s.app.ui->libraryPage.libraryFilter, "sonic");
}

TEST(OpenRomDialog, CancelRefusalAndFailure) {
  DialogShell s;
  s.dispatch(A::OpenRomDialog);
  s.dispatch(A::OpenRomDialog);
  EXPECT_EQ(s.dialogs.shown(), 1u) << "no second dialog while one is showing";
  // Comparing the whole list also shows that the first request raised no status of its own.
  ASSERT_EQ(s.statuses, std::vector<std::string>{"Open ROM dialog already active"});
  // Cancelled: no Action, no toast, and the next request is accepted.
  ASSERT_TRUE(s.dialogs.answer(std::nullopt));
  s.app.pollNativeDialogs();
  EXPECT_EQ(s.statuses.size(), 1u);
  EXPECT_FALSE(s.app.session.romLoaded);
  s.dispatch(A::OpenRomDialog);
  EXPECT_EQ(s.dialogs.shown(), 2u);
  // No dialog driver: the Library page at the last game's folder instead,
  // saying so in plain words.
  const std::string rom = s.writeRom("games/counter.bin", session_test::bootCounterRom(false));
  AppUI::RecentRom recent;
  recent.path = rom;
  // The fallback takes its folder from the most recent game, so the entry goes to the front of the
  // list.
  s.app.ui->recentMedia.recentRoms.insert(s.app.ui->recentMedia.recentRoms.begin(), recent);
  // With no library folder set, the folder found after the failure can only have come from the
  // recent entry.
  s.app.ui->libraryPage.libraryFolder.clear();
  s.app.ui->showPage(AppUI::Home, 0);
  ASSERT_TRUE(s.dialogs.answer(std::nullopt, std::string("File dialog driver unsupported")));
  s.app.pollNativeDialogs();
  EXPECT_EQ(s.statuses.back(), UI::tr(UI::Text::NoFileDialogCouldOpen));
  EXPECT_FALSE(s.app.session.romLoaded);
  EXPECT_TRUE(s.app.ui->menuVisible);
  EXPECT_EQ(s.app.ui->currentPanel, AppUI::Library);
  // Both sides are canonicalised because one folder can be spelled in two ways, for instance
  // through a symlinked temporary directory.
  EXPECT_EQ(fs::weakly_canonical(s.app.ui->libraryPage.libraryFolder),
            fs::weakly_canonical(fs::path(rom).parent_path()));
  ASSERT_FALSE(s.app.ui->libraryPage.libraryEntries.empty());
  EXPECT_EQ(s.app.ui->libraryPage.libraryEntries[0].name, "counter.bin");
}

TEST(OpenRomDialog, FilterNamesAndTitlesAreTranslated) {
  DialogShell s;
  s.installDrive();
  // The active language is global to the process and would carry over into later tests. It is put
  // back before the first ASSERT, since a failing ASSERT returns from the test at once.
  const int before = UI::activeLanguage();
  UI::setActiveLanguage(UI::Japanese);
  const Filters rom = openRomDialogFilters();
  const Filters disc = discPickerFilters();
  s.dispatch(A::OpenRomDialog);
  // Copied now, because the disc picker becomes the last request two lines further down.
  const std::string openRomTitle = s.dialogs.last().title;
  s.dispatch(A::OpenCdTray);
  s.dispatch(A::CloseCdTray);
  UI::setActiveLanguage(before);
  // Both dialogs are outstanding here: the ROM dialog and the disc picker keep separate pending
  // states, so one does not block the other.
  ASSERT_EQ(s.dialogs.shown(), 2u);
  EXPECT_EQ(openRomTitle, UI::findRow("Open ROM")->japanese);
  EXPECT_EQ(s.dialogs.last().title, UI::findRow("Close CD Tray")->japanese);
  // Cancels each request still waiting; answer returns false once none is left.
  while (s.dialogs.answer(std::nullopt)) {
  }
  ASSERT_EQ(rom.size(), 3u);
  ASSERT_EQ(disc.size(), 2u);
  EXPECT_EQ(rom[0].first, UI::findRow("ROMs & CD images")->japanese);
  EXPECT_EQ(rom[1].first, disc[0].first);
  EXPECT_EQ(rom[2].first, UI::findRow("All files")->japanese);
  // Just the filter names are translated; the patterns stay as they are.
  EXPECT_EQ(disc[1].second, "*");
}

TEST(CdTray, WithoutADriveBothActionsOnlySaySo) {
  DialogShell s;
  s.dispatch(A::OpenCdTray);
  s.dispatch(A::CloseCdTray);
  EXPECT_EQ(s.statuses,
            (std::vector<std::string>{"No CD drive in this session", "No CD drive in this session"}));
  EXPECT_EQ(s.dialogs.shown(), 0u);
  EXPECT_FALSE(s.app.ui->mcdPresent);
  EXPECT_FALSE(s.app.ui->cdTrayOpen);
}

TEST(CdTray, OpenPickCancelFailAndSwap) {
  DialogShell s;
  s.installDrive();
  // The tray starts closed, so this reports that and shows no picker.
  s.dispatch(A::CloseCdTray);
  EXPECT_EQ(s.statuses.back(), "CD tray is already closed");
  EXPECT_EQ(s.dialogs.shown(), 0u);

  s.dispatch(A::OpenCdTray);
  EXPECT_EQ(s.statuses.back(), "CD tray opened");
  EXPECT_TRUE(s.trayOpen());
  EXPECT_TRUE(s.app.ui->mcdPresent);
  EXPECT_TRUE(s.app.ui->cdTrayOpen);

  // The picker: its filters, one at a time.
  s.dispatch(A::CloseCdTray);
  // Closing an open tray first asks for a disc. The tray itself stays open until the answer has
  // been polled.
  ASSERT_EQ(s.dialogs.shown(), 1u);
  EXPECT_EQ(s.dialogs.last().filters, (Filters{{"CD images", "cue;iso;zip;7z;chd"}, {"All files", "*"}}));
  EXPECT_EQ(s.dialogs.last().title, "Close CD Tray");
  s.dispatch(A::CloseCdTray);
  EXPECT_EQ(s.statuses.back(), "Disc picker already active");
  EXPECT_EQ(s.dialogs.shown(), 1u);
  // A failed picker leaves the tray open.
  ASSERT_TRUE(s.dialogs.answer(std::nullopt, std::string("no portal")));
  s.app.pollNativeDialogs();
  EXPECT_EQ(s.statuses.back(), "Disc picker failed: no portal");
  EXPECT_TRUE(s.trayOpen());
  // A disc that does not load: the console's reason, the tray still open.
  s.dispatch(A::CloseCdTray);
  // The file is never written, so the pick succeeds and the load fails.
  ASSERT_TRUE(s.dialogs.answer((s.dir / "missing.iso").string()));
  s.app.pollNativeDialogs();
  EXPECT_NE(s.statuses.back().find("missing.iso"), std::string::npos) << s.statuses.back();
  EXPECT_TRUE(s.trayOpen());
  EXPECT_TRUE(s.app.ui->cdTrayOpen);
  // Cancelled: the tray closes over what was in it (nothing).
  s.dispatch(A::CloseCdTray);
  // Unlike a failed picker or an unreadable disc, a cancel does close the tray: the user has
  // finished without choosing a new disc.
  ASSERT_TRUE(s.dialogs.answer(std::nullopt));
  s.app.pollNativeDialogs();
  EXPECT_EQ(s.statuses.back(), "CD tray closed");
  EXPECT_FALSE(s.trayOpen());
  EXPECT_FALSE(s.discPresent());
  EXPECT_FALSE(s.app.ui->cdTrayOpen);

  // A chosen disc in a disc-only session becomes the session's media.
  const fs::path iso = s.dir / "game.iso";
  disc_fixture::writeFile(iso, disc_fixture::cookedImage(4));
  s.dispatch(A::OpenCdTray);
  s.dispatch(A::CloseCdTray);
  ASSERT_TRUE(s.dialogs.answer(iso.string()));
  s.app.pollNativeDialogs();
  EXPECT_EQ(s.statuses.back(), "CD tray closed -- disc swapped");
  EXPECT_TRUE(s.discPresent());
  EXPECT_FALSE(s.trayOpen());
  EXPECT_EQ(s.app.session.discImagePath, iso.string());
  EXPECT_EQ(s.app.session.discImageStem, "game");
  // With no cartridge loaded the disc takes the main media path and the session counts as plain.
  // Beside a cartridge it would become the second path instead.
  EXPECT_EQ(s.app.session.media.path, iso.string());
  EXPECT_EQ(s.app.session.media.sessionType, AppUI::RecentPlain);
  ASSERT_FALSE(s.app.ui->recentMedia.recentRoms.empty());
  EXPECT_EQ(s.app.ui->recentMedia.recentRoms[0].path, iso.string());
}

TEST(CdTray, ASwapBesideACartridgeMakesAMegaCdSession) {
  DialogShell s;
  const std::string rom = s.writeRom("counter.bin", session_test::bootCounterRom(false));
  s.dispatch(A::OpenMedia, rom);
  ASSERT_TRUE(s.app.session.romLoaded);
  // The drive is added after the cartridge has been opened, so it is the swap that has to change
  // the session type.
  s.installDrive();
  const fs::path iso = s.dir / "game.iso";
  disc_fixture::writeFile(iso, disc_fixture::cookedImage(4));
  s.dispatch(A::OpenCdTray);
  s.dispatch(A::CloseCdTray);
  ASSERT_TRUE(s.dialogs.answer(iso.string()));
  s.app.pollNativeDialogs();
  EXPECT_EQ(s.statuses.back(), "CD tray closed -- disc swapped");
  EXPECT_TRUE(s.discPresent());
  EXPECT_EQ(s.app.session.media.path, rom) << "the cartridge stays the session's media";
  EXPECT_EQ(s.app.session.media.sessionType, AppUI::RecentCartridgeWithMegaCd);
  EXPECT_EQ(s.app.session.media.secondPath, iso.string());
  ASSERT_FALSE(s.app.ui->recentMedia.recentRoms.empty());
  // The recent entry must carry the new type too, not the plain cartridge open recorded before the
  // swap.
  EXPECT_EQ(s.app.ui->recentMedia.recentRoms[0].sessionType, AppUI::RecentCartridgeWithMegaCd);
}

}  // namespace
