// The status block, the 68000 register table with its prefetch pipeline,
// and the three code listings (main 68000, Z80, Mega-CD sub 68000).
#include <algorithm>
#include <string>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

using namespace DebuggerPanels;

namespace {

// Stands in for the sub 68000, whose registers are drawn without change highlights. Being a
// constant with static storage, it can be bound by reference next to the main CPU's set.
constexpr M68KRegisterChangeSet kNoChanges{};

// Puts the space before each word except the first, so {0x4EB9, 0x0012} gives "4EB9 0012" and an
// empty list gives an empty string.
std::string joinWords(const std::vector<uint16_t>& words) {
  std::string out;
  for (uint16_t w : words) {
    if (!out.empty()) out += ' ';
    out += hex(w, 4);
  }
  return out;
}

// A listing as tall as its rows, no taller than the room left, and at
// least one row.
float listingHeight(size_t rows) {
  // One row is a text line plus the cell padding above and below it. With 20-pixel rows, 10 rows
  // want 200; with 120 left the result is 120, and with 5 left it is 20, because the one-row
  // minimum is applied last.
  const float row = ImGui::GetTextLineHeightWithSpacing() + 2.0f * ImGui::GetStyle().CellPadding.y;
  const float all = row * static_cast<float>(std::max<size_t>(rows, 1));
  return std::max(std::min(all, ImGui::GetContentRegionAvail().y), row);
}

// The scroll flags make ImGui put the table in a child window of its own. The listings rely on
// this when they call observeTourScroll before EndTable.
constexpr ImGuiTableFlags kListingFlags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_ScrollX |
                                          ImGuiTableFlags_ScrollY | ImGuiTableFlags_RowBg;

}  // namespace

void ControlPane::draw() {
  const DebuggerStepInfo& step = snaps.debuggerStepInfo;
  ImGui::Text(UI::tr(UI::Text::RewindFrameMCLKCheckpoints), step.frame,
              static_cast<unsigned long long>(step.masterClock),
              static_cast<size_t>(step.fineCheckpointCount));
  ImGui::Separator();
  const M68KDebugSnapshot& m = snaps.m68kSnapshot;
  // The 68000 drives 24 address bits, so the PC is masked before it is formatted: 0xFFFF8000 shows
  // as FF8000. The temporary strings live until the end of the statement, long enough for the
  // c_str() pointers.
  ImGui::Text(UI::tr(UI::Text::PCSR), hex(m.registers.pc & 0xFFFFFF, 6).c_str(),
              hex(m.registers.sr, 4).c_str(),
              UI::tr(m.paused ? UI::Text::Paused_a7a9dc5b : UI::Text::Running));
  ImGui::Text(UI::tr(UI::Text::CyclesMaster), static_cast<unsigned long long>(m.cycles),
              static_cast<unsigned long long>(m.masterClock));
  if (m.stop.reason != DebuggerStopReason::None) {
    ImGui::Text(UI::tr(UI::Text::StopAt_0b934389), stopReasonText(m.stop.reason),
                hex(m.stop.address & 0xFFFFFF, 6).c_str());
    // A stop with a zero instruction count shows the reason and address alone.
    if (m.stop.instructionCount >= 1) {
      ImGui::SameLine();
      ImGui::Text(UI::tr(UI::Text::Instructions), static_cast<int>(m.stop.instructionCount));
    }
  }
}

