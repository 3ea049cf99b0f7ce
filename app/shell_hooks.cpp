// What the shell hands the debugger and the lifecycle tour. The debugger's
// hooks are built before the shell's settings, pause and rewind functions
// exist, so each forwards to a target start-up installs later and has a
// fallback until then.
#include <algorithm>
#include <mutex>

#include "app/desktop_app.h"
#include "app/input_dispatch.h"
#include "app/open_dialogs.h"
#include "app/session.h"
#include "config/app_cli.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "ui/app_ui.h"

DebuggerRuntimeHooks DesktopApp::debuggerRuntimeHooks() {
  DesktopApp& app = *this;
  DebuggerRuntimeHooks hooks;
  hooks.currentConfig = [&app] {
    return app.settings.currentSettings ? app.settings.currentSettings() : AppConfig{};
  };
  hooks.persistConfig = [&app](const AppConfig& config) {
    if (app.settings.saveSettings) {
      app.settings.saveSettings(config);
      return;
    }
    // Only the settings save maintains the records; this early write leaves
    // them alone and its result does not matter.
    const AppConfig out = app_cli::configForPersistence(
        config, app.settings.ownSaved, app.settings.parse.overrides, app_cli::StoragePathDirtyFields{});
    AppConfig onDisk;
    (void)saveAppConfigChanges(out, app.settings.ownSaved, onDisk);
  };
  hooks.setPaused = [&app](bool paused) {
    if (app.debuggerTargets.setPaused)
      app.debuggerTargets.setPaused(paused);
    else
      app.console->paused = paused;
  };
  hooks.notifyPaused = [&app] {
    if (app.debuggerTargets.stopped) app.debuggerTargets.stopped();
  };
  hooks.refreshPreviewCapture = [&app] { app.debuggerTargets.pausedPreviewTaken = false; };
  hooks.recaptureCurrentCheckpoint = [&app] {
    return app.debuggerTargets.rewindRecapture ? app.debuggerTargets.rewindRecapture() : false;
  };
  return hooks;
}

void postTourMessage(PendingSwapDiscDialog* picker, const std::string& path) {
  if (!picker) return;
  std::lock_guard<std::mutex> lock(picker->mutex);
  picker->completed = true;
  picker->chosenPath = path;
}

void DesktopApp::resyncUiForTour() {
  // A dialog, a confirmation or the rewind timeline keeps the menu as the
  // user sees it: closing it under them would lose their question.
  const AppUI& u = *ui;
  if (u.showWelcome || u.showUpdateConsent || u.controls.bindingCapture.listening() ||
      u.cheats.clearCheatsModalOpen || u.controls.showResetBindingsModal ||
      u.settingsPage.settingsRestartModalOpen || u.settingsPage.autosaveDeleteOpen ||
      u.confirmations.consoleResetModalOpen || u.confirmations.overwriteModalOpen ||
      u.confirmations.sessionLeaveModalOpen || u.timeline.rewindTimelineOpen)
    return;
  // The toggle closes an open menu; the second call reopens it refreshed.
  if (ui->menuVisible) resyncUiFromEmulator();
  resyncUiFromEmulator();
}

namespace {

// The picture's 320-pixel rows as the renderer is handed them (240 for PAL
// with 224 lines, doubled in interlace) into the frame snapshot.
bool copyPreviewPixels(AppUI& ui, const Genesis& console) {
  const Genesis::FramePicture picture = console.framePicture();
  const int rows = std::min(console.outputRows(), picture.rows);
  if (!picture.pixels || picture.stride <= 0 || rows <= 0) return false;
  ui.frameSnapshot.frameSnapshotPixels.assign(picture.pixels,
                                              picture.pixels + size_t(picture.stride) * size_t(rows));
  ui.frameSnapshot.frameSnapshotWidth = picture.stride;
  ui.frameSnapshot.frameSnapshotHeight = rows;
  ++ui.frameSnapshot.frameSnapshotGeneration;
  return true;
}

}  // namespace

void captureDebuggerPreview(AppUI& ui, const Genesis& console, bool& pausedPreviewTaken) {
  // A screenshot tour's staged frame stays while the tour holds the
  // debugger's snapshots.
  if (!ui.debuggerVisible || ui.guiTour.ownsDebuggerSnapshot) return;
  if (console.paused && pausedPreviewTaken) return;
  pausedPreviewTaken = console.paused;
  if (!copyPreviewPixels(ui, console)) return;
  ui.releaseDynamicUserTexture(ui.frameSnapshot.frameSnapshotTexture);
  ui.frameSnapshot.frameSnapshotTexture =
      ui.createFramebufferTexture(ui.frameSnapshot.frameSnapshotPixels.data(),
                                  ui.frameSnapshot.frameSnapshotWidth, ui.frameSnapshot.frameSnapshotHeight);
}

void setDebuggerOpen(DesktopApp& app, bool open) {
  AppUI& ui = *app.ui;
  // 1-2.
  ui.debuggerVisible = open;
  if (open) {
    copyPreviewPixels(ui, *app.console);
    app.debuggerTargets.pausedPreviewTaken = app.console->paused;
  } else {
    app.debuggerTargets.pausedPreviewTaken = false;
  }
  // 3.
  app.debugger->syncInstrumentation();
  // 4: the separate window exists only beside OpenGL.
  app.debugger->syncWindowHost(app.display.window, app.display.glContext, app.backend);
  // 5.
  app.debugger->notePanelPersistenceState();
  if (app.settings.saveSettings) app.settings.saveSettings(app.snapshotSettings());
  app.debugger->saveSession();
  // 6.
  app.showStatus(open ? "Debugger panel" : "Debugger hidden");
}
