// The keyboard and gamepad navigation tour: 27 stops, each staged like a
// screenshot step, then driven only by synthetic keys, pad buttons, typed
// text and the operating system's own Escape, with every check after the
// interface has settled. A failed check ends the process at once with
// status 2; the success lines go to standard output.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "config/config_dir.h"
#include "tours/screenshot_tour.h"
#include "ui/command_palette.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;

namespace {

// The index is the stop and the value is the screenshot step staged for it. The tick functions
// choose their checks mostly by stop number: 0 to 2 rewind, 3 and 4 Open ROM, 6 Library, 7 and 8
// navigation, 9 palette, 15 to 20 modals, 21 to 26 pause tools, and the rest focus moves.
// Inserting or moving an entry therefore means changing those ranges too, as stop 6 must stay step
// 166.
constexpr int kKeyboardTourSteps[27] = {144, 145, 146, 17, 39, 0,  166, 23,  24,  26,  34,  2,   44, 50,
                                        69,  157, 37,  70, 31, 32, 33,  149, 150, 151, 153, 154, 155};

// Turns a page focus number into words for the log lines. The order of the names must follow the
// numbers passed to showPage, such as 2 for the library list and 6 for the pause menu's Resume.
const char* routeFocusName(int focus) {
  static const char* const kNames[] = {"none",
                                       "first-control",
                                       "library-list",
                                       "save-state-slot",
                                       "settings-content",
                                       "controls-content",
                                       "pause-resume",
                                       "rewind-scrub"};
  return focus >= 0 && focus < 8 ? kNames[focus] : "unknown";
}

// One destination of the navigation stops. The focus number is what pageFocusServed must hold
// after the page opens, and needsRom marks pages that show a prerequisite action when no ROM is
// loaded, which sends the check through stage 7.
struct NavRow {
  int page;
  int focus;
  const char* label;
  bool needsRom;
};
// The order must match the navigation rows below Home, because a row is reached by counting
// presses: entry i takes i + 1 Down presses from the Home row.
constexpr NavRow kNavRows[9] = {
    {AppUI::Library, 2, "Library", false},  {AppUI::SaveStates, 3, "Save States", false},
    {AppUI::Movies, 1, "Movies", false},    {AppUI::Controls, 5, "Controls", false},
    {AppUI::Cheats, 1, "Cheats", true},     {AppUI::MemoryLab, 1, "Memory Lab", true},
    {AppUI::Debugger, 1, "Debugger", true}, {AppUI::Settings, 4, "Settings", false},
    {AppUI::About, 1, "About", false},
};

// _Exit runs no destructors or exit handlers and need not flush stdio, so both streams are flushed
// by hand first. Because it never returns, code after a failed check can rely on the checked
// condition.
[[noreturn]] void failTour(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fflush(stderr);
  std::fflush(stdout);
  std::_Exit(2);
}

// Flushes after the line, so progress already reported is not lost in a buffer if the process
// stops later.
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

bool startsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// Down then up in one call: Dear ImGui hands them out on successive frames.
void tap(ImGuiKey key) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddKeyAnalogEvent(key, true, 1.0f);
  io.AddKeyAnalogEvent(key, false, 0.0f);
}

// Leaves the key down until release is called. The modal stops need this, because they look at the
// key state after the interface has settled, when a tap would already be over.
void hold(ImGuiKey key) {
  ImGui::GetIO().AddKeyAnalogEvent(key, true, 1.0f);
}

void release(ImGuiKey key) {
  ImGui::GetIO().AddKeyAnalogEvent(key, false, 0.0f);
}

// Queues characters rather than key presses, so the text reaches whichever text field is active
// and triggers no shortcuts.
void typeText(const std::string& text) {
  ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

// Shows that an input arrived and that no owner has locked it. Without this, a check that a
// shoulder button did nothing would also pass if the press had been lost on the way.
bool keyHeldAndFree(ImGuiKey key) {
  if (!ImGui::IsKeyDown(key)) return false;
  const ImGuiKeyOwnerData* owner = ImGui::GetKeyOwnerData(GImGui, key);
  return !owner->LockThisFrame && !owner->LockUntilRelease;
}

// The navigation window or one of its parents is a page body.
bool focusInPageContent() {
  const ImGuiContext& g = *GImGui;
  // Climbs through the parents because focus may sit in a child window of the page. A focused
  // window without a focused item does not count, hence the NavId test, and with no navigation
  // window the answer is false.
  for (const ImGuiWindow* w = g.NavWindow; w; w = w->ParentWindow)
    if (std::strstr(w->Name, "##content_page_body")) return g.NavId != 0;
  return false;
}

}  // namespace

// Sends Escape through SDL's event queue instead of handing it to Dear ImGui, so it takes the same
// route as a key press from the system. Returns false if either half cannot be queued.
bool ScreenshotTour::pushGuiTourEscape() {
  SDL_Event down{};
  down.type = SDL_EVENT_KEY_DOWN;
  down.key.windowID = ui.sdlWindow ? SDL_GetWindowID(ui.sdlWindow) : 0;
  down.key.scancode = SDL_Scancode(41);
  down.key.key = 27;
  down.key.down = true;
  if (!SDL_PushEvent(&down)) return false;
  // Copying the press keeps the window and key identical, so the release matches it.
  SDL_Event up = down;
  up.type = SDL_EVENT_KEY_UP;
  up.key.down = false;
  return SDL_PushEvent(&up);
}

