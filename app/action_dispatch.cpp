// handleAppAction: the one place where an interface Action becomes work on
// the console, the settings or the files. Every persisted setting is saved
// at once, on every change, so a crash never loses one.
#include <algorithm>
#include <stdexcept>

#include "app/desktop_app.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "app/storage_folders.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

using A = AppUI::ActionType;

// Turns one interface action into work and then decides whether the settings must be written.
// handleAppAction offers the action to the debugger first, then picks a handler by type, and
// finally passes the type to persistSettingsAfterAction. That step drops a launch override the
// user has just replaced and either writes a snapshot or, during an edit, sets a shared pending
// flag that savePendingSettings clears later. isPersistedActionType lists bare numbers of
// AppUI::ActionType, so renumbering that enum means updating the list as well.
bool isPersistedActionType(int type) {
  return (type >= 12 && type <= 17) || type == 19 || type == 20 || (type >= 44 && type <= 57) ||
         (type >= 64 && type <= 81) || (type >= 85 && type <= 90) || type == 95 || type == 96 || type == 98 ||
         type == 99 || type == 101 || type == 131;
}

// Maps a changed setting to the launch override it replaces, or to nullopt when there is none. A
// new entry has an effect only if isPersistedActionType accepts its type too, because the caller
// checks that first.
std::optional<app_cli::LaunchSetting> droppedLaunchOverride(int type) {
  using L = app_cli::LaunchSetting;
  switch (type) {
    case A::SetFrameLimiter: return L::frame_limiter;
    case A::SetWindowScale: return L::window_scale;
    case A::SetPsgBandLimited: return L::psg_band_limited;
    case A::SetShowFps: return L::show_fps;
    // Mode and resolution share one override, so changing either of them drops it.
    case A::SetPresentationMode:
    case A::SetFullscreenResolution: return L::fullscreen_mode;
    case A::SetScalingMode: return L::scaling_mode;
    case A::SetAspectRatio: return L::aspect_ratio;
    case A::SetVideoStandard: return L::video_standard;
    case A::SetVsync: return L::vsync;
    case A::SetBilinear: return L::bilinear_filtering;
    case A::SetShaderMode:
    case A::SetPauseMenuLook: return L::shader_mode;
    case A::SetRendererBackend: return L::renderer_backend;
    case A::SetDedither: return L::zozure_didaru_dedither;
    case A::SetAttach32XOnCdBoot: return L::mars_attach_for_mcd;
    case A::Set32XBiosFolder: return L::mars_bios_dir;
    case A::SetCheatDatabaseEnabled: return L::cheat_database;
    case A::SetCheatDatabaseFolder: return L::cheat_database_dir;
    case A::ToggleMute: return L::muted;
    default: return std::nullopt;
  }
}

void persistSettingsAfterAction(const SettingsSave& save, int type) {
  if (!isPersistedActionType(type)) return;
  // Comes before the early return for edits, so a drag drops the override at its first change, not
  // when the file is written.
  if (const auto setting = droppedLaunchOverride(type)) app_cli::dropOverride(save.overrides, *setting);
  // Checked only for persisted types, and before the edit test, so a missing writer shows up at
  // the first such action even during a drag.
  if (!save.write) throw std::logic_error("settings-save function not installed");
  // A slider drag applies every value at once but writes the file (two
  // fsyncs, 10-20 ms) only when it is let go, so the game never stutters.
  if (save.sources.ui.valueBeingEdited) {
    save.pending = true;
    return;
  }
  // The snapshot below takes the current values, including those of an earlier deferred edit, so
  // no separate write is still owed.
  save.pending = false;
  save.write(snapshotSettings(save.sources));
}

// Writes what persistSettingsAfterAction put off. It does nothing when no write is owed, so it can
// be called repeatedly; evenWhileEditing forces the write although a value is still being dragged.
// A missing writer is ignored here instead of throwing.
void savePendingSettings(const SettingsSave& save, bool evenWhileEditing) {
  if (!save.pending || !save.write) return;
  if (!evenWhileEditing && save.sources.ui.valueBeingEdited) return;
  save.pending = false;
  save.write(snapshotSettings(save.sources));
}

// Guard for actions that need a game: on false the message has already been shown and the caller
// should just stop. The prefix and the feature name go through UI::tr separately and are then
// joined in that order.
bool requireLoadedRom(bool loaded, AppUI& ui, const char* feature) {
  if (loaded) return true;
  ui.setStatus(std::string(UI::tr("Load a ROM before using ")) + UI::tr(feature), 3.0f);
  return false;
}

void showStatus(AppUI& ui, const std::string& text) {
  ui.setStatus(UI::trMessage(text), 3.0f);
}

