#pragma once
// The debugger's panels: the toolbar and status line, the three workspaces
// and every pane and tab they draw. One object registered with the
// interface for its debugger workspace (the main window's, or the separate
// window's when detached); it draws from the snapshots its owner (the
// runtime, or a test) fills and hands it when it is made, keeps the panes'
// view state itself, and every change to the machine leaves as an Action.
#include <cstdint>

#include "debugger/data/debugger_panel_state.h"
#include "debugger/data/debugger_view_state.h"
#include "ui/ui_panel.h"

class DebuggerPanel final : public UiPanel {
 public:
  static constexpr const char* kId = "debugger";
  DebuggerPanel(AppUI& ui, const DebuggerSnapshots& snapshots);
  const char* id() const override { return kId; }
  AppUI::PanelPlace place() const override { return AppUI::PanelPlace::DebuggerWorkspace; }
  // The window with the toolbar, the status line and the workspace on show.
  void draw(UiFrame& frame) override;
  // The panel registered with `ui`, made over `snapshots` and registered
  // first when it is not yet (a panel already registered keeps its own).
  static DebuggerPanel& attach(AppUI& ui, const DebuggerSnapshots& snapshots);
  // The panel registered with `ui`, or null.
  static DebuggerPanel* find(AppUI& ui);

  // Drops a memory edit typed but not yet applied (the memory view's
  // paste preview, its texts and a half-typed byte).
  void cancelPendingMemoryEdit();
  // A new debugger session's view: the listings back at `pc`, nothing of the
  // last session's pattern selection or memory edit.
  void resetSessionView(uint32_t pc);

  AppUI& host;
  const DebuggerSnapshots& snaps;
  // The panes' view state and the workspace's layout.
  DebuggerPanelView viewState;
  DebuggerWorkspaceViewState workspace;
  // One-shot requests of the screenshot tour: focus the floating window;
  // make every tab bar select its stored tab.
  bool tourFocusRequest = false;
  bool tourSubTabRequest = false;

  void drawDebuggerVisualWorkspace();
  void drawDebuggerCodeWorkspace();
  // Every tool in one tab bar; the CPU tab nests two more.
  void drawDebuggerAllToolsWorkspace();
  void drawDebuggerVideoTab();
  void drawDebuggerCpuTab();
  void drawDebuggerVdpAssetsTab();
  void drawDebuggerSpritesTab();
  void drawDebuggerSpriteInspector();
  // The VRAM viewer: Tiles, Hex and Map tabs.
  void drawDebuggerVRAMPanel();
  void drawDebuggerVRAMTiles();
  void drawDebuggerVRAMHex();
  void drawDebuggerVRAMMap();
  void drawDebuggerMcdPanel();
  void drawDebuggerPaneHeader(const char* title, DebuggerPaneFocus focus);
  void drawDebuggerControlPanel();
  void drawDebuggerCPUPanel();
  void drawDebuggerDisassemblyPanel();
  void drawDebuggerZ80DisassemblyPanel();
  void drawDebuggerMcdSubDisassemblyPanel();
  void drawDebuggerBreakpointsPanel();
  void drawDebuggerMemoryPanel();
  void drawDebuggerRamWatchesPanel();
  // Shows `address` of `region` in the memory view of All Tools.
  void openDebuggerMemoryAt(MemoryDebugRegion region, uint32_t address);
  // Shows the 68000 listing at `pc` (not following the PC) in Code / ROM.
  void showDebuggerCodeAt(uint32_t pc);
  // The Visual / Core workspace's panels, also drawn by All Tools.
  void drawDebuggerPreviewPanel();
  void drawDebuggerSelectionInspectorPanel();
  void drawDebuggerVDPLayersPanel();
  void drawDebuggerVDPRegistersPanel();
  void drawDebuggerVDPEventsPanel();
  void drawDebuggerDebugMessagesPanel();
  // The Code / ROM details' Bus and Audio tabs.
  void drawDebuggerBusArbitrationPanel();
  void drawDebuggerYMProfilerPanel();
};