// Stage 0 of the modal stops needs this to be true and stage 4 needs it to be false. A dialog
// whose flag is not listed here would fail the first check even while it is on screen.
bool ScreenshotTour::anyTourModalOpen() const {
  return ui.confirmations.consoleResetModalOpen || ui.confirmations.overwriteModalOpen ||
         ui.confirmations.sessionLeaveModalOpen || ui.cheats.clearCheatsModalOpen ||
         ui.controls.showResetBindingsModal || ui.settingsPage.settingsRestartModalOpen ||
         ui.settingsPage.autosaveDeleteOpen || ui.confirmations.quitFailedModalOpen || ui.showWelcome ||
         ui.showUpdateConsent;
}

// Moves to the next stop and stages its step. After stop 26 it requests quitting instead and
// leaves keyboardStop at 27, a value the tick function ignores, so no further checks run while the
// app closes.
void ScreenshotTour::advanceGuiKeyboardTour() {
  GuiTour::Config& c = ui.guiTour;
  const int old = c.keyboardStop++;
  if (old >= 26) {
    marks.quitRequested = true;
    return;
  }
  // Cleared before the new step is staged, so focus served for the previous stop cannot satisfy
  // the next one's checks.
  ui.pageFocusServed = 0;
  marks.navRowFocused = false;
  applyStep(kKeyboardTourSteps[c.keyboardStop]);
  // Restarts the settling wait and drops a pending capture, since these stops are checked rather
  // than photographed.
  c.frameInStep = 0;
  c.capturePending = false;
}

