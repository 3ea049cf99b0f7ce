// The video chip's panels: the layer switches with the raster-pixel
// breakpoint, the registers, and the events panel with its recent writes,
// live FIFO, frame figures and recorded DMA / CRAM events. The writer row
// is shared with the selection inspector.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace DebuggerPanels {

// Draws a small bordered button and returns true in the frame it is clicked. Its size has a floor
// of 24 by 24, so a one-letter label still leaves a usable target. The height ignores the normal
// vertical frame padding, which keeps the button close to the height of a text row.
bool compactButton(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  // The measured text stops at "##", so an id hidden in the label adds no width.
  const char* end = ImGui::FindRenderedTextEnd(label);
  const float textWidth = ImGui::CalcTextSize(label, end).x;
  const ImVec2 size(std::max(textWidth + 2.0f * style.FramePadding.x, 24.0f),
                    std::max(ImGui::GetFontSize(), 24.0f));
  // The theme's secondary button: a card-coloured face and a bordered frame,
  // so that a row's buttons read as buttons beside its text.
  const UITheme::ButtonStyle st = UITheme::buttonStyle(UITheme::Secondary);
  // The colours pushed here and the two style variables below must be balanced by the pops after
  // the button: five colours and two variables. If the theme's push changes its count, the pop has
  // to follow, or ImGui's style stack drifts for whatever is drawn next.
  UITheme::pushButtonColors(st);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, st.borderSize);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(style.FramePadding.x, 0.0f));
  ImGui::AlignTextToFramePadding();
  const bool pressed = ImGui::Button(label, size);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(5);
  return pressed;
}

// Packs a write breakpoint into a host action. The region and first address travel as numbers,
// while the last address travels as hex text of at least four digits: 0x7E becomes "007E", and
// 0x1FFFF keeps its five digits.
void addAssetWriteBreakpoint(DebuggerPanel& ui, MemoryDebugRegion region, uint32_t first, uint32_t last) {
  AppUI::Action a;
  a.type = AppUI::AddMemoryBreakpoint;
  a.text = "write";
  a.value = static_cast<int32_t>(region);
  a.value2 = static_cast<int32_t>(first);
  a.value3 = 0;
  char lastText[16];
  std::snprintf(lastText, sizeof lastText, "%04X", last);
  a.text2 = lastText;
  ui.host.pushAction(a);
}

// Asks the host for a DMA trace by address alone. The Map tab uses it for a nametable entry as
// well as for a tile's pattern data, and just the address tells the two requests apart.
void pushVdpDmaTrace(DebuggerPanel& ui, uint32_t address) {
  AppUI::Action a;
  a.type = AppUI::TraceVdpDma;
  a.value = 0;
  a.value2 = static_cast<int32_t>(address);
  ui.host.pushAction(a);
}

// Edits the pattern number and preview palette line on local copies and stores them when a widget
// reports a change. The number wraps at 2,048, so stepping down from 0 gives 2047 and 2049 plus 1
// gives 2. A change also resets the selection to plain addressing, dropping what a plane cell had
// set.
void patternSelectionInputs(DebuggerPanel& ui) {
  int32_t index = ui.pane<VramViewerPane>().view.vdpPatternSelection.patternIndex;
  const int32_t step = 1, fastStep = 100;
  if (ImGui::InputScalar(UI::trLabel(UI::Text::PatternIndex), ImGuiDataType_S32, &index, &step, &fastStep,
                         "%d"))
    ui.pane<VramViewerPane>().view.vdpPatternSelection = {index & 0x7FF, 0, 0, false};
  int32_t line = ui.pane<VramViewerPane>().view.vdpPreviewPaletteLine;
  const int32_t lowest = 0, highest = 3;
  // The clamp repeats the slider's limits because ImGui lets a value typed into a slider go past
  // them. The atlas multiplies this line by 16 to index the palette.
  if (ImGui::SliderScalar(UI::trLabel(UI::Text::PreviewPalette), ImGuiDataType_S32, &line, &lowest, &highest,
                          "%d"))
    ui.pane<VramViewerPane>().view.vdpPreviewPaletteLine = std::clamp(line, 0, 3);
  // This prints the pattern of the last capture, not the number just entered, so the two can
  // differ until a capture catches up.
  ImGui::Text(UI::tr(UI::Text::Pattern_c09daea3),
              static_cast<unsigned>(ui.snaps.vdpAssetsSnapshot.selectedPattern.patternIndex));
}

