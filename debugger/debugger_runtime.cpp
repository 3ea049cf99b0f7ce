/*
 * Connects the debugger panel to the running console and carries its state to disk and back.
 * Interface visibility and the enabled memory breakpoints decide which observers sit in the
 * console; the sync methods compare that with the installed flags and change what differs. An
 * observer's hit becomes a stop recorded in the shared service, and further hits are ignored until
 * that stop is cleared. Opening a game resets the breakpoints and layout, then lays its session
 * file over them; at the end of a frame a changed panel state is compared with the last persisted
 * copy and saved. Visibility must be set before any sync method runs, since they read it instead
 * of taking it as an argument.
 */
#include "debugger/debugger_runtime.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "config/config_dir.h"
#include "config/user_file.h"
#include "debugger/panels/debugger_panel.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "ui/ui_text_constants.h"
#include "video/vdp.h"

// Members are built in the order the header declares them, so `snapshots` exists before the panel
// is attached to it. The probe context and the interface's link hold plain pointers into this
// object; copying is deleted, so those addresses stay good until the destructor withdraws them.
DebuggerRuntime::DebuggerRuntime(AppUI& interface, Genesis& console, RewindManager& rewind,
                                 DebuggerRuntimeHooks hooks)
    : interface(interface),
      console(console),
      rewind(rewind),
      hooks(std::move(hooks)),
      // The panels draw in the interface's debugger window from now on.
      panel(DebuggerPanel::attach(interface, snapshots)) {
  probeContext = {&service, &console};
  interface.debuggerLink = this;
  // Starts the comparison copy at the present state, so that the first persistPanelStateIfChanged
  // does not take the starting values for a change.
  lastPersisted = {interface.debuggerVisible, panel.pane<RamWatchesPane>().view.ramWatches};
}

DebuggerRuntime::~DebuggerRuntime() {
  // Another runtime may have registered itself since; its link must not be cleared.
  if (interface.debuggerLink == this) interface.debuggerLink = nullptr;
  // The console outlives the runtime in the shell: leave nothing of ours in it.
  console.setDynamicBreakpointProbe(nullptr, nullptr);
  // The installed observers capture `this` or the service, so one left in the console would call
  // into a destroyed object.
  if (busObserversInstalled) console.bus.clearAllMemoryAccessObservers();
  if (vdpObserverInstalled) console.vdp->setMemoryAccessObserver({});
  if (cdlObserversInstalled) service.uninstallCDLObservers(console);
}

void DebuggerRuntime::cancelPendingMemoryEdit() {
  panel.cancelPendingMemoryEdit();
}

void DebuggerRuntime::resetSessionTransientState(uint32_t pc) {
  panel.resetSessionView(pc);
  clearSessionSnapshots(snapshots);
}

void DebuggerRuntime::setM68KSnapshot(const M68KDebugSnapshot& snapshot) {
  storeM68KDebugSnapshot(snapshots, snapshot);
}

void DebuggerRuntime::status(std::string text) {
  interface.setStatus(std::move(text), 3.0f);
}

// Can be called again with nothing changed: the code/data log observers go in or out only when
// their flag disagrees with the visibility. Hiding the debugger also drops the probe, a pending
// break, the raster position and a run to a breakpoint, so that nothing can stop a console whose
// debugger is out of sight. The breakpoints themselves stay in their lists for the next showing.
void DebuggerRuntime::syncInstrumentation() {
  const bool visible = interface.debuggerVisible;
  console.setDebuggerInstrumentationEnabled(visible);
  // Through the capture door: the console applies the union of requests
  // again at every frame start.
  Genesis::CaptureRequest request = console.captureRequests[size_t(Genesis::CaptureConsumer::Debugger)];
  // The request is a copy of the debugger's present one with this field replaced, so its other
  // fields keep what was asked for elsewhere.
  request.pixelProvenance = visible;
  console.requestCapture(Genesis::CaptureConsumer::Debugger, request);
  if (!visible) {
    console.setDynamicBreakpointProbe(nullptr, nullptr);
    console.breakPending = false;
    service.clearRasterCrossing();
    service.runToBreakpoint = {};
    if (cdlObserversInstalled) {
      service.uninstallCDLObservers(console);
      cdlObserversInstalled = false;
    }
  } else if (!cdlObserversInstalled) {
    service.installCDLObservers(console);
    cdlObserversInstalled = true;
  }
  syncMemoryBreakpointObservers();
}

