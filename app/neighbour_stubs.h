#pragma once
// Stand-ins for the two neighbours of the desktop shell that do not exist
// yet: the debugger core with its window, and the GUI self-test tours. The
// shell calls them exactly as it will call the real ones; each block names
// the issues that replace it.
#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "config/app_config.h"
#include "ui/app_ui.h"

class Genesis;
class RewindManager;

// ===== Debugger core and window (the debugger issues replace this block) =====
struct DebuggerRuntimeHooks {
  std::function<AppConfig()> currentSettings;
  std::function<void(const AppConfig&)> saveSettings;
  std::function<void(bool)> setPaused;
  std::function<void()> debuggerStopped;
  std::function<void()> previewRefresh;
  std::function<bool()> rewindRecapture;
};
class DebuggerWindowHost {
 public:
  bool open(AppUI&, SDL_Window*, SDL_GLContext) { return false; }
  void close(SDL_Window*, SDL_GLContext) {}
  void render() {}
  bool isOpen() const { return false; }
};
class DebuggerRuntime {
 public:
  DebuggerRuntime(AppUI& ui, Genesis& console, RewindManager& rewind, DebuggerRuntimeHooks hooks)
      : ui(ui), console(&console), rewind(rewind), hooks(std::move(hooks)) {}
  bool processWindowEvent(const SDL_Event&, SDL_Window*, SDL_GLContext) { return false; }
  AppUI::Action renderWindow(SDL_Window*, SDL_GLContext) { return {}; }
  // Breakpoints armed by the prologue (none until the debugger exists; tests
  // set it).
  int prologueArms = 0;
  int runDynamicBreakpointFramePrologue() { return prologueArms; }
  bool consumeMemoryBreakpointStop() { return false; }
  void syncSnapshots() {}
  void setStatusForStopInfo() {}
  void recordInstructionWaitAndSync() {}
  void persistPanelStateIfChanged() {}
  void syncInstrumentation() {}
  void notePanelPersistenceState() {}
  void saveSession() {}
  // Carries out the debugger's own Actions (105-125); they do nothing yet.
  bool handleAction(const AppUI::Action& action, bool) { return action.type >= 105 && action.type <= 125; }
  void loadSessionForRom(const std::string&, const std::string&) {}
  void loadSymbolSidecarForRom(const std::string&) {}
  // What a reset or new media clears: the stop, the probe, the layer
  // toggles, the per-media counters and the code/data log.
  void resetForNewMedia() {
    stop = transientStop = StopRecord{};
    raster = RasterPosition{};
    layerToggles.fill(true);
    perMediaCounters = 0;
    codeDataLogEntries = 0;
  }

  AppUI& ui;
  Genesis* console;
  RewindManager& rewind;
  DebuggerRuntimeHooks hooks;
  std::function<void()> beforeReplayedFrame, afterReplayedFrame;
  std::function<void(int32_t)> applyRecordedInputs;
  DebuggerWindowHost windowHost;
  struct StepState {
    bool stepOverPending = false, runUntilPending = false;
    int32_t mode = 0;
  } step;
  struct StopRecord {
    int32_t kind = 0, detail = 0;
    uint32_t pc = 0;
    bool valid = false;
  } stop, transientStop;
  struct RasterPosition {
    int32_t line = 0, dot = 0;
    bool valid = false;
  } raster;
  std::array<bool, 7> layerToggles = {true, true, true, true, true, true, true};
  uint64_t perMediaCounters = 0;
  uint64_t codeDataLogEntries = 0;
};
// ===== end of the debugger block =====

// ===== GUI self-test tours (the tours issue replaces this block) =====
namespace GuiTour {
struct CaptureSize {
  int width = 0, height = 0;
};
inline bool tourEnvEnabled() {
  return false;
}
inline bool captureWindowSizeFromEnv(CaptureSize&) {
  return false;
}
// ZUDARODI_GUI_CAPTURE_SCALE: absent or below 1 gives 5, 1 gives 2, else the value.
int parseCaptureScaleEnv();
}  // namespace GuiTour
class GuiLifecycleTour {
 public:
  GuiLifecycleTour(AppUI&, Genesis&, AppConfig&, bool&, std::function<void(const std::string&)> message,
                   std::function<void()> resync)
      : message(std::move(message)), resync(std::move(resync)) {}
  bool running() const { return false; }
  std::function<void(const std::string&)> message;
  std::function<void()> resync;
};
// ===== end of the tours block =====