void CpuRegistersPane::draw() {
  // Without a Mega-CD the switch is hidden, but the stored choice is left as it was, so it can
  // still say "sub".
  if (host.mcdPresent) {
    if (ImGui::RadioButton(UI::trLabel(UI::Text::Main68K), !view.cpuViewSub)) view.cpuViewSub = false;
    ImGui::SameLine();
    if (ImGui::RadioButton(UI::trLabel(UI::Text::Sub68K), view.cpuViewSub)) view.cpuViewSub = true;
    ImGui::Separator();
  }
  // Tests the console again for that reason: a stored sub choice has no effect while no Mega-CD is
  // present, and the main CPU is shown.
  const bool sub = host.mcdPresent && view.cpuViewSub;
  if (host.guiTour.active) {
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1 ? "debugger-code-secondary"
                              : sub                       ? "debugger-cpu-sub-registers"
                                                          : "debugger-cpu-registers");
  }
  const M68KDebugSnapshot& snap = sub ? snaps.subM68kSnapshot : snaps.m68kSnapshot;
  const M68KRegisterChangeSet& changed = sub ? kNoChanges : snaps.m68kRegisterChanged;
  const zudarodi::M68KState& r = snap.registers;
  const ImVec4 accent = UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Accent));
  // The fixed-width font is declared inside the lambda, so it covers one value at a time and the
  // register names keep the normal font.
  const auto value = [&](const std::string& text, bool highlight) {
    MonoFont mono;
    if (highlight)
      ImGui::TextColored(accent, "$%s", text.c_str());
    else
      ImGui::Text("$%s", text.c_str());
  };
  if (ImGui::BeginTable("M68KRegisters", 4, ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn("Reg");
    ImGui::TableSetupColumn("Value");
    ImGui::TableSetupColumn("Reg");
    ImGui::TableSetupColumn("Value");
    // The change set is indexed 0 to 7 for D0-D7, 8 to 15 for A0-A7, 16 for PC and 17 for SR. A3,
    // for example, is entry 8 + 3 = 11.
    for (int i = 0; i < 8; ++i) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("D%d", i);
      ImGui::TableNextColumn();
      value(hex(r.d[i], 8), changed[i]);
      ImGui::TableNextColumn();
      ImGui::Text("A%d", i);
      ImGui::TableNextColumn();
      value(hex(r.a[i], 8), changed[8 + i]);
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("PC");
    ImGui::TableNextColumn();
    value(hex(r.pc & 0xFFFFFF, 6), changed[16]);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted("SR");
    ImGui::TableNextColumn();
    value(hex(r.sr, 4), changed[17]);
    ImGui::EndTable();
  }
  // The sub view ends here; the pipeline section below is reached for the main CPU only.
  if (sub) {
    ImGui::Text(UI::tr(UI::Text::SubCPUCycles), static_cast<unsigned long long>(snap.cycles));
    ImGui::TextDisabled("%s", UI::tr(UI::Text::Sub68KViewIsReadOnly));
    return;
  }
  // A folded header skips the rest of the function, hazards included, so anything that must stay
  // visible belongs above it.
  if (!ImGui::CollapsingHeader(UI::trLabel(UI::Text::Pipeline), ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::Text(UI::tr(UI::Text::ExecutionPCDecoding), hex(snap.executionPc & 0xFFFFFF, 6).c_str());
  ImGui::Text(UI::tr(UI::Text::PrefetchPCFetching), hex(snap.prefetchPc & 0xFFFFFF, 6).c_str());
  ImGui::Text(UI::tr(UI::Text::PrefetchNextValidWords), hex(snap.prefetchNext & 0xFFFFFF, 6).c_str(),
              UI::tr(snap.prefetchValid ? UI::Text::Yes : UI::Text::No), snap.prefetchWords[0],
              snap.prefetchWords[1]);
  ImGui::TextWrapped(
      "%s",
      UI::tr(UI::Text::DetectionOnlyThisCoreRebuildsPrefetchEachInstructionAndDoesNotExecuteStaleWords));
  if (snap.prefetchHazards.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::PrefetchHazardsSMCNone));
    return;
  }
  if (ImGui::BeginTable("PrefetchHazards", 4, ImGuiTableFlags_SizingFixedFit)) {
    MonoFont mono;
    // Cells in order: the address written, the number of bytes, then the prefetch and execution
    // PCs of the event.
    for (const zudarodi::PrefetchHazardEvent& e : snap.prefetchHazards) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("$%s", hex(e.writeAddress & 0xFFFFFF, 6).c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%u", e.byteCount);
      ImGui::TableNextColumn();
      ImGui::Text("$%s", hex(e.prefetchPc & 0xFFFFFF, 6).c_str());
      ImGui::TableNextColumn();
      ImGui::Text("$%s", hex(e.executionPc & 0xFFFFFF, 6).c_str());
    }
    ImGui::EndTable();
  }
}

// Moves the memory viewer to an address and brings the All Tools workspace forward. The 68000
// listing's row menu calls it while the panel is being drawn, so the new workspace appears with
// the next frame.
void MemoryPane::openAt(MemoryDebugRegion region, uint32_t address) {
  view.memoryRegion = region;
  // Wraps the address into the region, whose size must not be zero: in a region of 0x10000 bytes,
  // 0xFF8000 becomes 0x8000.
  view.memoryAddress = address % MemoryDebugView::regionByteSize(region);
  // A selection or a waiting paste belongs to the place shown before, so both are dropped with the
  // move.
  view.memorySelectionActive = false;
  view.memoryPastePending = false;
  view.memoryRows = 16;
  debuggerWorkspace.mode = 2;
  // The stored tab names the target, and the request next to it asks for that tab to be selected.
  debuggerWorkspace.allToolsTab = 2;
  panel.viewState.allToolsTabRequest = 1;
  // Focus is cleared because a focused pane would carry over from the workspace being left.
  debuggerWorkspace.paneFocus = DebuggerPaneFocus::None;
  panel.viewState.debuggerLayoutChanged = true;
}

