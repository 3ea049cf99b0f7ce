#pragma once
// The debugger's whole presence in the desktop shell. The shell owns one
// DebuggerRuntime and calls it at fixed points of every host frame; the
// runtime owns the breakpoints, the symbols and the code/data log
// (DebuggerService), decides when the running console stops, steps it, and
// keeps the console's instrumentation, the memory observers and the per-ROM
// session file in step with the interface. Everything runs on the shell's
// main thread; the observers and the probe run inside Genesis::runFrame and
// Genesis::step.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "config/settings_types.h"
#include "cpu/m68k_pc_stops.h"
#include "debugger/data/breakpoint_manager.h"
#include "debugger/data/debugger_panel_state.h"
#include "debugger/data/debugger_session.h"
#include "debugger/data/debugger_snapshot_records.h"
#include "debugger/data/memory_view.h"
#include "debugger/data/symbol_table.h"
#include "debugger/debugger_window_host.h"
#include "debugger/vdp_panels.h"
#include "media/media_identity.h"
#include "ui/app_ui.h"
#include "ui/debugger_link.h"
#include "ui/ui_text.h"
#include "video/vdp_debug.h"

class DebuggerPanel;
class Genesis;
class RewindManager;
struct RewindCheckpoint;

// Six callbacks into the shell; each may be empty.
struct DebuggerRuntimeHooks {
  std::function<AppConfig()> currentConfig;
  std::function<void(const AppConfig&)> persistConfig;
  // Pausing also empties the shell's audio stream; resuming drops a typed
  // memory edit and clears the stop and the raster crossing.
  std::function<void(bool)> setPaused;
  // The debugger has just paused the console: the shell resets its pacing.
  std::function<void()> notifyPaused;
  // Makes the shell capture the debugger's preview picture afresh.
  std::function<void()> refreshPreviewCapture;
  // Re-records the current frame's rewind checkpoint; true on success.
  std::function<bool()> recaptureCurrentCheckpoint;
};

struct PendingCramWrite {
  bool pending = false;
  int32_t index = 0;    // 0-63
  uint16_t colour = 0;  // masked with $0EEE
};

struct LastPersistedPanelState {
  bool debuggerOpen = false;
  std::vector<DebuggerRamWatchEntry> ramWatches;
};

// The beam position the probe sampled last; the first sample after a clear
// compares exactly, later ones test crossing.
struct RasterCrossingState {
  RasterBreakpointTarget previous;
  bool valid = false;
};

// The enabled execute breakpoints' addresses, the console's PC stops: the
// probe is called where the PC reaches one. Taken again from the list only
// when it changed.
struct ArmedExecuteBreakpoints {
  std::vector<ExecuteBreakpoint> takenFrom;
  zudarodi::M68KPcStops stops;
  void refresh(const std::vector<ExecuteBreakpoint>& list);
  bool empty() const { return stops.empty(); }
  bool contains(uint32_t address) const { return stops.contains(address); }
};

// A run to an execute breakpoint under way: the game runs through its
// frames (time, interrupts and all) while the probe counts the instructions
// and stops it at an enabled execute breakpoint or after `limit` of them.
struct RunToExecuteBreakpoint {
  bool active = false;
  uint32_t limit = 0;
  uint32_t instructions = 0;
};

struct RunUntilExecuteBreakpointResult {
  bool hit = false;
  bool running = false;  // nothing to report at once: the run is armed
  DebuggerStopInfo stop;
};

// The debugger's data with its stop and step functions. It has no
// constructor of its own: the runtime gives each member its start value.
struct DebuggerService {
  VDPDebugRenderConfig layerToggles;
  BreakpointManager breakpoints;
  DebuggerStopInfo stop;
  MemoryCDLMap codeDataLog;
  SymbolTable symbols;
  RasterCrossingState rasterCrossing;
  // What the execute check of the probe looks up; the frame prologue
  // refreshes it.
  ArmedExecuteBreakpoints armedExecute;
  RunToExecuteBreakpoint runToBreakpoint;
  std::function<void()> replayAfterFrame;
  std::function<void()> replayBeforeFrame;
  std::function<void(int32_t)> replayFrameInputs;
  int32_t stepBackMargin = 0;

  void clearStop() { stop = {}; }
  void clearRasterCrossing() { rasterCrossing = {}; }
  void clearSymbols() { symbols = {}; }
  // Replaces the table with the file's symbols; false (table untouched)
  // with the reader's error text.
  bool loadSymbolsFromFile(const std::filesystem::path& path, std::string* error);