// A state machine that does nothing until frameInStep reaches settleFrames. A stage checks what
// the previous input caused, queues the next input, records the next stage and calls injected to
// restart the wait. Input and the check of its result thus fall in different calls, with settled
// frames between them. Stops 6 to 9 are handed to their own functions, which follow the same
// scheme with their own stage counters.
void ScreenshotTour::tickGuiKeyboardTourFrame() {
  GuiTour::Config& c = ui.guiTour;
  if (!c.active || !c.keyboardTour || c.frameInStep < c.settleFrames) return;
  if (c.keyboardStop < 0 || c.keyboardStop > 26) return;
  const int stop = c.keyboardStop;
  const int step = kKeyboardTourSteps[stop];
  const char* slug = GuiTour::stepSlug(step);
  const ImGuiContext& g = *GImGui;
  // Returns void so a stage can end with "return injected();". A stage that returns without it
  // lets the next one run on the following call without a new wait.
  auto injected = [&] { c.frameInStep = 0; };

  // Rewind (stops 0 to 2).
  if (stop <= 2) {
    auto fail = [&](const char* message) { failTour("[GUI-KEYBOARD-TOUR] %s: %s\n", slug, message); };
    const int selection = ui.timeline.rewindTimelineSelection;
    // Stops 0 and 1 go through stages 0, 1 and 4. Stop 2 goes through 0, 1, 3, 5 and 4, since it
    // walks past Cancel to Apply. Stage 4 is the default branch, which checks how the timeline was
    // left.
    switch (keyboardStage) {
      case 0:
        if (!ui.timeline.rewindTimelineOpen || ui.currentPanel != AppUI::NowPlaying ||
            ui.nowPlaying.selectedPauseGroup != 1)
          fail("rewind did not enter the pause Tools group");
        if (marks.focusLabel != "rewind-checkpoint") {
          std::fprintf(
              stderr, "[GUI-KEYBOARD-TOUR] rewind focus=%s consumed=%d pending=%d nav=%u active=%u\n",
              marks.focusLabel.c_str(), ui.pageFocusServed, ui.pageFocusRequest, g.NavId, g.ActiveId);
          fail("scrubber did not receive focus");
        }
        if (selection != 2) fail("timeline must start at its newest checkpoint");
        // Space activates the scrubber first, because Dear ImGui otherwise uses an arrow key to
        // move the focus instead of changing the focused control's value.
        tap(ImGuiKey_Space);
        keyboardStage = 1;
        return injected();
      case 1:
        // Stage 1 runs twice. The first call sends Left and sets keyboardAttempts to 1, and the
        // second, after settling, expects the selection to have gone from 2 to 1.
        if (keyboardAttempts == 0) {
          tap(ImGuiKey_LeftArrow);
          keyboardAttempts = 1;
          return injected();
        }
        if (selection != 1) {
          std::fprintf(stderr, "[GUI-KEYBOARD-TOUR] rewind selection=%d focus=%s active=%u nav=%u phase=%d\n",
                       selection, marks.focusLabel.c_str(), g.ActiveId, g.NavId, keyboardAttempts);
          fail("native Left did not select the older checkpoint");
        }
        // A lastActionType of 0 means that no action was emitted. Moving along the timeline is a
        // preview, so nothing may reach the host before Apply or Cancel.
        if (marks.lastActionType != 0) fail("selecting a preview must not restore core state");
        // The three stops differ in how they leave the timeline: stop 2 tabs on towards Apply,
        // stop 1 presses Escape, and stop 0 opens the menu over it.
        if (stop == 2) {
          tap(ImGuiKey_Tab);
          keyboardStage = 3;
        } else if (stop == 1) {
          if (!pushGuiTourEscape()) fail("could not queue rewind Escape");
          keyboardStage = 4;
        } else {
          openMenuForGuiKeyboardTour();
          keyboardStage = 4;
        }
        return injected();
      case 3:
        if (marks.focusLabel != "rewind-cancel") fail("Cancel tab stop is missing");
        tap(ImGuiKey_Tab);
        keyboardStage = 5;
        return injected();
      case 5:
        if (marks.focusLabel != "rewind-apply") fail("Apply tab stop is missing");
        tap(ImGuiKey_Enter);
        keyboardStage = 4;
        return injected();
      default: {
        // Stop 1 must end back in the game with the menu hidden, while stops 0 and 2 must end with
        // the menu visible.
        if (ui.timeline.rewindTimelineOpen || ui.menuVisible != (stop != 1))
          fail("rewind exit lost the originating menu/game context");
        const int type = stop == 2 ? AppUI::ApplyTimelineCheckpoint : AppUI::CancelTimeline;
        // Stop 2 must apply checkpoint 1, the one previewed with Left, and the other two must
        // cancel. The action's flag has to agree with the menu's visibility.
        if (marks.lastActionType != type || (stop == 2 && marks.lastActionValue != 1) ||
            marks.lastActionFlag != ui.menuVisible)
          fail("rewind exit emitted the wrong checkpoint, action or pause context");
        say("[GUI-KEYBOARD-TOUR] %s preview-only selection and contextual exit passed\n", slug);
        return advanceGuiKeyboardTour();
      }
    }
  }

  // Open ROM (stops 3 and 4).
  if (stop == 3 || stop == 4) {
    const char* label = stop == 3 ? "home-open-rom" : "movies-open-rom";
    // Tested before the focus label, because the button may still have focus after Space and would
    // otherwise be pressed again.
    if (keyboardStage == 4) {
      if (marks.lastActionType == AppUI::OpenRomDialog && ui.menuVisible && !ui.gameRunning) {
        say("[GUI-KEYBOARD-TOUR] %s reached %s and requested the ROM picker\n", slug, label);
        return advanceGuiKeyboardTour();
      }
      failTour("[GUI-KEYBOARD-TOUR] %s did not request the ROM picker\n", slug);
    }
    if (marks.focusLabel == label) {
      tap(ImGuiKey_Space);
      keyboardStage = 4;
      return injected();
    }
    // The label is looked at before each press, so 20 Tabs give 21 chances to find the control.
    // The call that finds 20 attempts used up ends the tour.
    if (keyboardAttempts < 20) {
      tap(ImGuiKey_Tab);
      ++keyboardAttempts;
      return injected();
    }
    failTour("[GUI-KEYBOARD-TOUR] %s is not reachable by Tab\n", label);
  }

  // Focus move (stops 5 and 10 to 14).
  if (stop == 5 || (stop >= 10 && stop <= 14)) {
    // With a prefix, focus must land on a control whose label begins with it. Without one (steps 0
    // and 69), a label different from the starting one is enough.
    const char* prefix = step == 2    ? "settings-control"
                         : step == 50 ? "controls-clear"
                         : step == 44 ? "controls-control"
                                      : nullptr;
    const ImGuiKey move = step == 2 ? ImGuiKey_RightArrow : step == 44 ? ImGuiKey_DownArrow : ImGuiKey_Tab;
    const int expected = expectedGuiKeyboardTourFocus(step);
    if (keyboardStage == 0) {
      if (ui.pageFocusServed != expected)
        failTour("[GUI-KEYBOARD-TOUR] Focus failed on %s: expected %s, consumed %s\n", slug,
                 routeFocusName(expected), routeFocusName(ui.pageFocusServed));
      say("[GUI-KEYBOARD-TOUR] %s consumed %s\n", slug, routeFocusName(expected));
      if (marks.focusLabel.empty()) failTour("[GUI-KEYBOARD-TOUR] missing focus label on %s\n", slug);
      // Step 34 is finished once the expected focus was served and a label exists. No move is
      // sent.
      if (step == 34) return advanceGuiKeyboardTour();
      previousFocusLabel = marks.focusLabel;
      // If the page already opened on a matching control, there is nothing to move to and the stop
      // passes at once.
      if (prefix && startsWith(marks.focusLabel, prefix)) {
        say("[GUI-KEYBOARD-TOUR] %s landed in %s\n", slug, marks.focusLabel.c_str());
        return advanceGuiKeyboardTour();
      }
      keyboardStage = 1;
      keyboardAttempts = 0;
      tap(move);
      return injected();
    }
    if (marks.focusLabel.empty()) failTour("[GUI-KEYBOARD-TOUR] missing moved focus label on %s\n", slug);
    const bool moved = prefix ? startsWith(marks.focusLabel, prefix) : marks.focusLabel != previousFocusLabel;
    // Stage 0 sent the first move, and attempts 0 to 7 allow eight more, so a control gets up to
    // nine presses before its focus counts as trapped.
    if (!moved && keyboardAttempts <= 7) {
      tap(move);
      ++keyboardAttempts;
      return injected();
    }
    if (!moved) failTour("[GUI-KEYBOARD-TOUR] focus trapped on %s at %s\n", previousFocusLabel.c_str(), slug);
    say("[GUI-KEYBOARD-TOUR] %s moved %s -> %s\n", slug, previousFocusLabel.c_str(),
        marks.focusLabel.c_str());
    return advanceGuiKeyboardTour();
  }

  if (stop == 6) return tickGuiKeyboardTourLibrary();
  if (stop == 7 || stop == 8) return tickGuiKeyboardTourNavigation();
  if (stop == 9) return tickGuiKeyboardTourPalette();

  // Modal (stops 15 to 20).
  if (stop >= 15 && stop <= 20) {
    auto fail = [&](const char* message) { failTour("[GUI-KEYBOARD-TOUR] %s: %s\n", slug, message); };
    // The pause group that was selected when the dialog opened: 2 for stops 18 to 20 and 0 for 15
    // to 17. It must stay the same while the dialog is up and after Escape.
    const int group = stop >= 18 ? 2 : 0;
    switch (keyboardStage) {
      case 0:
        if (!anyTourModalOpen()) fail("confirmation must be open");
        if ((stop == 19 || stop == 20) && marks.focusLabel != "leave-cancel")
          fail("Cancel must receive default focus");
        // R1 is held rather than tapped, so stage 1 can first confirm that the press arrived and
        // only then conclude that the dialog blocked the tab switch.
        hold(ImGuiKey_GamepadR1);
        keyboardStage = 1;
        return injected();
      case 1:
        if (!keyHeldAndFree(ImGuiKey_GamepadR1)) fail("R1 input did not reach ImGui");
        if (ui.nowPlaying.selectedPauseGroup != group) fail("R1 switched the tab behind a modal");
        release(ImGuiKey_GamepadR1);
        hold(ImGuiKey_GamepadL1);
        keyboardStage = 3;
        return injected();
      case 3:
        if (!keyHeldAndFree(ImGuiKey_GamepadL1)) fail("L1 input did not reach ImGui");
        if (ui.nowPlaying.selectedPauseGroup != group) fail("L1 switched the tab behind a modal");
        // Let go before Escape, so the shoulder button is not still down when the dialog closes
        // and the tabs respond again.
        release(ImGuiKey_GamepadL1);
        if (!pushGuiTourEscape()) fail("could not queue modal Escape");
        keyboardStage = 4;
        return injected();
      case 4:
        if (anyTourModalOpen()) fail("Escape did not cancel the confirmation");
        // Stop 17 must return to the game without a menu, and the others must return to the menu.
        // Stop 16 must be back on Save States, the rest on Now Playing.
        if (ui.menuVisible != (stop != 17)) fail("Escape lost the originating menu/game context");
        if (ui.currentPanel != (stop == 16 ? AppUI::SaveStates : AppUI::NowPlaying) ||
            ui.nowPlaying.selectedPauseGroup != group)
          fail("Escape changed the originating panel/tab");
        // These are the actions a cancelled confirmation must not emit. The check looks at the
        // last action, so an unrelated one does not fail the stop.
        if (marks.lastActionType == AppUI::SaveAutoStateAndQuit ||
            marks.lastActionType == AppUI::ResetConsole || marks.lastActionType == AppUI::SaveStateSlot ||
            marks.lastActionType == AppUI::CloseRom)
          fail("cancellation emitted a destructive action");
        // These two stops end here because they do not return to the tabs of the pause menu, so
        // there is no tab switch to try with R1.
        if (stop == 16 || stop == 17) {
          say("[GUI-KEYBOARD-TOUR] %s Escape preserved context\n", slug);
          return advanceGuiKeyboardTour();
        }
        hold(ImGuiKey_GamepadR1);
        keyboardStage = 5;
        return injected();
      default:
        if (!keyHeldAndFree(ImGuiKey_GamepadR1)) fail("R1 input did not reach ImGui");
        // R1 moves one group on: stop 15 goes from 0 to 1, while stops 18 to 20 start at 2, the
        // last group, and wrap to 0.
        if (ui.nowPlaying.selectedPauseGroup != (stop == 15 ? 1 : 0))
          fail("R1 did not work after modal cancellation");
        release(ImGuiKey_GamepadR1);
        say("[GUI-KEYBOARD-TOUR] %s Escape preserved context; shoulders blocked then restored\n", slug);
        return advanceGuiKeyboardTour();
    }
  }

  // Pause tool (stops 21 to 26).
  static constexpr struct {
    const char* label;
    int type;
  } kTools[6] = {{"pause-cheat-0", AppUI::ToggleCheat},  {"pause-cheats-master", AppUI::SetCheatsEnabled},
                 {"pause-mute", AppUI::ToggleMute},      {"pause-volume", AppUI::SetVolume},
                 {"pause-frame-step", AppUI::FrameStep}, {"##pause-shader", AppUI::SetPauseMenuLook}};
  // The earlier stops have returned or ended the process by now, so the index is 0 to 5. The
  // table's order must follow stops 21 to 26.
  const auto& tool = kTools[stop - 21];
  auto fail = [&](const char* message) {
    failTour("[GUI-KEYBOARD-TOUR] %s: %s (focus=%s)\n", slug, message, marks.focusLabel.c_str());
  };
  // Most tools go from stage 0 straight to 4 after one Space. The volume (stop 24) takes 0, 1, 3,
  // 4 to type a number, and the picture combo (stop 26) takes 0, 1, 2, 3, 4 to step down its list.
  switch (keyboardStage) {
    case 0:
      if (marks.focusLabel != tool.label) {
        if (keyboardAttempts >= 20) fail("control is not reachable by Tab");
        tap(ImGuiKey_Tab);
        ++keyboardAttempts;
        return injected();
      }
      if (stop == 24) {
        // Tabbing onto a slider in Dear ImGui turns it into a text field. The focused, active and
        // text-editing ids must then be the same, or the typed digits would go nowhere.
        if (!(g.NavId == g.ActiveId && g.ActiveId == g.InputTextState.ID))
          fail("Tab must enter numeric editing");
        // Selects the number already in the field, so the 64 typed in stage 1 replaces it instead
        // of being added to it. The modifier goes down before A is queued and up after it.
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
        tap(ImGuiKey_A);
        ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
        keyboardStage = 1;
      } else {
        tap(ImGuiKey_Space);
        keyboardStage = stop == 26 ? 1 : 4;
      }
      return injected();
    case 1:
      if (stop == 24) {
        typeText("64");
        keyboardStage = 3;
      } else {
        tap(ImGuiKey_DownArrow);
        keyboardStage = 2;
      }
      return injected();
    case 2:
      // The second Down has a stage of its own, so the list settles between the two moves before
      // Enter picks the entry.
      tap(ImGuiKey_DownArrow);
      keyboardStage = 3;
      return injected();
    case 3:
      tap(ImGuiKey_Enter);
      keyboardStage = 4;
      return injected();
    default:
      if (marks.lastActionType != tool.type) fail("control emitted the wrong action");
      // 64 is what was typed in stage 1, so any other value means the edit was lost or altered
      // before it was dispatched.
      if (tool.type == AppUI::SetVolume && marks.lastActionValue != 64)
        fail("volume slider must dispatch its adjusted value");
      if (tool.type == AppUI::SetCheatsEnabled && !marks.lastActionFlag)
        fail("master control must request enabling cheats");
      if (tool.type == AppUI::ToggleCheat && marks.lastActionValue != 0)
        fail("cheat control targeted the wrong index");
      // Checks the emitted value and the resulting mode, so an action that was sent but not
      // applied also fails.
      if (tool.type == AppUI::SetPauseMenuLook &&
          (marks.lastActionValue != 2 || ui.shaderMode != ShaderMode::ZozureDidaru))
        fail("picture combo must select ZozureDidaru");
      if (!ui.menuVisible || ui.currentPanel != AppUI::NowPlaying || ui.nowPlaying.selectedPauseGroup != 1)
        fail("tool interaction left its paused group");
      say("[GUI-KEYBOARD-TOUR] %s reached %s and dispatched its action\n", slug, tool.label);
      return advanceGuiKeyboardTour();
  }
}

