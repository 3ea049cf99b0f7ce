#pragma once
// The debugger's panes: one class each, holding its own view state, made
// and registered once by the panel (debugger_panel.cpp lists them). The
// workspaces draw a pane by its id; a pane reads the snapshots through the
// panel and reaches another pane only through the panel's registry.
#include <cstdint>

#include "debugger/data/debugger_panel_state.h"
#include "debugger/data/debugger_view_state.h"

class AppUI;
class DebuggerPanel;

class DebuggerPane {
 public:
  explicit DebuggerPane(DebuggerPanel& panel);
  virtual ~DebuggerPane() = default;
  DebuggerPane(const DebuggerPane&) = delete;
  DebuggerPane& operator=(const DebuggerPane&) = delete;
  // Unique among the panel's panes; the workspaces' layouts name it.
  virtual const char* id() const = 0;
  virtual void draw() = 0;

 protected:
  DebuggerPanel& panel;
  AppUI& host;
  const DebuggerSnapshots& snaps;
  DebuggerWorkspaceViewState& debuggerWorkspace;
};

// The memory view: rows, selection, typing, copy and paste, Inject and its search.
class MemoryPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "memory";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  // Shows `address` of `region` (All Tools shows its Memory tab).
  void openAt(MemoryDebugRegion region, uint32_t address);
  // Drops a memory edit typed but not yet applied.
  void cancelPendingEdit();
  MemoryPaneView view;
};

// The RAM watches with their captured values.
class RamWatchesPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "ram-watches";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  RamWatchesView view;
};

// Run, step and the raster and frame controls.
class ControlPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "control";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The 68000 registers (main or sub), the flags and the prefetch.
class CpuRegistersPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "cpu-registers";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  CpuRegistersView view;
};

// The main 68000's listing.
class M68kListingPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "m68k-listing";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  // Shows the listing at `pc` (not following the PC) in Code / ROM.
  void showAt(uint32_t pc);
  M68kListingView view;
};

// The Z80's listing.
class Z80ListingPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "z80-listing";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The sub 68000's listing.
class SubListingPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "sub-listing";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  SubListingView view;
};

// The breakpoint lists and the inputs for a new one.
class BreakpointsPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "breakpoints";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  BreakpointInputView view;
};

// The frame preview and its selected pixel.
class PreviewPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "preview";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  PixelSelectionView view;
};

// What the preview's selected pixel is made of, and who wrote it.
class SelectionInspectorPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "selection-inspector";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The layer toggles of the debugger's picture.
class VdpLayersPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "vdp-layers";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The VDP registers and FIFO.
class VdpRegistersPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "vdp-registers";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The VDP's recent writes, CRAM and DMA events.
class VdpEventsPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "vdp-events";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The messages the game wrote to the debug ports.
class DebugMessagesPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "debug-messages";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The VRAM viewer: Tiles, Hex and Map tabs.
class VramViewerPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "vram";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  void drawTiles();
  void drawHex();
  void drawMap();
  VramToolsView view;
};

// The SAT canvas, the sprite list and its inspector.
class SpritesPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "sprites";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  void drawInspector();
  SpriteListView view;
};

// The palette with the CRAM editor and the pattern preview.
class VdpAssetsPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "vdp-assets";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
  CramEditorView view;
};

// The Mega-CD board's tabs.
class McdPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "mega-cd";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// Bus arbitration and wait states.
class BusArbitrationPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "bus-arbitration";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};

// The YM2612's busy window and access faults.
class YmProfilerPane final : public DebuggerPane {
 public:
  static constexpr const char* kId = "ym-profiler";
  using DebuggerPane::DebuggerPane;
  const char* id() const override { return kId; }
  void draw() override;
};