// An id of 0 means that the matcher found nothing. An id that is disabled or no longer in the list
// records no stop and gives false, so the observers can pass on whatever the matcher left in `id`.
bool DebuggerRuntime::stopAtMemoryBreakpoint(uint32_t id) {
  if (id == 0) return false;
  for (const MemoryBreakpoint& b : service.breakpoints.memoryBreakpoints) {
    if (b.id != id) continue;
    if (!b.enabled) return false;
    service.stop = {DebuggerStopReason::MemoryBreakpoint, id & 0xFFFFFF, 0};
    return true;
  }
  return false;
}

// Call this after any change to the memory breakpoints or to the visibility. Bus and VDP are
// handled apart, so a lone VDP breakpoint puts no observer on the bus. The observers look up the
// service's list at each access: adding a second bus breakpoint beside an enabled one needs no
// reinstall, and disabling the last one removes the observers.
void DebuggerRuntime::syncMemoryBreakpointObservers() {
  const bool visible = interface.debuggerVisible;
  const bool bus = visible && service.breakpoints.hasEnabledBusMemoryBreakpoints();
  const bool vdp = visible && service.breakpoints.hasEnabledVdpMemoryBreakpoints();
  if (bus && !busObserversInstalled) {
    // The first hit of a frame wins: while a stop is recorded nothing looks.
    console.bus.setMemoryAccessObserver([this](uint32_t address, uint32_t byteCount, bool isWrite) {
      if (service.stop.reason != DebuggerStopReason::None) return false;
      uint32_t id = 0;
      memoryBreakpointTouchesBusAddress(address, byteCount, isWrite, service.breakpoints.memoryBreakpoints,
                                        &id);
      return stopAtMemoryBreakpoint(id);
    });
    console.bus.setZ80MemoryAccessObserver([this](uint16_t address, uint32_t byteCount, bool isWrite) {
      if (service.stop.reason != DebuggerStopReason::None) return false;
      uint32_t id = 0;
      memoryBreakpointTouchesZ80Address(address, byteCount, isWrite, service.breakpoints.memoryBreakpoints,
                                        &id);
      return stopAtMemoryBreakpoint(id);
    });
    busObserversInstalled = true;
  } else if (!bus && busObserversInstalled) {
    console.bus.clearAllMemoryAccessObservers();
    busObserversInstalled = false;
  }
  if (vdp && !vdpObserverInstalled) {
    console.vdp->setMemoryAccessObserver(
        [this](MemoryDebugRegion region, unsigned address, unsigned byteCount, bool isWrite) {
          if (service.stop.reason != DebuggerStopReason::None) return;
          uint32_t id = 0;
          memoryBreakpointTouchesVdpRegion(region, address, byteCount, isWrite,
                                           service.breakpoints.memoryBreakpoints, &id);
          // This observer returns nothing, unlike the two on the bus which return whether a stop
          // was recorded, so it has to raise the break itself.
          if (stopAtMemoryBreakpoint(id)) console.breakPending = true;
        });
    vdpObserverInstalled = true;
  } else if (!vdp && vdpObserverInstalled) {
    console.vdp->setMemoryAccessObserver({});
    vdpObserverInstalled = false;
  }
}

void DebuggerRuntime::removeMemoryObservers() {
  console.bus.clearAllMemoryAccessObservers();
  console.vdp->setMemoryAccessObserver({});
  busObserversInstalled = false;
  vdpObserverInstalled = false;
}

// Holds one palette edit at most, made between frames by the caller. The flag is cleared once the
// write is done so that it happens once, and the snapshots are taken again so that the panels show
// the new colour while the console is paused.
void DebuggerRuntime::applyPendingDebugWrites() {
  if (!pendingCramWrite.pending) return;
  console.writeDebugCRAMEntry(pendingCramWrite.index, pendingCramWrite.colour);
  pendingCramWrite.pending = false;
  syncSnapshots();
}