// Carries out what the writer rows asked for, and code wins if both targets are set. A breakpoint
// request is not handled here: a caller that lets rows offer one must read addBreakpoint and its
// range itself.
void followWriterNavigation(DebuggerPanel& ui, const DebuggerWriterNavigation& navigation) {
  if (navigation.openCode)
    ui.pane<M68kListingPane>().showAt(navigation.codeAddress);
  else if (navigation.openMemory)
    ui.pane<MemoryPane>().openAt(navigation.region, navigation.address);
}

// Draws one writer and records clicks in the navigation without acting on them. Fields are set but
// not cleared, so a caller can pass one fresh struct through many rows and follow it once
// afterwards. The label serves as translation key and as id scope, so callers that repeat a label
// need an outer id.
void writerTraceRow(const char* label, const VDPDebugWriterTraceSlot& slot,
                    DebuggerWriterNavigation& navigation, bool allowBreakpoint) {
  ImGui::PushID(label);
  ImGui::SeparatorText(UI::tr(label));
  // Shared by the found and not-found paths. It takes the range from the slot, so a caller that
  // allows breakpoints has to fill rangeStart and rangeEnd.
  const auto breakpointButton = [&] {
    if (allowBreakpoint && compactButton(UI::trLabel(UI::Text::AddAssetWriteBreakpoint))) {
      navigation.addBreakpoint = true;
      navigation.region = slot.region;
      navigation.breakpointStart = slot.rangeStart;
      navigation.breakpointEnd = slot.rangeEnd;
    }
  };
  // With no writer found, the event is not read. The asset can still be opened and watched, and
  // the early return needs its own PopID to match the push above.
  if (!slot.found) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::NoMatchingWriteRemainsInRecentHistory));
    if (compactButton(UI::trLabel(UI::Text::OpenAsset))) {
      navigation.openMemory = true;
      navigation.region = slot.region;
      navigation.address = slot.address;
    }
    breakpointButton();
    ImGui::PopID();
    return;
  }
  const VDPDebugMemoryWriteEvent& w = slot.event;
  ImGui::TextWrapped(UI::tr(UI::Text::WroteTo), UI::tr(vdpWriteOriginName(w.origin)), w.value,
                     regionText(slot.region), slot.address);
  // The popup attaches to the last item drawn, so it must directly follow the text line for a
  // right click there to open it.
  if (ImGui::BeginPopupContextItem("WriterCopy")) {
    if (ImGui::MenuItem(UI::trLabel(UI::Text::CopyAddress)))
      ImGui::SetClipboardText(hex(slot.address, MemoryDebugView::addressDigits(slot.region)).c_str());
    // A byte is copied with two digits and anything else with four: the value 7 becomes "07" or
    // "0007".
    if (ImGui::MenuItem(UI::trLabel(UI::Text::CopyValue)))
      ImGui::SetClipboardText(hex(w.value, w.byteCount == 1 ? 2 : 4).c_str());
    ImGui::EndPopup();
  }
  if (compactButton(UI::trLabel(UI::Text::OpenTarget))) {
    navigation.openMemory = true;
    navigation.region = slot.region;
    navigation.address = slot.address;
  }
  // The digits are part of the id, so two rows' buttons never share one.
  const auto addressButton = [](const char* text, uint32_t address) {
    const std::string digits = hex(address & 0xFFFFFF, 6);
    // ImGui builds the id from "###" onwards, so the translated caption can change with the
    // language while the button stays the same one.
    const std::string label = std::string(UI::tr(text)) + digits + "###" + text + digits;
    return compactButton(label.c_str());
  };
  // A program counter takes precedence, and a DMA source is offered when there is none. That
  // source lies on the 68K bus, so its button sets that region instead of the slot's own.
  if (w.hasPc) {
    ImGui::SameLine();
    if (addressButton(UI::Text::OpenPC, w.pc)) {
      navigation.openCode = true;
      navigation.codeAddress = w.pc;
    }
  } else if (w.hasDmaSource) {
    ImGui::SameLine();
    if (addressButton(UI::Text::OpenDMASource, w.dmaSource)) {
      navigation.openMemory = true;
      navigation.region = MemoryDebugRegion::M68KBus;
      navigation.address = w.dmaSource;
    }
  }
  breakpointButton();
  if (ImGui::TreeNode(UI::trLabel(UI::Text::Timing))) {
    ImGui::TextDisabled(UI::tr(UI::Text::CommittedAtVLineMCLKAbsoluteMCLK), w.commitLine, w.commitLineMclk,
                        static_cast<unsigned long long>(w.commitMclk));
    // The queueing position is shown just when it differs from the commit position. A write that
    // was committed where it was queued would repeat the line above.
    if (w.queuedLine != w.commitLine || w.queuedLineMclk != w.commitLineMclk)
      ImGui::TextDisabled(UI::tr(UI::Text::QueuedAtVLineMCLK), w.queuedLine, w.queuedLineMclk);
    ImGui::TreePop();
  }
  ImGui::PopID();
}

}  // namespace DebuggerPanels

