// The screenshot tour's step table: one row per step, its id and its
// staging function, grouped by page. The page groups are registered in one
// list; the stager runs a step's row after the restore and the baseline.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <span>

#include "config/config_dir.h"
#include "tours/screenshot_tour.h"
#include "ui/zozure_didaru_panel.h"

namespace fs = std::filesystem;

namespace {

// The first row of the Controls page's wrong-input status the page checks for.
constexpr const char* kWrongInputStatus = "Press a keyboard key for Player 1 Up.";
// The text is only staged by conflictStatus together with the failure flag; no save is attempted
// to produce it.
constexpr const char* kCouldNotSaveBindings = "Could not save input bindings";

// Both ends count as inside: with 149 and 155, steps 149 and 155 pass while 148 and 156 do not.
bool inRange(int step, int first, int last) {
  return step >= first && step <= last;
}

// The staging kit: what the rows share, over the tour, the interface and
// the switches.
struct Stager {
  // stageStep fills these references by position, so their order must match its initialiser. The
  // kit owns nothing and lives for one call; whatever a row writes stays behind in the tour and
  // the interface.
  ScreenshotTour& t;
  AppUI& ui;
  GuiTour::Config& c;
  // Each held flag in this record guards a copy of a user value. A helper below must take the copy
  // before a row overwrites that value.
  ScreenshotTour::TourRestore& r;
  GuiTour::Marks& marks;

  // The held flag makes this a one-time copy. Without it, a second call after the samples are
  // seeded would replace the user's list with the samples.
  void takeRecents() {
    if (r.recentsHeld) return;
    r.recents = ui.recentMedia.recentRoms;
    r.recentsHeld = true;
  }
  // The user's list is copied before the seeding, which would otherwise leave nothing of it to
  // bring back.
  void recents() {
    takeRecents();
    t.seedGuiTourSampleRecents();
  }
  // Rows that change the session facts by hand call this first. As with the recents, only the
  // first call copies, so later staged values never reach the record.
  void takeSession() {
    if (r.sessionHeld) return;
    r.gameRunning = ui.gameRunning;
    r.romTitle = ui.currentRomTitle;
    r.sessionHeld = true;
  }
  // Empties all ten cards, 0 to 9, and sets the latest slot to -1, which names no card. Rows call
  // it before setSampleSlot, since the other order would wipe the samples they just placed.
  void clearSlotCards() {
    for (int slot = 0; slot < 10; ++slot) ui.setSlotInfo(slot, false, nullptr, "", "");
    ui.latestSlot = -1;
    ui.selectedSaveSlot = 0;
  }
  // Marks the slot as occupied. An empty thumbnail is passed as an explicit null, because data()
  // on an empty vector need not return null.
  void setSampleSlot(int slot, const char* text) {
    ui.setSlotInfo(slot, true, t.tourSampleThumbnail.empty() ? nullptr : t.tourSampleThumbnail.data(), text,
                   "");
  }
  // Must run before the connected list is replaced or cleared; the flag keeps a second call from
  // copying the staged list.
  void takeControllers() {
    if (r.controllersHeld) return;
    r.controllers = ui.inputCopies.connectedControllers;
    r.controllersHeld = true;
  }
  // Replaces the whole list rather than appending, so exactly one pad is listed whatever is
  // plugged in.
  void stageTourController() {
    takeControllers();
    ui.inputCopies.connectedControllers = {AppUI::ConnectedPad{1001, "Tour Controller", 0}};
  }
  // The binding record to edit, or null when the interface has none.
  input::InputBindings* bindings() {
    // Callers test the result, so without a record the page is still staged and only the binding
    // edits are skipped.
    if (!ui.inputBindings) return nullptr;
    // The whole record is copied before the first edit. The pointer returned below is the
    // interface's own record, so every change made through it is a change to the user's bindings
    // until the copy is put back.
    if (!r.bindingsHeld) {
      r.bindings = *ui.inputBindings;
      r.bindingsHeld = true;
    }
    return ui.inputBindings;
  }
  // The result count is set apart from the rows, so the 2 here must be kept in step with the two
  // rows listed below.
  void stageRamSearchResults() {
    ui.memoryLab.ramSearchActive = true;
    ui.setRamSearchResultCount(2);
    // Decimal and hex are passed as separate texts and nothing compares them, so a new row must
    // keep them matching, as 9 and 0x09 do.
    auto row = [](int index, uint32_t address, const char* value, const char* hex, const char* previous,
                  const char* previousHex) {
      AppUI::RamSearchResultItem item;
      item.index = index;
      item.address = address;
      item.region = "Main RAM";
      item.currentDecimal = value;
      item.currentHex = hex;
      item.previousDecimal = previous;
      item.previousHex = previousHex;
      item.valueType = "8-bit";
      return item;
    };
    // One value rises from 7 to 9 and the other falls from 4 to 3, so the table holds a change in
    // each direction. stageMemoryLabNarrowed relies on the 9 being in the first row.
    ui.memoryLab.ramSearchResults = {row(0, 0xFFB012, "9", "0x09", "7", "0x07"),
                                     row(1, 0xFFCA40, "3", "0x03", "4", "0x04")};
  }
  void page(int panel) { ui.currentPanel = panel; }
  void library(bool lockOn, bool mars, bool edge) { t.stageSampleLibrary(lockOn, mars, edge); }
  // The timeline is finished before the palette is closed, so the palette's remembered menu
  // visibility has the last word. If openPalette(true) found the menu hidden, it stored false, and
  // closing here hides the menu again.
  void closeTimelineAndPalette() {
    if (ui.timeline.rewindTimelineOpen) ui.finishRewindTimeline(false, true);
    if (ui.palette.paletteOpen) {
      ui.palette.paletteOpen = ui.palette.paletteFocusQuery = false;
      ui.menuVisible = ui.palette.paletteKeepMenuOpen;
    }
  }
  void openMenuOnNowPlaying() {
    ui.nowPlaying.selectedPauseGroup = 0;
    ui.nowPlaying.forcePauseGroupSelection = true;
    // This test has to come before the next assignment, or the menu would look open already and
    // the just-opened flag would not be set.
    if (!ui.menuVisible) ui.menuJustOpened = true;
    ui.menuVisible = true;
    // The page is shown through showPage only with a game running; callers that need the page in
    // either case also set it themselves afterwards.
    if (ui.gameRunning) ui.showPage(AppUI::NowPlaying, 6);
  }
  // With keepVisibility, closing the palette later returns the menu to how it was. Without it, the
  // menu is left open after the palette, unless a timeline had to be finished first.
  void openPalette(bool keepVisibility) {
    // Read before the timeline is finished, because the choice below still needs to know that it
    // was open.
    const bool wasOpen = ui.timeline.rewindTimelineOpen;
    if (ui.timeline.rewindTimelineOpen) ui.finishRewindTimeline(false, true);
    if (keepVisibility || wasOpen) {
      // Stored after the timeline is finished and before the menu is forced visible, so it holds
      // the state that closing the palette should go back to.
      ui.palette.paletteKeepMenuOpen = ui.menuVisible;
      if (!ui.menuVisible) ui.menuJustOpened = true;
    } else {
      ui.palette.paletteKeepMenuOpen = true;
    }
    ui.menuVisible = true;
    ui.palette.paletteOpen = ui.palette.paletteFocusQuery = true;
    ui.palette.paletteSelection = 0;
    // Ending the string at its first character empties the query, so setQuery has to be called
    // after openPalette and not before.
    ui.palette.paletteQuery[0] = '\0';
  }
  // Text longer than the buffer is cut and still terminated. The fixed format keeps a percent sign
  // in the text from being read as a conversion.
  void setQuery(const char* text) {
    std::snprintf(ui.palette.paletteQuery, sizeof ui.palette.paletteQuery, "%s", text);
  }
  // The five facts are written together, so a row cannot show one step's status beside a version
  // left by another. These are assignments only and start no update check.
  void updateFacts(bool present, int consent, int status, const char* version, bool pending) {
    ui.updates.updateChecksSupported = present;
    ui.updates.updateConsent = consent;
    ui.updates.updateStatus = status;
    ui.updates.availableVersion = version;
    ui.updates.updateAvailable = pending;
  }
  // The base of the video rows. It writes every value that they vary, so a row that needs
  // something else must change it after this call.
  void videoTab(AspectRatio aspect, float luma, float chroma) {
    t.stageGuiTourSampleSession();
    page(AppUI::Settings);
    marks.settingsCategory = 0;
    // Saved and selected backend are made equal and nothing is pending, which is the state without
    // a restart notice. stageSettingsRestartRequired then moves only the selected one.
    ui.videoCopies.savedRendererBackend = ui.videoCopies.selectedRendererBackend = RendererBackend::OpenGL;
    ui.videoCopies.rendererSelectionPending = false;
    ui.videoCopies.aspectRatio = aspect;
    ui.shaderMode = ShaderMode::ZozureDidaru;
    ui.tuning.compositeLuma = luma;
    ui.tuning.compositeChroma = chroma;
    // The cross value stays at zero even in the composite row, which raises just luma and chroma
    // to 1.
    ui.tuning.compositeCross = 0.0f;
    ui.videoCopies.vsync = true;
  }
  // Enabled and disabled codes alternate, and so do two-digit and four-digit values, so the list
  // holds both states and both widths.
  void sampleCheats() {
    ui.cheats.cheatItems = {{"FFFFFF:09", "Infinite Lives", true},
                            {"FFFFFA:0009", "Invincibility", false},
                            {"FFB000:07", "Max Speed", true},
                            {"FFB002:0001", "All Levels Unlocked", false}};
  }
  void controlsPage(int category) {
    page(AppUI::Controls);
    ui.controls.controlsCategory = category;
  }
  // Sets text, result flag and time together, since a message left over from another step could
  // otherwise pair with the wrong flag.
  void conflictStatus() {
    ui.controls.inputBindingStatus = kCouldNotSaveBindings;
    ui.controls.inputBindingStatusOk = false;
    ui.controls.inputBindingStatusSeconds = 999.0f;
  }
  // Player 1 Up and Down on one pad button, the base of the conflict steps.
  void stageConflict() {
    controlsPage(0);
    stageTourController();
    // Controls 0 and 1 of the first player get the same source in one chained assignment. With no
    // record to edit, the page and the sample pad still appear, without the conflict.
    if (input::InputBindings* b = bindings()) {
      b->controllerButtons[0][0] = b->controllerButtons[0][1] = input::InputSource::fromPadButton(0);
    }
  }