void DebuggerRuntime::noteNewMedia() {
  service.codeDataLog.clear();
  service.clearSymbols();
  syncInstrumentation();
}

// The layer toggles live in three places: the service, the console and the panel's workspace. All
// three are set here, because a console or panel left with the old set would disagree with the
// service.
void DebuggerRuntime::noteConsoleReset() {
  service.layerToggles = VDPDebugRenderConfig{};
  console.setVDPDebugRenderConfig(service.layerToggles);
  panel.debuggerWorkspace.layers = service.layerToggles;
  clearStopAndRasterCrossing();
  service.codeDataLog.clear();
  syncInstrumentation();
}

// The file is parsed into a table of its own and moved in only on success, which is what leaves
// the present symbols untouched on failure. `error` may be null.
bool DebuggerService::loadSymbolsFromFile(const std::filesystem::path& path, std::string* error) {
  SymbolMapParseResult parsed = parseSymbolMapFile(path);
  if (!parsed.ok) {
    if (error) *error = parsed.error;
    return false;
  }
  symbols = std::move(parsed.table);
  return true;
}

// The first candidate that is a regular file wins. For a stem of "game" that is game.sym, then
// game.symbol.txt, then symbol.txt, all in the media's directory. If the winner fails to parse,
// the later ones are not tried. The table is not emptied here when nothing is found; noteNewMedia
// does that.
void DebuggerRuntime::loadSymbolSidecarForRom(const MediaIdentity& media) {
  const std::filesystem::path dir = media.path.parent_path();
  const std::string& stem = media.stem;
  const std::filesystem::path candidates[] = {dir / (stem + ".sym"), dir / (stem + ".symbol.txt"),
                                              dir / "symbol.txt"};
  const std::filesystem::path* found = nullptr;
  for (const std::filesystem::path& candidate : candidates) {
    std::error_code ec;
    // The overload with an error code gives false for a missing or unreachable file instead of
    // throwing.
    if (std::filesystem::is_regular_file(candidate, ec)) {
      found = &candidate;
      break;
    }
  }
  if (!found) {
    panel.viewState.symbolCount = 0;
    panel.viewState.symbolLoadFailed = false;
    return;
  }
  std::string error;
  if (service.loadSymbolsFromFile(*found, &error)) {
    panel.viewState.symbolCount = service.symbols.symbols.size();
    panel.viewState.symbolLoadFailed = false;
    std::printf("Loaded debugger symbols: %s (%zu symbols)\n", found->string().c_str(),
                service.symbols.symbols.size());
  } else {
    panel.viewState.symbolCount = 0;
    panel.viewState.symbolLoadFailed = true;
    std::printf("Failed to load debugger symbols: %s (%s)\n", found->string().c_str(),
                error.empty() ? "unknown error" : error.c_str());
  }
  std::fflush(stdout);
}