void M68kListingPane::draw() {
  // At this tour step the row menu is the surface to report, so the listing does not report itself
  // and the first row opens its menu below.
  const bool step143 = host.guiTour.active && host.guiTour.currentStep == 143;
  if (host.guiTour.active && !step143)
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1 ? "debugger-code" : "debugger-cpu-m68-k");
  const uint32_t pc = snaps.m68kSnapshot.registers.pc & 0xFFFFFF;
  // The checkbox returns true on a change in either direction, so unticking also moves the anchor
  // to the current PC and the listing stays near the code just shown.
  if (ImGui::Checkbox(UI::trLabel(UI::Text::FollowPC), &view.m68kFollowPc)) view.m68kAnchorAddress = pc;
  ImGui::SameLine();
  if (host.roleButton(UI::Text::ReturnToPC, UITheme::Secondary)) {
    view.m68kFollowPc = true;
    view.m68kAnchorAddress = pc;
  }
  // Above the listing, with the controls it goes with: below it a short
  // pane (the default window under Vulkan) left it out of view.
  ImGui::SameLine();
  if (host.roleButton(UI::Text::AddPCBreakpoint, UITheme::Secondary)) {
    AppUI::Action a;
    a.type = AppUI::AddExecuteBreakpoint;
    // The PC was masked to 24 bits, so it fits a signed 32-bit value without turning negative.
    a.value = static_cast<int32_t>(pc);
    host.pushAction(a);
  }
  const std::vector<M68KDisassemblyLine>& lines = snaps.m68kSnapshot.lines;
  {
    MonoFont mono;
    if (ImGui::BeginTable("M68KDisassembly", 3, kListingFlags, ImVec2(0, listingHeight(lines.size())))) {
      ImGui::TableSetupColumn("Address");
      ImGui::TableSetupColumn("Bytes");
      ImGui::TableSetupColumn("Instruction");
      for (size_t i = 0; i < lines.size(); ++i) {
        const M68KDisassemblyLine& line = lines[i];
        const uint32_t address = line.address & 0xFFFFFF;
        // Rows share the popup name and the "##address" suffix, so the address on the ID stack is
        // what keeps their menus apart. Two rows with one address would share a menu.
        ImGui::PushID(static_cast<int>(address));
        ImGui::TableNextRow();
        // The row flag paints its stripes in the first background layer; the second lies over
        // them, so the translucent PC tint shows on both stripe colours.
        if (address == pc) ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, currentPcRowColour());
        ImGui::TableNextColumn();
        // ImGui hides what follows "##", so "$001234##address" is displayed as "$001234".
        const std::string label = "$" + hex(address, 6) + "##address";
        // Spanning the columns makes the whole row a target for the right click. The return value
        // is ignored: a left click does nothing here.
        ImGui::Selectable(label.c_str(), address == pc, ImGuiSelectableFlags_SpanAllColumns);
        // The flag outlives the frame, so the tour opens the menu once and does not reopen it on
        // each draw.
        if (step143 && i == 0 && !view.debuggerContextMenuOpened) {
          ImGui::OpenPopup("RowActions");
          view.debuggerContextMenuOpened = true;
        }
        // Refers to the item submitted last, so no other widget may come between the selectable
        // and this call.
        ImGui::OpenPopupOnItemClick("RowActions", ImGuiPopupFlags_MouseButtonRight);
        // The menu uses the regular font inside the fixed-width listing, or the current font when
        // there is no font record. The push stands outside the popup test so that it pairs with
        // PopFont whether or not the menu is open.
        ImGui::PushFont(UI::currentFontRecord() ? UI::currentFontRecord()->regular : ImGui::GetFont(), 0.0f);
        if (ImGui::BeginPopup("RowActions")) {
          if (step143) host.recordGuiTourSurface("debugger-context-menu");
          if (ImGui::MenuItem(UI::trLabel(UI::Text::CopyAddress)))
            ImGui::SetClipboardText(hex(address, 6).c_str());
          if (ImGui::MenuItem(UI::trLabel(UI::Text::CopyInstruction)))
            ImGui::SetClipboardText(line.text.c_str());
          if (ImGui::MenuItem(UI::trLabel(UI::Text::OpenInMemory)))
            panel.pane<MemoryPane>().openAt(MemoryDebugRegion::M68KBus, address);
          if (ImGui::MenuItem(UI::trLabel(UI::Text::AddExecuteBreakpoint))) {
            AppUI::Action a;
            a.type = AppUI::AddExecuteBreakpoint;
            a.value = static_cast<int32_t>(address);
            host.pushAction(a);
          }
          ImGui::EndPopup();
        }
        ImGui::PopFont();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(joinWords(line.words).c_str());
        ImGui::TableNextColumn();
        // Appends the line's own label and then that of its target: "BSR $001200" with label
        // "Main" and target "Init" reads "BSR $001200  <Main> ; Init".
        std::string text = line.text;
        if (!line.label.empty()) text += "  <" + line.label + ">";
        if (!line.targetLabel.empty()) text += " ; " + line.targetLabel;
        ImGui::TextUnformatted(text.c_str());
        ImGui::PopID();
      }
      // Must come before EndTable, while the table's scrolling child is the current window;
      // afterwards it would scroll the surrounding pane.
      observeTourScroll(host.guiTour, true);
      ImGui::EndTable();
    }
  }
}

