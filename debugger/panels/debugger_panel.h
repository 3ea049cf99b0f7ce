#pragma once
// The debugger's panels: the toolbar and status line, the three workspaces
// and every pane and tab they draw. One object registered with the
// interface for its debugger workspace (the main window's, or the separate
// window's when detached); it draws from the snapshots the runtime fills,
// keeps its view state in the interface's debugger records, and every
// change to the machine leaves as an Action.
#include <cstdint>

#include "debugger/data/debugger_panel_state.h"
#include "ui/ui_panel.h"

class DebuggerPanel final : public UiPanel {
 public:
  static constexpr const char* kId = "debugger";
  explicit DebuggerPanel(AppUI& ui);
  const char* id() const override { return kId; }
  AppUI::PanelPlace place() const override { return AppUI::PanelPlace::DebuggerWorkspace; }
  // The window with the toolbar, the status line and the workspace on show.
  void draw(UiFrame& frame) override;
  // The panel registered with `ui`, registered first when it is not yet.
  static DebuggerPanel& of(AppUI& ui);

  AppUI& host;
  DebuggerPanelView& viewState;
  const DebuggerSnapshots& snaps;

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