// Brings up the pause menu on its first group from whatever is open. Overlays are closed first,
// and the visibility the palette leaves behind decides whether the menu counts as just opened.
void ScreenshotTour::openMenuForGuiKeyboardTour() {
  if (ui.timeline.rewindTimelineOpen) ui.finishRewindTimeline(false, true);
  if (ui.palette.paletteOpen) {
    ui.palette.paletteOpen = ui.palette.paletteFocusQuery = false;
    // If the palette had been opened over the game, this makes the menu hidden for a moment, so
    // the test below sets menuJustOpened as for an ordinary opening.
    ui.menuVisible = ui.palette.paletteKeepMenuOpen;
  }
  ui.nowPlaying.selectedPauseGroup = 0;
  ui.nowPlaying.forcePauseGroupSelection = true;
  if (!ui.menuVisible) ui.menuJustOpened = true;
  ui.menuVisible = true;
  // Without a running game the current page is kept. With one, Now Playing is shown with focus on
  // Resume.
  if (ui.gameRunning) ui.showPage(AppUI::NowPlaying, 6);
}

// Walks the Library through libraryStage: activate a card, change the sort order, type a valid
// path, climb to the parent, type the root and then a missing folder, and finally check focus in
// an empty and in a filtered list. Stages build on the folder the earlier ones left open, so their
// order matters.
void ScreenshotTour::tickGuiKeyboardTourLibrary() {
  GuiTour::Config& c = ui.guiTour;
  const char* slug = GuiTour::stepSlug(166);
  auto injected = [&] { c.frameInStep = 0; };
  auto fail = [&](const char* message) {
    failTour("[GUI-KEYBOARD-TOUR] Library stage%d: %s (focus=%s)\n", libraryStage, message,
             marks.focusLabel.c_str());
  };
  // True once the label has focus; otherwise one Tab is pressed.
  auto tabTo = [&](const char* label) {
    // Resets the counter on arrival, so the next control again gets 40 presses. Callers must
    // return at once on false, because a Tab has just been queued and its effect is not visible
    // yet.
    if (marks.focusLabel == label) {
      keyboardAttempts = 0;
      return true;
    }
    if (keyboardAttempts >= 40) fail("control is unreachable by Tab");
    tap(ImGuiKey_Tab);
    ++keyboardAttempts;
    injected();
    return false;
  };
  const fs::path config = getConfigDir();
  // Closes the timeline first if it is open, then asks for focus on the list. Stages 19 and 20 use
  // it to see where that focus goes when the list has no rows to show.
  auto routeToLibrary = [&] {
    if (ui.timeline.rewindTimelineOpen) ui.finishRewindTimeline(false, true);
    ui.showPage(AppUI::Library, 2);
  };
  (void)slug;
  switch (libraryStage) {
    case 0:
      if (!startsWith(marks.focusLabel, "library-row-")) fail("card did not receive focus");
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    case 1:
      // The load closes the menu once the game runs; a file that does not
      // load leaves it on the Library.
      if (marks.lastActionType != AppUI::OpenMedia || (ui.menuVisible && ui.currentPanel != AppUI::Library))
        fail("card activation did not request the selected ROM");
      // Brings the menu back if the load closed it, because the remaining stages work on the
      // Library page.
      ui.menuVisible = true;
      ++libraryStage;
      return;
    case 2:
      if (!tabTo("library-sort")) return;
      tap(ImGuiKey_Space);
      ++libraryStage;
      return injected();
    case 3:
      // An open popup proves that Space opened the sort list. Otherwise the Down that follows
      // would only move the focus on the page.
      if (GImGui->OpenPopupStack.empty()) fail("sort did not open");
      tap(ImGuiKey_DownArrow);
      ++libraryStage;
      return injected();
    case 4:
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    case 5:
      // One Down and Enter must have set mode 1.
      if (ui.libraryPage.librarySortMode != 1) fail("native sort selection did not apply");
      ++libraryStage;
      return;
    case 6:
      if (!tabTo("library-path")) return;
      typeText(config.string());
      ++libraryStage;
      return injected();
    case 7:
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    case 8:
      if (ui.libraryPage.libraryFolder != config) fail("typed folder did not open");
      ++libraryStage;
      return;
    case 9:
      if (!tabTo("library-parent")) return;
      ++libraryStage;
      return;
    case 10:
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    case 11:
      if (ui.libraryPage.libraryFolder != config.parent_path()) fail("parent row did not navigate");
      ++libraryStage;
      return;
    case 12:
      if (!tabTo("library-path")) return;
      ++libraryStage;
      return;
    case 13:
      // The root is taken from the current folder rather than written out, so it fits the
      // platform. On a POSIX system /home/user gives "/".
      typeText(ui.libraryPage.libraryFolder.root_path().string());
      ++libraryStage;
      return injected();
    case 14:
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    case 15:
      if (ui.libraryPage.libraryFolder != ui.libraryPage.libraryFolder.root_path())
        fail("typed root folder did not open");
      // Enter opens the path field for editing again, which lets stage 16 type the next path
      // without tabbing back to it.
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    case 16:
      typeText((config / "missing-folder").string());
      ++libraryStage;
      return injected();
    case 17:
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    case 18: {
      // A path that does not exist must leave the folder at the root opened in stage 15 and set
      // the error text.
      if (ui.libraryPage.libraryFolder != ui.libraryPage.libraryFolder.root_path() ||
          ui.libraryPage.libraryError != "Path not found")
        fail("invalid typed folder changed Library or omitted its error");
      // Sets the folder directly, since typing was covered above. The directory has to exist
      // before refreshDirectory reads it, and one left by an earlier run is reused without an
      // error.
      ui.libraryPage.libraryFolder = config / "gui-tour-empty-parent";
      std::error_code ec;
      fs::create_directories(ui.libraryPage.libraryFolder, ec);
      ui.refreshDirectory();
      routeToLibrary();
      ++libraryStage;
      return injected();
    }
    case 19:
      // With no entries, focus must fall back to the parent row. A request of 0 shows that it was
      // served and is not still waiting for a row to appear.
      if (!ui.libraryPage.libraryEntries.empty() || marks.focusLabel != "library-parent" ||
          ui.pageFocusRequest != 0)
        fail("empty folder did not focus parent row");
      ui.libraryPage.libraryFolder = config;
      ui.refreshDirectory();
      // The folder may hold entries here, but the filter hides them. This covers the other way a
      // list can end up without rows.
      std::snprintf(ui.libraryPage.libraryFilter, sizeof ui.libraryPage.libraryFilter, "%s",
                    "no-matching-tour-entry");
      routeToLibrary();
      ++libraryStage;
      return injected();
    case 20:
      if (marks.focusLabel != "library-parent" || ui.pageFocusRequest != 0)
        fail("filtered folder did not focus parent row");
      tap(ImGuiKey_Enter);
      ++libraryStage;
      return injected();
    default:
      if (ui.libraryPage.libraryFolder != config.parent_path()) fail("focused parent did not open");
      // Cleared so that later stops do not find the Library filtered down to nothing.
      ui.libraryPage.libraryFilter[0] = '\0';
      say("[GUI-KEYBOARD-TOUR] library-navigation list/sort/typed-path/invalid-path passed\n");
      return advanceGuiKeyboardTour();
  }
}

