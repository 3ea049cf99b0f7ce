// Which snapshots the debugger's visible panes need: the runtime captures
// only those, and the panel shows the scanline only when it is fresh.
#include "debugger/data/debugger_view_state.h"

// Each workspace mode reads just its own tabs, and fields that its branch does not assign keep the
// defaults of a fresh record.
DebuggerSnapshotDemand debuggerSnapshotDemand(const DebuggerWorkspaceViewState& w, bool pixelSelected,
                                              bool vramHexView, bool hasRamWatches, bool megaCdPresent,
                                              bool subCpuSelected) {
  DebuggerSnapshotDemand d;
  // A listing tab: the sub CPU's without a Mega-CD falls back to the main one.
  const auto listing = [&](int32_t tab) {
    if (tab == 0) {
      d.m68kLines = 24;
    } else if (tab == 1) {
      d.z80Lines = 12;
    } else if (tab == 2) {
      if (megaCdPresent)
        d.subLines = 24;
      else
        d.m68kLines = 24;
    }
  };
  const bool narrow = w.compactLayout;
  switch (w.mode) {
    case 0: {
      d.vdpStatus = true;
      bool inspectorShown = false;
      // With no focused pane the wide layout shows both panes at once, while the compact one shows
      // the upper tab's pane alone: compact with visualUpperTab 0 leaves the inspector hidden, so
      // even a selected pixel asks for no trace.
      if (w.paneFocus == DebuggerPaneFocus::None)
        inspectorShown = !narrow || w.visualUpperTab != 0;
      else
        inspectorShown = w.paneFocus == DebuggerPaneFocus::Secondary;
      d.pixelTrace = pixelSelected && inspectorShown;
      break;
    }
    case 1: {
      bool primary, secondary, details;
      if (w.paneFocus == DebuggerPaneFocus::None) {
        primary = !narrow || w.codeUpperTab == 0;
        secondary = !narrow || w.codeUpperTab != 0;
        details = w.codeDetailsOpen;
      } else {
        // A focused pane hides the other two, so codeDetailsOpen has no say here.
        primary = w.paneFocus == DebuggerPaneFocus::Primary;
        secondary = w.paneFocus == DebuggerPaneFocus::Secondary;
        details = w.paneFocus == DebuggerPaneFocus::Details;
      }
      if (primary) listing(w.codeDisassemblyTab);
      d.subCpu = secondary && megaCdPresent && subCpuSelected;
      // Watches count as visible in the secondary pane or on the Memory details tab.
      d.ramWatches = hasRamWatches && (secondary || (details && w.codeDetailsTab == 1));
      if (details) {
        d.memory = w.codeDetailsTab == 1;
        d.busArbitration = w.codeDetailsTab == 2;
        d.ym = w.codeDetailsTab == 3;
      }
      break;
    }
    case 2: {
      const int32_t t = w.allToolsTab, s = w.allToolsCpuTab;
      d.vdpStatus = t == 0 || t == 5;
      d.pixelTrace = t == 0 && pixelSelected;
      // Tab 3 needs memory bytes only in its hex view; the asset capture is requested either way.
      d.memory = t == 2 || (t == 3 && vramHexView);
      d.ramWatches = t == 2 && hasRamWatches;
      d.vdpAssets = t == 3 || t == 4;
      d.sprites = t == 5;
      d.busArbitration = t == 1 && s == 3;
      d.ym = t == 1 && s == 4;
      if (t == 1 && s == 1) listing(w.allToolsDisassemblyTab);
      d.subCpu = t == 1 && s == 0 && megaCdPresent && subCpuSelected;
      d.mcdBoard = t == 6 && megaCdPresent;
      break;
    }
    // A mode outside 0..2 is no error: the record goes back with its defaults.
    default: break;
  }
  return d;
}