using namespace DebuggerPanels;

namespace {

// True while the tour shows the Details pane in workspace mode 0, which is when the registers and
// events panes report themselves as surfaces.
bool visualDetailsCapture(const DebuggerPanel& ui) {
  return ui.host.guiTour.active && ui.debuggerWorkspace.mode == 0 &&
         ui.debuggerWorkspace.paneFocus == DebuggerPaneFocus::Details;
}

// Names the target from the low four bits, so higher bits in the code do not matter: 0x21 reads as
// 1, VRAM.
const char* fifoTargetName(uint8_t code) {
  switch (code & 15) {
    case 0: return UI::tr(UI::Text::VRAMRead);
    case 1: return "VRAM";
    case 3: return "CRAM";
    case 4: return UI::tr(UI::Text::VSRAMRead);
    case 5: return "VSRAM";
    default: return UI::tr(UI::Text::Unknown);
  }
}

// A sortable handle on one recorded event. The kind decides which of the two snapshot vectors the
// index points into, and frame and clock are copied so that sorting need not look there.
struct EventRef {
  uint8_t kind;  // 0 DMA, 1 CRAM
  uint64_t index;
  uint64_t frame;
  uint64_t frameMclk;
};

}  // namespace

void VdpLayersPane::draw() {
  // Kept for the life of the process, like the breakpoint it aims.
  static int32_t rasterPixel[2] = {0, 0};
  VDPDebugRenderConfig& stored = debuggerWorkspace.layers;
  // ImGui checkboxes need bool storage, so the stored fields are copied out and written back on a
  // change. This order, the names below and the write-back list must agree, or a checkbox would
  // switch another layer.
  bool flags[7] = {stored.planeB != 0,      stored.planeA != 0,   stored.window != 0,
                   stored.sprites != 0,     stored.backdrop != 0, stored.lowPriority != 0,
                   stored.highPriority != 0};
  bool changed = false;
  ImGui::TextUnformatted(UI::tr(UI::Text::VDPLayers_f7e1207d));
  const char* names[7] = {UI::Text::PlaneB,   UI::Text::PlaneA,      UI::Text::Window,      UI::Text::Sprites,
                          UI::Text::Backdrop, UI::Text::LowPriority, UI::Text::HighPriority};
  for (int i = 0; i < 7; ++i) {
    if (i == 5) {
      ImGui::Separator();
      ImGui::TextUnformatted(UI::tr(UI::Text::Priority));
    }
    // The compound assignment evaluates the checkbox whatever changed already holds. A
    // short-circuiting "or" would stop drawing the remaining boxes after the first change.
    changed |= ImGui::Checkbox(UI::trLabel(names[i]), &flags[i]);
  }
  if (host.roleButton(UI::Text::EnableAll, UITheme::Secondary)) {
    std::fill(std::begin(flags), std::end(flags), true);
    changed = true;
  }
  ImGui::InputInt2(UI::trLabel(UI::Text::RasterPixel), rasterPixel);
  // Handled before the early return below, so a breakpoint can be set without touching a layer.
  if (host.roleButton(UI::Text::BreakOnPixel, UITheme::Secondary)) {
    AppUI::Action a;
    a.type = AppUI::AddRasterBreakpoint;
    a.value = rasterPixel[0];
    a.value2 = rasterPixel[1];
    host.pushAction(a);
  }
  if (!changed) return;
  // The workspace copy is updated first because the action is filled from it, which gives the host
  // the same switches the panel shows next frame.
  stored = {flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6]};
  AppUI::Action a;
  a.type = AppUI::SetDebugLayers;
  a.layers = stored;
  host.pushAction(a);
}