// Visits the nine rows of kNavRows twice, first in the compact layout and then in the persistent
// one. A row takes stages 0, 1, 2 and 3, with 7 in between when a ROM is needed. After the last
// row, stage 4 checks that Back closes the menu, and after the second pass stages 5 and 6 check a
// resize. Step 23 does this with the keyboard and step 24 with the gamepad.
void ScreenshotTour::tickGuiKeyboardTourNavigation() {
  GuiTour::Config& c = ui.guiTour;
  const int step = kKeyboardTourSteps[c.keyboardStop];
  const char* slug = GuiTour::stepSlug(step);
  const bool gamepad = step == 24;
  const ImGuiKey moveKey = gamepad ? ImGuiKey_GamepadDpadDown : ImGuiKey_DownArrow;
  const ImGuiKey activateKey = gamepad ? ImGuiKey_GamepadFaceDown : ImGuiKey_Enter;
  const char* layout = c.navPersistentPass ? "persistent" : "compact";
  const NavRow& row = kNavRows[c.navRow < 0 || c.navRow > 8 ? 0 : c.navRow];
  const ImGuiContext& g = *GImGui;
  auto injected = [&] { c.frameInStep = 0; };
  auto fail = [&](const char* message) {
    failTour("[GUI-KEYBOARD-TOUR] %s %s stage%d: %s (focus=%s)\n", slug, layout, c.navStage, message,
             marks.focusLabel.c_str());
  };
  auto setWidth = [&](int width, int height) {
    if (ui.sdlWindow) SDL_SetWindowSize(ui.sdlWindow, width, height);
  };
  switch (c.navStage) {
    case 0:
    // Both stages expect the same starting state. Stage 0 goes on to a row, while stage 5 uses it
    // as the state before the resize.
    case 5:
      if (!ui.menuVisible || ui.currentPanel != AppUI::Home || ui.nav.navPersistent != c.navPersistentPass)
        fail("navigation layout or starting route did not settle");
      if (!marks.navRowFocused || marks.focusLabel != "nav-current-row")
        fail("current navigation row did not receive focus");
      // The persistent layout must have its temporary drawer fully closed, while the compact one
      // must have it more than 0.55 open, or its rows would not be usable.
      if (c.navPersistentPass ? ui.nav.navOpenAmount != 0.0f : ui.nav.navOpenAmount <= 0.55f)
        fail("persistent labels and temporary drawer state were conflated");
      if (c.navStage == 0) {
        marks.lastActionType = 0;
        // One Down is sent here and navRow more in stage 1. For Memory Lab, entry 5, that makes
        // six presses from Home.
        c.navDownPresses = c.navRow;
        tap(moveKey);
        c.navStage = 1;
      } else {
        // One unit below the 900 set for the persistent pass, so the layout must switch back to
        // compact while a row has focus.
        setWidth(899, c.savedWindowHeight);
        c.navStage = 6;
      }
      return injected();
    case 1: {
      if (marks.focusLabel != "nav-row") fail("Down did not reach the next row");
      // The focus rectangle is relative to its window, so it is moved to screen position and cut
      // to the visible area. A row 40 units high with 10 showing counts as 10 and fails. Without a
      // navigation window the rectangle is empty and fails as well.
      ImRect rect = g.NavWindow ? g.NavWindow->NavRectRel[0] : ImRect();
      if (g.NavWindow) {
        rect.Translate(g.NavWindow->Pos);
        rect.ClipWith(g.NavWindow->InnerClipRect);
      }
      if (rect.GetWidth() < 24.0f || rect.GetHeight() < 24.0f)
        fail("focused navigation row is clipped below a 24-unit visible target");
      // Ensures that the gamepad run is really driven by the pad and the keyboard run by keys, so
      // one cannot pass on the other's input.
      if (g.NavInputSource != (gamepad ? ImGuiInputSource_Gamepad : ImGuiInputSource_Keyboard))
        fail("injected navigation did not retain its actual input source");
      if (c.navDownPresses > 0) {
        --c.navDownPresses;
        tap(moveKey);
      } else {
        tap(activateKey);
        c.navStage = 2;
      }
      return injected();
    }
    case 2:
      if (ui.currentPanel != row.page || ui.pageFocusServed != row.focus)
        fail("activation did not enter the expected route/focus class");
      if (!focusInPageContent()) fail("route did not move focus into its content");
      if (marks.lastActionType != 0) fail("no-ROM route emitted an unexpected host action");
      if (ui.nav.navOpenAmount != 0.0f) fail("route activation left a temporary drawer open");
      say("[GUI-KEYBOARD-TOUR] %s %s activated %s focus=%s id=%u\n", slug, layout, row.label,
          marks.focusLabel.c_str(), g.NavId);
      // Without a ROM these pages put focus on their primary action. Pressing it must lead to the
      // Library, which stage 7 checks before going back.
      if (row.needsRom) {
        if (marks.focusLabel != "home-action")
          fail("no-ROM prerequisite primary action did not receive focus");
        tap(activateKey);
        c.navStage = 7;
      } else {
        // Back is sent from the gamepad in the keyboard run too.
        tap(ImGuiKey_GamepadFaceRight);
        c.navStage = 3;
      }
      return injected();
    case 7:
      if (ui.currentPanel != AppUI::Library || ui.pageFocusServed != 2 ||
          !startsWith(marks.focusLabel, "library-row-") || marks.lastActionType != 0)
        fail("prerequisite activation did not reach Library without a core action");
      say("[GUI-KEYBOARD-TOUR] %s %s prerequisite %s reached Library\n", slug, layout, row.label);
      tap(ImGuiKey_GamepadFaceRight);
      c.navStage = 3;
      return injected();
    case 3:
      if (!ui.menuVisible || ui.currentPanel != AppUI::Home)
        fail("Gamepad Back did not return to the menu root");
      if (c.navRow < 8) {
        // Stages the next row from Home: drawer open, dismissal forgotten and focus asked for
        // anew. navRowFocused is cleared so stage 0 cannot pass on the previous row's focus. The
        // persistent pass gets the same drawer amount, and stage 0 expects it to be back at 0
        // after settling.
        ++c.navRow;
        ui.nav.navOpenAmount = 1.0f;
        ui.nav.navDismissed = false;
        ui.nav.navFocusCurrentRow = true;
        marks.navRowFocused = false;
        c.navStage = 0;
      } else {
        tap(ImGuiKey_GamepadFaceRight);
        c.navStage = 4;
      }
      return injected();
    case 4:
      if (ui.menuVisible || marks.lastActionType != AppUI::CloseMenu)
        fail("Gamepad Back was trapped instead of closing the menu");
      // The menu was just closed on purpose, so it is opened again at Home for the second pass or
      // the resize check.
      ui.menuVisible = ui.menuJustOpened = true;
      if (ui.timeline.rewindTimelineOpen) ui.finishRewindTimeline(false, true);
      ui.showPage(AppUI::Home, 1);
      ui.nav.navOpenAmount = 1.0f;
      ui.nav.navDismissed = false;
      ui.nav.navFocusCurrentRow = true;
      c.navRow = 0;
      if (!c.navPersistentPass) {
        c.navPersistentPass = true;
        setWidth(900, c.savedWindowHeight);
        c.navStage = 0;
      } else {
        c.navStage = 5;
      }
      return injected();
    default:
      // After shrinking to 899 the drawer must have opened by itself with focus still on the
      // current row. Otherwise the focused row would have vanished from under the user.
      if (ui.nav.navPersistent || ui.nav.navOpenAmount <= 0.55f || marks.focusLabel != "nav-current-row")
        fail("focused wide-to-compact resize lost the navigation row");
      // Restores the saved window size, closes the drawer and drops window focus, so the next stop
      // starts without leftovers from this one.
      setWidth(c.savedWindowWidth, c.savedWindowHeight);
      ui.nav.navOpenAmount = 0.0f;
      ui.nav.navFocusCurrentRow = false;
      ui.nav.navDismissed = true;
      ImGui::FocusWindow(nullptr);
      say("[GUI-KEYBOARD-TOUR] %s verified compact/persistent route, focus, Back and focused resize\n", slug);
      return advanceGuiKeyboardTour();
  }
}

