#pragma once
// The debugger panels' records: the view state each pane keeps between
// frames (what it shows and what the user is typing), and the snapshots
// the runtime refreshes before each interface frame for the panes on show.
// Plain values: the interface holds them without a console, the runtime
// reads the view to decide what to capture, and the screenshot tour stages
// both.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "addons/mcd/records/mcd_debug_state.h"
#include "debugger/data/debugger_snapshot_records.h"
#include "debugger/data/memory_view.h"
#include "debugger/data/vdp_debug_tools.h"
#include "debugger/data/vdp_panel_records.h"
#include "machine/records/bus_debug_records.h"
#include "video/vdp_debug.h"

// The memory view: its rows, selection, typing and paste, its own search
// over the rows it shows (the Memory Lab's search is the cheat engine's and
// shares nothing with it), and the assembly injection field.
struct MemoryPaneView {
  MemoryDebugRegion memoryRegion = MemoryDebugRegion::M68KBus;
  uint32_t memoryAddress = 0;  // below the region's size
  int memoryRows = 16;         // raised while a paste preview needs more
  MemoryDebugRegion memorySelectionRegion = MemoryDebugRegion::M68KBus;
  uint32_t memorySelectionAnchor = 0;
  uint32_t memorySelectionCursor = 0;  // the byte typing edits
  bool memorySelectionActive = false;
  bool memoryFocusCursor = false;
  int memoryPendingNibble = -1;  // the high digit typed, -1 for none
  bool memoryPastePending = false;
  uint32_t memoryPasteAddress = 0;
  std::string memoryPasteHex;
  std::string memoryPasteBeforeHex;  // empty until the range could be read
  std::string memoryEditMessage;
  bool memorySearchActive = false;
  bool memorySearchUnknownInitial = false;
  int memorySearchWidth = 0;  // 0 8-bit, 1 16-bit, 2 32-bit
  DebuggerRamSearchCompare memorySearchCompare = DebuggerRamSearchCompare::Changed;
  uint32_t memorySearchValue = 0;
  std::vector<DebuggerRamSearchCandidate> memorySearchStartSet;
  std::vector<DebuggerRamSearchCandidate> memorySearchResults;
  int memorySearchSelected = -1;
  char injectText[256] = {};
};

// The RAM watches (stored in the debugger session) and the rename field.
struct RamWatchesView {
  std::vector<DebuggerRamWatchEntry> ramWatches;
  int ramWatchSelected = -1;
  char ramWatchRenameBuffer[64] = {};
  // Watches removed since the capture numbered ramWatchRemovedCapture, in
  // order: each row reads the value captured for it until the next capture.
  std::vector<uint32_t> ramWatchRemoved;
  uint32_t ramWatchRemovedCapture = 0;
};

// The main 68000's listing: follow the PC or stay at an anchor; its row
// menu was opened once in the current tour step.
struct M68kListingView {
  bool m68kFollowPc = true;
  uint32_t m68kAnchorAddress = 0;
  bool debuggerContextMenuOpened = false;
};

// The sub 68000's listing.
struct SubListingView {
  bool subFollowPc = true;
  uint32_t subAnchorAddress = 0;
};

// The CPU registers: the main or the sub 68000.
struct CpuRegistersView {
  bool cpuViewSub = false;
};

// The preview's selected pixel: active-display and captured-frame
// coordinates (negative frame coordinates: unknown).
struct PixelSelectionView {
  bool selectedPixelValid = false;
  int selectedDisplayX = 0, selectedDisplayY = 0;
  int selectedFrameX = -1, selectedFrameY = -1;
};

