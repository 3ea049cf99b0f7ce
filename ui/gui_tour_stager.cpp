// The screenshot tour's step staging: undo what the last step staged, reset
// the interface's transient state to one baseline, then stage the step's own
// surface with fixtures. It writes only interface state; the console, the
// settings file, recents and bindings files are never touched.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "config/config_dir.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/zozure_didaru_panel.h"

namespace fs = std::filesystem;

namespace {

// The first row of the Controls page's wrong-input status the page checks for.
constexpr const char* kWrongInputStatus = "Press a keyboard key for Player 1 Up.";
// Shown by the conflict steps as a fixture; no save has been tried when it appears.
constexpr const char* kCouldNotSaveBindings = "Could not save input bindings";

// Both ends count: 149 and 155 are both in the range 149 to 155.
bool inRange(int step, int first, int last) {
  return step >= first && step <= last;
}

}  // namespace

// The focus number a keyboard tour asks of the page at each step. applyGuiTourStep stores it in
// pageFocusRequest; steps without a case of their own use 1.
int AppUI::expectedGuiKeyboardTourFocus(int step) {
  switch (step) {
    case 0:
    case 166: return 2;
    case 2: return 4;
    case 23: return 0;
    case 34: return 3;
    case 44:
    case 50: return 5;
    case 69:
    case 70:
    case 149:
    case 150:
    case 151:
    case 153:
    case 154:
    case 155: return 6;
    case 144:
    case 145:
    case 146: return 7;
    default: return 1;
  }
}

// Builds the picture of the sample session by arithmetic, each row in one colour, so that each run
// draws the same pixels. Row 0 gives 0xFF065454, row 1 gives 0xFF0E706C and row 223 gives
// 0xFF052618.
std::vector<uint32_t> AppUI::tourSampleFrame() {
  std::vector<uint32_t> pixels(size_t(320) * 224);
  for (int y = 0; y < 224; ++y) {
    // Each third row, starting with row 0, is darker than its neighbours.
    const int d = y % 3 == 0 ? 1 : 0;
    const int q = 2 * y / 3;
    // The floors inside max keep the three components at 24, 20 and 0 or more. A negative one
    // would wrap in the conversion to uint32_t and spill into the other bytes.
    const int c0 = 108 + std::max(-24 * d - y / 2, -84);
    const int c1 = 112 + std::max(-28 * d - q / 2, -92);
    const int c2 = 14 + std::max(-8 * d - q / 16, -14);
    const uint32_t argb = 0xFF000000u | uint32_t(c2) << 16 | uint32_t(c1) << 8 | uint32_t(c0);
    std::fill_n(pixels.begin() + ptrdiff_t(y) * 320, 320, argb);
  }
  return pixels;
}

// The settings that a step may stage and that are also saved. A setting added here also needs its
// own comparison in tourSettingsForSave, or the player's change to it is lost.
AppUI::TourSettings AppUI::tourSettingsShown() const {
  return {tuning.compositeLuma, tuning.compositeChroma, tuning.compositeCross, systemCopies.marsAttachForMcd,
          debuggerVisible};
}

// Sorts staged values from the player's. A field that still equals its staged value is the tour's,
// so the player's earlier value is returned; a field that differs was changed since and is kept.
// With 0.3 held and 1.0 staged, a shown 1.0 saves 0.3 and a shown 0.6 saves 0.6.
AppUI::TourSettings AppUI::tourSettingsForSave() const {
  const TourSettings shown = tourSettingsShown();
  if (!tourSettingsHeld) return shown;
  TourSettings out = tourPlayerSettings;
  const TourSettings& staged = tourStagedSettings;
  // Exact comparison is right even for the floats: the staged values were copied from these same
  // fields.
  auto playersUnlessChanged = [](auto& field, const auto& stagedValue, const auto& shownValue) {
    if (shownValue != stagedValue) field = shownValue;
  };
  playersUnlessChanged(out.compositeLuma, staged.compositeLuma, shown.compositeLuma);
  playersUnlessChanged(out.compositeChroma, staged.compositeChroma, shown.compositeChroma);
  playersUnlessChanged(out.compositeCross, staged.compositeCross, shown.compositeCross);
  playersUnlessChanged(out.marsAttachForMcd, staged.marsAttachForMcd, shown.marsAttachForMcd);
  playersUnlessChanged(out.debuggerVisible, staged.debuggerVisible, shown.debuggerVisible);
  return out;
}

// While a step shows fixture bindings, the backup is what gets written, so the fixtures do not
// reach the player's file. Without bindings the result is false.
bool AppUI::saveInputBindings() {
  if (!inputBindings) return false;
  if (!tourRestore.bindingsHeld) return inputBindings->save();
  return tourRestore.bindings.save();
}

