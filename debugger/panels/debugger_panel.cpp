// The debugger panel: toolbar, status line, the workspace switch, and the
// two split workspaces (Visual / Core, Code / ROM) with their panes,
// splitters and remembered tabs. Drawn from AppUI's snapshots; every change
// to the machine leaves as an Action.
#include "debugger/panels/debugger_panel.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <memory>

#include "debugger/panels/panel_support.h"
#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace DebuggerPanels {

// The digit count is a minimum width and cuts nothing off: hex(0x12, 4) gives "0012", but
// hex(0x1234567, 6) gives all seven digits. Callers mask addresses first for this reason. A 32-bit
// value needs at most 8 characters, well within the buffer.
std::string hex(uint32_t value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

const char* regionText(MemoryDebugRegion region) {
  return UI::tr(MemoryDebugView::regionName(region));
}

const char* flipsText(bool hflip, bool vflip) {
  if (hflip && vflip) return "HV";
  if (hflip) return "H";
  if (vflip) return "V";
  return "-";
}

const char* stopReasonText(DebuggerStopReason reason) {
  return UI::tr(debuggerStopReasonName(reason));
}

// The cast is unchecked, so the argument must be a value of the SemanticColor enum.
ImU32 semanticU32(int semanticColour) {
  return UITheme::semanticColor(static_cast<UITheme::SemanticColor>(semanticColour));
}

// Keeps the accent's red, green and blue and replaces its alpha with 0x33, that is 51 of 255 or a
// fifth, so the text and row stripes stay readable through the tint.
ImU32 currentPcRowColour() {
  const ImU32 accent = UITheme::semanticColor(UITheme::SemanticColor::Accent);
  return (accent & ~IM_COL32_A_MASK) | (0x33u << IM_COL32_A_SHIFT);
}

// Returns true when the tab's content should be drawn, and the caller must then call EndTabItem.
// Without hold, the visible tab writes its index to stored. With stored at 2 and the bar still on
// tab 0, drawing tab 0 would write 0, and tab 2 would no longer match the request; hold prevents
// that.
bool beginRememberedTab(const char* label, int index, int32_t& stored, bool reselect, bool hold) {
  if (reselect && index == stored) {
    // Queued before the bar lays its tabs out, so it shows this frame.
    if (ImGuiTabBar* bar = GImGui->CurrentTabBar) ImGui::TabBarQueueFocus(bar, label);
  }
  const ImGuiTabItemFlags flags = reselect && index == stored ? ImGuiTabItemFlags_SetSelected : 0;
  if (!ImGui::BeginTabItem(label, nullptr, flags)) return false;
  if (!hold) stored = index;
  return true;
}

// Works on the current ImGui window, so call it inside the child or table that scrolls. A fraction
// of 0.5 with a scroll range of 400 goes to 200 on each frame. A negative fraction resets the
// scroll on the step's first frame only and leaves later scrolling to the user.
void observeTourScroll(GuiTour::Config& tour, bool horizontal) {
  if (!tour.active) return;
  GuiTour::observeCaptureWindow(tour, true);
  if (tour.stepScrollFraction >= 0.0f) {
    ImGui::SetScrollY(tour.stepScrollFraction * ImGui::GetScrollMaxY());
    if (horizontal) ImGui::SetScrollX(tour.stepScrollFraction * ImGui::GetScrollMaxX());
  } else if (tour.frameInStep == 0) {
    ImGui::SetScrollY(0.0f);
    if (horizontal) ImGui::SetScrollX(0.0f);
  }
}

}  // namespace DebuggerPanels

using namespace DebuggerPanels;

// Copies the panel's references, so the panel must outlive its panes and have its own references
// bound before it creates one.
DebuggerPane::DebuggerPane(DebuggerPanel& panel)
    : panel(panel), host(panel.host), snaps(panel.snaps), debuggerWorkspace(panel.debuggerWorkspace) {}

namespace {

// The fold over the comma operator runs from left to right, so the panes are stored in the order
// of the type list.
template <class... P>
void addPanes(std::vector<std::unique_ptr<DebuggerPane>>& panes, DebuggerPanel& panel) {
  (panes.push_back(std::make_unique<P>(panel)), ...);
}

}  // namespace