  // ---- Library ----
  void stageLibrary(int32_t step) {
    page(AppUI::Library);
    // Steps 0 and 166 share this row function; only 166 asks for the edge entries.
    library(false, false, step == 166);
    t.libraryStage = 0;
  }
  void stageLibraryRecents(int32_t) {
    page(AppUI::Library);
    recents();
    library(false, false, false);
  }
  void stageLibraryLockOn(int32_t) {
    page(AppUI::Library);
    library(true, false, false);
  }
  void stageLibrary32xCdOff(int32_t step) {
    page(AppUI::Library);
    // Written for both steps, so 77 has it off and 78 has it on whatever the user's own setting
    // was. It is set before the sample library is staged.
    ui.systemCopies.marsAttachForMcd = step == 78;
    library(false, true, false);
  }
  void stageLibraryEmpty(int32_t) {
    page(AppUI::Library);
    library(false, false, false);
    // The sample library is staged first and then overridden: the folder is pointed at a directory
    // of the tour's own under the config directory, and the entries are emptied.
    ui.libraryPage.libraryFolder = getConfigDir() / "gui-tour-empty";
    std::error_code ec;
    // The error_code overload does not throw on a file system error, and the result is not needed:
    // the entry list is cleared either way. An existing folder is not an error.
    fs::create_directories(ui.libraryPage.libraryFolder, ec);
    ui.libraryPage.libraryEntries.clear();
    // The selection has to go with the entries, or it would name a path that is no longer listed.
    ui.libraryPage.librarySelectedPath.clear();
  }
  void stageLibraryFilterEmpty(int32_t) {
    page(AppUI::Library);
    library(false, false, false);
    // Unlike stageLibraryEmpty, the entries stay in place here and only the filter text is
    // changed, so the page has games but none that match.
    std::snprintf(ui.libraryPage.libraryFilter, sizeof ui.libraryPage.libraryFilter, "%s",
                  "no-matching-fixture");
    ui.libraryPage.librarySelectedPath.clear();
  }
  void stageLibrarySortRecent(int32_t step) {
    page(AppUI::Library);
    library(false, false, true);
    // Copies the user's list before it is replaced by the single sample below.
    takeRecents();
    AppUI::RecentRom pulse;
    // Built from the staged folder, so the library call above must come first. The same path
    // becomes the selection at the end.
    pulse.path = (ui.libraryPage.libraryFolder / "Pulse Cannon.gen").string();
    pulse.title = "Pulse Cannon";
    pulse.previewState = -1;
    ui.recentMedia.recentRoms = {pulse};
    // Step 164 takes mode 1 and step 165 mode 2.
    ui.libraryPage.librarySortMode = step == 164 ? 1 : 2;
    // The call takes no arguments and works from what the interface already holds, so the recent
    // list and the mode must both be in place before it.
    ui.sortLibraryEntries();
    ui.libraryPage.librarySelectedPath = pulse.path;
  }
  // ---- Settings ----
  void stageSettingsVideo(int32_t step) {
    videoTab(AspectRatio::FourThree, 0.0f, 0.0f);
    // Steps 2 and 72 leave the scroll request alone; only 91 asks for the full fraction.
    if (step == 91) c.stepScrollFraction = 1.0f;
  }
  void stageSettingsVideoAspectStretch(int32_t) { videoTab(AspectRatio::Stretch, 0.0f, 0.0f); }
  void stageSettingsVideoComposite(int32_t) { videoTab(AspectRatio::FourThree, 1.0f, 1.0f); }
  void stageSettingsRestartRequired(int32_t step) {
    videoTab(AspectRatio::FourThree, 0.0f, 0.0f);
    // These lines undo part of videoTab, which has just made both backends equal, so they must
    // follow it. Saved stays OpenGL while selected becomes Vulkan, which is the mismatch a restart
    // would settle.
    ui.videoCopies.selectedRendererBackend = RendererBackend::Vulkan;
    ui.videoCopies.rendererSelectionPending = true;
    // Step 28 has the pending change alone; step 29 adds the dialog over it.
    ui.settingsPage.settingsRestartModalOpen = step == 29;
  }
  void stageSettingsAudio(int32_t step) {
    page(AppUI::Settings);
    marks.settingsCategory = 1;
    if (step == 92) c.stepScrollFraction = 1.0f;
  }
  void stageSettingsPaths(int32_t step) {
    page(AppUI::Settings);
    marks.settingsCategory = 2;
    // One function serves three rows: 4 sets no scroll, 93 asks for the halfway point and 75 for
    // the full fraction.
    if (step == 75) c.stepScrollFraction = 1.0f;
    if (step == 93) c.stepScrollFraction = 0.5f;
  }
  void stageSettingsPathsLoaded(int32_t) {
    t.stageGuiTourSampleSession();
    page(AppUI::Settings);
    marks.settingsCategory = 2;
  }
  void stageSettingsSystem(int32_t step) {
    page(AppUI::Settings);
    marks.settingsCategory = 3;
    ui.timeline.timelineSpeed = 4;
    if (step == 94) c.stepScrollFraction = 1.0f;
  }
  void stageSettingsResetRequired(int32_t) {
    page(AppUI::Settings);
    marks.settingsCategory = 3;
    // Applied and pending mode must differ for the edit to be a real change: here 0 is in force
    // and 2 is waiting.
    ui.settingsPage.appliedVideoStandardMode = 0;
    ui.settingsPage.pendingVideoStandardMode = 2;
    ui.settingsPage.videoStandardEditPending = true;
  }
  void stageAutosaveDeleteConfirmation(int32_t) {
    page(AppUI::Settings);
    marks.settingsCategory = 3;
    // Opening the dialog is only a flag; no autosave is deleted by staging it. The scan is reset
    // on the next line so that no earlier result shows in it.
    ui.settingsPage.autosaveDeleteOpen = true;
    ui.settingsPage.autosaveScan = {};
  }
  void stageSettingsGui(int32_t step) {
    t.stageGuiTourSampleSession();
    page(AppUI::Settings);
    marks.settingsCategory = 4;
    if (step == 95) c.stepScrollFraction = 0.5f;
    if (step == 96) c.stepScrollFraction = 1.0f;
    // The switch is turned on for step 8 alone; the other steps of this function leave it as they
    // find it.
    if (step == 8) ui.systemCopies.showFps = true;
  }
  // ---- Home, the drawer and the command palette ----
  void stageResume(int32_t) {
    t.stageGuiTourSampleSession();
    recents();
    page(AppUI::Home);
  }
  void stageHomeNoRomEmpty(int32_t) {
    page(AppUI::Home);
    // The copy must precede the clear, which empties the list in place.
    takeRecents();
    ui.recentMedia.recentRoms.clear();
  }
  void stageHomeNoRomRecents(int32_t) {
    page(AppUI::Home);
    recents();
  }
  void stageNavCollapsed(int32_t) {
    page(AppUI::Home);
    ui.nav.navOpenAmount = 0.0f;
  }
  void stageNavHoverOpen(int32_t) {
    page(AppUI::Home);
    // Starts from the same closed drawer as stageNavCollapsed, but also lifts the dismissal.
    ui.nav.navDismissed = false;
    ui.nav.navOpenAmount = 0.0f;
  }
  void stageNavKeyboardOpen(int32_t) {
    page(AppUI::Home);
    // In the plain tour the row asks for the drawer to be held open. In the keyboard tour the
    // request is off and the stage counters below are reset instead.
    marks.navOpenRequest = !c.keyboardTour;
    ui.nav.navOpenAmount = 1.0f;
    ui.nav.navDismissed = false;
    ui.nav.navFocusCurrentRow = true;
    if (c.keyboardTour) {
      // Zero is the size that gets saved when there is no window to ask.
      int w = 0, h = 0;
      if (ui.sdlWindow) SDL_GetWindowSize(ui.sdlWindow, &w, &h);
      // The size is saved before the window is narrowed, since afterwards the original could not
      // be read back.
      c.savedWindowWidth = w;
      c.savedWindowHeight = h;
      // Caps the width at 899 and never widens: a 1280 wide window becomes 899, an 800 wide one
      // stays 800. The height is kept.
      if (ui.sdlWindow) SDL_SetWindowSize(ui.sdlWindow, std::min(w, 899), h);
      c.navStage = c.navRow = c.navDownPresses = 0;
      c.navPersistentPass = false;
    }
  }
  void stageCommandPaletteDefault(int32_t) {
    t.stageGuiTourSampleSession();
    page(AppUI::Home);
    // The palette opens with the menu's real visibility remembered, and the entries are rebuilt
    // only after the session and the page are staged.
    openPalette(true);
    ui.rebuildCommandPaletteEntries();
  }
  void stageCommandPaletteSearch(int32_t step) {
    page(AppUI::Home);
    // The user's session comes back with the next step like every other
    // staged session fact.
    takeSession();
    // Cleared after takeSession has copied the real value and before the entries are rebuilt, so
    // they are built for the state without a game.
    ui.gameRunning = false;
    openPalette(false);
    ui.rebuildCommandPaletteEntries();
    // Comes after openPalette, which empties the query. Step 26 searches for a partial word and
    // step 27 for a two-word phrase.
    setQuery(step == 26 ? "rese" : "snapshot slot");
    // The keyboard tour starts step 26 with the palette closed again and its counters at zero, so
    // that opening it is left to the tour's own key presses.
    if (step == 26 && c.keyboardTour) {
      ui.palette.paletteOpen = ui.palette.paletteFocusQuery = false;
      ui.menuVisible = ui.palette.paletteKeepMenuOpen;
      ui.palette.paletteKeepMenuOpen = false;
      c.paletteStage = c.paletteTarget = 0;
    }
  }
  void stageZozuredidaruWelcome(int32_t) {
    page(AppUI::Home);
    ui.showWelcome = true;
  }
  void stageUpdateNotification(int32_t) {
    page(AppUI::Home);
    updateFacts(true, 2, 3, "0.9.0", true);
  }
  // ---- Now Playing, the pause menu and the rewind timeline ----
  void stageResetConfirmation(int32_t) {
    t.stageGuiTourSampleSession();
    page(AppUI::NowPlaying);
    AppUI::Action reset;
    reset.type = AppUI::ResetConsole;
    // The action is only stored as pending, beside the dialog's flag; staging does not reset the
    // console.
    ui.confirmations.pendingResetAction = reset;
    ui.confirmations.consoleResetModalOpen = true;
    ui.nowPlaying.selectedPauseGroup = 2;
  }
  void stagePauseCloseRom(int32_t step) {
    t.stageGuiTourSampleSession();
    if (step == 32)
      ui.currentRomTitle = "Skyline Drifter - Special Edition - Long title test - 日本語の長いゲームタイトル";
    page(AppUI::NowPlaying);
    ui.nowPlaying.selectedPauseGroup = 2;
    // The dialog asks about leaving a session, so it is staged only if one is running after the
    // sample session call.
    if (ui.gameRunning) {
      ui.overlay.statusText.clear();
      ui.overlay.statusSeconds = 3.0f;
      // Step 32 asks about closing the ROM, step 33 about saving an auto state and quitting.
      ui.confirmations.sessionLeaveAction = step == 32 ? AppUI::CloseRom : AppUI::SaveAutoStateAndQuit;
      ui.confirmations.sessionLeaveModalOpen = true;
    }
  }
  void stageRewindTimeline(int32_t step) {
    t.stageGuiTourSampleSession();
    std::vector<AppUI::RewindTimelineItem> items;
    // Step 147 keeps the list empty; every other step gets three snapshots.
    if (step != 147) {
      for (int i = 0; i < 3; ++i) {
        AppUI::RewindTimelineItem item;
        // The snapshots run from oldest to newest: frames 60, 120 and 180 at 1, 2 and 3 seconds.
        // Their deltas count back from the last one: -120, -60 and 0 frames, and -2, -1 and 0
        // seconds.
        item.frame = 60 + 60 * i;
        item.time = 1000000LL * (i + 1);
        item.frameDelta = -120 + 60 * i;
        item.timeDelta = -2000000LL + 1000000LL * i;
        item.pixels = t.tourSampleThumbnail;
        item.width = 320;
        item.height = 224;
        items.push_back(std::move(item));
      }
      // Step 148 drops the picture of the newest snapshot, the one selected below, but keeps its
      // size and times. back() is valid here because three items were just added.
      if (step == 148) items.back().pixels.clear();
    }
    ui.setRewindTimelineItems(items);
    // Marks the timeline's items as the tour's own, not ones taken from play.
    c.ownsRewindTimelineSnapshot = true;
    ui.timeline.rewindTimelineMenuWasHidden = step == 145;
    ui.timeline.rewindTimelineOpen = true;
    // Selects the newest item: index 2 of three. An empty list gives 0 and not -1.
    ui.timeline.rewindTimelineSelection = items.empty() ? 0 : int(items.size()) - 1;
    ui.menuVisible = ui.menuJustOpened = true;
    ui.nowPlaying.selectedPauseGroup = 1;
    ui.nowPlaying.forcePauseGroupSelection = true;
    ui.showPage(AppUI::NowPlaying, 7);
    ui.timeline.timelineTransportShown = true;
    ui.timeline.timelineTransportMode = 0;
    ui.timeline.timelineTransportSpeed = 2;
    // The offset of one second lies inside the three-second span, so the transport shows a
    // position a third of the way along.
    ui.timeline.timelineTransportOffsetUs = 1000000;
    ui.timeline.timelineTransportSpanUs = 3000000;
    ui.timeline.timelineHintSeconds = 1.0f;
  }
  void stagePauseNoRom(int32_t) {
    if (ui.timeline.rewindTimelineOpen) {
      ui.finishRewindTimeline(false, true);
      if (ui.palette.paletteOpen) {
        ui.palette.paletteOpen = ui.palette.paletteFocusQuery = false;
        ui.menuVisible = ui.palette.paletteKeepMenuOpen;
      }
    }
    openMenuOnNowPlaying();
    // Without a game, openMenuOnNowPlaying does not call showPage, so this line is what selects
    // the page.
    page(AppUI::NowPlaying);
  }
  void stageZozuredidaruCapture(int32_t step) {
    t.stageGuiTourSampleSession();
    ui.menuVisible = false;
    // Step 97 opens the panel with 0, steps 98 and 99 with 1. The menu is hidden first.
    ZozureDidaruPanel::of(ui).openZozureDidaruPanel(step == 97 ? 0 : 1);
    if (step == 99) c.stepScrollFraction = 1.0f;
    if (t.guiTourFixturesWanted()) {
      // A blank metadata plane of a 320 x 224 frame: the inspector reads
      // it instead of the console's while the tour owns it.
      static const std::vector<uint32_t> blank(size_t(320) * 224, 0);
      // The panel is given a bare pointer that outlives this call, so the plane is static. Its
      // 71,680 words must keep matching the width and height set here.
      ZozureDidaruPanel::of(ui).zozureDidaruPickMetadata = blank.data();
      ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataWidth = 320;
      ZozureDidaruPanel::of(ui).zozureDidaruPickMetadataHeight = 224;
      // Records that the pointer and size set above belong to the tour; it is set only when they
      // were.
      c.ownsZozureDidaruSnapshot = true;
    }
  }
  // The Now Playing family shares one sequence.
  void stageNowPlaying(int32_t step) {
    // The order matters throughout: the session comes first, then the empty cards, cheats and
    // switches, then the sample slots, and the menu and page last. Changes for a single step
    // follow the shared value they override.
    t.stageGuiTourSampleSession();
    clearSlotCards();
    ui.cheats.cheatItems = {{"FFFFFF:09", "Tour health freeze", true}, {"FFFFFA:0009", "Tour lives", true}};
    if (inRange(step, 149, 155)) {
      // Cheats are off and sound is muted in step 150, and audio is unavailable in step 152. Each
      // switch is written for the whole range, so no step inherits its neighbour's value.
      ui.cheats.cheatsEnabled = step != 150;
      ui.systemCopies.audioAvailable = step != 152;
      ui.systemCopies.audioMuted = step == 150;
      ui.systemCopies.audioVolume = 65;
      // Index 0 exists because the list was assigned just above. The clearing for step 151 must
      // therefore stay below this line.
      ui.cheats.cheatItems[0].description = "Long named health selection - 長い日本語のチート名";
      if (step == 155) {
        // The plain tour shows the comparison already on with the shader. The keyboard tour begins
        // step 155 with both off, leaving them to be switched on during the step.
        ui.nowPlaying.pictureCompareEnabled = !c.keyboardTour;
        ui.shaderMode = c.keyboardTour ? ShaderMode::None : ShaderMode::ZozureDidaru;
        ui.nowPlaying.pictureCompareSplit = 0.5f;
      }
      if (step == 151) ui.cheats.cheatItems.clear();
    } else {
      // Steps outside the range switch the comparison off explicitly, so it cannot carry over from
      // step 155.
      ui.nowPlaying.pictureCompareEnabled = false;
      ui.nowPlaying.pictureCompareSplit = 0.5f;
    }
    setSampleSlot(0, "just now");
    setSampleSlot(1, "2h ago - Stage 3");
    setSampleSlot(2, "yesterday - Boss");
    // The selected and the latest slot are the same occupied card, slot 1.
    ui.selectedSaveSlot = 1;
    ui.latestSlot = 1;
    // Must run before the menu is opened, because closing the palette may set the menu hidden
    // again.
    closeTimelineAndPalette();
    openMenuOnNowPlaying();
    // Overrides the group 0 that openMenuOnNowPlaying has just chosen: steps 149 to 155 take group
    // 1, step 156 takes 2 and the rest go back to 0.
    ui.nowPlaying.selectedPauseGroup = inRange(step, 149, 155) ? 1 : step == 156 ? 2 : 0;
    // The request is made once slot 1 already holds a sample, so it meets an occupied slot. Step
    // 70 makes its request, with the other flag, only in the keyboard tour.
    if (step == 157) ui.requestSaveState(1, false);
    if (step == 70 && c.keyboardTour) ui.requestSaveState(1, true);
    if (step == 158) {
      if (input::InputBindings* b = bindings()) {
        // Only the keyboard side of the first three hotkeys is unbound; bindings() has copied the
        // user's record before this.
        for (int hotkey = 0; hotkey < 3; ++hotkey)
          b->hotkeyKeyboard[size_t(hotkey)] = input::InputSource::none();
      }
    }
    // Wipes the three samples placed above and selects slot 9, the last of the ten, so the
    // selection rests on an empty card.
    if (step == 159) {
      clearSlotCards();
      ui.selectedSaveSlot = 9;
    }
    // Writes slot 1 a second time, still occupied but with no thumbnail and with a full date in
    // place of the relative text.
    if (step == 160) ui.setSlotInfo(1, true, nullptr, "2026-10-30 18:42", "");
    page(AppUI::NowPlaying);
  }
  // ---- Save States ----
  void stageSaveStatesEmpty(int32_t) { page(AppUI::SaveStates); }
  void stageSaveStates(int32_t) {
    t.stageGuiTourSampleSession();
    clearSlotCards();
    setSampleSlot(0, "just now");
    page(AppUI::SaveStates);
  }
  void stageSaveStatesNoRom(int32_t step) {
    // No sample session is staged in this row, yet the cards are filled, so saves are listed
    // whether or not a game runs.
    recents();
    clearSlotCards();
    setSampleSlot(0, "just now");
    setSampleSlot(1, "26 min ago");
    ui.latestSlot = 1;
    // Slot 1 is the latest in both steps. Step 34 selects it, while step 35 selects slot 0, so
    // latest and selected differ.
    ui.selectedSaveSlot = step == 34 ? 1 : 0;
    page(AppUI::SaveStates);
  }
  void stageSaveStatesEmptySlot(int32_t) {
    t.stageGuiTourSampleSession();
    clearSlotCards();
    page(AppUI::SaveStates);
  }
  void stageSaveStatesOccupiedSlot(int32_t) {
    t.stageGuiTourSampleSession();
    clearSlotCards();
    setSampleSlot(0, "Sep 04, 2026 18:45");
    page(AppUI::SaveStates);
    // Made after the card is filled, so the request is for a slot that already holds a save. The
    // plain tour shows the card alone.
    if (c.keyboardTour) ui.requestSaveState(0, false);
  }
  void stageSaveStatesLatestSlot(int32_t) {
    t.stageGuiTourSampleSession();
    clearSlotCards();
    ui.selectedSaveSlot = 1;
    ui.latestSlot = 1;
    setSampleSlot(1, "Sep 04, 2026 18:43");
    page(AppUI::SaveStates);
  }
  // ---- Movies ----
  void stageMovies(int32_t) { page(AppUI::Movies); }
  void stageMoviesLoadedEmpty(int32_t) {
    t.stageGuiTourSampleSession();
    // Copies the list, the selection and both activity flags once, before they are cleared below;
    // the held flag stops a later visit from copying the cleared state.
    if (!t.tourMovieRestore.held)
      t.tourMovieRestore = {true, ui.movies.movieItems, ui.movies.selectedMovieIndex,
                            ui.movies.movieRecordingActive, ui.movies.moviePlaybackActive};
    ui.movies.movieItems.clear();
    // With no movies listed, -1 keeps the selection from pointing at an entry that is gone.
    ui.movies.selectedMovieIndex = -1;
    ui.movies.movieRecordingActive = ui.movies.moviePlaybackActive = false;
    page(AppUI::Movies);
  }
  void stageMoviesSelected(int32_t step) {
    t.stageGuiTourSampleSession();
    t.seedGuiTourSampleMovies();
    page(AppUI::Movies);
    // Step 41 shows the selection alone. Step 42 turns recording on and playback off, so the two
    // are not shown active together.
    if (step == 42) {
      ui.movies.recordMovieOnStart = true;
      ui.movies.movieRecordingActive = true;
      ui.movies.moviePlaybackActive = false;
    }
    if (step == 43) ui.movies.moviePlaybackActive = true;
  }
  // ---- Cheats and the Memory Lab ----
  void stageCheatsCodes(int32_t) { page(AppUI::Cheats); }
  void stageCheatsEmpty(int32_t) {
    t.stageGuiTourSampleSession();
    page(AppUI::Cheats);
    // The list is emptied after the sample session is staged, so nothing that call may set up can
    // refill it.
    ui.cheats.cheatItems.clear();
    ui.cheats.cheatCodeInput[0] = '\0';
  }
  void stageCheatsInvalidCode(int32_t step) {
    t.stageGuiTourSampleSession();
    page(AppUI::Cheats);
    sampleCheats();
    // Only the text in the input field differs between steps 64 and 65; it is placed there and not
    // submitted.
    std::snprintf(ui.cheats.cheatCodeInput, sizeof ui.cheats.cheatCodeInput, "%s",
                  step == 64 ? "BAD-CODE" : "ATBT-AA32");
  }
  void stageCheatsPopulated(int32_t step) {
    t.stageGuiTourSampleSession();
    page(AppUI::Cheats);
    ui.cheats.cheatCodeInput[0] = '\0';
    sampleCheats();
    // Assigned in both steps, so step 66 also closes a dialog that was left open.
    ui.cheats.clearCheatsModalOpen = step == 67;
  }
  void stageMemoryLabNoRom(int32_t) { page(AppUI::MemoryLab); }
  void stageMemoryLabInitial(int32_t) {
    t.stageGuiTourSampleSession();
    page(AppUI::MemoryLab);
    // The active flag, the count, the rows and the selection are reset together; leaving one out
    // would mix a fresh search with old results.
    ui.memoryLab.ramSearchActive = false;
    ui.setRamSearchResultCount(0);
    ui.memoryLab.ramSearchResults.clear();
    ui.memoryLab.ramSearchSelectedIndex = -1;
  }
  void stageMemoryLabNarrowed(int32_t step) {
    t.stageGuiTourSampleSession();
    page(AppUI::MemoryLab);
    stageRamSearchResults();
    // Step 62 selects the first row and step 61 none. The target text of 9 set below is that row's
    // current value.
    ui.memoryLab.ramSearchSelectedIndex = step == 62 ? 0 : -1;
    if (step == 62) {
      std::snprintf(ui.memoryLab.ramSearchTargetValue, sizeof ui.memoryLab.ramSearchTargetValue, "%s", "9");
      ui.memoryLab.memoryLabSelectionOnly = true;
    }
  }
  // ---- Controls ----
  void stageControls(int32_t) {
    t.stageGuiTourSampleSession();
    page(AppUI::Controls);
  }
  void stageControlsNoController(int32_t step) {
    controlsPage(0);
    // The real list is copied before it is cleared.
    takeControllers();
    ui.inputCopies.connectedControllers.clear();
    if (step == 47) {
      // Step 47 routes a player to a pad id that is not in the emptied list, giving a route whose
      // controller is absent. Step 44 has no pad and keeps the routes as they are.
      if (input::InputBindings* b = bindings())
        b->setControllerRoute("gui-tour-pad-missing", "Tour Controller", 0);
    }
  }
  void stageControlsControllerConnected(int32_t step) {
    controlsPage(step == 45 ? 0 : 1);
    stageTourController();
  }
  void stageControlsConflict(int32_t) { stageConflict(); }
  void stageControlsMultipleConflicts(int32_t) {
    conflictStatus();
    stageConflict();
    // Adds a second pair to the one from stageConflict: controls 0 and 1 share button 0, and
    // controls 2 and 3 share button 1.
    if (input::InputBindings* b = bindings())
      b->controllerButtons[0][2] = b->controllerButtons[0][3] = input::InputSource::fromPadButton(1);
  }
  void stageControlsManyConflicts(int32_t) {
    conflictStatus();
    stageConflict();
    if (input::InputBindings* b = bindings()) {
      // Six pairs cover twelve controls: k = 0 takes controls 0 and 1, k = 5 takes 10 and 11. Both
      // controls of a pair get the same key, pad button and axis direction, so each pair clashes
      // on all three kinds of input.
      for (int k = 0; k < 6; ++k) {
        for (int control : {2 * k, 2 * k + 1}) {
          // The key codes run on from the first by k, ending at 0x4000006D, so different pairs do
          // not share a key.
          b->keyboard[0][size_t(control)] = input::InputSource::fromKey(int32_t(0x40000068 + k));
          b->controllerButtons[0][size_t(control)] = input::InputSource::fromPadButton(k);
          b->controllerAxes[0][size_t(control)] =
              input::InputSource::fromAxis(k, input::ControllerAxisDirection::Positive);
        }
      }
      // The group count goes to the tour's log, and the flush puts it there at once instead of
      // leaving it in the buffer.
      std::printf("[GUI-TOUR] Controls conflict groups: %zu\n", b->conflicts().size());
      std::fflush(stdout);
    }
  }
  void stageControlsWarningConflict(int32_t) {
    controlsPage(0);
    stageTourController();
    // Here the shared button joins a player control and a hotkey, where the other conflict rows
    // pair two player controls.
    if (input::InputBindings* b = bindings())
      b->controllerButtons[0][5] = b->hotkeyController[0] = input::InputSource::fromPadButton(0);
  }
  void stageControlsListening(int32_t) {
    controlsPage(1);
    // Sets the capture state by hand, as if a keyboard binding for player index 1 were waiting for
    // its key; no key press is needed to reach it.
    ui.controls.bindingCapture = {AppUI::BindingCaptureMode::PlayerKeyboard, 1, 4, 33};
  }
  void stageControlsResetBindings(int32_t) {
    controlsPage(2);
    // Only opens the dialog; the bindings are not reset.
    ui.controls.showResetBindingsModal = true;
  }
  void stageControlsWrongInputType(int32_t step) {
    controlsPage(0);
    // The feedback points at the first control of player index 0, which is the one the wrong-input
    // text names.
    ui.controls.bindingFeedbackTarget = {AppUI::BindingCaptureMode::PlayerKeyboard, 0, 0, 33};
    ui.controls.inputBindingStatus = step == 54 ? kWrongInputStatus : "Saved input bindings";
    // Step 54 pairs the wrong-input text with a failure, step 55 the saved text with success. Text
    // and flag test different steps, so a third step here would need both looked at.
    ui.controls.inputBindingStatusOk = step == 55;
    ui.controls.inputBindingStatusSeconds = 999.0f;
  }
  void stageControlsPointerGamepad(int32_t step) {
    controlsPage(3);
    // The first port is a gamepad in both steps; the second is a gamepad in 56 and a Menacer in
    // 57.
    ui.inputCopies.portDevices = {IoDeviceType::Gamepad,
                                  step == 56 ? IoDeviceType::Gamepad : IoDeviceType::Menacer};
  }
  void stageControlsBehavior(int32_t step) {
    controlsPage(4);
    // Step 58 hides the cursor and step 59 shows it, regardless of the user's setting.
    ui.inputCopies.hideSystemCursor = step == 58;
  }
  void stageControlsHotkeys(int32_t step) {
    controlsPage(2);
    stageTourController();
    if (step == 90) c.stepScrollFraction = 1.0f;
  }
  void stageControlsPlayer1Bottom(int32_t step) {
    c.stepScrollFraction = 1.0f;
    // Step 138 takes category 0 and step 139 category 1, both with the full scroll fraction.
    controlsPage(step == 138 ? 0 : 1);
  }
  void stageControlsBindingContextMenu(int32_t) { controlsPage(0); }
  // ---- About and the update check ----
  void stageAbout(int32_t) {
    page(AppUI::About);
    updateFacts(true, 1, 0, "", false);
  }
  void stageAboutRuntime(int32_t step) {
    page(AppUI::About);
    // Steps 83 and 84 both show section 1, then each step moves on by one: 85 gives 2 and 88 gives
    // 5.
    marks.aboutSection = step <= 84 ? 1 : step - 83;
    updateFacts(true, 1, 0, "", false);
    // Step 84 selects the shader and bypasses it at the same time, so the page has a chosen shader
    // that is not applied.
    if (step == 84) {
      ui.shaderMode = ShaderMode::ZozureDidaru;
      ui.videoCopies.rawComparisonBypass = true;
    }
  }
  void stageUpdateConsent(int32_t) {
    // Consent is 0 here, where the other update rows pass 1 or 2. No page is chosen, so the prompt
    // appears over whichever page is current.
    updateFacts(true, 0, 0, "", false);
    ui.showUpdateConsent = true;
  }
  void stageUpdateAvailable(int32_t) {
    page(AppUI::About);
    marks.aboutSection = 1;
    updateFacts(true, 2, 3, "0.9.0", true);
  }
  void stageUpdateError(int32_t) {
    page(AppUI::About);
    marks.aboutSection = 1;
    // The failed check carries no version and nothing pending, so no offer from an earlier step
    // remains beside the error.
    updateFacts(true, 1, 5, "", false);
  }
  // ---- The debugger ----
  void stageDebuggerNoRom(int32_t) {
    page(AppUI::Debugger);
    ui.debuggerVisible = false;
    ui.debuggerDetached = false;
  }
  // The debugger steps are staged by the tour itself; this function only gives them the signature
  // that the table needs.
  void stageDebugger(int32_t step) { t.stageGuiTourDebuggerStep(step); }
};

using Stage = void (Stager::*)(int32_t step);
// Several rows may name the same function, which is why the step id is passed to it. A new id must
// lie from 0 to kStepCount - 1, because stagesById uses it as an array index unchecked.
struct Row {
  int32_t step;
  Stage stage;
};

// The order of rows does not matter, as each is placed by its id; ids need not be consecutive
// either.
constexpr Row kLibraryRows[] = {
    {0, &Stager::stageLibrary},
    {1, &Stager::stageLibraryRecents},
    {76, &Stager::stageLibraryLockOn},
    {77, &Stager::stageLibrary32xCdOff},
    {78, &Stager::stageLibrary32xCdOff},
    {162, &Stager::stageLibraryEmpty},
    {163, &Stager::stageLibraryFilterEmpty},
    {164, &Stager::stageLibrarySortRecent},
    {165, &Stager::stageLibrarySortRecent},
    {166, &Stager::stageLibrary},
};
// Steps 6 and 7 share stageSettingsGui, and 2 and 72 share stageSettingsVideo, with no branch of
// their own, so each pair is staged alike.
constexpr Row kSettingsRows[] = {
    {2, &Stager::stageSettingsVideo},
    {3, &Stager::stageSettingsAudio},
    {4, &Stager::stageSettingsPaths},
    {5, &Stager::stageSettingsSystem},
    {6, &Stager::stageSettingsGui},
    {7, &Stager::stageSettingsGui},
    {8, &Stager::stageSettingsGui},
    {28, &Stager::stageSettingsRestartRequired},
    {29, &Stager::stageSettingsRestartRequired},
    {30, &Stager::stageSettingsResetRequired},
    {71, &Stager::stageSettingsVideoAspectStretch},
    {72, &Stager::stageSettingsVideo},
    {73, &Stager::stageSettingsVideoComposite},
    {74, &Stager::stageSettingsPathsLoaded},
    {75, &Stager::stageSettingsPaths},
    {91, &Stager::stageSettingsVideo},
    {92, &Stager::stageSettingsAudio},
    {93, &Stager::stageSettingsPaths},
    {94, &Stager::stageSettingsSystem},
    {95, &Stager::stageSettingsGui},
    {96, &Stager::stageSettingsGui},
    {141, &Stager::stageAutosaveDeleteConfirmation},
};
// Steps 16 and 19, 21 and 167, and 23 and 24 are pairs staged alike; a change to one of these
// functions alters both of its steps.
constexpr Row kHomeRows[] = {
    {16, &Stager::stageResume},
    {17, &Stager::stageHomeNoRomEmpty},
    {18, &Stager::stageHomeNoRomRecents},
    {19, &Stager::stageResume},
    {21, &Stager::stageNavCollapsed},
    {22, &Stager::stageNavHoverOpen},
    {23, &Stager::stageNavKeyboardOpen},
    {24, &Stager::stageNavKeyboardOpen},
    {25, &Stager::stageCommandPaletteDefault},
    {26, &Stager::stageCommandPaletteSearch},
    {27, &Stager::stageCommandPaletteSearch},
    {81, &Stager::stageUpdateNotification},
    {140, &Stager::stageZozuredidaruWelcome},
    {167, &Stager::stageNavCollapsed},
};
// Steps 20, 69, 70 and 149 to 160 all run stageNowPlaying, so an edit to its shared part reaches
// fifteen rows.
constexpr Row kNowPlayingRows[] = {
    {20, &Stager::stageNowPlaying},          {31, &Stager::stageResetConfirmation},
    {32, &Stager::stagePauseCloseRom},       {33, &Stager::stagePauseCloseRom},
    {69, &Stager::stageNowPlaying},          {70, &Stager::stageNowPlaying},
    {97, &Stager::stageZozuredidaruCapture}, {98, &Stager::stageZozuredidaruCapture},
    {99, &Stager::stageZozuredidaruCapture}, {144, &Stager::stageRewindTimeline},
    {145, &Stager::stageRewindTimeline},     {146, &Stager::stageRewindTimeline},
    {147, &Stager::stageRewindTimeline},     {148, &Stager::stageRewindTimeline},
    {149, &Stager::stageNowPlaying},         {150, &Stager::stageNowPlaying},
    {151, &Stager::stageNowPlaying},         {152, &Stager::stageNowPlaying},
    {153, &Stager::stageNowPlaying},         {154, &Stager::stageNowPlaying},
    {155, &Stager::stageNowPlaying},         {156, &Stager::stageNowPlaying},
    {157, &Stager::stageNowPlaying},         {158, &Stager::stageNowPlaying},
    {159, &Stager::stageNowPlaying},         {160, &Stager::stageNowPlaying},
    {161, &Stager::stagePauseNoRom},
};
constexpr Row kSaveStatesRows[] = {
    {14, &Stager::stageSaveStatesEmpty},      {15, &Stager::stageSaveStates},
    {34, &Stager::stageSaveStatesNoRom},      {35, &Stager::stageSaveStatesNoRom},
    {36, &Stager::stageSaveStatesEmptySlot},  {37, &Stager::stageSaveStatesOccupiedSlot},
    {38, &Stager::stageSaveStatesLatestSlot},
};
constexpr Row kMoviesRows[] = {
    {11, &Stager::stageMovies},
    {39, &Stager::stageMovies},
    {40, &Stager::stageMoviesLoadedEmpty},
    {41, &Stager::stageMoviesSelected},
    {42, &Stager::stageMoviesSelected},
    {43, &Stager::stageMoviesSelected},
};
constexpr Row kToolsRows[] = {
    {9, &Stager::stageCheatsCodes},        {10, &Stager::stageMemoryLabNoRom},
    {60, &Stager::stageMemoryLabInitial},  {61, &Stager::stageMemoryLabNarrowed},
    {62, &Stager::stageMemoryLabNarrowed}, {63, &Stager::stageCheatsEmpty},
    {64, &Stager::stageCheatsInvalidCode}, {65, &Stager::stageCheatsInvalidCode},
    {66, &Stager::stageCheatsPopulated},   {67, &Stager::stageCheatsPopulated},
};
constexpr Row kControlsRows[] = {
    {12, &Stager::stageControls},
    {44, &Stager::stageControlsNoController},
    {45, &Stager::stageControlsControllerConnected},
    {46, &Stager::stageControlsControllerConnected},
    {47, &Stager::stageControlsNoController},
    {48, &Stager::stageControlsConflict},
    {49, &Stager::stageControlsMultipleConflicts},
    {50, &Stager::stageControlsManyConflicts},
    {51, &Stager::stageControlsWarningConflict},
    {52, &Stager::stageControlsListening},
    {53, &Stager::stageControlsResetBindings},
    {54, &Stager::stageControlsWrongInputType},
    {55, &Stager::stageControlsWrongInputType},
    {56, &Stager::stageControlsPointerGamepad},
    {57, &Stager::stageControlsPointerGamepad},
    {58, &Stager::stageControlsBehavior},
    {59, &Stager::stageControlsBehavior},
    {89, &Stager::stageControlsHotkeys},
    {90, &Stager::stageControlsHotkeys},
    {138, &Stager::stageControlsPlayer1Bottom},
    {139, &Stager::stageControlsPlayer1Bottom},
    {142, &Stager::stageControlsBindingContextMenu},
};
constexpr Row kAboutRows[] = {
    {13, &Stager::stageAbout},        {79, &Stager::stageUpdateConsent}, {80, &Stager::stageUpdateAvailable},
    {82, &Stager::stageUpdateError},  {83, &Stager::stageAboutRuntime},  {84, &Stager::stageAboutRuntime},
    {85, &Stager::stageAboutRuntime}, {86, &Stager::stageAboutRuntime},  {87, &Stager::stageAboutRuntime},
    {88, &Stager::stageAboutRuntime},
};
// Apart from 68, these rows all lead to the one forwarding function, but each id still needs its
// own row to be staged at all.
constexpr Row kDebuggerRows[] = {
    {68, &Stager::stageDebuggerNoRom}, {100, &Stager::stageDebugger}, {101, &Stager::stageDebugger},
    {102, &Stager::stageDebugger},     {103, &Stager::stageDebugger}, {104, &Stager::stageDebugger},
    {105, &Stager::stageDebugger},     {106, &Stager::stageDebugger}, {107, &Stager::stageDebugger},
    {108, &Stager::stageDebugger},     {109, &Stager::stageDebugger}, {110, &Stager::stageDebugger},
    {111, &Stager::stageDebugger},     {112, &Stager::stageDebugger}, {113, &Stager::stageDebugger},
    {114, &Stager::stageDebugger},     {115, &Stager::stageDebugger}, {116, &Stager::stageDebugger},
    {117, &Stager::stageDebugger},     {118, &Stager::stageDebugger}, {119, &Stager::stageDebugger},
    {120, &Stager::stageDebugger},     {121, &Stager::stageDebugger}, {122, &Stager::stageDebugger},
    {123, &Stager::stageDebugger},     {124, &Stager::stageDebugger}, {125, &Stager::stageDebugger},
    {126, &Stager::stageDebugger},     {127, &Stager::stageDebugger}, {128, &Stager::stageDebugger},
    {129, &Stager::stageDebugger},     {130, &Stager::stageDebugger}, {131, &Stager::stageDebugger},
    {132, &Stager::stageDebugger},     {133, &Stager::stageDebugger}, {134, &Stager::stageDebugger},
    {135, &Stager::stageDebugger},     {136, &Stager::stageDebugger}, {137, &Stager::stageDebugger},
    {143, &Stager::stageDebugger},
};

// The page groups, registered in one place; a step finds its row by id.
constexpr std::span<const Row> kPageGroups[] = {kLibraryRows,    kSettingsRows, kHomeRows,  kNowPlayingRows,
                                                kSaveStatesRows, kMoviesRows,   kToolsRows, kControlsRows,
                                                kAboutRows,      kDebuggerRows};

// Turns the groups into an array indexed by step, built on the first call and kept for the rest of
// the run, so finding a stage needs no search.
const std::array<Stage, GuiTour::kStepCount>& stagesById() {
  static const std::array<Stage, GuiTour::kStepCount> table = [] {
    // The braces set every entry to null, which is how a step without a row is recognised later.
    std::array<Stage, GuiTour::kStepCount> byId{};
    // If an id appears twice, the row read last replaces the earlier one without notice;
    // stagingRowCounts is what makes such a duplicate visible.
    for (std::span<const Row> group : kPageGroups)
      for (const Row& row : group) byId[size_t(row.step)] = row.stage;
    return byId;
  }();
  return table;
}

}  // namespace

void GuiTour::stageStep(ScreenshotTour& tour, int32_t step) {
  // An id outside the table is ignored, which also keeps the index below within bounds.
  if (step < 0 || step >= kStepCount) return;
  Stager stager{tour, tour.ui, tour.ui.guiTour, tour.tourRestore, tour.marks};
  // A step whose entry is null gets no staging of its own and is not an error.
  if (const Stage stage = stagesById()[size_t(step)]) (stager.*stage)(step);
}

// Gives the number of rows per step id: 0 means the step has no row, 1 is the normal case, and 2
// or more shows a duplicate.
std::array<int, GuiTour::kStepCount> GuiTour::stagingRowCounts() {
  std::array<int, kStepCount> counts{};
  // Walks the groups themselves and not the finished table, since that keeps just one row per id
  // and would hide duplicates.
  for (std::span<const Row> group : kPageGroups)
    for (const Row& row : group)
      if (row.step >= 0 && row.step < kStepCount) ++counts[size_t(row.step)];
  return counts;
}