// The VRAM tools' choices the asset capture reads.
struct VramToolsView {
  VDPDebugPatternSelection vdpPatternSelection;
  int vramViewerTab = 0;  // 0 Tiles, 1 Hex, 2 Map
  // Make the VRAM viewer's tab bar select `vramViewerTab` on its next frame.
  bool vramViewerTabRequest = false;
  int vdpPreviewPaletteLine = 0;
  int planeMapKind = 0;  // 0 Plane A, 1 Plane B
  int planeMapOriginX = 0, planeMapOriginY = 0;
  int vramAtlasScale = 2;     // 1..4 pixels a VRAM pixel, times uiScale
  int selectedPlaneCell = 0;  // in the captured window's cells
};

// The sprite list: its selection and whether it shows every entry.
struct SpriteListView {
  int selectedSprite = 0;
  bool spriteListShowAll = false;
};

// The VDP Assets tab's CRAM editor: the entry (-1 closed) and the colour
// being edited (red, green, blue, 1).
struct CramEditorView {
  int cramEditIndex = -1;
  float cramEditColour[4] = {0, 0, 0, 1};
};

// The breakpoints panel's inputs for a new breakpoint.
struct BreakpointInputView {
  char expressionInput[256] = {};
  MemoryDebugRegion memoryBreakpointRegion = MemoryDebugRegion::M68KBus;
  uint32_t memoryBreakpointAddress = 0;  // below the region's size
  char memoryBreakpointEndText[16] = {};
  int memoryBreakpointAccessIndex = 0;  // 0 Write, 1 Read, 2 Read/Write
};

// The panel's own requests and status between frames (each pane keeps its
// own view in one of the records above).
struct DebuggerPanelView {
  // The layout changed by a drag or a tab; read and cleared once a frame by
  // the runtime.
  bool debuggerLayoutChanged = false;
  // The symbol map's state for the status line.
  uint64_t symbolCount = 0;
  bool symbolLoadFailed = false;  // a map was found but could not be read
  // Make the Code / ROM and All Tools tab bars select the 68000 listing on
  // their next frame.
  uint8_t codeM68kTabRequest = 0;
  uint8_t allToolsM68kTabRequest = 0;
  // Make the All Tools tab bar select `allToolsTab` on its next frame.
  uint8_t allToolsTabRequest = 0;
};

// Where the Mega-CD board's record came from: nothing yet, a console
// without the board (the record is all zero), or the board.
enum class McdDebugCapture : uint8_t { NotYet, NoBoard, Board };

// What the runtime captured for the visible panes; the panels only read it.
// A panel whose snapshot was never captured says so rather than showing a
// default record's zeros as the machine's state.
struct DebuggerSnapshots {
  std::vector<MemorySnapshotTypedValue> ramWatchValues;
  uint32_t ramWatchCaptures = 0;  // counts the captures of ramWatchValues
  VDPDebugStatusSnapshot vdpStatusSnapshot;
  VDPDebugPixelProvenance selectedPixelProvenance;
  VDPDebugWriterTrace selectedPixelWriters;
  VDPDebugAssetsSnapshot vdpAssetsSnapshot;
  M68KDebugSnapshot m68kSnapshot;
  bool m68kSnapshotValid = false;
  M68KRegisterChangeSet m68kRegisterChanged{};
  Z80DebugSnapshot z80Snapshot;
  M68KDebugSnapshot subM68kSnapshot;
  McdBoardDebugState mcdDebugState;
  McdDebugCapture mcdCapture = McdDebugCapture::NotYet;
  MemoryDebugSnapshot memorySnapshot;
  BusArbitrationInfo busArbitrationSnapshot;
  bool busArbitrationCaptured = false;
  YMDebugSnapshot ymSnapshot;
  bool ymCaptured = false;
  DebuggerStepInfo debuggerStepInfo;
};

// Stores the main 68000's snapshot. Registers are marked changed only after
// the paused machine moved (its master clock or the 68000's cycle count),
// and keep their marks across syncs of the same paused state.
void storeM68KDebugSnapshot(DebuggerSnapshots& snapshots, const M68KDebugSnapshot& snapshot);
// A new debugger session shows nothing of the last one's 68000s.
void clearSessionSnapshots(DebuggerSnapshots& snapshots);