// The panes are created in the body, after the host and snapshot members are bound, because each
// pane's constructor reads them from the panel.
DebuggerPanel::DebuggerPanel(AppUI& ui, const DebuggerSnapshots& snapshots) : host(ui), snaps(snapshots) {
  // Every pane, once; the workspaces find them by id.
  addPanes<MemoryPane, RamWatchesPane, ControlPane, CpuRegistersPane, M68kListingPane, Z80ListingPane,
           SubListingPane, BreakpointsPane, PreviewPane, SelectionInspectorPane, VdpLayersPane,
           VdpRegistersPane, VdpEventsPane, DebugMessagesPane, VramViewerPane, SpritesPane, VdpAssetsPane,
           McdPane, BusArbitrationPane, YmProfilerPane>(panes_, *this);
}

// A linear search that returns null for an unknown id.
DebuggerPane* DebuggerPanel::findPane(std::string_view id) const {
  for (const std::unique_ptr<DebuggerPane>& p : panes_)
    if (id == p->id()) return p.get();
  return nullptr;
}

// An id that matches no pane draws nothing and reports nothing, so a missing entry in the
// constructor's list shows up as an empty area.
void DebuggerPanel::drawPane(std::string_view id) {
  if (DebuggerPane* p = findPane(id)) p->draw();
}

// Can be called repeatedly: an existing panel is returned and the snapshots argument is then
// ignored. For a new one the reference is taken before the pointer is moved away, and it stays
// valid as long as the registered panel is kept alive.
DebuggerPanel& DebuggerPanel::attach(AppUI& ui, const DebuggerSnapshots& snapshots) {
  if (DebuggerPanel* p = find(ui)) return *p;
  auto panel = std::make_shared<DebuggerPanel>(ui, snapshots);
  DebuggerPanel& result = *panel;
  ui.registerPanel(std::move(panel));
  return result;
}

// The cast is unchecked, so no other kind of panel may be registered under this id. A null result
// passes through unchanged.
DebuggerPanel* DebuggerPanel::find(AppUI& ui) {
  return static_cast<DebuggerPanel*>(ui.findPanel(kId));
}

void DebuggerPanel::cancelPendingMemoryEdit() {
  pane<MemoryPane>().cancelPendingEdit();
}

// Returns the debugger's views to the main 68000 at the given PC. The pending memory edit goes
// first, since it was prepared against the earlier contents.
void DebuggerPanel::resetSessionView(uint32_t pc) {
  cancelPendingMemoryEdit();
  VDPDebugPatternSelection& pattern = pane<VramViewerPane>().view.vdpPatternSelection;
  // Keeps the pattern index and clears the other fields. The braces read the old index before the
  // assignment overwrites it.
  pattern = {pattern.patternIndex, 0, 0, false};
  // Follows the PC again from the given address, but carries the menu flag over, so a tour step
  // that has opened the row menu does not open it twice.
  pane<M68kListingPane>().view = {true, pc & 0xFFFFFF,
                                  pane<M68kListingPane>().view.debuggerContextMenuOpened};
  // The stored index alone does not move a tab bar that already has a selection, so each reset to
  // tab 0 is paired with a request below.
  debuggerWorkspace.codeDisassemblyTab = 0;
  debuggerWorkspace.allToolsDisassemblyTab = 0;
  viewState.codeM68kTabRequest = 1;
  viewState.allToolsM68kTabRequest = 1;
  pane<CpuRegistersPane>().view.cpuViewSub = false;
  pane<SubListingPane>().view = SubListingView{};
}

void MemoryPane::cancelPendingEdit() {
  view.memoryPastePending = false;
  view.memoryPasteBeforeHex.clear();
  view.memoryPasteHex.clear();
  view.memoryEditMessage.clear();
  // Minus one marks that no half-typed byte is waiting, since zero is a valid nibble.
  view.memoryPendingNibble = -1;
  view.memoryRows = 16;
}

namespace {

// The splitter's thickness: a third of a frame, enough to grab.
float splitterThickness() {
  return 0.35f * ImGui::GetFrameHeight();
}

// The horizontal bar above a details pane. The grab offset is taken on the
// first frame of a drag, so a press without moving keeps the share; one
// value serves every bar, since only one can be dragged at a time.
float gSplitterGrab = 0.0f;

// Lays out the bar and edits the lower pane's share, measured from the bottom of the region.
// Returns true only on the frame the drag ends, so the caller marks the layout as changed once per
// drag and not on each move.
bool drawDebuggerSplitter(const char* id, float width, float regionTop, float regionHeight,
                          int32_t& percent) {
  ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), splitterThickness()));
  if (ImGui::IsItemActive() && regionHeight > 0.0f) {
    const float mouseY = ImGui::GetIO().MousePos.y;
    // Region top 100, height 500 and share 34 put the stored edge at 100 + 330 = 430; a press at
    // 433 gives an offset of 3. The offset also absorbs the gap when a short window draws the bar
    // away from its stored share, so the press does not make it jump.
    if (ImGui::IsItemActivated())
      gSplitterGrab = mouseY - (regionTop + regionHeight * static_cast<float>(100 - percent) / 100.0f);
    // In the same example, moving the mouse to 383 puts the edge at 380, and (600 - 380) / 500
    // gives 44 percent.
    const float share = (regionTop + regionHeight - (mouseY - gSplitterGrab)) / regionHeight * 100.0f;
    // Adding a half before the cast rounds to the nearest percent. The limits keep both the upper
    // panes and the details from being dragged away.
    percent = std::clamp(static_cast<int32_t>(share + 0.5f), 20, 60);
  }
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  return ImGui::IsItemDeactivated();
}