  bool evaluateDynamicBreakpoints(Genesis& console);
  bool evaluateExpressionAndRasterBreakpoints(const Genesis& console);
  // After an instruction: counts it for a run to a breakpoint, and records
  // an execute stop when the 68000 is about to run the instruction at an
  // armed execute breakpoint's address.
  bool stopAtExecuteBreakpoint(const Genesis& console);
  // After the other checks: records the run's limit once it is used up.
  bool stopAtRunLimit(const Genesis& console);
  // A breakpoint at the PC, or no instructions to run, is reported at once;
  // otherwise the run is armed (`running`) for the caller to resume the
  // console.
  RunUntilExecuteBreakpointResult runUntilExecuteBreakpoint(Genesis& console, int32_t limit);
  const RewindCheckpoint* stepBackRestoreCheckpoint(const RewindManager& rewind, int32_t target) const;
  bool replayFramesForStepBack(Genesis& console, int32_t target) const;

  // Snapshots for the panels; the main CPU's listing carries labels.
  M68KDebugSnapshot captureCPUSnapshot(const Genesis& console, int32_t lineCount,
                                       std::optional<uint32_t> start) const;
  // All zero without a Mega-CD.
  M68KDebugSnapshot captureMcdSubCpuSnapshot(const Genesis& console, int32_t lineCount,
                                             std::optional<uint32_t> start) const;
  Z80DebugSnapshot captureZ80Snapshot(const Genesis& console, int32_t lineCount) const;
  // Brings the YM2612 up to date first.
  YMDebugSnapshot captureYMSnapshot(Genesis& console) const;
  MemoryDebugSnapshot captureMemorySnapshot(const Genesis& console, MemoryDebugRegion region,
                                            uint32_t address, int32_t rows, int32_t bytesPerRow) const;
  std::vector<MemorySnapshotTypedValue> captureRamWatchValues(
      const Genesis& console, const std::vector<DebuggerRamWatchEntry>& watches) const;

  // The VDP panels' records.
  VDPDebugStatusSnapshot captureVDPStatus(const Genesis& console) const;
  // Who last wrote the palette entry, pattern, name-table entry and sprite
  // entry behind a picture pixel.
  VDPDebugWriterTrace traceSelectedPixelWriters(const Genesis& console,
                                                const VDPDebugPixelProvenance& provenance) const;
  // Refills every list of the snapshot in place.
  void captureVDPAssetsSnapshot(const Genesis& console, VDPDebugAssetsSnapshot& snapshot,
                                const VDPDebugPatternSelection& selection, int32_t paletteLine,
                                int32_t spriteIndex, int32_t planeSelect, int32_t originX,
                                int32_t originY) const;
  VDPDmaSourceTrace traceVDPDmaSource(const Genesis& console, VDPDmaTargetMemory target,
                                      uint16_t address) const;

  // The code/data log's two observers: the 68000's instruction fetches and
  // the VDP's DMA source reads.
  void installCDLObservers(Genesis& console);
  void uninstallCDLObservers(Genesis& console);
};

// What the console's per-instruction probe is handed.
struct DynamicBreakpointProbeContext {
  DebuggerService* service = nullptr;
  Genesis* console = nullptr;
};

class DebuggerRuntime final : public DebuggerLink {
 public:
  DebuggerRuntime(AppUI& interface, Genesis& console, RewindManager& rewind, DebuggerRuntimeHooks hooks);
  ~DebuggerRuntime() override;
  DebuggerRuntime(const DebuggerRuntime&) = delete;
  DebuggerRuntime& operator=(const DebuggerRuntime&) = delete;

  void syncInstrumentation();
  void syncMemoryBreakpointObservers();
  void syncSnapshots();
  // The newly opened media's listeners: its symbol file beside it, and its
  // session (named by the media's SHA-1).
  void loadSymbolSidecarForRom(const MediaIdentity& media);
  DebuggerSessionState currentSessionState() const;
  void loadSessionForRom(const MediaIdentity& media);
  void notePanelPersistenceState();
  void saveSession();
  // Saves the session only when the last save failed.
  void saveUnsavedSession() {
    if (sessionUnsaved) saveSession();
  }
  void saveCurrentAppConfig();
  void persistPanelStateIfChanged();
  void syncWindowHost(SDL_Window* window, SDL_GLContext context, RendererBackend backend);
  bool processWindowEvent(const SDL_Event& event, SDL_Window* window, SDL_GLContext context);
  // The panel over the game has the keyboard: its window, or a popup it
  // opened, is the interface's focused window. (The separate window's keys
  // never reach the main window's.)
  bool hasKeyboard() const;
  AppUI::Action renderWindow(SDL_Window* window, SDL_GLContext context);
  void applyPendingDebugWrites();