void handleAppAction(DesktopApp& app, const AppUI::Action& action) {
  const int type = action.type;
  // An action the debugger takes ends here, so it reaches neither the switch nor the settings
  // save.
  if (app.debugger && app.debugger->handleAction(action, app.session.romLoaded)) return;
  // A type outside this range runs no handler but still goes on to persistSettingsAfterAction,
  // which filters by its own list.
  if (type >= 1 && type <= UI::kLastActionType) {
    switch (type) {
      case A::Quit:
      case A::SaveAutoStateAndQuit:
      case A::Restart:
      case A::QuitWithoutSaving: quitAction(app.quitScene(), type); break;
      case A::ResetConsole: resetConsoleAction(app.sessionScene()); break;
      case A::OpenRomDialog:
      case A::OpenLockOnRomDialog:
        openRomDialogAction(app.dialogs.openRom, app.dialogs.launcher, app.display.window, *app.ui, action);
        break;
      case A::OpenCdTray: openCdTrayAction(*app.console, *app.ui); break;
      case A::CloseCdTray:
        closeCdTrayAction(*app.console, *app.ui, app.dialogs.swapDisc, app.dialogs.launcher,
                          app.display.window);
        break;
      case A::OpenMedia:
      case A::OpenLockOnPair: openMediaAction(app.sessionScene(), action); break;
      case A::LaunchRecent: launchRecentAction(app.sessionScene(), action); break;
      case A::SetVolume:
        // A false result leaves the whole function, so the save at the end is skipped for that
        // volume action.
        if (!setVolumeAction(app.audioDevice, *app.ui, app.settings.vars, app.settings.parse.overrides,
                             action))
          return;
        break;
      case A::FrameStep: frameStepAction(app.sessionScene()); break;
      // No work is needed here, but the case keeps the type out of the default branch, where
      // settingsAction would receive it; the break still leads to the save step.
      case A::InputBindingsChanged: break;
      case A::SaveStateSlot:
      case A::LoadStateSlot: saveStateSlotAction(app.sessionScene(), action); break;
      case A::OpenDebuggerWorkspace: openDebuggerWorkspaceAction(*app.ui); break;
      case A::CloseRom: closeRomAction(app.sessionScene()); break;
      case A::CloseMenu: closeMenuAction(*app.console, app.menuPause); break;
      case A::MenuOpened: releaseHeldInput(*app.console, app.input, app.audioDevice); break;
      case A::SaveZozureDidaruSample:
        sampleAction(*app.console, *app.ui, app.session, app.frameStep.cramCycling.combined,
                     app.seams.sampleWriter, action);
        break;
      case A::Screenshot: screenshotAction(*app.console, *app.ui, app.session, app.settings.storage); break;
      case A::SetTimelineSpeed:
      case A::SetRealtimeRewind:
      case A::SetRewindDuration:
      case A::ApplyTimelineCheckpoint:
      case A::CancelTimeline:
      case A::StepBackFrame:
      case A::StepBackInstruction:
      case A::ToggleFastForward:
      case A::OpenRewindTimeline: rewindAction(app.rewind, app.rewindScene(), action); break;
      // Named on its own so that it reaches movieAction without depending on the RecordMovie to
      // RefreshMovies range below.
      case A::SetRecordMovieOnStart: movieAction(app.sessionScene(), action); break;
      default:
        // These ranges rely on the order of the enum, and the first match wins. A type inserted
        // between two end points is routed to that group without any change here. SetFast32X is
        // cut out of the video range and moves on to the later tests; whatever matches none of
        // them goes to settingsAction.
        if (type >= A::AddCheat && type <= A::SaveCheatFile)
          cheatAction(*app.console, *app.ui, app.session, action);
        else if (type >= A::RamSearchStartKnown && type <= A::RamSearchReread)
          ramSearchAction(*app.console, *app.ui, app.session, action);
        else if (type >= A::RecordMovie && type <= A::RefreshMovies)
          movieAction(app.sessionScene(), action);
        else if (type == A::SetWindowScale || type == A::SetShowFps || type == A::SetProfilerMode ||
                 (type >= A::SetPresentationMode && type <= A::ZozureDidaruWelcomeChoice &&
                  type != A::SetFast32X))
          videoSettingAction(app.settingsScene(), action);
        else if (type >= A::ChooseStorageFolder && type <= A::OpenCartridgeHardwareFolder)
          storageFolderAction(app.storageScene(), action);
        else
          settingsAction(app.settingsScene(), action);
        break;
    }
  }
  // Runs after the handler, so the snapshot sees the values it has just applied. Every break leads
  // here; only the two returns above bypass it.
  persistSettingsAfterAction(app.settingsSave(), type);
}