// One split workspace's parts: its ids, its stored fields and what its
// panes draw.
struct SplitWorkspace {
  // The ids, titles and draw functions share one index order, and drawPane uses a single index for
  // all three.
  const char* paneIds[3];     // primary, secondary, details
  const char* paneTitles[3];  // UI::Text constants
  const char* upperTabsId;
  const char* primarySplitterId;
  const char* detailsSplitterId;
  // These pointers lead into the panel's stored workspace state, so a drag or a tab change writes
  // through even though the struct itself is const and rebuilt on each draw.
  int32_t* upperTab;
  int32_t* primaryPercent;
  int32_t* detailsPercent;
  bool* detailsOpen;
  bool codeRequest;  // the Code workspace's upper tabs obey codeM68kTabRequest too
  void (*panes[3])(DebuggerPanel&);
};

void visualPrimary(DebuggerPanel& ui) {
  ui.drawPane(PreviewPane::kId);
}

void visualSecondary(DebuggerPanel& ui) {
  ui.drawPane(SelectionInspectorPane::kId);
  ImGui::Separator();
  ui.drawPane(VdpLayersPane::kId);
}

void visualDetails(DebuggerPanel& ui) {
  if (!ImGui::BeginTabBar("VisualDetailsTabs", ImGuiTabBarFlags_NoTooltip)) return;
  int32_t& stored = ui.debuggerWorkspace.visualDetailsTab;
  // Passed both as reselect and as hold: while the tour's request lasts, the stored tab is
  // selected and the visible one cannot overwrite it.
  const bool request = ui.guiTourSubTabRequest;
  if (beginRememberedTab(UI::trLabel(UI::Text::Events), 0, stored, request, request)) {
    ui.drawPane(VdpEventsPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Registers), 1, stored, request, request)) {
    ui.drawPane(VdpRegistersPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Messages), 2, stored, request, request)) {
    ui.drawPane(DebugMessagesPane::kId);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

// True only for a screenshot run in which the tour also owns the debugger's snapshot; an ordinary
// guided tour does not count.
bool capturing(const DebuggerPanel& ui) {
  const GuiTour::Config& t = ui.host.guiTour;
  return GuiTour::screenshotCapture(t) && t.ownsDebuggerSnapshot;
}

void codePrimary(DebuggerPanel& ui) {
  if (ImGui::BeginTabBar("CodeDisassemblyTabs", ImGuiTabBarFlags_NoTooltip)) {
    int32_t& stored = ui.debuggerWorkspace.codeDisassemblyTab;
    const bool m68kRequest = ui.viewState.codeM68kTabRequest != 0;
    // Narrower than in the Visual details: outside a capture the visible tab is still remembered
    // while the tour's request is pending.
    const bool hold = ui.guiTourSubTabRequest && capturing(ui);
    bool reselect = m68kRequest || ui.guiTourSubTabRequest;
    // A pending M68K request selects the first tab whatever is stored, and
    // so does a stored Sub 68K tab that a console without a Mega-CD lacks.
    if (m68kRequest || (stored == 2 && !ui.host.mcdPresent)) {
      // Stored before the tabs are submitted, because each one compares its own index with this
      // value to decide whether it is the one to select.
      stored = 0;
      reselect = true;
    }
    if (beginRememberedTab("M68K", 0, stored, reselect, hold)) {
      ui.drawPane(M68kListingPane::kId);
      ImGui::EndTabItem();
    }
    if (beginRememberedTab("Z80", 1, stored, reselect, hold)) {
      ui.drawPane(Z80ListingPane::kId);
      ImGui::EndTabItem();
    }
    if (ui.host.mcdPresent && beginRememberedTab(UI::trLabel(UI::Text::Sub68K), 2, stored, reselect, hold)) {
      ui.drawPane(SubListingPane::kId);
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  // The request is used up even when the tab bar was not drawn. In the compact layout the upper
  // tab bar has already copied it by now, so clearing it here does not take it away from that bar.
  ui.viewState.codeM68kTabRequest = 0;
}

void codeRuntime(DebuggerPanel& ui) {
  ui.drawPane(ControlPane::kId);
  // A failed load takes precedence over a symbol count, so the failure shows even if the count is
  // not zero.
  if (ui.viewState.symbolLoadFailed)
    ImGui::TextUnformatted(UI::tr(UI::Text::SymbolsLoadFailed));
  else if (ui.viewState.symbolCount != 0)
    ImGui::Text(UI::tr(UI::Text::Symbols), static_cast<size_t>(ui.viewState.symbolCount));
  else
    ImGui::TextUnformatted(UI::tr(UI::Text::SymbolsNone));
  ImGui::Separator();
  ui.drawPane(CpuRegistersPane::kId);
  ImGui::Separator();
  if (ImGui::CollapsingHeader(UI::trLabel(UI::Text::Z80Registers), ImGuiTreeNodeFlags_DefaultOpen)) {
    const zudarodi::Z80State& z = ui.snaps.z80Snapshot.state;
    // Joins two 8-bit registers with the high one first: A = 0x12 and F = 0x34 give AF = 0x1234.
    // The shift happens in int, so the high byte is not lost.
    const auto pair = [](uint8_t high, uint8_t low) { return static_cast<uint32_t>(high << 8 | low); };
    // Names and values are parallel tables; a pair moved in one must move in the other.
    const char* names[4][2] = {{"AF", "BC"}, {"DE", "HL"}, {"IX", "IY"}, {"SP", "PC"}};
    const uint32_t values[4][2] = {
        {pair(z.a, z.f), pair(z.b, z.c)}, {pair(z.d, z.e), pair(z.h, z.l)}, {z.ix, z.iy}, {z.sp, z.pc}};
    if (ImGui::BeginTable("CodeZ80Registers", 4, ImGuiTableFlags_SizingFixedFit)) {
      MonoFont mono;
      for (int row = 0; row < 4; ++row) {
        ImGui::TableNextRow();
        for (int half = 0; half < 2; ++half) {
          ImGui::TableNextColumn();
          ImGui::TextUnformatted(names[row][half]);
          ImGui::TableNextColumn();
          ImGui::Text("$%04X", values[row][half]);
        }
      }
      ImGui::EndTable();
    }
    ImGui::Text(UI::tr(UI::Text::Bank68KIMIFF), ui.snaps.z80Snapshot.bank,
                hex(ui.snaps.z80Snapshot.bankBase & 0xFFFFFF, 6).c_str(),
                static_cast<unsigned>(z.interruptMode), z.iff1 ? '1' : '0', z.iff2 ? '1' : '0',
                z.halted ? "   HALT" : "");
  }
  ImGui::Separator();
  ui.drawPane(RamWatchesPane::kId);
}

void codeDetails(DebuggerPanel& ui) {
  if (!ImGui::BeginTabBar("CodeDetailsTabs", ImGuiTabBarFlags_NoTooltip)) return;
  int32_t& stored = ui.debuggerWorkspace.codeDetailsTab;
  const bool request = ui.guiTourSubTabRequest;
  // As in the disassembly tabs, the stored index is held only during a capture, not through the
  // whole tour.
  const bool hold = request && capturing(ui);
  if (beginRememberedTab(UI::trLabel(UI::Text::Breakpoints), 0, stored, request, hold)) {
    ui.drawPane(BreakpointsPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Memory), 1, stored, request, hold)) {
    ui.drawPane(MemoryPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Bus), 2, stored, request, hold)) {
    ui.drawPane(BusArbitrationPane::kId);
    ImGui::EndTabItem();
  }
  if (beginRememberedTab(UI::trLabel(UI::Text::Audio), 3, stored, request, hold)) {
    ui.drawPane(YmProfilerPane::kId);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}

// One pane child: header, content, the tour's scroll contract.
void drawPane(DebuggerPanel& ui, const SplitWorkspace& w, int pane, ImVec2 size) {
  if (ImGui::BeginChild(w.paneIds[pane], size, ImGuiChildFlags_Borders)) {
    ui.drawDebuggerPaneHeader(w.paneTitles[pane], static_cast<DebuggerPaneFocus>(pane + 1));
    w.panes[pane](ui);
    // Called while the child is still the current window, so that the pane itself is scrolled.
    observeTourScroll(ui.host.guiTour, false);
  }
  // ImGui requires EndChild even when BeginChild returned false, unlike the tables and tab bars
  // here.
  ImGui::EndChild();
}

// Called on the line of the workspace switch, after its last button.
void drawSplitWorkspace(DebuggerPanel& ui, const SplitWorkspace& w) {
  DebuggerWorkspaceViewState& view = ui.debuggerWorkspace;
  const float s = ui.host.uiScale;
  // A focused pane takes the whole remaining area, and the details toggle and splitters are
  // skipped. The compact flag is still refreshed, so it keeps matching the window's width.
  if (view.paneFocus != DebuggerPaneFocus::None) {
    ImGui::Separator();
    view.compactLayout = ImGui::GetContentRegionAvail().x < 860.0f * s;
    // The clamp keeps an out-of-range stored focus from indexing past the three panes: a value of
    // 7 shows the details pane.
    const int pane = std::clamp(static_cast<int>(view.paneFocus), 1, 3) - 1;
    drawPane(ui, w, pane, ImVec2(0, 0));
    return;
  }
  // The details toggle ends the switch's line when it fits there: a row
  // less above the panes.
  const char* toggle = *w.detailsOpen ? UI::Text::HideDetails : UI::Text::ShowDetails;
  const float toggleWidth = ImGui::CalcTextSize(UI::tr(toggle)).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  // After the last button the cursor stands at the start of the next line, so its position plus
  // the available width is the right edge of the content.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  // With the last button ending at 600, a spacing of 8 and a toggle 90 wide, the line would end at
  // 698 and fits a right edge of 900.
  if (ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + toggleWidth <= right) {
    ImGui::SameLine();
  } else {
    ImGui::Separator();
  }
  if (ui.host.roleButton(toggle, UITheme::Secondary)) {
    *w.detailsOpen = !*w.detailsOpen;
    ui.viewState.debuggerLayoutChanged = true;
  }
  ImGui::Separator();
  // The limit grows with the interface scale: at 1.5 the panes turn into tabs below 1290 pixels.
  view.compactLayout = ImGui::GetContentRegionAvail().x < 860.0f * s;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float width = avail.x, height = avail.y;
  const float t = splitterThickness();
  float upper, details;
  if (*w.detailsOpen) {
    // The bar's thickness comes off first; the remainder is shared between the upper panes and the
    // details.
    upper = std::max(height - t, 1.0f);
    details = upper * static_cast<float>(*w.detailsPercent) / 100.0f;
    // A short window (the default one under Vulkan) keeps the upper panes'
    // controls and a few rows of a listing in view: the details pane gives
    // way, down to its header and tabs.
    const float frame = ImGui::GetFrameHeightWithSpacing();
    const float keepUpper = (view.compactLayout ? 9.0f : 8.0f) * frame;
    // In the wide layout with 25-pixel frames, the upper panes ask for 200. A remainder of 600 at
    // 34 percent keeps its 204. A remainder of 250 would give 85, but only 50 is left, so the
    // details stop at their minimum of 62.5. The stored percentage stays as it is and applies
    // again when the window grows.
    details = std::min(details, std::max(upper - keepUpper, std::min(details, 2.5f * frame)));
  } else {
    upper = std::max(height, 1.0f);
    details = 0.0f;
  }
  const float paneHeight = std::max(upper - details, 1.0f);

  if (!view.compactLayout) {
    const float inner = std::max(width - t, 1.0f);
    const float primaryWidth = inner * static_cast<float>(*w.primaryPercent) / 100.0f;
    drawPane(ui, w, 0, ImVec2(std::max(primaryWidth, 1.0f), paneHeight));
    // Zero spacing on both sides of the invisible button makes the two panes and the bar add up to
    // the full width.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::InvisibleButton(w.primarySplitterId, ImVec2(t, paneHeight));
    if (ImGui::IsItemActive()) {
      // The share is measured from the left edge of the panes, rounded, and kept between 30 and 75
      // percent.
      const float share = (ImGui::GetIO().MousePos.x - origin.x) / inner * 100.0f;
      *w.primaryPercent = std::clamp(static_cast<int32_t>(share + 0.5f), 30, 75);
    }
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    // The new share takes effect during the drag, but the layout is marked as changed only on
    // release.
    if (ImGui::IsItemDeactivated()) ui.viewState.debuggerLayoutChanged = true;
    ImGui::SameLine(0.0f, 0.0f);
    drawPane(ui, w, 1, ImVec2(std::max(inner - primaryWidth, 1.0f), paneHeight));
  } else if (ImGui::BeginTabBar(w.upperTabsId, ImGuiTabBarFlags_NoTooltip)) {
    // Copied before a pane is drawn, because the code listing's pane clears the M68K request while
    // drawing.
    const bool request = ui.guiTourSubTabRequest || (w.codeRequest && ui.viewState.codeM68kTabRequest != 0);
    // Takes the tab strip and the spacing below it off the height, so the pane's child ends where
    // the details bar begins.
    const float tabHeight =
        std::max(paneHeight - ImGui::GetFrameHeight() - ImGui::GetStyle().ItemSpacing.y, 1.0f);
    if (beginRememberedTab(UI::trLabel(UI::Text::Primary), 0, *w.upperTab, request, request)) {
      drawPane(ui, w, 0, ImVec2(0, tabHeight));
      ImGui::EndTabItem();
    }
    if (beginRememberedTab(UI::trLabel(UI::Text::Secondary), 1, *w.upperTab, request, request)) {
      drawPane(ui, w, 1, ImVec2(0, tabHeight));
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }

  if (*w.detailsOpen) {
    // Placed from the saved origin and not from the layout cursor, which would add item spacing
    // and shift the bar away from the computed pane height.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + paneHeight));
    // Passes the same height the details share was taken from; another height would make the bar
    // drift from the mouse during a drag.
    if (drawDebuggerSplitter(w.detailsSplitterId, width, origin.y, upper, *w.detailsPercent))
      ui.viewState.debuggerLayoutChanged = true;
    ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + paneHeight + t));
    drawPane(ui, w, 2, ImVec2(0, std::max(details, 1.0f)));
  }
}

}  // namespace

