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
#include "debugger/panels/debugger_panel.h"
#include "tours/screenshot_tour.h"
#include "ui/ui_text.h"
#include "ui/zozure_didaru_panel.h"

namespace fs = std::filesystem;

// The focus number applyStep puts in ui.pageFocusRequest during a keyboard tour. Steps not listed
// get 1: step 70 answers 6, step 10 answers 1. A new step whose focus belongs elsewhere needs its
// own case.
int ScreenshotTour::expectedGuiKeyboardTourFocus(int step) {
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

// A fixed picture computed from the row number alone, so each run shows the same game frame.
// Colours darken downwards, and rows divisible by three are darker still: row 0 is 0xFF065454, row
// 1 is 0xFF0E706C.
std::vector<uint32_t> ScreenshotTour::tourSampleFrame() {
  std::vector<uint32_t> pixels(size_t(320) * 224);
  for (int y = 0; y < 224; ++y) {
    const int d = y % 3 == 0 ? 1 : 0;
    const int q = 2 * y / 3;
    // The max floors how far a channel may darken, here at 108 - 84 = 24. The floors keep the
    // channels from going below zero, where the unsigned shifts would spill into neighbouring
    // bits.
    const int c0 = 108 + std::max(-24 * d - y / 2, -84);
    const int c1 = 112 + std::max(-28 * d - q / 2, -92);
    const int c2 = 14 + std::max(-8 * d - q / 16, -14);
    const uint32_t argb = 0xFF000000u | uint32_t(c2) << 16 | uint32_t(c1) << 8 | uint32_t(c0);
    std::fill_n(pixels.begin() + ptrdiff_t(y) * 320, 320, argb);
  }
  return pixels;
}

// The values are positional, so their order must follow the fields of AppUI::TourSettings.
AppUI::TourSettings ScreenshotTour::tourSettingsShown() const {
  return {ui.tuning.compositeLuma, ui.tuning.compositeChroma, ui.tuning.compositeCross,
          ui.systemCopies.marsAttachForMcd, ui.debuggerVisible};
}

// Gives the settings to save while a step's fixtures are on screen. A field that still shows its
// staged value yields the player's own; one that differs was changed since staging and is kept.
// With a player's 40 and a staged 80, showing 80 saves 40, and showing 60 saves 60. Before the
// first staging nothing is held and the shown values are the player's.
AppUI::TourSettings ScreenshotTour::settingsForSave() const {
  const AppUI::TourSettings shown = tourSettingsShown();
  if (!tourSettingsHeld) return shown;
  AppUI::TourSettings out = tourPlayerSettings;
  const AppUI::TourSettings& staged = tourStagedSettings;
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

// The player's real list while a step shows sample recents, otherwise null. The pointer leads into
// tourRestore, whose list restoreGuiTourSlots moves away, so it must not be kept across a step
// change.
std::vector<AppUI::RecentRom>* ScreenshotTour::heldRecents() {
  return tourRestore.recentsHeld ? &tourRestore.recents : nullptr;
}

// Same rule as heldRecents: null unless a step has replaced the bindings, and not to be kept past
// the next restore.
input::InputBindings* ScreenshotTour::heldBindings() {
  return tourRestore.bindingsHeld ? &tourRestore.bindings : nullptr;
}

// Puts back what the last step replaced. Each group has its own held flag, cleared once restored,
// so groups never borrowed stay untouched and a second call does nothing.
void ScreenshotTour::restoreGuiTourSlots() {
  TourRestore& r = tourRestore;
  if (r.recentsHeld) {
    ui.recentMedia.recentRoms = std::move(r.recents);
    r.recents.clear();
    r.recentsHeld = false;
    // Called once the player's list is back, since what was derived from the sample list no longer
    // applies.
    ui.invalidateSaveStateMedia();
  }
  if (tourMovieRestore.held) {
    ui.movies.movieItems = std::move(tourMovieRestore.items);
    ui.movies.selectedMovieIndex = tourMovieRestore.selected;
    ui.movies.movieRecordingActive = tourMovieRestore.recording;
    ui.movies.moviePlaybackActive = tourMovieRestore.playback;
    tourMovieRestore = {};
  }
  if (r.sessionHeld) {
    ui.gameRunning = r.gameRunning;
    ui.currentRomTitle = std::move(r.romTitle);
    r.romTitle.clear();
    r.sessionHeld = false;
  }
  // The maps are copied into the bindings object the interface points to, so that pointer stays
  // valid. Without such an object the held copy is simply dropped.
  if (r.bindingsHeld) {
    if (ui.inputBindings) {
      input::InputBindings& b = *ui.inputBindings;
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
    ui.inputCopies.connectedControllers = std::move(r.controllers);
    r.controllers.clear();
    r.controllersHeld = false;
  }
}

// Brings the interface to one starting state so that a capture does not depend on the step before
// it. applyStep calls it after the player's data is restored and before the new step is staged.
// Transient state that a step newly touches needs its reset here, or it shows up in the steps
// after it.
void ScreenshotTour::resetGuiTourBaseline() {
  GuiTour::Config& c = ui.guiTour;
  // 1. The game frame.
  ++ui.frameSnapshot.frameSnapshotGeneration;
  ui.pausePreviewTexture = {};
  ui.releaseDynamicUserTexture(ui.frameSnapshot.frameSnapshotTexture);
  ui.frameSnapshot.frameSnapshotPixels.clear();
  ui.frameSnapshot.frameSnapshotWidth = ui.frameSnapshot.frameSnapshotHeight = 0;
  // 2.
  marks.settingsCategory = -1;
  marks.navOpenRequest = false;
  ui.nav.navFocusCurrentRow = marks.navRowFocused = false;
  marks.aboutSection = 0;
  ui.videoCopies.rawComparisonBypass = false;
  // 3.
  c.stepScrollFraction = -1.0f;
  c.guiTourMcdTab = -1;
  // A position outside any window, so no navigation row appears hovered.
  c.navHoverX = c.navHoverY = -FLT_MAX;
  c.ownsDebuggerSnapshot = c.ownsZozureDidaruSnapshot = false;
  // The timeline items are cleared only if a step put them there; items from a real session are
  // left alone.
  if (c.ownsRewindTimelineSnapshot) {
    ui.setRewindTimelineItems({});
    c.ownsRewindTimelineSnapshot = false;
  }
  // 4.
  if (DebuggerPanel* panel = DebuggerPanel::find(ui)) {
    panel->guiTourSubTabRequest = panel->guiTourFocusRequest = false;
    panel->pane<M68kListingPane>().view.debuggerContextMenuOpened = false;
  }
  marks.bindingContextMenuOpened = false;
  // 5.
  if (c.deterministicCapture) {
    // The context test must come first, because GImGui is null without one. Level 0 closes the
    // whole popup stack, and false leaves the focus where it is instead of returning it to the
    // window beneath.
    if (ImGui::GetCurrentContext() && !GImGui->OpenPopupStack.empty()) ImGui::ClosePopupToLevel(0, false);
    ui.resetWeatherForGuiTour();
  }
  // 6.
  ZozureDidaruPanel::of(ui).zozureDidaruPanelOpen = ui.debuggerVisible = false;
  ZozureDidaruPanel::of(ui).zozureDidaruPanelTabRequest = -1;
  ui.updates.updateChecksSupported = false;
  ui.showUpdateConsent = ui.showWelcome = false;
  ui.updates.updateStatus = 0;
  ui.updates.availableVersion.clear();
  // 7. The drawer (the rail's hover is a local of the drawer: nothing to reset).
  ui.nav.navOpenAmount = 0.0f;
  ui.nav.navDismissed = true;
  // 8.
  ui.timeline.rewindTimelineOpen = false;
  ui.timeline.rewindTimelineMenuWasHidden = false;
  ui.timeline.timelineTransportShown = false;
  ui.timeline.timelineTransportMode = 0;
  ui.timeline.timelineTransportSpeed = 2;
  ui.timeline.timelineTransportOffsetUs = 0;
  ui.timeline.timelineTransportSpanUs = 0;
  ui.timeline.timelineHintSeconds = 1.0f;
  // 9.
  ui.controls.bindingCapture = {};
  ui.controls.bindingFeedbackTarget = {};
  ui.controls.inputBindingStatus.clear();
  ui.controls.inputBindingStatusSeconds = 0.0f;
  // 10.
  ui.confirmations.consoleResetModalOpen = ui.confirmations.consoleResetClosesMenu = false;
  ui.cheats.clearCheatsModalOpen = ui.controls.showResetBindingsModal =
      ui.settingsPage.settingsRestartModalOpen = ui.settingsPage.autosaveDeleteOpen = false;
  // Dropped together with the modal flags, so that an action awaiting confirmation does not carry
  // over into the next step.
  ui.confirmations.pendingResetAction.reset();
  ui.confirmations.sessionLeaveModalOpen = false;
  ui.confirmations.overwriteModalOpen = false;
  ui.confirmations.overwriteClosesMenu = false;
  // 11.
  ui.cheats.cheatsEnabled = true;
  // Fixed audio values keep the pages that show them independent of the machine the tour runs on.
  ui.systemCopies.audioAvailable = false;
  ui.systemCopies.audioMuted = false;
  ui.systemCopies.audioVolume = 100;
  // 12.
  ui.nowPlaying.selectedPauseGroup = 0;
  ui.nowPlaying.forcePauseGroupSelection = true;
  // 13.
  ui.videoCopies.rendererSelectionPending = false;
  ui.settingsPage.videoStandardEditPending = false;
  // 14.
  ui.palette.paletteOpen = ui.palette.paletteFocusQuery = false;
  ui.palette.paletteSelection = 0;
  ui.palette.paletteQuery[0] = '\0';
  // 15.
  marks.lastActionType = marks.lastActionValue = 0;
  marks.lastActionFlag = false;
  // 16.
  ui.menuVisible = ui.menuJustOpened = true;
  ui.menuFade = 1.0f;
  ui.memoryLab.memoryLabSelectionOnly = false;
}

// Makes the interface look as if a game were loaded, for steps that need one. It sets the flag,
// the title and a sample frame; restoreGuiTourSlots later returns the first two, and the baseline
// reset drops the frame.
void ScreenshotTour::stageGuiTourSampleSession() {
  TourRestore& r = tourRestore;
  // Saved on the first call only: a second call within a step would otherwise store the sample
  // title as the player's.
  if (!r.sessionHeld) {
    r.gameRunning = ui.gameRunning;
    r.romTitle = ui.currentRomTitle;
    r.sessionHeld = true;
  }
  ui.gameRunning = true;
  ui.currentRomTitle = "Skyline Drifter";
  ++ui.frameSnapshot.frameSnapshotGeneration;
  ui.pausePreviewTexture = {};
  ui.releaseDynamicUserTexture(ui.frameSnapshot.frameSnapshotTexture);
  // The pixels must be in place before the texture is created from them, and their count must
  // match the 320 by 224 passed there.
  ui.frameSnapshot.frameSnapshotPixels = tourSampleFrame();
  ui.frameSnapshot.frameSnapshotWidth = 320;
  ui.frameSnapshot.frameSnapshotHeight = 224;
  ui.frameSnapshot.frameSnapshotTexture =
      ui.createFramebufferTexture(ui.frameSnapshot.frameSnapshotPixels.data(), 320, 224);
}

// The order carries the design: save the player's settings, return borrowed data, reset, stage,
// then record what was staged. A step number out of range changes nothing.
void ScreenshotTour::applyStep(int step) {
  if (step < 0 || step >= GuiTour::kStepCount) return;
  GuiTour::Config& c = ui.guiTour;
  // 1. Entry and restore.
  c.currentStep = step;
  ui.overlay.statusText.clear();
  ui.overlay.statusSeconds = 3.0f;
  if (c.keyboardTour) {
    marks.focusLabel.clear();
    previousFocusLabel.clear();
    keyboardStage = keyboardAttempts = 0;
  }
  // What the player changed since the last staging is theirs to keep.
  tourPlayerSettings = settingsForSave();
  // Set after settingsForSave has run, so the first staging takes the shown values as the
  // player's. That call also has to precede the baseline reset, which turns debuggerVisible off.
  tourSettingsHeld = true;
  // Done before staging, so that a step borrowing the same data again saves the player's copy and
  // not the last step's fixtures.
  restoreGuiTourSlots();
  // 2.
  resetGuiTourBaseline();
  // 3. The step's own row of the step table.
  GuiTour::stageStep(*this, step);
  // 4. The tail.
  if (ui.currentPanel == AppUI::Library) {
    // Follows the staging because the step decides both the panel and the folder. A path longer
    // than the input buffer is cut to fit.
    const std::string folder = ui.libraryPage.libraryFolder.string();
    std::snprintf(ui.libraryPage.libraryPathInput, sizeof ui.libraryPage.libraryPathInput, "%s",
                  folder.c_str());
  }
  // A fraction set for the whole run overrides the step's own. Zero counts as set; the baseline's
  // -1 stands for none.
  if (c.scrollFraction >= 0.0f) c.stepScrollFraction = c.scrollFraction;
  // Must come after the step is staged: an earlier snapshot would make the step's own values look
  // like the player's changes, and settingsForSave would save them.
  tourStagedSettings = tourSettingsShown();
  // stepPosition counts from 1 and the table from 0, hence the subtraction.
  const GuiTour::StepRow& row = GuiTour::steps()[size_t(GuiTour::stepPosition(step) - 1)];
  std::printf("[GUI-TOUR] Screen: %s (%s)\n", UI::tr(row.title), row.slug);
  std::fflush(stdout);
  if (c.keyboardTour) {
    // Requested last, once the surface that is to take the focus has been staged.
    ui.pageFocusRequest = expectedGuiKeyboardTourFocus(step);
    ui.pageFocusServed = 0;
  }
}
