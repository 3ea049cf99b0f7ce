#pragma once
// What the debugger's panels share: hex text, the monospace font of the
// current context, the current-PC row colour, the tab bars that remember
// their tab, and the screenshot tour's scroll contract.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "debugger/data/debugger_snapshot_records.h"
#include "debugger/data/memory_view.h"
#include "debugger/data/vdp_panel_records.h"
#include "imgui.h"
#include "ui/font_record.h"
#include "ui/gui_tour.h"

class DebuggerPanel;

namespace DebuggerPanels {

// Upper-case hexadecimal, zero-padded to `digits`.
std::string hex(uint32_t value, int digits);

// A memory region's and a stop's names, translated.
const char* regionText(MemoryDebugRegion region);
const char* stopReasonText(DebuggerStopReason reason);
// A tile's flips as the tables show them: "HV", "H", "V" or "-".
const char* flipsText(bool hflip, bool vflip);

// Pushes the current atlas's monospace font for its lifetime.
class MonoFont {
 public:
  MonoFont() { ImGui::PushFont(UI::currentMonoFont(), 0.0f); }
  ~MonoFont() { ImGui::PopFont(); }
  MonoFont(const MonoFont&) = delete;
  MonoFont& operator=(const MonoFont&) = delete;
};

// The theme's accent with alpha $33: the row of the current PC.
ImU32 currentPcRowColour();
ImU32 semanticU32(int semanticColour);

// Starts a tab of a bar that remembers its tab in `stored`: the tab is
// selected this frame when `reselect` is set and `index` is the stored one.
// When the tab is open and `hold` is clear its index is written back.
bool beginRememberedTab(const char* label, int index, int32_t& stored, bool reselect, bool hold);

// The screenshot tour holds a staged tab: the bars keep their stored tab
// and a tab request lives until its tab is drawn.
bool debuggerTourTabHold(const DebuggerPanel& ui);

// The CDL column of a memory row: "C", "D", "M" for bits 0-2 of each
// byte's flags, "." for none or past the flag list, one blank between.
std::string debuggerCdlText(const MemoryDebugRow& row);

// A Mega-CD drive packet as ten hex digits (each byte's low nibble), one
// blank between: always 19 characters.
std::string mcdPacketText(const uint8_t packet[10]);

// A scrolled region's part of the tour's page contract: reported as the
// primary scroll owner, then scrolled to the step's fraction (or to the top
// on a step's first frame); `horizontal` scrolls that way too.
void observeTourScroll(GuiTour::Config& tour, bool horizontal);

// The small button of the VDP panels' rows: no vertical frame padding, at
// least 24 pixels each way, on the line's text baseline.
bool compactButton(const char* label);

// What a writer row's buttons asked for; the caller zeroes it before its
// rows and carries it out after them.
struct DebuggerWriterNavigation {
  bool openMemory = false;
  MemoryDebugRegion region = MemoryDebugRegion::M68KBus;
  uint32_t address = 0;
  bool openCode = false;
  uint32_t codeAddress = 0;
  bool addBreakpoint = false;
  uint32_t breakpointStart = 0;
  uint32_t breakpointEnd = 0;  // inclusive
};

// One Action 119: a write breakpoint over first..last of `region`.
void addAssetWriteBreakpoint(DebuggerPanel& ui, MemoryDebugRegion region, uint32_t first, uint32_t last);

// Asks the debugger to trace the DMA that last wrote VDP storage `address`
// (the Action the Trace ... source buttons push).
void pushVdpDmaTrace(DebuggerPanel& ui, uint32_t address);

// The pattern picker the VDP Assets tab and the VRAM viewer share: the
// pattern index (plain addressing, AND $7FF), the preview palette line 0..3
// and the "Pattern $%03X" line of the last capture.
void patternSelectionInputs(DebuggerPanel& ui);

// Carries out a row's request: the code first, else the memory view (the
// breakpoint request is the caller's).
void followWriterNavigation(DebuggerPanel& ui, const DebuggerWriterNavigation& navigation);

// One who-wrote-this row: the newest recorded write into the slot's range,
// its copy menu, the buttons that open its target, its PC or DMA source,
// and (with `allowBreakpoint`) a write breakpoint over the range. `label`
// is English: the row's id, shown translated.
void writerTraceRow(const char* label, const VDPDebugWriterTraceSlot& slot,
                    DebuggerWriterNavigation& navigation, bool allowBreakpoint);

// The largest rectangle of the source's aspect inside (x, y, width,
// height), centred; size 0 for an empty rectangle or source. No rounding.
struct DebuggerPreviewRect {
  float x = 0, y = 0, width = 0, height = 0;
};
// The CRAM word of an editing colour (red, green, blue in 0..1): each
// channel's byte keeps its top three bits.
uint16_t debuggerCramWordFromColour(const float rgb[3]);

// A sprite entry the list shows without "Show all": some column and line on
// the width x height display (8 lines a cell), and a raw X other than 0.
bool debuggerSpriteVisible(const VDPDebugSpriteEntry& e, int width, int height);

// The SAT canvas: the active display at k = 280 x uiScale / width points a
// pixel, one box per sprite entry, and the index labels that fit. The
// content holds the whole display, from its top-left, and reaches right
// and down to hold every box that meets it whole (the canvas scrolls where
// that is larger than its view); positions are points from the content's
// top-left.
struct DebuggerSatCanvasBox {
  int index = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ImU32 colour = 0;
  float thickness = 1;
  // Drawn at (labelX, labelY), inside the box and clear of every other
  // label: the index, the index cut short with the ellipsis, or nothing
  // (the box's hover shows the index whole).
  std::string label;
  float labelX = 0, labelY = 0;
};
struct DebuggerSatCanvasLayout {
  float scale = 0;
  float displayWidth = 0, displayHeight = 0;
  float contentWidth = 0, contentHeight = 0;
  std::vector<DebuggerSatCanvasBox> boxes;  // in table order
};
// `measure` gives a text's size in the label font; `ellipsis` is the text
// that ends a shortened label.
DebuggerSatCanvasLayout debuggerSatCanvasLayout(const std::vector<VDPDebugSpriteEntry>& sprites, int width,
                                                int height, float uiScale, int selectedSprite,
                                                const std::function<ImVec2(const std::string&)>& measure,
                                                const std::string& ellipsis);

DebuggerPreviewRect debuggerFitPreviewRect(float x, float y, float width, float height, int sourceWidth,
                                           int sourceHeight);

}  // namespace DebuggerPanels