// Puts back the player's data that the last step replaced. Each group has its own held flag: one
// that was not taken is skipped, and the flag is dropped after the restore, so a second call
// changes nothing.
void AppUI::restoreGuiTourSlots() {
  TourRestore& r = tourRestore;
  if (r.recentsHeld) {
    recentMedia.recentRoms = std::move(r.recents);
    // A moved-from vector has unspecified content, so it is emptied explicitly.
    r.recents.clear();
    r.recentsHeld = false;
    invalidateSaveStateMedia();
  }
  if (tourMovieRestore.held) {
    movies.movieItems = std::move(tourMovieRestore.items);
    movies.selectedMovieIndex = tourMovieRestore.selected;
    movies.movieRecordingActive = tourMovieRestore.recording;
    movies.moviePlaybackActive = tourMovieRestore.playback;
    // Also resets held, which allows the next step to take a new backup.
    tourMovieRestore = {};
  }
  if (r.sessionHeld) {
    gameRunning = r.gameRunning;
    currentRomTitle = std::move(r.romTitle);
    r.romTitle.clear();
    r.sessionHeld = false;
  }
  if (r.bindingsHeld) {
    // The backup is dropped below even when the interface has no bindings to put it into.
    if (inputBindings) {
      input::InputBindings& b = *inputBindings;
      // The tables are copied one by one instead of assigning the whole object; its other members
      // keep their live values.
      b.keyboard = r.bindings.keyboard;
      b.controllerButtons = r.bindings.controllerButtons;
      b.controllerAxes = r.bindings.controllerAxes;
      b.hotkeyKeyboard = r.bindings.hotkeyKeyboard;
      b.hotkeyController = r.bindings.hotkeyController;
      b.controllerRoutes = r.bindings.controllerRoutes;
    }
    r.bindings = {};
    r.bindingsHeld = false;
  }
  if (r.controllersHeld) {
    inputCopies.connectedControllers = std::move(r.controllers);
    r.controllers.clear();
    r.controllersHeld = false;
  }
}

// Gives each step the same starting point, whichever step came before. It runs after
// restoreGuiTourSlots and before the step's own staging, so a case needs to set only what differs
// from it. currentPanel and shaderMode are not reset here: a case that depends on them must set
// them itself.
void AppUI::resetGuiTourBaseline() {
  GuiTour::Config& c = guiTour;
  // 1. The game frame.
  ++frameSnapshot.frameSnapshotGeneration;
  pausePreviewTexture = {};
  releaseDynamicUserTexture(frameSnapshot.frameSnapshotTexture);
  frameSnapshot.frameSnapshotPixels.clear();
  // Cleared along with the pixels, so that no size describes an empty buffer.
  frameSnapshot.frameSnapshotWidth = frameSnapshot.frameSnapshotHeight = 0;
  // 2.
  tourSettingsCategory = -1;
  navTourOpenRequest = false;
  nav.navFocusCurrentRow = navRowFocused = false;
  tourAboutSection = 0;
  videoCopies.rawComparisonBypass = false;
  // 3.
  c.stepScrollFraction = -1.0f;
  c.guiTourMcdTab = -1;
  // ImGui's own mark for a mouse that is nowhere.
  c.navHoverX = c.navHoverY = -FLT_MAX;
  c.ownsDebuggerSnapshot = c.ownsZozureDidaruSnapshot = false;
  // The timeline is emptied only when the tour had filled it; items from a real session stay.
  if (c.ownsRewindTimelineSnapshot) {
    setRewindTimelineItems({});
    c.ownsRewindTimelineSnapshot = false;
  }
  // 4.
  guiTourSubTabRequest = guiTourFocusRequest = false;
  bindingContextMenuOpened = false;
  debuggerView.debuggerContextMenuOpened = false;
  // 5.
  if (c.deterministicCapture) {
    // GImGui is dereferenced directly, hence the context test before it. Popups left by the last
    // step are closed down to level 0, without handing the focus back to the window below them.
    if (ImGui::GetCurrentContext() && !GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, false);
    resetWeatherForGuiTour();
  }
  // 6.
  ZozureDidaruPanel::of(*this).zozureDidaruPanelOpen = debuggerVisible = false;
  ZozureDidaruPanel::of(*this).zozureDidaruPanelTabRequest = -1;
  updates.updateChecksSupported = false;
  showUpdateConsent = showWelcome = false;
  updates.updateStatus = 0;
  updates.availableVersion.clear();
  // 7. The drawer (the rail's hover is a local of the drawer: nothing to reset).
  nav.navOpenAmount = 0.0f;
  // The drawer starts folded and dismissed. Steps 22 to 24 lift the dismissal again.
  nav.navDismissed = true;
  // 8.
  timeline.rewindTimelineOpen = false;
  timeline.rewindTimelineMenuWasHidden = false;
  timeline.timelineTransportShown = false;
  timeline.timelineTransportMode = 0;
  timeline.timelineTransportSpeed = 2;
  timeline.timelineTransportOffsetUs = 0;
  timeline.timelineTransportSpanUs = 0;
  timeline.timelineHintSeconds = 1.0f;
  // 9.
  controls.bindingCapture = {};
  controls.bindingFeedbackTarget = {};
  controls.inputBindingStatus.clear();
  controls.inputBindingStatusSeconds = 0.0f;
  // 10.
  confirmations.consoleResetModalOpen = confirmations.consoleResetClosesMenu = false;
  cheats.clearCheatsModalOpen = controls.showResetBindingsModal = settingsPage.settingsRestartModalOpen =
      settingsPage.autosaveDeleteOpen = false;
  confirmations.pendingResetAction.reset();
  confirmations.sessionLeaveModalOpen = false;
  confirmations.overwriteModalOpen = false;
  confirmations.overwriteClosesMenu = false;
  // 11.
  cheats.cheatsEnabled = true;
  systemCopies.audioAvailable = false;
  systemCopies.audioMuted = false;
  // Steps 149 to 155 put their own audio values over these.
  systemCopies.audioVolume = 100;
  // 12.
  nowPlaying.selectedPauseGroup = 0;
  nowPlaying.forcePauseGroupSelection = true;
  // 13.
  videoCopies.rendererSelectionPending = false;
  settingsPage.videoStandardEditPending = false;
  // 14.
  palette.paletteOpen = palette.paletteFocusQuery = false;
  palette.paletteSelection = 0;
  palette.paletteQuery[0] = '\0';
  // 15.
  lastActionType = lastActionValue = 0;
  lastActionFlag = false;
  // 16.
  menuVisible = menuJustOpened = true;
  menuFade = 1.0f;
  memoryLab.memoryLabSelectionOnly = false;
}