void Z80ListingPane::draw() {
  if (host.guiTour.active)
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1 ? "debugger-code-z80" : "debugger-cpu-z80");
  const Z80DebugSnapshot& z = snaps.z80Snapshot;
  ImGui::Text(UI::tr(UI::Text::Z80PCBankBase68K), hex(z.state.pc, 4).c_str(), hex(z.bank, 3).c_str(),
              hex(z.bankBase & 0xFFFFFF, 6).c_str());
  // Declared after the status line, which therefore keeps the normal font, while the table below
  // is drawn in the fixed-width one.
  MonoFont mono;
  if (!ImGui::BeginTable("Z80Disassembly", 4, kListingFlags, ImVec2(0, listingHeight(z.lines.size()))))
    return;
  ImGui::TableSetupColumn("Z80");
  ImGui::TableSetupColumn("68K");
  ImGui::TableSetupColumn("Bytes");
  ImGui::TableSetupColumn("Instruction");
  for (const Z80DisassemblyLine& line : z.lines) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("$%s", hex(line.address, 4).c_str());
    ImGui::TableNextColumn();
    // The line's own 68000 address wins over its operand's. With only an operand address of
    // 0xFF0000, this column shows the operand form and the instruction column adds "; 68K
    // $FF0000"; with neither, a dash fills the cell.
    if (line.has68kAddress)
      ImGui::Text("$%s", hex(line.m68kAddress & 0xFFFFFF, 6).c_str());
    else if (line.operandHas68kAddress)
      ImGui::Text(UI::tr(UI::Text::Operand), hex(line.operand68kAddress & 0xFFFFFF, 6).c_str());
    else
      ImGui::TextUnformatted("-");
    ImGui::TableNextColumn();
    std::string bytes;
    for (uint8_t b : line.bytes) {
      if (!bytes.empty()) bytes += ' ';
      bytes += hex(b, 2);
    }
    ImGui::TextUnformatted(bytes.c_str());
    ImGui::TableNextColumn();
    std::string text = line.text;
    if (line.operandHas68kAddress) text += "  ; 68K $" + hex(line.operand68kAddress & 0xFFFFFF, 6);
    ImGui::TextUnformatted(text.c_str());
  }
  observeTourScroll(host.guiTour, true);
  ImGui::EndTable();
}

// Follows the main listing but draws plain text rows: no row menu and no breakpoint button, so
// nothing here queues an action for the machine.
void SubListingPane::draw() {
  if (host.guiTour.active)
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1 ? "debugger-code-sub68-k" : "debugger-cpu-sub68-k");
  const M68KDebugSnapshot& sub = snaps.subM68kSnapshot;
  const uint32_t pc = sub.registers.pc & 0xFFFFFF;
  if (ImGui::Checkbox(UI::trLabel(UI::Text::FollowPC), &view.subFollowPc)) view.subAnchorAddress = pc;
  ImGui::SameLine();
  if (host.roleButton(UI::Text::ReturnToPC, UITheme::Secondary)) {
    view.subFollowPc = true;
    view.subAnchorAddress = pc;
  }
  ImGui::SameLine();
  ImGui::TextDisabled("%s", UI::tr(UI::Text::ReadOnly));
  if (sub.lines.empty()) {
    ImGui::TextWrapped("%s", UI::tr(UI::Text::NoSub68KCodeCapturedYet));
    return;
  }
  MonoFont mono;
  if (!ImGui::BeginTable("McdSubDisassembly", 3, kListingFlags, ImVec2(0, listingHeight(sub.lines.size()))))
    return;
  ImGui::TableSetupColumn("Address");
  ImGui::TableSetupColumn("Bytes");
  ImGui::TableSetupColumn("Instruction");
  for (const M68KDisassemblyLine& line : sub.lines) {
    ImGui::TableNextRow();
    // Both sides are masked to 24 bits, so a PC with junk in its top byte still finds its row.
    if ((line.address & 0xFFFFFF) == pc)
      ImGui::TableSetBgColor(ImGuiTableBgTarget_RowBg1, currentPcRowColour());
    ImGui::TableNextColumn();
    ImGui::Text("$%s", hex(line.address & 0xFFFFFF, 6).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(joinWords(line.words).c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(line.text.c_str());
  }
  observeTourScroll(host.guiTour, true);
  ImGui::EndTable();
}