void DebuggerPanel::drawDebuggerPaneHeader(const char* title, DebuggerPaneFocus focus) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(UI::tr(title));
  ImGui::SameLine();
  DebuggerWorkspaceViewState& view = debuggerWorkspace;
  const char* label = view.paneFocus == focus ? UI::Text::PaneBack : UI::Text::Focus;
  const float buttonWidth = ImGui::CalcTextSize(UI::tr(label)).x + 2.0f * ImGui::GetStyle().FramePadding.x;
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  // Aligns the button to the right. In a pane too narrow for that, the larger position wins and
  // the button follows the title instead of covering it.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - buttonWidth));
  ImGui::PushID(static_cast<int>(focus));
  if (host.roleButton(label, UITheme::Secondary))
    view.paneFocus = view.paneFocus == focus ? DebuggerPaneFocus::None : focus;
  ImGui::PopID();
  ImGui::Separator();
}

void DebuggerPanel::drawDebuggerVisualWorkspace() {
  DebuggerWorkspaceViewState& v = debuggerWorkspace;
  // The aggregate is filled by position, so the order here must match the struct's fields. Its
  // addresses point at the panel's own state and outlive the call.
  const SplitWorkspace w{
      {"VisualPrimary", "VisualSecondary", "VisualDetails"},
      {UI::Text::FramePreview, UI::Text::SelectionLayers, UI::Text::Details},
      "VisualUpperTabs",
      "VisualPrimarySplitter",
      "VisualDetailsSplitter",
      &v.visualUpperTab,
      &v.visualPrimaryPercent,
      &v.visualDetailsPercent,
      &v.visualDetailsOpen,
      false,
      {visualPrimary, visualSecondary, visualDetails},
  };
  drawSplitWorkspace(*this, w);
}