// Replaces the session facts and the frame with a sample game, without starting one. Cases that
// need other session facts, such as the long title of step 32, must change them after this call,
// which would overwrite them.
void AppUI::stageGuiTourSampleSession() {
  TourRestore& r = tourRestore;
  // Backed up once until the next restore. A second backup would save the sample as if it were the
  // player's session.
  if (!r.sessionHeld) {
    r.gameRunning = gameRunning;
    r.romTitle = currentRomTitle;
    r.sessionHeld = true;
  }
  gameRunning = true;
  currentRomTitle = "Skyline Drifter";
  ++frameSnapshot.frameSnapshotGeneration;
  pausePreviewTexture = {};
  releaseDynamicUserTexture(frameSnapshot.frameSnapshotTexture);
  // The pixels must be in place before createFramebufferTexture reads them below; its 320 by 224
  // must match tourSampleFrame.
  frameSnapshot.frameSnapshotPixels = tourSampleFrame();
  frameSnapshot.frameSnapshotWidth = 320;
  frameSnapshot.frameSnapshotHeight = 224;
  frameSnapshot.frameSnapshotTexture =
      createFramebufferTexture(frameSnapshot.frameSnapshotPixels.data(), 320, 224);
}

// Moves the interface to one step in a fixed order: collect the player's settings, restore what
// the last step replaced, reset to the baseline, stage the step, then record what was staged. A
// number outside the step table is ignored.
void AppUI::applyGuiTourStep(int step) {
  if (step < 0 || step >= GuiTour::kStepCount) return;
  GuiTour::Config& c = guiTour;
  // 1. Entry and restore.
  c.currentStep = step;
  overlay.statusText.clear();
  overlay.statusSeconds = 3.0f;
  if (c.keyboardTour) {
    focusLabel.clear();
    previousFocusLabel.clear();
    keyboardStage = keyboardAttempts = 0;
  }
  // What the player changed since the last staging is theirs to keep.
  tourPlayerSettings = tourSettingsForSave();
  // The settings had to be collected before this point: the baseline clears debuggerVisible, and
  // the tail overwrites the staged values they are compared with.
  tourSettingsHeld = true;
  // The old fixtures must go before a new backup is taken, or the step would back up fixtures as
  // the player's data.
  restoreGuiTourSlots();
  // 2.
  resetGuiTourBaseline();
  // 3. Step functions.
  TourRestore& r = tourRestore;
  // Call this before writing to the recents. The held flag makes a second call in the same step
  // harmless; without it the fixtures would replace the backup.
  auto takeRecents = [&] {
    if (r.recentsHeld) return;
    r.recents = recentMedia.recentRoms;
    r.recentsHeld = true;
  };
  auto recents = [&] {
    takeRecents();
    seedGuiTourSampleRecents();
  };
  // The same backup that stageGuiTourSampleSession takes, for a step that alters the session
  // without showing the sample game.
  auto takeSession = [&] {
    if (r.sessionHeld) return;
    r.gameRunning = gameRunning;
    r.romTitle = currentRomTitle;
    r.sessionHeld = true;
  };
  // Empties slots 0 to 9. It also resets the latest and the selected slot, so a step must choose
  // its own after this call.
  auto clearSlotCards = [&] {
    for (int slot = 0; slot < 10; ++slot) setSlotInfo(slot, false, nullptr, "", "");
    latestSlot = -1;
    selectedSaveSlot = 0;
  };
  // data() of an empty vector need not be null, so a missing thumbnail is passed as an explicit
  // nullptr.
  auto setSampleSlot = [&](int slot, const char* text) {
    setSlotInfo(slot, true, tourSampleThumbnail.empty() ? nullptr : tourSampleThumbnail.data(), text, "");
  };
  auto takeControllers = [&] {
    if (r.controllersHeld) return;
    r.controllers = inputCopies.connectedControllers;
    r.controllersHeld = true;
  };
  auto stageTourController = [&] {
    takeControllers();
    inputCopies.connectedControllers = {ConnectedPad{1001, "Tour Controller", 0}};
  };
  // The binding record to edit, or null when the interface has none.
  auto bindings = [&]() -> input::InputBindings* {
    if (!inputBindings) return nullptr;
    // The whole record is copied before the live one is handed out. From then on saveInputBindings
    // writes the copy, whatever the step does to the live bindings.
    if (!r.bindingsHeld) {
      r.bindings = *inputBindings;
      r.bindingsHeld = true;
    }
    return inputBindings;
  };
  auto stageRamSearchResults = [&] {
    memoryLab.ramSearchActive = true;
    // The count must match the number of rows assigned below.
    setRamSearchResultCount(2);
    auto row = [](int index, uint32_t address, const char* value, const char* hex, const char* previous,
                  const char* previousHex) {
      RamSearchResultItem item;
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
    // One value that rose, 7 to 9, and one that fell, 4 to 3.
    memoryLab.ramSearchResults = {row(0, 0xFFB012, "9", "0x09", "7", "0x07"),
                                  row(1, 0xFFCA40, "3", "0x03", "4", "0x04")};
  };
  auto page = [&](int panel) { currentPanel = panel; };
  auto library = [&](bool lockOn, bool mars, bool edge) { stageSampleLibrary(lockOn, mars, edge); };
  // Closing the palette gives the menu back the visibility that was noted when the palette opened.
  auto closeTimelineAndPalette = [&] {
    if (timeline.rewindTimelineOpen) finishRewindTimeline(false, true);
    if (palette.paletteOpen) {
      palette.paletteOpen = palette.paletteFocusQuery = false;
      menuVisible = palette.paletteKeepMenuOpen;
    }
  };
  // Selects group 0, so a step that wants another group must set it after this call.
  // menuJustOpened is raised here only if the menu was hidden.
  auto openMenuOnNowPlaying = [&] {
    nowPlaying.selectedPauseGroup = 0;
    nowPlaying.forcePauseGroupSelection = true;
    if (!menuVisible) menuJustOpened = true;
    menuVisible = true;
    if (gameRunning) showPage(NowPlaying, 6);
  };
  // paletteKeepMenuOpen decides what closing the palette does to the menu. With keepVisibility, or
  // when a timeline was open, it notes whether the menu is visible now; otherwise the menu stays
  // open afterwards. The query is emptied here, so setQuery must come later.
  auto openPalette = [&](bool keepVisibility) {
    // Noted first, because finishing the timeline may clear the flag that is tested again below.
    const bool wasOpen = timeline.rewindTimelineOpen;
    if (timeline.rewindTimelineOpen) finishRewindTimeline(false, true);
    if (keepVisibility || wasOpen) {
      palette.paletteKeepMenuOpen = menuVisible;
      if (!menuVisible) menuJustOpened = true;
    } else {
      palette.paletteKeepMenuOpen = true;
    }
    menuVisible = true;
    palette.paletteOpen = palette.paletteFocusQuery = true;
    palette.paletteSelection = 0;
    palette.paletteQuery[0] = '\0';
  };
  auto setQuery = [&](const char* text) {
    std::snprintf(palette.paletteQuery, sizeof palette.paletteQuery, "%s", text);
  };
  auto updateFacts = [&](bool present, int consent, int status, const char* version, bool pending) {
    updates.updateChecksSupported = present;
    updates.updateConsent = consent;
    updates.updateStatus = status;
    updates.availableVersion = version;
    updates.updateAvailable = pending;
  };
  // The saved and the selected renderer are made equal, so that no restart is pending. The three
  // composite values belong to the settings tourSettingsForSave guards, so staging them does not
  // change what is saved.
  auto videoTab = [&](AspectRatio aspect, float luma, float chroma) {
    stageGuiTourSampleSession();
    page(Settings);
    tourSettingsCategory = 0;
    videoCopies.savedRendererBackend = videoCopies.selectedRendererBackend = RendererBackend::OpenGL;
    videoCopies.rendererSelectionPending = false;
    videoCopies.aspectRatio = aspect;
    shaderMode = ShaderMode::ZozureDidaru;
    tuning.compositeLuma = luma;
    tuning.compositeChroma = chroma;
    tuning.compositeCross = 0.0f;
    videoCopies.vsync = true;
  };
  auto sampleCheats = [&] {
    cheats.cheatItems = {{"FFFFFF:09", "Infinite Lives", true},
                         {"FFFFFA:0009", "Invincibility", false},
                         {"FFB000:07", "Max Speed", true},
                         {"FFB002:0001", "All Levels Unlocked", false}};
  };
  auto controlsPage = [&](int category) {
    page(Controls);
    controls.controlsCategory = category;
  };
  auto conflictStatus = [&] {
    controls.inputBindingStatus = kCouldNotSaveBindings;
    controls.inputBindingStatusOk = false;
    // Long enough for the message not to run out while the step is shown.
    controls.inputBindingStatusSeconds = 999.0f;
  };
  // Player 1 Up and Down on one pad button, the base of the conflict steps.
  auto stageConflict = [&] {
    controlsPage(0);
    stageTourController();
    if (input::InputBindings* b = bindings()) {
      // Up and Down on the same button are what makes the conflict.
      b->controllerButtons[0][0] = b->controllerButtons[0][1] = input::InputSource::fromPadButton(0);
    }
  };

  // 4. The step's own staging.
  switch (step) {
    // Library.
    case 0:
    case 166:
      page(Library);
      // Steps 0 and 166 differ only in the last argument.
      library(false, false, step == 166);
      libraryStage = 0;
      break;
    case 1:
      page(Library);
      recents();
      library(false, false, false);
      break;
    case 76:
      page(Library);
      library(true, false, false);
      break;
    case 77:
    case 78:
      page(Library);
      // Step 77 shows the library with this setting off, step 78 with it on. It is one of the
      // guarded settings, so a save keeps the player's choice.
      systemCopies.marsAttachForMcd = step == 78;
      library(false, true, false);
      break;
    case 162: {
      page(Library);
      library(false, false, false);
      // A real folder is made under the configuration directory, so that the path shown exists.
      // With the error code, a failed creation does not throw; the step goes on.
      libraryPage.libraryFolder = getConfigDir() / "gui-tour-empty";
      std::error_code ec;
      fs::create_directories(libraryPage.libraryFolder, ec);
      // Emptied after library() has staged its entries.
      libraryPage.libraryEntries.clear();
      libraryPage.librarySelectedPath.clear();
      break;
    }
    case 163:
      page(Library);
      library(false, false, false);
      // Unlike step 162 the entries stay: the list is empty because the filter matches none of
      // them.
      std::snprintf(libraryPage.libraryFilter, sizeof libraryPage.libraryFilter, "%s", "no-matching-fixture");
      libraryPage.librarySelectedPath.clear();
      break;
    case 164:
    case 165: {
      page(Library);
      library(false, false, true);
      takeRecents();
      RecentRom pulse;
      pulse.path = (libraryPage.libraryFolder / "Pulse Cannon.gen").string();
      pulse.title = "Pulse Cannon";
      pulse.previewState = -1;
      recentMedia.recentRoms = {pulse};
      // The mode must be set before the sort that reads it. Steps 164 and 165 differ in this
      // alone.
      libraryPage.librarySortMode = step == 164 ? 1 : 2;
      sortLibraryEntries();
      libraryPage.librarySelectedPath = pulse.path;
      break;
    }
    // Settings.
    case 2:
    case 91:
    case 72:
      videoTab(AspectRatio::FourThree, 0.0f, 0.0f);
      // A fraction of 1 shows the end of the same page that step 2 shows from its top.
      if (step == 91) c.stepScrollFraction = 1.0f;
      break;
    case 71: videoTab(AspectRatio::Stretch, 0.0f, 0.0f); break;
    case 73: videoTab(AspectRatio::FourThree, 1.0f, 1.0f); break;
    case 28:
    case 29:
      videoTab(AspectRatio::FourThree, 0.0f, 0.0f);
      // videoTab has set both renderers to OpenGL; changing only the selected one leaves a choice
      // that waits for a restart. Step 29 opens the dialog about it as well.
      videoCopies.selectedRendererBackend = RendererBackend::Vulkan;
      videoCopies.rendererSelectionPending = true;
      settingsPage.settingsRestartModalOpen = step == 29;
      break;
    case 3:
    case 92:
      page(Settings);
      tourSettingsCategory = 1;
      if (step == 92) c.stepScrollFraction = 1.0f;
      break;
    case 4:
    case 75:
    case 93:
      page(Settings);
      tourSettingsCategory = 2;
      if (step == 75) c.stepScrollFraction = 1.0f;
      if (step == 93) c.stepScrollFraction = 0.5f;
      break;
    case 74:
      stageGuiTourSampleSession();
      page(Settings);
      tourSettingsCategory = 2;
      break;
    case 5:
    case 94:
      page(Settings);
      tourSettingsCategory = 3;
      timeline.timelineSpeed = 4;
      if (step == 94) c.stepScrollFraction = 1.0f;
      break;
    case 30:
      page(Settings);
      tourSettingsCategory = 3;
      // Applied and pending differ, and the flag marks the edit as unconfirmed.
      settingsPage.appliedVideoStandardMode = 0;
      settingsPage.pendingVideoStandardMode = 2;
      settingsPage.videoStandardEditPending = true;
      break;
    case 141:
      page(Settings);
      tourSettingsCategory = 3;
      settingsPage.autosaveDeleteOpen = true;
      // The dialog starts from an empty scan result, not from one left by earlier use.
      settingsPage.autosaveScan = {};
      break;
    case 6:
    case 7:
    case 95:
    case 96:
    case 8:
      stageGuiTourSampleSession();
      page(Settings);
      tourSettingsCategory = 4;
      if (step == 95) c.stepScrollFraction = 0.5f;
      if (step == 96) c.stepScrollFraction = 1.0f;
      if (step == 8) systemCopies.showFps = true;
      break;
    // Home, the drawer and the command palette.
    case 16:
    case 19:
      stageGuiTourSampleSession();
      recents();
      page(Home);
      break;
    case 17:
      page(Home);
      // The backup comes before the clear, or there would be nothing left to restore.
      takeRecents();
      recentMedia.recentRoms.clear();
      break;
    case 18:
      page(Home);
      recents();
      break;
    case 21:
    case 167:
      page(Home);
      nav.navOpenAmount = 0.0f;
      break;
    case 22:
      page(Home);
      nav.navDismissed = false;
      nav.navOpenAmount = 0.0f;
      break;
    case 23:
    case 24:
      page(Home);
      // The screenshot tour requests the open drawer; the keyboard tour leaves the request off and
      // resets its own stage counters below.
      navTourOpenRequest = !c.keyboardTour;
      nav.navOpenAmount = 1.0f;
      nav.navDismissed = false;
      nav.navFocusCurrentRow = true;
      if (c.keyboardTour) {
        int w = 0, h = 0;
        // The size is noted before the window is narrowed, so that it can be put back. A width of
        // 1280 becomes 899, one of 700 stays. Without a window both numbers are 0.
        if (sdlWindow) SDL_GetWindowSize(sdlWindow, &w, &h);
        c.savedWindowWidth = w;
        c.savedWindowHeight = h;
        if (sdlWindow) SDL_SetWindowSize(sdlWindow, std::min(w, 899), h);
        c.navStage = c.navRow = c.navDownPresses = 0;
        c.navPersistentPass = false;
      }
      break;
    case 25:
      stageGuiTourSampleSession();
      page(Home);
      openPalette(true);
      rebuildCommandPaletteEntries();
      break;
    case 26:
    case 27:
      page(Home);
      // The user's session comes back with the next step like every other
      // staged session fact.
      takeSession();
      // Without a game the palette is built for the idle state.
      gameRunning = false;
      openPalette(false);
      rebuildCommandPaletteEntries();
      // Must follow openPalette, which empties the query.
      setQuery(step == 26 ? "rese" : "snapshot slot");
      // The keyboard tour starts with the palette closed again. openPalette(false) had set
      // paletteKeepMenuOpen, so the menu stays visible here.
      if (step == 26 && c.keyboardTour) {
        palette.paletteOpen = palette.paletteFocusQuery = false;
        menuVisible = palette.paletteKeepMenuOpen;
        palette.paletteKeepMenuOpen = false;
        c.paletteStage = c.paletteTarget = 0;
      }
      break;
    case 140:
      page(Home);
      showWelcome = true;
      break;
    case 81:
      page(Home);
      updateFacts(true, 2, 3, "0.9.0", true);
      break;
    // Now Playing.
    case 31: {
      stageGuiTourSampleSession();
      page(NowPlaying);
      // The dialog is staged together with the action it asks about, as the baseline has dropped
      // any earlier one.
      Action reset;
      reset.type = ResetConsole;
      confirmations.pendingResetAction = reset;
      confirmations.consoleResetModalOpen = true;
      nowPlaying.selectedPauseGroup = 2;
      break;
    }
    case 32:
    case 33:
      stageGuiTourSampleSession();
      // A title far too long for its place, partly in Japanese, shows how the dialog wraps or cuts
      // it. The session backup brings the player's title back.
      if (step == 32)
        currentRomTitle = "Skyline Drifter - Special Edition - Long title test - 日本語の長いゲームタイトル";
      page(NowPlaying);
      nowPlaying.selectedPauseGroup = 2;
      if (gameRunning) {
        overlay.statusText.clear();
        overlay.statusSeconds = 3.0f;
        confirmations.sessionLeaveAction = step == 32 ? CloseRom : SaveAutoStateAndQuit;
        confirmations.sessionLeaveModalOpen = true;
      }
      break;
    case 144:
    case 145:
    case 146:
    case 147:
    case 148: {
      stageGuiTourSampleSession();
      std::vector<RewindTimelineItem> items;
      // Step 147 shows the timeline without a single item.
      if (step != 147) {
        for (int i = 0; i < 3; ++i) {
          RewindTimelineItem item;
          // The three items lie at frames 60, 120 and 180 and at 1, 2 and 3 million in time. Their
          // deltas run from -120 frames to 0, so the last item is the present.
          item.frame = 60 + 60 * i;
          item.time = 1000000LL * (i + 1);
          item.frameDelta = -120 + 60 * i;
          item.timeDelta = -2000000LL + 1000000LL * i;
          item.pixels = tourSampleThumbnail;
          item.width = 320;
          item.height = 224;
          items.push_back(std::move(item));
        }
        // Step 148 shows how the newest item looks without a picture.
        if (step == 148) items.back().pixels.clear();
      }
      setRewindTimelineItems(items);
      // Tells the next baseline that these items are the tour's to remove.
      c.ownsRewindTimelineSnapshot = true;
      timeline.rewindTimelineMenuWasHidden = step == 145;
      timeline.rewindTimelineOpen = true;
      // The newest item is selected: index 2 of three, or 0 when there are none.
      timeline.rewindTimelineSelection = items.empty() ? 0 : int(items.size()) - 1;
      menuVisible = menuJustOpened = true;
      nowPlaying.selectedPauseGroup = 1;
      nowPlaying.forcePauseGroupSelection = true;
      showPage(NowPlaying, 7);
      timeline.timelineTransportShown = true;
      timeline.timelineTransportMode = 0;
      timeline.timelineTransportSpeed = 2;
      timeline.timelineTransportOffsetUs = 1000000;
      timeline.timelineTransportSpanUs = 3000000;
      timeline.timelineHintSeconds = 1.0f;
      break;
    }
    case 161:
      if (timeline.rewindTimelineOpen) {
        finishRewindTimeline(false, true);
        if (palette.paletteOpen) {
          palette.paletteOpen = palette.paletteFocusQuery = false;
          menuVisible = palette.paletteKeepMenuOpen;
        }
      }
      // No sample session is staged, so the page shows the session as it is. showPage runs only
      // with a game; page() below selects the page in either case.
      openMenuOnNowPlaying();
      page(NowPlaying);
      break;
    case 97:
    case 98:
    case 99:
      stageGuiTourSampleSession();
      menuVisible = false;
      // Step 97 opens tab 0, steps 98 and 99 open tab 1.
      ZozureDidaruPanel::of(*this).openZozureDidaruPanel(step == 97 ? 0 : 1);
      if (step == 99) c.stepScrollFraction = 1.0f;
      if (guiTourFixturesWanted()) {
        // A blank metadata plane of a 320 x 224 frame: the inspector reads
        // it instead of the console's while the tour owns it.
        static const std::vector<uint32_t> blank(size_t(320) * 224, 0);
        // The panel keeps this pointer after the function has returned, which is why the plane is
        // static. Its width and height must match the size of the plane.
        ZozureDidaruPanel::of(*this).zozureDidaruPickMetadata = blank.data();
        ZozureDidaruPanel::of(*this).zozureDidaruPickMetadataWidth = 320;
        ZozureDidaruPanel::of(*this).zozureDidaruPickMetadataHeight = 224;
        c.ownsZozureDidaruSnapshot = true;
      }
      break;
    // Save States.
    case 14: page(SaveStates); break;
    case 15:
      stageGuiTourSampleSession();
      clearSlotCards();
      setSampleSlot(0, "just now");
      page(SaveStates);
      break;
    case 34:
    case 35:
      recents();
      clearSlotCards();
      setSampleSlot(0, "just now");
      setSampleSlot(1, "26 min ago");
      // Set after clearSlotCards, which resets both. Step 34 selects the latest slot, step 35 the
      // other filled one.
      latestSlot = 1;
      selectedSaveSlot = step == 34 ? 1 : 0;
      page(SaveStates);
      break;
    case 36:
      stageGuiTourSampleSession();
      clearSlotCards();
      page(SaveStates);
      break;
    case 37:
      stageGuiTourSampleSession();
      clearSlotCards();
      setSampleSlot(0, "Sep 04, 2026 18:45");
      page(SaveStates);
      if (c.keyboardTour) requestSaveState(0, false);
      break;
    case 38:
      stageGuiTourSampleSession();
      clearSlotCards();
      selectedSaveSlot = 1;
      latestSlot = 1;
      setSampleSlot(1, "Sep 04, 2026 18:43");
      page(SaveStates);
      break;
    // Movies.
    case 11:
    case 39: page(Movies); break;
    case 40:
      stageGuiTourSampleSession();
      // The list and its flags are copied once, before they are cleared; restoreGuiTourSlots puts
      // them back at the next step.
      if (!tourMovieRestore.held)
        tourMovieRestore = {true, movies.movieItems, movies.selectedMovieIndex, movies.movieRecordingActive,
                            movies.moviePlaybackActive};
      movies.movieItems.clear();
      movies.selectedMovieIndex = -1;
      movies.movieRecordingActive = movies.moviePlaybackActive = false;
      page(Movies);
      break;
    case 41:
    case 42:
    case 43:
      stageGuiTourSampleSession();
      seedGuiTourSampleMovies();
      page(Movies);
      // Recording and playback are staged one at a time: step 42 records, step 43 plays, step 41
      // sets neither.
      if (step == 42) {
        movies.recordMovieOnStart = true;
        movies.movieRecordingActive = true;
        movies.moviePlaybackActive = false;
      }
      if (step == 43) movies.moviePlaybackActive = true;
      break;
    // Cheats and the Memory Lab.
    case 9: page(Cheats); break;
    case 63:
      stageGuiTourSampleSession();
      page(Cheats);
      cheats.cheatItems.clear();
      cheats.cheatCodeInput[0] = '\0';
      break;
    case 64:
    case 65:
      stageGuiTourSampleSession();
      page(Cheats);
      sampleCheats();
      std::snprintf(cheats.cheatCodeInput, sizeof cheats.cheatCodeInput, "%s",
                    step == 64 ? "BAD-CODE" : "ATBT-AA32");
      break;
    case 66:
    case 67:
      stageGuiTourSampleSession();
      page(Cheats);
      cheats.cheatCodeInput[0] = '\0';
      sampleCheats();
      // Step 67 is step 66 with the dialog open over the same list.
      cheats.clearCheatsModalOpen = step == 67;
      break;
    case 10: page(MemoryLab); break;
    case 60:
      stageGuiTourSampleSession();
      page(MemoryLab);
      memoryLab.ramSearchActive = false;
      setRamSearchResultCount(0);
      memoryLab.ramSearchResults.clear();
      memoryLab.ramSearchSelectedIndex = -1;
      break;
    case 61:
    case 62:
      stageGuiTourSampleSession();
      page(MemoryLab);
      stageRamSearchResults();
      // Step 62 selects the first row, and the target value 9 below is that row's current value.
      // Step 61 selects none.
      memoryLab.ramSearchSelectedIndex = step == 62 ? 0 : -1;
      if (step == 62) {
        std::snprintf(memoryLab.ramSearchTargetValue, sizeof memoryLab.ramSearchTargetValue, "%s", "9");
        memoryLab.memoryLabSelectionOnly = true;
      }
      break;
    // Controls.
    case 12:
      stageGuiTourSampleSession();
      page(Controls);
      break;
    case 44:
    case 47:
      controlsPage(0);
      takeControllers();
      inputCopies.connectedControllers.clear();
      // The route names a pad that is not in the emptied list, so step 47 shows an assigned
      // controller that is missing.
      if (step == 47) {
        if (input::InputBindings* b = bindings())
          b->setControllerRoute("gui-tour-pad-missing", "Tour Controller", 0);
      }
      break;
    case 45:
    case 46:
      controlsPage(step == 45 ? 0 : 1);
      stageTourController();
      break;
    case 48: stageConflict(); break;
    case 49:
      conflictStatus();
      stageConflict();
      // Adds a second pair: controls 2 and 3 share button 1, while 0 and 1 still share button 0.
      if (input::InputBindings* b = bindings())
        b->controllerButtons[0][2] = b->controllerButtons[0][3] = input::InputSource::fromPadButton(1);
      break;
    case 50: {
      conflictStatus();
      stageConflict();
      if (input::InputBindings* b = bindings()) {
        // Six pairs cover controls 0 to 11, and each pair shares a key, a button and an axis. For
        // k = 2, controls 4 and 5 both get key 0x4000006A, button 2 and the positive side of axis
        // 2.
        for (int k = 0; k < 6; ++k) {
          for (int control : {2 * k, 2 * k + 1}) {
            b->keyboard[0][size_t(control)] = input::InputSource::fromKey(int32_t(0x40000068 + k));
            b->controllerButtons[0][size_t(control)] = input::InputSource::fromPadButton(k);
            b->controllerAxes[0][size_t(control)] =
                input::InputSource::fromAxis(k, input::ControllerAxisDirection::Positive);
          }
        }
        std::printf("[GUI-TOUR] Controls conflict groups: %zu\n", b->conflicts().size());
        std::fflush(stdout);
      }
      break;
    }
    case 51:
      controlsPage(0);
      stageTourController();
      // Here the conflict is between a player's control and a hotkey, both on pad button 0.
      if (input::InputBindings* b = bindings())
        b->controllerButtons[0][5] = b->hotkeyController[0] = input::InputSource::fromPadButton(0);
      break;
    case 52:
      controlsPage(1);
      // The page is staged as already waiting for an input, though nobody pressed a row.
      controls.bindingCapture = {BindingCaptureMode::PlayerKeyboard, 1, 4, 33};
      break;
    case 53:
      controlsPage(2);
      controls.showResetBindingsModal = true;
      break;
    case 54:
    case 55:
      controlsPage(0);
      controls.bindingFeedbackTarget = {BindingCaptureMode::PlayerKeyboard, 0, 0, 33};
      controls.inputBindingStatus = step == 54 ? kWrongInputStatus : "Saved input bindings";
      // Step 54 shows the refusal, step 55 the success, on the same row.
      controls.inputBindingStatusOk = step == 55;
      controls.inputBindingStatusSeconds = 999.0f;
      break;
    case 56:
    case 57:
      controlsPage(3);
      inputCopies.portDevices = {IoDeviceType::Gamepad,
                                 step == 56 ? IoDeviceType::Gamepad : IoDeviceType::Menacer};
      break;
    case 58:
    case 59:
      controlsPage(4);
      inputCopies.hideSystemCursor = step == 58;
      break;
    case 89:
    case 90:
      controlsPage(2);
      stageTourController();
      if (step == 90) c.stepScrollFraction = 1.0f;
      break;
    case 138:
    case 139:
      c.stepScrollFraction = 1.0f;
      controlsPage(step == 138 ? 0 : 1);
      break;
    case 142: controlsPage(0); break;
    // About and the update check.
    case 13:
      page(About);
      updateFacts(true, 1, 0, "", false);
      break;
    case 83:
    case 84:
    case 85:
    case 86:
    case 87:
    case 88:
      page(About);
      // Steps 83 and 84 show section 1; from 85 on the section is the step less 83, so 85 gives 2
      // and 88 gives 5.
      tourAboutSection = step <= 84 ? 1 : step - 83;
      updateFacts(true, 1, 0, "", false);
      if (step == 84) {
        shaderMode = ShaderMode::ZozureDidaru;
        videoCopies.rawComparisonBypass = true;
      }
      break;
    case 79:
      // No page is chosen: the question appears over whichever page the step before left current.
      updateFacts(true, 0, 0, "", false);
      showUpdateConsent = true;
      break;
    case 80:
      page(About);
      tourAboutSection = 1;
      updateFacts(true, 2, 3, "0.9.0", true);
      break;
    case 82:
      page(About);
      tourAboutSection = 1;
      updateFacts(true, 1, 5, "", false);
      break;
    case 68:
      page(Debugger);
      debuggerVisible = false;
      debuggerDetached = false;
      break;
    default: break;
  }
  // The Now Playing family shares one sequence.
  if (step == 20 || step == 69 || step == 70 || inRange(step, 149, 160)) {
    // Each of these steps gets the sample session, two cheats and three filled slots; the branches
    // below change only what sets a step apart.
    stageGuiTourSampleSession();
    clearSlotCards();
    cheats.cheatItems = {{"FFFFFF:09", "Tour health freeze", true}, {"FFFFFA:0009", "Tour lives", true}};
    if (inRange(step, 149, 155)) {
      // Step 150 turns the cheats off and mutes the sound, step 152 has no audio at all.
      cheats.cheatsEnabled = step != 150;
      systemCopies.audioAvailable = step != 152;
      systemCopies.audioMuted = step == 150;
      systemCopies.audioVolume = 65;
      // Must come before step 151 empties the list, since it writes to the first item.
      cheats.cheatItems[0].description = "Long named health selection - 長い日本語のチート名";
      if (step == 155) {
        // The screenshot shows the comparison at work with a shader; the keyboard tour starts with
        // both off.
        nowPlaying.pictureCompareEnabled = !c.keyboardTour;
        shaderMode = c.keyboardTour ? ShaderMode::None : ShaderMode::ZozureDidaru;
        nowPlaying.pictureCompareSplit = 0.5f;
      }
      if (step == 151) cheats.cheatItems.clear();
    } else {
      nowPlaying.pictureCompareEnabled = false;
      nowPlaying.pictureCompareSplit = 0.5f;
    }
    setSampleSlot(0, "just now");
    setSampleSlot(1, "2h ago - Stage 3");
    setSampleSlot(2, "yesterday - Boss");
    selectedSaveSlot = 1;
    latestSlot = 1;
    closeTimelineAndPalette();
    openMenuOnNowPlaying();
    // Must follow openMenuOnNowPlaying, which selects group 0.
    nowPlaying.selectedPauseGroup = inRange(step, 149, 155) ? 1 : step == 156 ? 2 : 0;
    if (step == 157) requestSaveState(1, false);
    if (step == 70 && c.keyboardTour) requestSaveState(1, true);
    if (step == 158) {
      // Going through bindings() backs the player's hotkeys up before three of them are unbound.
      if (input::InputBindings* b = bindings()) {
        for (int hotkey = 0; hotkey < 3; ++hotkey)
          b->hotkeyKeyboard[size_t(hotkey)] = input::InputSource::none();
      }
    }
    if (step == 159) {
      // Undoes the three sample slots above and selects the last slot, which is empty.
      clearSlotCards();
      selectedSaveSlot = 9;
    }
    // Replaces the card of slot 1 with a filled one that has no picture.
    if (step == 160) setSlotInfo(1, true, nullptr, "2026-10-30 18:42", "");
    page(NowPlaying);
  }
  if ((step >= 100 && step <= 137) || step == 143) stageGuiTourDebuggerStep(step);

  // 5. The tail.
  if (currentPanel == Library) {
    // The text field has its own buffer, so it must be refilled after a step has staged another
    // folder. A longer path is cut to fit.
    const std::string folder = libraryPage.libraryFolder.string();
    std::snprintf(libraryPage.libraryPathInput, sizeof libraryPage.libraryPathInput, "%s", folder.c_str());
  }
  // A fraction from the environment outranks the step's own; a negative one means that none was
  // given.
  if (c.scrollFraction >= 0.0f) c.stepScrollFraction = c.scrollFraction;
  // Must come after all staging: tourSettingsForSave takes any later difference from these values
  // for a change by the player.
  tourStagedSettings = tourSettingsShown();
  // stepPosition counts from 1, the table from 0.
  const GuiTour::StepRow& row = GuiTour::steps()[size_t(GuiTour::stepPosition(step) - 1)];
  std::printf("[GUI-TOUR] Screen: %s (%s)\n", UI::tr(row.title), row.slug);
  std::fflush(stdout);
  if (c.keyboardTour) {
    // The request belongs to the page staged above, and the served mark is cleared so that an
    // answer to the last step does not count for this one.
    pageFocusRequest = expectedGuiKeyboardTourFocus(step);
    pageFocusServed = 0;
  }
}
