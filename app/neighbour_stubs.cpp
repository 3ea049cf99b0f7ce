#include "app/neighbour_stubs.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <cstdlib>

#include "app/desktop_app.h"
#include "machine/genesis.h"
#include "render/vulkan_context.h"

// ===== Action dispatch and the session (issue 30) =====

void handleAppAction(DesktopApp&, const AppUI::Action&) {}

bool leaveSession(DesktopApp& app, bool forceAutoState) {
  if (!app.mediaLoaded) return true;
  std::string error;
  if (!app.console->savePersistentMemory(&error))
    std::printf("Failed to save persistent memory: %s\n", error.c_str());
  if (forceAutoState || app.vars.auto_save_state)
    app.console->saveState(0, app.console->framePicture().pixels);
  return true;
}

bool loadMediaIntoFreshGenesis(DesktopApp& app, const std::string& path, const char* lockOnPath, bool,
                               std::string& error) {
  auto fresh = std::make_unique<Genesis>();
  fresh->storagePaths = app.storage;
  fresh->setMarsBiosDirectory(app.vars.mars_bios_dir);
  fresh->setMcdBiosDirectory(app.vars.mcd_bios_dir);
  fresh->setCartridgeHardwareDirectory(app.vars.cartridge_hardware_dir);
  fresh->setAudioSampleRate(app.audioRate);
  const bool ok = lockOnPath ? fresh->loadLockOn(path.c_str(), lockOnPath) : fresh->loadROM(path.c_str());
  if (!ok) {
    error = fresh->loadError;
    return false;
  }
  app.console = std::move(fresh);
  app.console->setPortDevice(0, app.vars.port1_device);
  app.console->setPortDevice(1, app.vars.port2_device);
  app.console->setVideoStandard(resolveVideoStandard(app.vars.video_standard, *app.console));
  app.mediaLoaded = true;
  if (app.debugger) app.debugger->console = app.console.get();
  app.refreshFrameTiming();
  app.updateWindowTitle();
  return true;
}

void captureRewindFrame(DesktopApp&, bool, bool) {}
void configureRewindBudget(DesktopApp&, bool, bool) {}
void resetRewindHistory(DesktopApp& app) {
  if (app.rewind) app.rewind->clear();
}
bool saveRecordedMovie(DesktopApp&) {
  return true;
}
void refreshCheatList(DesktopApp&) {}
void refreshRamSearchResults(DesktopApp&) {}
void refreshMovieList(DesktopApp&) {}
void refreshSaveSlotInfo(DesktopApp&) {}
void pumpDiscExtractionJob(DesktopApp&) {}

// ===== GUI self-test tours =====

int GuiTour::parseCaptureScaleEnv() {
  const char* text = std::getenv("ZUDARODI_GUI_CAPTURE_SCALE");
  const int value = text ? std::atoi(text) : 0;
  if (value < 1) return 5;
  return value == 1 ? 2 : value;
}