void DebuggerPanel::drawDebuggerCodeWorkspace() {
  DebuggerWorkspaceViewState& v = debuggerWorkspace;
  const SplitWorkspace w{
      {"CodePrimary", "CodeSecondary", "CodeDetails"},
      {UI::Text::Disassembly, UI::Text::RuntimeRegisters, UI::Text::Details},
      "CodeUpperTabs",
      "CodePrimarySplitter",
      "CodeDetailsSplitter",
      &v.codeUpperTab,
      &v.codePrimaryPercent,
      &v.codeDetailsPercent,
      &v.codeDetailsOpen,
      true,
      {codePrimary, codeRuntime, codeDetails},
  };
  drawSplitWorkspace(*this, w);
}

void DebuggerPanel::draw(UiFrame&) {
  if (!host.debuggerVisible) return;
  const float s = host.uiScale;
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  const ImVec2 workPos = viewport->WorkPos, workSize = viewport->WorkSize;
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoSavedSettings;
  if (host.debuggerDetached) {
    // Detached, the panel fills its viewport, so position and size are set again on each frame and
    // follow a resized window.
    ImGui::SetNextWindowPos(workPos, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(workSize, ImGuiCond_Always);
    flags |= ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
  } else {
    // Shown over the menu, it leaves the keyboard focus where the menu put
    // it; a click (or the tour's request) gives it the focus.
    flags |= ImGuiWindowFlags_NoFocusOnAppearing;
    // Applied when ImGui first meets the window; afterwards the user's own placement stands.
    ImGui::SetNextWindowPos(workPos, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(std::min(workSize.x, 980.0f * s), std::min(workSize.y, 720.0f * s)),
                             ImGuiCond_FirstUseEver);
    // The minimum is itself limited by the work area, so on a small display it cannot exceed the
    // maximum.
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(std::min(workSize.x, 420.0f * s), std::min(workSize.y, 360.0f * s)), workSize);
  }
  // Has to come before Begin, since it applies to the next window. The request is cleared below
  // even if no capture is running, so it cannot take the focus later.
  if (capturing(*this) && guiTourFocusRequest) ImGui::SetNextWindowFocus();
  guiTourFocusRequest = false;

  bool open = true;
  if (ImGui::Begin(UI::trLabel(UI::Text::Debugger), &open, flags)) {
    DebuggerWorkspaceViewState& view = debuggerWorkspace;
    // The false turns key repeat off, so holding Escape counts as one press.
    if (view.paneFocus != DebuggerPaneFocus::None && ImGui::IsKeyPressed(ImGuiKey_Escape, false))
      view.paneFocus = DebuggerPaneFocus::None;

    // Toolbar.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float lineWidth = ImGui::GetContentRegionAvail().x;
    // Taken before the first button moves the cursor; the toolbar and the status line both use
    // this edge to decide whether another item fits.
    const float contentRight = ImGui::GetCursorScreenPos().x + lineWidth;
    // Read once from the snapshot, so the buttons of one frame agree with each other even after a
    // click has queued a change of state.
    const bool paused = snaps.m68kSnapshot.paused;
    const auto push = [this](int type, bool flag = false) {
      AppUI::Action a;
      a.type = type;
      a.flag = flag;
      host.pushAction(a);
    };
    if (host.roleButton(paused ? UI::Text::Resume : UI::Text::Pause, UITheme::Secondary))
      push(AppUI::SetDebuggerPaused, !paused);
    if (!paused) {
      ImGui::SameLine();
      if (host.roleButton(UI::Text::BreakNow, UITheme::Secondary)) push(AppUI::BreakNow);
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!paused);
    if (host.roleButton(UI::Text::Step, UITheme::Secondary)) push(AppUI::StepInstruction);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Stepping back needs a paused machine and a step state that allows it; either one missing
    // greys the button out.
    ImGui::BeginDisabled(!(paused && snaps.debuggerStepInfo.canStepBack));
    if (host.roleButton(UI::Text::StepBack, UITheme::Secondary)) push(AppUI::StepBackFrame);
    ImGui::EndDisabled();
    const float runWidth =
        ImGui::CalcTextSize(UI::tr(UI::Text::RunToBreakpoint)).x + 2.0f * style.FramePadding.x;
    if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + runWidth <= contentRight) ImGui::SameLine();
    // Disabled breakpoints do not count, and an empty list gives false, so the run button needs at
    // least one that can stop the run.
    const bool anyEnabled = std::any_of(snaps.m68kSnapshot.executeBreakpoints.begin(),
                                        snaps.m68kSnapshot.executeBreakpoints.end(),
                                        [](const ExecuteBreakpoint& b) { return b.enabled; });
    ImGui::BeginDisabled(!anyEnabled);
    if (host.roleButton(UI::Text::RunToBreakpoint, UITheme::Secondary)) push(AppUI::RunToBreakpoint);
    ImGui::EndDisabled();

    // Status line: each part goes on the line before it while it fits, so
    // that a short window keeps its height for the panes.
    char text[256];
    // Formats first, because the width of the finished text decides whether it joins the line. The
    // translated format must match the arguments in type and order, and snprintf cuts text longer
    // than 255 characters.
    const auto part = [&](const char* format, auto... args) {
      std::snprintf(text, sizeof text, format, args...);
      if (ImGui::GetItemRectMax().x + style.ItemSpacing.x + ImGui::CalcTextSize(text).x <= contentRight)
        ImGui::SameLine();
      ImGui::TextUnformatted(text);
    };
    part(UI::tr(UI::Text::PCFrameMCLK), UI::tr(paused ? UI::Text::Paused_e159b061 : UI::Text::Live),
         snaps.m68kSnapshot.registers.pc & 0xFFFFFF, snaps.debuggerStepInfo.frame,
         static_cast<unsigned long long>(snaps.m68kSnapshot.masterClock));
    // Worked out from what the current view shows; the scanline part appears only when that view
    // calls for the VDP status.
    const DebuggerSnapshotDemand demand = debuggerSnapshotDemand(
        view, pane<PreviewPane>().view.selectedPixelValid, pane<VramViewerPane>().view.vramViewerTab == 1,
        !pane<RamWatchesPane>().view.ramWatches.empty(), host.mcdPresent,
        pane<CpuRegistersPane>().view.cpuViewSub);
    if (demand.vdpStatus) part(UI::tr(UI::Text::Scanline_e83b4483), snaps.vdpStatusSnapshot.scanline);
    const DebuggerStopReason reason = snaps.m68kSnapshot.stop.reason;
    if (reason != DebuggerStopReason::None)
      part(UI::tr(UI::Text::StopAt), stopReasonText(reason), snaps.m68kSnapshot.stop.address & 0xFFFFFF);
    // A run that reached no breakpoint says why here too: the toast shows in
    // the game's window, which may be another one.
    if (reason == DebuggerStopReason::RunLimit)
      part(UI::tr(UI::Text::NoExecuteBreakpointReachedAfterInstructions),
           snaps.m68kSnapshot.stop.instructionCount);
    ImGui::Separator();

    // Workspace switch.
    const char* modes[3] = {UI::Text::VisualCore, UI::Text::CodeROM, UI::Text::AllTools};
    for (int32_t m = 0; m < 3; ++m) {
      if (m) ImGui::SameLine();
      const bool active = view.mode == m;
      // The button call stands first in the condition, so the active mode's button is still drawn
      // and only its click is ignored.
      if (host.roleButton(modes[m], active ? UITheme::Primary : UITheme::Secondary) && !active) {
        view.mode = m;
        view.paneFocus = DebuggerPaneFocus::None;
        viewState.debuggerLayoutChanged = true;
      }
    }
    ImGui::SameLine();
    // The All Tools workspace has no split to restore here, so the button is greyed out there.
    ImGui::BeginDisabled(view.mode == 2);
    if (host.roleButton(UI::Text::ResetLayout, UITheme::Subtle)) {
      if (view.mode == 0) {
        // The percentages are the split's starting shares and lie inside the splitters' limits of
        // 30 to 75 and 20 to 60.
        view.visualPrimaryPercent = 66;
        view.visualDetailsPercent = 34;
        view.visualDetailsOpen = true;
      } else if (view.mode == 1) {
        view.codePrimaryPercent = 68;
        view.codeDetailsPercent = 34;
        view.codeDetailsOpen = true;
      }
      view.paneFocus = DebuggerPaneFocus::None;
      viewState.debuggerLayoutChanged = true;
    }
    ImGui::EndDisabled();
    // The split workspaces end this line themselves.
    if (view.mode != 0 && view.mode != 1) ImGui::Separator();

    // The mode is tested once per frame, so a pane that changes it while drawing does not cause a
    // second workspace to be drawn in the same frame.
    if (view.mode == 2)
      drawDebuggerAllToolsWorkspace();
    else if (view.mode == 1)
      drawDebuggerCodeWorkspace();
    else if (view.mode == 0)
      drawDebuggerVisualWorkspace();

    // The tour's bookkeeping: the staged tab request lives until the staged
    // surface was reported.
    if (host.guiTour.active) {
      GuiTour::observeCaptureWindow(host.guiTour, true);
      GuiTour::applyStepScroll(host.guiTour);
    }
    // The request is kept only while a capture runs and the surface reported so far differs from
    // the one the step expects. Otherwise it is dropped, which lets clicks change the remembered
    // tabs again.
    if (!(capturing(*this) && host.guiTour.renderedSurface != GuiTour::stepSlug(host.guiTour.currentStep)))
      guiTourSubTabRequest = false;
  }
  // Outside the if, because ImGui wants End after each Begin, even for a collapsed window.
  ImGui::End();
  // Begin clears the flag when the title bar's close button is clicked; hiding the panel waits
  // until the window has been finished.
  if (!open) host.debuggerVisible = false;
}