namespace {

// Restores the saved part of the layout; the layer toggles and the other fields of the workspace
// are left alone.
void resetWorkspaceLayout(DebuggerWorkspaceViewState& w) {
  w.mode = 0;
  w.visualPrimaryPercent = 66;
  w.visualDetailsPercent = 34;
  w.visualDetailsOpen = true;
  w.codePrimaryPercent = 68;
  w.codeDetailsPercent = 34;
  w.codeDetailsOpen = true;
  w.paneFocus = DebuggerPaneFocus::None;
}

int32_t clampPercent(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

}  // namespace

// Order matters here. The old game's unsaved session is written first, while `sessionPath` and the
// breakpoint lists are still its own. Then everything is emptied before the new file is looked
// for, so a game without a session file, or with an unreadable one, starts with no breakpoints
// from the last game.
void DebuggerRuntime::loadSessionForRom(const MediaIdentity& media) {
  // The game left behind keeps what its last save failed to write.
  saveUnsavedSession();
  BreakpointManager& b = service.breakpoints;
  // 1-4.
  b.setExecuteBreakpoints({});
  b.setExpressionBreakpoints({});
  b.setRasterBreakpoints({});
  service.clearRasterCrossing();
  b.setMemoryBreakpoints({});
  resetWorkspaceLayout(panel.debuggerWorkspace);
  interface.resetDebuggerSessionTransientState(console.programCounter());
  syncMemoryBreakpointObservers();
  clearStopAndRasterCrossing();
  sessionPath.clear();
  sessionFileUnreadable = false;
  sessionUnsaved = false;
  // 5-7: the key is the media's SHA-1, worked out as it opened.
  sessionPath = debuggerSessionPathForRom(getConfigDir(), media.path, media.sha1);
  std::error_code ec;
  if (!std::filesystem::exists(sessionPath, ec)) {
    syncMemoryBreakpointObservers();
    return;
  }
  // 8.
  DebuggerSessionState loaded;
  std::string error;
  if (!loadDebuggerSessionFile(sessionPath, loaded, &error)) {
    std::printf("Failed to load debugger session: %s\n", error.c_str());
    std::fflush(stdout);
    // The emptied state stays in use. The flag makes the next saveSession move the old file aside
    // before writing.
    sessionFileUnreadable = true;
    syncMemoryBreakpointObservers();
    return;
  }
  // 9.
  interface.debuggerVisible = loaded.debuggerOpen;
  panel.pane<RamWatchesPane>().view.ramWatches = loaded.ramWatches;
  panel.pane<RamWatchesPane>().view.ramWatchSelected = -1;
  DebuggerWorkspaceViewState& w = panel.debuggerWorkspace;
  w.mode = loaded.workspaceMode;
  // The file may hold any number, so the sizes are brought into range: a stored 90 becomes 75 and
  // a stored 5 becomes 30.
  w.visualPrimaryPercent = clampPercent(loaded.visualPrimaryPercent, 30, 75);
  w.visualDetailsPercent = clampPercent(loaded.visualDetailsPercent, 20, 60);
  w.visualDetailsOpen = loaded.visualDetailsOpen;
  w.codePrimaryPercent = clampPercent(loaded.codePrimaryPercent, 30, 75);
  w.codeDetailsPercent = clampPercent(loaded.codeDetailsPercent, 20, 60);
  w.codeDetailsOpen = loaded.codeDetailsOpen;
  w.paneFocus = DebuggerPaneFocus::None;
  b.setExecuteBreakpoints(loaded.executeBreakpoints);
  b.setExpressionBreakpoints(std::move(loaded.expressionBreakpoints));
  b.setRasterBreakpoints(std::move(loaded.rasterBreakpoints));
  service.clearRasterCrossing();
  b.setMemoryBreakpoints(std::move(loaded.memoryBreakpoints));
  syncMemoryBreakpointObservers();
  // The loaded state now counts as persisted; otherwise the end of the frame would see new watches
  // and write the same session back.
  notePanelPersistenceState();
}

DebuggerSessionState DebuggerRuntime::currentSessionState() const {
  DebuggerSessionState s;
  s.debuggerOpen = interface.debuggerVisible;
  s.executeBreakpoints = service.breakpoints.executeBreakpoints;
  s.expressionBreakpoints = service.breakpoints.expressionBreakpoints;
  s.rasterBreakpoints = service.breakpoints.rasterBreakpoints;
  s.memoryBreakpoints = service.breakpoints.memoryBreakpoints;
  s.ramWatches = panel.pane<RamWatchesPane>().view.ramWatches;
  const DebuggerWorkspaceViewState& w = panel.debuggerWorkspace;
  s.workspaceMode = w.mode;
  s.visualPrimaryPercent = w.visualPrimaryPercent;
  s.visualDetailsPercent = w.visualDetailsPercent;
  s.visualDetailsOpen = w.visualDetailsOpen;
  s.codePrimaryPercent = w.codePrimaryPercent;
  s.codeDetailsPercent = w.codeDetailsPercent;
  s.codeDetailsOpen = w.codeDetailsOpen;
  return s;
}

// Does nothing while no game has given a path. The outcome is kept in `sessionUnsaved`, which
// saveUnsavedSession reads to try again; a later successful save clears it.
void DebuggerRuntime::saveSession() {
  if (sessionPath.empty()) return;
  if (sessionFileUnreadable) {
    // A file that did not load would otherwise be lost to the first save
    // with every breakpoint and watch in it: keep it beside the new one.
    // An earlier kept copy stays: this one takes the next free ".bad.N".
    std::string why;
    const std::filesystem::path kept = UserFile::keepAside(sessionPath, &why);
    if (!kept.empty()) {
      std::printf("Kept unreadable debugger session as %s\n", kept.string().c_str());
      std::fflush(stdout);
    }
    sessionFileUnreadable = false;
  }
  std::string error;
  sessionUnsaved = !saveDebuggerSessionFile(sessionPath, currentSessionState(), &error);
  if (sessionUnsaved) {
    std::printf("Failed to save debugger session: %s\n", error.c_str());
    std::fflush(stdout);
    // The change is on no disk until a later save succeeds: the status line
    // says so, and says it again at the end of the frame, over the news of
    // the change that was not kept (which the caller shows after this).
    unsavedSessionStatus =
        std::string(UI::Text::FailedToSaveDebuggerSession) + sessionPath.string() + " (" + error + ")";
    status(unsavedSessionStatus);
  }
}

// Needs both hooks: one supplies the configuration and the other stores it.
void DebuggerRuntime::saveCurrentAppConfig() {
  if (hooks.currentConfig && hooks.persistConfig) hooks.persistConfig(hooks.currentConfig());
}

// For callers that have just loaded or saved the state themselves: it keeps
// persistPanelStateIfChanged from saving it a second time.
void DebuggerRuntime::notePanelPersistenceState() {
  lastPersisted.debuggerOpen = interface.debuggerVisible;
  lastPersisted.ramWatches = panel.pane<RamWatchesPane>().view.ramWatches;
}

namespace {

// Compares position by position, so the same watches in another order count as a change.
bool sameWatches(const std::vector<DebuggerRamWatchEntry>& a, const std::vector<DebuggerRamWatchEntry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].region != b[i].region || a[i].address != b[i].address || a[i].type != b[i].type ||
        a[i].enabled != b[i].enabled || a[i].name != b[i].name)
      return false;
  }
  return true;
}

}  // namespace