// Runs four searches in turn: the Library, the Audio settings, the Debugger without a ROM, and a
// query that matches nothing. The first three go through stages 0 to 4 and come back to Home for
// the next target. The last one leaves with Escape and ends the stop in stage 3.
void ScreenshotTour::tickGuiKeyboardTourPalette() {
  GuiTour::Config& c = ui.guiTour;
  static constexpr struct {
    const char* text;
    int page;
    int focus;
  } kTargets[4] = {{UI::Text::Library, AppUI::Library, 2},
                   {UI::Text::AudioSettings, AppUI::Settings, 4},
                   {UI::Text::Debugger, AppUI::Debugger, 1},
                   {nullptr, AppUI::Home, 0}};
  const int target = c.paletteTarget < 0 || c.paletteTarget > 3 ? 3 : c.paletteTarget;
  // The query is the translated title, so the search also works when the interface is not in
  // English.
  const std::string query =
      kTargets[target].text ? UI::tr(kTargets[target].text) : "__zudarodi_no_command_7c92__";
  const ImGuiContext& g = *GImGui;
  auto injected = [&] { c.frameInStep = 0; };
  auto fail = [&](const char* message) {
    failTour("[GUI-KEYBOARD-TOUR] palette target%d stage%d: %s\n", c.paletteTarget, c.paletteStage, message);
  };
  switch (c.paletteStage) {
    case 0:
      if (!ui.menuVisible || ui.currentPanel != AppUI::Home || ui.gameRunning || ui.palette.paletteOpen)
        fail("starting Home context did not settle");
      marks.lastActionType = 0;
      {
        // The shortcut uses Super where Dear ImGui follows macOS conventions and Ctrl elsewhere.
        const ImGuiKey modifier = ImGui::GetIO().ConfigMacOSXBehaviors ? ImGuiMod_Super : ImGuiMod_Ctrl;
        ImGui::GetIO().AddKeyEvent(modifier, true);
        tap(ImGuiKey_K);
        ImGui::GetIO().AddKeyEvent(modifier, false);
      }
      c.paletteStage = 1;
      return injected();
    case 1:
      if (!ui.palette.paletteOpen || !ui.menuVisible || ui.palette.paletteQuery[0] != '\0' ||
          marks.lastActionType != AppUI::MenuOpened)
        fail("shortcut did not open a fresh palette and release runtime input");
      // Opening the palette emits MenuOpened. It is cleared here so that any other value in the
      // next stages means an unwanted action.
      marks.lastActionType = 0;
      typeText(query);
      c.paletteStage = 2;
      return injected();
    case 2: {
      if (!ui.palette.paletteOpen || query != ui.palette.paletteQuery || marks.lastActionType != 0)
        fail("typed query did not reach InputText without a host action");
      std::vector<UI::CommandPalette::SearchItem> items;
      // Entries are copied in order, so an index returned by the ranking can be used directly on
      // commandPaletteEntries.
      for (const AppUI::CommandPaletteEntry& e : ui.palette.commandPaletteEntries)
        items.push_back({e.group, e.title, e.keywords, e.disabled, e.order});
      const std::vector<size_t> ranked = UI::CommandPalette::rankedIndices(items, query, 18);
      if (target == 3) {
        if (!ranked.empty()) fail("empty-results query unexpectedly matched a command");
        if (!pushGuiTourEscape()) fail("could not queue palette Escape");
      } else {
        // Enter runs the selected entry, so the first result is checked before the key is sent. A
        // ranking that put another command on top then fails here instead of running it.
        if (ranked.empty() || ui.palette.paletteSelection != 0)
          fail("typed query did not settle on its first result");
        const AppUI::CommandPaletteEntry& first = ui.palette.commandPaletteEntries[ranked[0]];
        const bool rightKind = target == 1
                                   ? first.kind == AppUI::OpenSettingsCategory && first.settingsCategory == 1
                                   : first.kind == AppUI::OpenPage;
        if (first.panel != kTargets[target].page || !rightKind)
          fail("settled first result is not the intended non-destructive route");
        tap(ImGuiKey_Enter);
      }
      c.paletteStage = 3;
      return injected();
    }
    case 3:
      // Holds for Enter and Escape alike: the palette is gone, the menu is still visible and no
      // action was sent to the host.
      if (ui.palette.paletteOpen || !ui.menuVisible || marks.lastActionType != 0)
        fail("palette completion lost context or emitted a host action");
      if (target == 3) {
        if (ui.currentPanel != AppUI::Home) fail("SDL Escape changed the prior Home route");
        say("[GUI-KEYBOARD-TOUR] palette empty-results SDL Escape preserved Home\n");
        return advanceGuiKeyboardTour();
      }
      if (ui.currentPanel != kTargets[target].page || ui.pageFocusServed != kTargets[target].focus ||
          !focusInPageContent())
        fail("Enter did not hand focus to the expected destination content");
      // Without a ROM the page must show its prerequisite action and leave the debugger itself
      // hidden.
      if (target == 2 && (ui.debuggerVisible || marks.focusLabel != "home-action"))
        fail("no-ROM Debugger did not stay on its prerequisite page");
      if (target == 1 && ui.settingsPage.selectedSettingsCategory != 1)
        fail("Audio Settings did not select its tab");
      say("[GUI-KEYBOARD-TOUR] palette activated target%d query=%s content-id=%u\n", target, query.c_str(),
          g.NavId);
      // Returns to Home, because stage 0 of the next target requires it.
      tap(ImGuiKey_GamepadFaceRight);
      c.paletteStage = 4;
      return injected();
    default:
      if (!ui.menuVisible || ui.currentPanel != AppUI::Home)
        fail("Back did not return from palette destination to Home");
      ++c.paletteTarget;
      c.paletteStage = 0;
      return injected();
  }
}