void VdpRegistersPane::draw() {
  if (visualDetailsCapture(panel)) host.recordGuiTourSurface("debugger-visual-registers");
  const VDPDebugStatusSnapshot& v = snaps.vdpStatusSnapshot;
  ImGui::Text(UI::tr(UI::Text::Scanline), v.scanline, v.linesPerFrame);
  ImGui::Text(UI::tr(UI::Text::ActiveX), v.activeWidth, v.activeHeight);
  ImGui::Text(UI::tr(UI::Text::Standard), UI::tr(v.videoStandard == 1 ? "PAL" : "NTSC"));
  ImGui::Text(UI::tr(UI::Text::Display), UI::tr(v.displayEnabled ? UI::Text::Enabled : UI::Text::Disabled));
  MonoFont mono;
  // Four registers to a line: the last pass starts at 20 and prints up to 23.
  for (int r = 0; r < 24; r += 4)
    ImGui::Text("R%02d %02X   R%02d %02X   R%02d %02X   R%02d %02X", r, v.registers[r], r + 1,
                v.registers[r + 1], r + 2, v.registers[r + 2], r + 3, v.registers[r + 3]);
}

void VdpEventsPane::draw() {
  if (visualDetailsCapture(panel)) host.recordGuiTourSurface("debugger-visual-events");
  const VDPDebugStatusSnapshot& v = snaps.vdpStatusSnapshot;
  const float s = host.uiScale;
  ImGui::TextWrapped("%s", UI::tr(UI::Text::LiveVDPQueueAndBoundedEventsRecordedWhileTheDebuggerIsOpen));

  ImGui::SeparatorText(UI::tr(UI::Text::RecentVDPWrites));
  ImGui::TextDisabled("%s", UI::tr(UI::Text::NewestFirstShowingUpTo32RetainedVRAMCRAMOrVSRAMWrites));
  // One request is shared by the whole list and followed after the child has ended, so opening
  // another pane does not happen in the middle of the rows.
  DebuggerWriterNavigation navigation;
  if (v.recentWrites.empty()) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::NoWritesRecordedWhileTheDebuggerHasBeenOpen));
  } else {
    if (ImGui::BeginChild("VDPRecentWrites", ImVec2(0, 240.0f * s), ImGuiChildFlags_Borders)) {
      // The list is stored oldest first and walked backwards. Counting from the size down to 1 and
      // indexing n - 1 avoids an unsigned counter wrapping below zero.
      for (size_t n = v.recentWrites.size(); n >= 1; --n) {
        const VDPDebugMemoryWriteEvent& w = v.recentWrites[n - 1];
        // The rows share one label, so this number is what keeps their buttons and popups apart.
        ImGui::PushID(static_cast<int>(n));
        // The slot is assembled from the event itself. Its breakpoint range stays unset, which is
        // fine because the row is drawn with breakpoints disallowed.
        VDPDebugWriterTraceSlot slot;
        slot.found = true;
        slot.region = w.region;
        slot.address = w.address;
        slot.event = w;
        writerTraceRow(UI::Text::Write, slot, navigation, false);
        ImGui::PopID();
      }
      if (host.guiTour.active) observeTourScroll(host.guiTour, false);
    }
    // ImGui requires EndChild even when BeginChild returned false, hence its place outside the
    // condition.
    ImGui::EndChild();
  }
  followWriterNavigation(panel, navigation);

  ImGui::SeparatorText(UI::tr(UI::Text::LiveWriteFIFO));
  ImGui::Text(UI::tr(UI::Text::OfSlotsOccupied), v.fifoOccupied, v.fifoCapacity);
  if (v.fifoFull) {
    ImGui::SameLine();
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(semanticU32(int(UITheme::SemanticColor::Danger))), "%s",
                       UI::tr(UI::Text::FullCPUWaitingForDTACK));
  }
  // A negative count gives no rows and so the empty-queue text below; a count above four is cut to
  // four.
  const int rows = std::clamp(v.fifoCount, 0, 4);
  for (int i = 0; i < rows; ++i) {
    const VDPDebugFifoEntry& e = v.fifoEntries[i];
    ImGui::PushID(i);
    ImGui::Separator();
    const char* suffix = !e.byteWrite ? "" : e.lowByte ? " (low byte)" : " (high byte)";
    ImGui::TextWrapped("%d. %s $%04X  <-  $%04X%s", i + 1, fifoTargetName(e.code), e.vdpAddress, e.value,
                       suffix);
    ImGui::TextDisabled(UI::tr(UI::Text::QueuedVLineMCLK), e.queuedLine, e.queuedLineMclk);
    const uint8_t code = e.code & 15;
    // Codes 1, 3 and 5 are the write targets, so read and unknown entries get no button. The
    // region choice relies on this test: what is neither 1 nor 3 must be VSRAM. The button opens
    // the storage address, a separate field from the VDP address printed above.
    if (code == 1 || code == 3 || code == 5) {
      if (compactButton(UI::trLabel(UI::Text::OpenDestination))) {
        const MemoryDebugRegion region = code == 1   ? MemoryDebugRegion::VRAM
                                         : code == 3 ? MemoryDebugRegion::CRAM
                                                     : MemoryDebugRegion::VSRAM;
        panel.pane<MemoryPane>().openAt(region, e.storageAddress);
      }
    }
    ImGui::PopID();
  }
  if (rows == 0) ImGui::TextDisabled("%s", UI::tr(UI::Text::QueueEmptyThisIsTheCurrentStateNotWriteHistory));

  ImGui::SeparatorText(UI::tr(UI::Text::ThisFrame));
  ImGui::TextWrapped(UI::tr(UI::Text::N68KStallCyclesFIFODMA),
                     static_cast<unsigned long long>(v.fifoStallCycles),
                     static_cast<unsigned long long>(v.dmaStallCycles),
                     static_cast<unsigned long long>(v.fifoStallCycles + v.dmaStallCycles));
  ImGui::TextWrapped(UI::tr(UI::Text::DMAWordsRemainingSlotsLineActiveVBlankCurrent), v.h40 ? "H40" : "H32",
                     UI::tr(v.dmaActive ? UI::Text::Active : UI::Text::Idle_4fb62348),
                     static_cast<unsigned>(v.wordsRemaining), v.activeSlotsPerLine, v.blankSlotsPerLine,
                     v.currentSlotsPerLine);

  ImGui::SeparatorText(UI::tr(UI::Text::RecentRecordedEvents));
  ImGui::TextWrapped(
      "%s",
      UI::tr(UI::Text::
                 NewestFirstOnlyDMAEnteringVBlankAndCRAMContentionAreRecordedHereMCLKIsRelativeToEachFrame));
  // The two recordings are merged into one list for display, rebuilt on each draw so the indices
  // match the current snapshot.
  std::vector<EventRef> events;
  events.reserve(v.dmaEvents.size() + v.cramEvents.size());
  for (size_t i = 0; i < v.dmaEvents.size(); ++i)
    events.push_back({0, i, v.dmaEvents[i].frame, v.dmaEvents[i].frameMclk});
  for (size_t i = 0; i < v.cramEvents.size(); ++i)
    events.push_back({1, i, v.cramEvents[i].frame, v.cramEvents[i].frameMclk});
  // Newest first; one instant keeps the built order (DMA before CRAM).
  std::stable_sort(events.begin(), events.end(), [](const EventRef& a, const EventRef& b) {
    // The clock restarts with each frame, so the frame has to be compared first: frame 10 at 900,
    // then frame 10 at 500, then frame 9 at 3000.
    return a.frame > b.frame || (a.frame == b.frame && a.frameMclk > b.frameMclk);
  });
  if (events.empty()) {
    ImGui::TextDisabled("%s", UI::tr(UI::Text::NoDMAVBlankOrCRAMContentionEventsRecorded));
    return;
  }
  if (ImGui::BeginChild("VDPRecentEvents", ImVec2(0, 240.0f * s), ImGuiChildFlags_Borders)) {
    for (size_t k = 0; k < events.size(); ++k) {
      ImGui::PushID(static_cast<int>(k));
      if (k) ImGui::Separator();
      const EventRef& r = events[k];
      if (r.kind == 0) {
        const DMABandwidthEvent& e = v.dmaEvents[r.index];
        ImGui::TextWrapped(UI::tr(UI::Text::DMAEnteredVBlankFrameVToV),
                           static_cast<unsigned long long>(e.frame), e.fromLine, e.toLine);
        ImGui::TextWrapped(UI::tr(UI::Text::ToSlotsLineWordsLeftAtFrameMCLK), e.activeSlotsPerLine,
                           e.blankSlotsPerLine, static_cast<unsigned>(e.wordsRemaining),
                           static_cast<unsigned long long>(e.frameMclk));
      } else {
        const CRAMContentionEvent& e = v.cramEvents[r.index];
        ImGui::TextWrapped(UI::tr(UI::Text::CRAMContentionFrameVPixel),
                           static_cast<unsigned long long>(e.frame), e.line, e.pixel);
        ImGui::TextWrapped(UI::tr(UI::Text::ColorReceivedAtFrameMCLK), e.colorIndex, e.value & 0xFFFu,
                           static_cast<unsigned long long>(e.frameMclk));
        // The shift binds tighter than the mask, so this picks one byte per channel: 0xFF336699
        // gives 0.2, 0.4 and 0.6. Alpha is fixed at 1, whatever the top byte holds.
        const ImVec4 colour((e.argb >> 16 & 0xFF) / 255.0f, (e.argb >> 8 & 0xFF) / 255.0f,
                            (e.argb & 0xFF) / 255.0f, 1.0f);
        ImGui::ColorButton("##color", colour, ImGuiColorEditFlags_NoTooltip, ImVec2(16.0f * s, 16.0f * s));
        ImGui::SameLine();
        // A CRAM colour takes two bytes, so colour 17 opens at address 34. The mask keeps the
        // index within the 64 entries.
        if (compactButton(UI::trLabel(UI::Text::OpenCRAMColor)))
          panel.pane<MemoryPane>().openAt(MemoryDebugRegion::CRAM,
                                          static_cast<uint32_t>(e.colorIndex & 63) * 2u);
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

// Brings the 68K listing to an address. Following the program counter is switched off along with
// setting the anchor, and the address is cut to 24 bits, so 0x01FF0200 becomes 0xFF0200. The rest
// selects the code workspace and its tabs, clears any pane focus and flags the layout as changed.
void M68kListingPane::showAt(uint32_t pc) {
  view.m68kFollowPc = false;
  view.m68kAnchorAddress = pc & 0xFFFFFF;
  debuggerWorkspace.codeDisassemblyTab = 0;
  panel.viewState.codeM68kTabRequest = 1;
  debuggerWorkspace.mode = 1;
  debuggerWorkspace.codeUpperTab = 0;
  debuggerWorkspace.paneFocus = DebuggerPaneFocus::None;
  panel.viewState.debuggerLayoutChanged = true;
}
