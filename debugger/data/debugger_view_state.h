#pragma once
// The debugger workspace's layout as the interface keeps it: which
// workspace is shown, the split shares, the focused pane and the tab each
// tab bar remembers. The first seven fields are stored in the per-ROM
// debugger session.
#include <cstdint>

#include "debugger/data/debugger_snapshot_records.h"
#include "video/vdp_debug.h"

enum class DebuggerPaneFocus : int32_t { None = 0, Primary = 1, Secondary = 2, Details = 3 };

struct DebuggerWorkspaceViewState {
  int32_t mode = 0;  // 0 Visual / Core, 1 Code / ROM, 2 All Tools
  int32_t visualPrimaryPercent = 66;
  int32_t visualDetailsPercent = 34;
  bool visualDetailsOpen = true;
  int32_t codePrimaryPercent = 68;
  int32_t codeDetailsPercent = 34;
  bool codeDetailsOpen = true;
  DebuggerPaneFocus paneFocus = DebuggerPaneFocus::None;
  int32_t visualUpperTab = 0;  // narrow layout: 0 the primary pane
  int32_t codeUpperTab = 0;
  int32_t visualDetailsTab = 0;
  int32_t codeDetailsTab = 1;          // 1 Memory, 2 Bus, 3 YM
  int32_t allToolsTab = 0;             // 0 Video ... 6 Mega CD
  int32_t allToolsCpuTab = 0;          // 0 Registers ... 4 Audio
  int32_t codeDisassemblyTab = 0;      // 0 68K, 1 Z80, 2 Sub
  int32_t allToolsDisassemblyTab = 0;  // 0 M68K, 1 Z80, 2 Sub 68K
  bool compactLayout = false;          // narrower than 860 points at the layout scale
  // The debugger's view of the picture: Plane B, Plane A, Window, Sprites,
  // Backdrop, low priority, high priority.
  VDPDebugRenderConfig layers;
};

// Which snapshots the visible panes need: the layout, a selected preview
// pixel, the VRAM panel on Hex, watches present, a Mega-CD present, the CPU
// panel on the sub 68000.
DebuggerSnapshotDemand debuggerSnapshotDemand(const DebuggerWorkspaceViewState& workspace, bool pixelSelected,
                                              bool vramHexView, bool hasRamWatches, bool megaCdPresent,
                                              bool subCpuSelected);
