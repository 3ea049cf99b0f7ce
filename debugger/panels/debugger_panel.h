#pragma once
// The debugger's panels: the toolbar and status line, the three workspaces
// and every pane and tab they draw. One object registered with the
// interface for its debugger workspace (the main window's, or the separate
// window's when detached); it draws from the snapshots its owner (the
// runtime, or a test) fills and hands it when it is made, owns the panes
// (debugger_panes.h), each with its own view state, and every change to the
// machine leaves as an Action.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "debugger/data/debugger_panel_state.h"
#include "debugger/data/debugger_view_state.h"
#include "debugger/panels/debugger_panes.h"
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

  // The panes by id, each registered once when the panel is made (null for
  // an unknown id).
  DebuggerPane* findPane(std::string_view id) const;
  // Draws the pane `id` where the caller's layout stands.
  void drawPane(std::string_view id);
  // The registered pane of class P: the runtime reads what to capture and
  // the tour stages a view through it.
  template <class P>
  P& pane() const {
    return static_cast<P&>(*findPane(P::kId));
  }

  AppUI& host;
  const DebuggerSnapshots& snaps;
  // The panel's own requests and status (each pane holds its own view) and
  // the workspace's layout.
  DebuggerPanelView viewState;
  DebuggerWorkspaceViewState debuggerWorkspace;
  // One-shot requests of the screenshot tour: focus the floating window;
  // make every tab bar select its stored tab.
  bool guiTourFocusRequest = false;
  bool guiTourSubTabRequest = false;

  // The workspaces: each lays out panes by id.
  void drawDebuggerVisualWorkspace();
  void drawDebuggerCodeWorkspace();
  // Every tool in one tab bar; the CPU tab nests two more.
  void drawDebuggerAllToolsWorkspace();
  void drawDebuggerVideoTab();
  void drawDebuggerCpuTab();
  void drawDebuggerPaneHeader(const char* title, DebuggerPaneFocus focus);

 private:
  std::vector<std::unique_ptr<DebuggerPane>> panes_;
};