// Watches, visibility and the layout flag are what can trigger a save here; breakpoints are not
// compared. Showing or hiding the debugger saves both the configuration and the session, while a
// watch or layout change saves the session alone. The layout flag is cleared on both branches, or
// it would cause another save on the next frame.
void DebuggerRuntime::persistPanelStateIfChanged() {
  const bool open = interface.debuggerVisible;
  bool changed = true;
  if (sameWatches(panel.pane<RamWatchesPane>().view.ramWatches, lastPersisted.ramWatches)) {
    const bool layoutChanged = panel.viewState.debuggerLayoutChanged;
    panel.viewState.debuggerLayoutChanged = false;
    changed = open != lastPersisted.debuggerOpen || layoutChanged;
  } else {
    panel.viewState.debuggerLayoutChanged = false;
  }
  if (changed) {
    const bool openChanged = open != lastPersisted.debuggerOpen;
    // The copy is updated before the save and whatever its outcome, so a failing disk is not tried
    // again every frame; the retry is left to saveUnsavedSession.
    lastPersisted.debuggerOpen = open;
    lastPersisted.ramWatches = panel.pane<RamWatchesPane>().view.ramWatches;
    // A tour's debugger is staged, as are the settings beside it (a
    // screenshot step's composite strengths, its bindings): none of it is
    // the user's to save.
    const bool staged = interface.guiTour.active;
    if (openChanged) {
      syncInstrumentation();
      if (!staged) saveCurrentAppConfig();
    }
    if (!staged) saveSession();
  }
  // A save that failed during this frame has the last word in the status.
  if (!unsavedSessionStatus.empty()) {
    status(std::move(unsavedSessionStatus));
    // A moved-from string has unspecified contents, and the test above relies on it being empty.
    unsavedSessionStatus.clear();
  }
}