  // Stops and steps.
  bool runDynamicBreakpointFramePrologue();
  bool consumeMemoryBreakpointStop();
  void setStatusForStopInfo();
  void recordInstructionWaitAndSync();
  // One 68000 instruction on a paused console, with its stop and status.
  void stepInstruction();
  // Pause, tell the shell, refresh the preview and the snapshots. A run to a
  // breakpoint ends with any stop.
  void pauseAfterStop();

  // The debugger's Actions, SetDebugLayers (105) to BreakNow (125); false
  // (nothing done) for every other type.
  bool handleAction(const AppUI::Action& action, bool gameLoaded);

  // New media: an empty code/data log and symbol table, instrumentation
  // in step (the ROM's own session and symbols come after the load).
  void noteNewMedia();
  // A console reset: every layer shown again, no stop, an empty code/data
  // log.
  void noteConsoleReset();
  // A rewind or state restore (and resuming) also clears these, and ends a
  // run to a breakpoint.
  void clearStopAndRasterCrossing() {
    service.clearStop();
    service.clearRasterCrossing();
    service.runToBreakpoint = {};
  }
  // The step-back restore drops the observers; the replay reinstalls them.
  void removeMemoryObservers();

  // The interface's debugger entries.
  void cancelPendingMemoryEdit() override;
  void resetSessionTransientState(uint32_t pc) override;
  void setM68KSnapshot(const M68KDebugSnapshot& snapshot) override;

  AppUI& interface;
  Genesis& console;
  RewindManager& rewind;
  DebuggerRuntimeHooks hooks;
  // What the visible panes need, captured between frames; the panel reads it.
  DebuggerSnapshots snapshots;
  // The panel registered with the interface, drawing from `snapshots`.
  DebuggerPanel& panel;
  DebuggerService service;
  DebuggerWindowHost host;
  DynamicBreakpointProbeContext probeContext;
  bool cdlObserversInstalled = false;
  bool busObserversInstalled = false;
  bool vdpObserverInstalled = false;
  PendingCramWrite pendingCramWrite;
  std::filesystem::path sessionPath;
  LastPersistedPanelState lastPersisted;
  // The session file at `sessionPath` could not be read: it is kept aside
  // before the first save replaces it.
  bool sessionFileUnreadable = false;
  // The status of a session save that failed since the last end of frame.
  std::string unsavedSessionStatus;
  // The last save failed: what the session holds is on no disk yet. Hiding
  // the debugger, another game and quitting save it again.
  bool sessionUnsaved = false;

 private:
  // Pauses or resumes unconditionally: the set-paused hook, else the
  // console's flag.
  void setConsolePaused(bool paused);
  void pauseConsole() { setConsolePaused(true); }
  // Records the stop for a matcher's hit when that breakpoint is enabled.
  bool stopAtMemoryBreakpoint(uint32_t id);
  // Shows `text` as it is.
  void status(std::string text);
  // Shows `text`, a UI::Text constant, in the interface's language with its
  // printf conversions filled from `args`.
  void status(const char* text) { status(std::string(UI::tr(text))); }
  template <class... Args>
  void status(const char* text, Args... args) {
    char line[512];
    std::snprintf(line, sizeof line, UI::tr(text), args...);
    status(std::string(line));
  }
};

// The probes the console calls after each instruction while installed: the
// whole one, and the one for execute breakpoints alone.
bool dynamicBreakpointProbe(void* context);
bool executeBreakpointProbe(void* context);

// The main 68000 as the debugger shows and names it. A frame may end with an
// instruction half done (suspended at one of its accesses, its PC already
// past it or inside it): then the registers that instruction started from,
// whose PC is the instruction's own address, so that a breakpoint added
// there is met again only once the instruction has run. Otherwise the
// registers as they stand.
const zudarodi::M68KState& shownM68KState(const Genesis& console);