// `host.open` stands last in the condition, so it is tried only when everything else allows a
// separate window. If it fails, control falls through and `debuggerDetached` becomes false, which
// puts the debugger back in the main window. Failures are forgotten only while the debugger is
// hidden, so hiding and showing it gives the separate window a new chance.
void DebuggerRuntime::syncWindowHost(SDL_Window* window, SDL_GLContext context, RendererBackend backend) {
  // Only beside a main OpenGL window (a headless shell has none). The tours
  // that drive the interface by its input keep the debugger in the main
  // window; the screenshot tour captures the separate window as it is.
  const GuiTour::Config& tour = interface.guiTour;
  const bool drivenTour = tour.active && (tour.keyboardTour || tour.lifecycleTour);
  if (interface.debuggerVisible && backend == RendererBackend::OpenGL && window && !drivenTour &&
      host.open(interface, window, context)) {
    interface.debuggerDetached = host.isOpen();
    return;
  }
  if (host.isOpen()) {
    host.close(window, context);
    // The game's window takes the keyboard back (a window manager may
    // otherwise leave the focus nowhere).
    if (window) SDL_RaiseWindow(window);
  } else if (!interface.debuggerVisible)
    host.forgetFailures();
  interface.debuggerDetached = false;
}

bool DebuggerRuntime::processWindowEvent(const SDL_Event& event, SDL_Window* window, SDL_GLContext context) {
  const bool handled = host.processEvent(event, !interface.showWelcome);
  // F9 hides the debugger from its own window too: the keys typed there
  // never reach the shell's bindings.
  const bool f9 =
      handled && event.type == SDL_EVENT_KEY_DOWN && event.key.key == SDLK_F9 && !event.key.repeat;
  if (handled && (host.consumeCloseRequested() || f9)) {
    // Visibility goes first because the calls after it read it: syncInstrumentation removes the
    // observers and syncWindowHost closes the window. Noting the state before the saves keeps the
    // end of the frame from saving again, and a failed session save still replaces the "hidden"
    // status there.
    interface.debuggerVisible = false;
    syncInstrumentation();
    syncWindowHost(window, context, RendererBackend::OpenGL);
    notePanelPersistenceState();
    saveCurrentAppConfig();
    saveSession();
    status(UI::Text::DebuggerHidden);
  }
  return handled;
}

bool DebuggerRuntime::hasKeyboard() const {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  if (!interface.debuggerVisible || interface.debuggerDetached || !g || !g->NavWindow) return false;
  const ImGuiWindow* window = ImGui::FindWindowByName(UI::trLabel(UI::Text::Debugger));
  // `RootWindowPopupTree` leads from a popup back to the window that opened it, so a focused combo
  // or context menu of the debugger counts as the debugger.
  return window && g->NavWindow->RootWindowPopupTree == window;
}

// The keyboard is handed back on every call, even when nothing is drawn. With no open host, or
// behind the welcome screen or a startup modal, the result is an empty action.
AppUI::Action DebuggerRuntime::renderWindow(SDL_Window* window, SDL_GLContext context) {
  host.returnKeyboard(window);
  if (host.isOpen() && !interface.showWelcome && !interface.startupModalActive)
    return host.render(interface, window, context);
  return AppUI::Action{};
}

// Both lambdas capture the service, so they must be removed before it is destroyed. This function
// keeps no record of being installed; the runtime's `cdlObserversInstalled` does.
void DebuggerService::installCDLObservers(Genesis& console) {
  console.m68k.fetchObserver = [this](uint32_t address, uint32_t byteCount) {
    codeDataLog.addFlags(address, byteCount, CdlCode);
  };
  console.bus.dmaSourceReadObserver = [this](uint32_t address, uint32_t byteCount) {
    codeDataLog.addFlags(address, byteCount, CdlDmaSource);
  };
}

void DebuggerService::uninstallCDLObservers(Genesis& console) {
  console.m68k.fetchObserver = {};
  console.bus.dmaSourceReadObserver = {};
}
