// The breakpoints panel: the four lists of the main 68000's breakpoints
// with their switches and Remove buttons, and the inputs that add
// expression and memory breakpoints. Every change is an Action.
#include <algorithm>
#include <cstring>
#include <string>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using namespace DebuggerPanels;

namespace {

const char* accessText(MemoryBreakpointAccess access) {
  switch (access) {
    case MemoryBreakpointAccess::Read: return UI::tr(UI::Text::Read);
    case MemoryBreakpointAccess::Write: return UI::tr(UI::Text::Write);
    case MemoryBreakpointAccess::ReadWrite: return UI::tr(UI::Text::ReadWrite);
  }
  // Reached only by a value outside the three enumerators. Leaving default out of the switch lets
  // the compiler warn when a new one is added.
  return UI::tr(UI::Text::Unknown);
}

// The compiler's English error as the user reads it: whole when the table
// has it; an unknown identifier keeps its name as written.
std::string translatedExpressionError(const std::string& error) {
  // This is the English key, not its translation, so one static copy stays right when the language
  // changes.
  static const std::string kUnknown = UI::Text::UnknownIdentifier;
  // A row for the whole message wins over the split. Otherwise the prefix is translated and the
  // rest appended untouched, so an error ending in "foo" still ends in "foo".
  if (error.compare(0, kUnknown.size(), kUnknown) == 0 && !UI::findRow(error.c_str()))
    return UI::tr(UI::Text::UnknownIdentifier) + error.substr(kUnknown.size());
  return UI::tr(error.c_str());
}

// Prefix 3 times over would clash between lists, so each list passes its own: "##bp_enabled_" and
// 3 give "##bp_enabled_3". The part after "##" is not displayed.
std::string rowId(const char* prefix, size_t i) {
  return std::string(prefix) + std::to_string(i);
}

std::string memoryBreakpointDescription(const MemoryBreakpoint& bp) {
  MemoryBreakpoint reduced = bp;
  // Works on a copy, so the snapshot's entry stays as it was. The addresses printed below come
  // from the copy, the region and access from the entry itself.
  memoryBreakpointSanitizeLoaded(reduced);
  const int digits = MemoryDebugView::addressDigits(bp.region);
  std::string text = std::string(regionText(bp.region)) + " $" + hex(reduced.address, digits);
  // A breakpoint on one address prints it once. Start $1000 and end $10FF add "..$" and the end,
  // padded to the same number of digits.
  if (reduced.endAddress != reduced.address) text += "..$" + hex(reduced.endAddress, digits);
  return text + " " + accessText(bp.access);
}

}  // namespace

void BreakpointsPane::draw() {
  // The pane is shared by two workspaces, and the tour tells them apart by this name; mode 1 gives
  // the code one.
  if (host.guiTour.active)
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1 ? "debugger-code-breakpoints"
                                                          : "debugger-cpu-breakpoints");
  const M68KDebugSnapshot& snap = snaps.m68kSnapshot;
  // The lists drawn here come from a snapshot that this pane does not modify. A click merely
  // queues a request, and the row changes once a later snapshot shows the result.
  const auto push = [this](int type, int32_t value, bool flag) {
    AppUI::Action a;
    a.type = type;
    a.value = value;
    a.flag = flag;
    host.pushAction(a);
  };
  const auto switchCell = [&](const std::string& id, bool enabled, int type, int32_t value) {
    // The checkbox toggles this local copy. The new state goes out in the Action, and the next
    // frame starts again from what the snapshot says.
    bool on = enabled;
    if (UIWidgets::checkbox(id.c_str(), on)) push(type, value, on);
  };
  const auto removeCell = [&](size_t i, const char* prefix, int type, int32_t value) {
    // The shown word is translated; the id stays "Remove##..." in every language.
    const std::string label = std::string(UI::trLabel(UI::Text::Remove)) + rowId(prefix, i);
    if (host.roleButton(label.c_str(), UITheme::Danger)) push(type, value, false);
  };
  constexpr ImGuiTableFlags kTable = ImGuiTableFlags_SizingStretchProp;

  // Execute.
  ImGui::TextUnformatted(UI::tr(UI::Text::ExecuteBreakpoints));
  if (snap.executeBreakpoints.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::None));
  } else if (ImGui::BeginTable("M68KBreakpoints", 3, kTable)) {
    for (size_t i = 0; i < snap.executeBreakpoints.size(); ++i) {
      const ExecuteBreakpoint& bp = snap.executeBreakpoints[i];
      // Reduced to 24 bits, the width of the 68000's address bus: $FF001234 becomes $001234.
      // Execute breakpoints are named by this address in their Actions, while the other three
      // lists use an id.
      const int32_t address = static_cast<int32_t>(bp.address & 0xFFFFFF);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      switchCell(rowId("##bp_enabled_", i), bp.enabled, AppUI::SetExecuteBreakpointEnabled, address);
      ImGui::TableNextColumn();
      ImGui::Text("$%s", hex(static_cast<uint32_t>(address), 6).c_str());
      ImGui::TableNextColumn();
      removeCell(i, "##bp_remove_", AppUI::RemoveExecuteBreakpoint, address);
    }
    ImGui::EndTable();
  }
  ImGui::Separator();

  // Expression.
  ImGui::TextUnformatted(UI::tr(UI::Text::ExpressionBreakpoints));
  ImGui::InputText(UI::trLabel(UI::Text::Expression), view.expressionInput, sizeof view.expressionInput);
  // The text goes out exactly as typed, with no check here. An expression that did not compile is
  // recognised later by its row's valid flag.
  if (host.roleButton(UI::Text::AddExpressionBreakpoint, UITheme::Secondary)) {
    AppUI::Action a;
    a.type = AppUI::AddExpressionBreakpoint;
    a.text = view.expressionInput;
    host.pushAction(a);
  }
  if (snap.expressionBreakpoints.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::None));
  } else if (ImGui::BeginTable("ExpressionBreakpoints", 3, kTable)) {
    const ImVec4 danger = UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Danger));
    for (size_t i = 0; i < snap.expressionBreakpoints.size(); ++i) {
      const ExpressionBreakpoint& bp = snap.expressionBreakpoints[i];
      const int32_t id = static_cast<int32_t>(bp.id);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      switchCell(rowId("##expr_enabled_", i), bp.enabled, AppUI::SetExpressionBreakpointEnabled, id);
      ImGui::TableNextColumn();
      // The expression is passed as an argument and not as the format, because a percent sign
      // typed by the user would otherwise be read as a conversion.
      if (bp.valid)
        ImGui::Text("%s", bp.expression.c_str());
      else
        ImGui::TextColored(danger, "%s (%s)", bp.expression.c_str(),
                           translatedExpressionError(bp.error).c_str());
      ImGui::TableNextColumn();
      removeCell(i, "##expr_remove_", AppUI::RemoveExpressionBreakpoint, id);
    }
    ImGui::EndTable();
  }
  ImGui::Separator();

  // Raster.
  ImGui::TextUnformatted(UI::tr(UI::Text::RasterBreakpoints));
  if (snap.rasterBreakpoints.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::None));
  } else if (ImGui::BeginTable("RasterBreakpoints", 3, kTable)) {
    for (size_t i = 0; i < snap.rasterBreakpoints.size(); ++i) {
      const RasterBreakpoint& bp = snap.rasterBreakpoints[i];
      const int32_t id = static_cast<int32_t>(bp.id);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      switchCell(rowId("##raster_enabled_", i), bp.enabled, AppUI::SetRasterBreakpointEnabled, id);
      ImGui::TableNextColumn();
      const RasterBreakpointTarget& t = bp.target;
      // The translated text is itself the format string, so each language's version must take
      // these five values in this order with matching conversions.
      ImGui::Text(UI::tr(UI::Text::LnHcVc), t.displayX, t.displayY, t.scanline, t.hCounter, t.vCounter);
      ImGui::TableNextColumn();
      removeCell(i, "##raster_remove_", AppUI::RemoveRasterBreakpoint, id);
    }
    ImGui::EndTable();
  }
  ImGui::Separator();

  // Memory.
  ImGui::TextUnformatted(UI::tr(UI::Text::MemoryBreakpoints));
  // The order must match kAccess below, since the combo stores just the position: 0 is write, 1 is
  // read, 2 is both.
  const char* accessItems[3] = {UI::tr(UI::Text::Write), UI::tr(UI::Text::Read), UI::tr(UI::Text::ReadWrite)};
  ImGui::Combo(UI::trLabel(UI::Text::Access), &view.memoryBreakpointAccessIndex, accessItems, 3);
  const uint32_t regionIndex = static_cast<uint32_t>(view.memoryBreakpointRegion);
  // The cast to unsigned makes a negative value large, so one test covers both ends. A region
  // beyond the six listed shows as the first item, but the stored region changes only when the
  // user picks one.
  int shown = regionIndex <= 5 ? static_cast<int>(regionIndex) : 0;
  const char* regionItems[6];
  for (int i = 0; i < 6; ++i) regionItems[i] = regionText(static_cast<MemoryDebugRegion>(i));
  if (ImGui::Combo(UI::trLabel(UI::Text::MemoryRegion), &shown, regionItems, 6)) {
    view.memoryBreakpointRegion = static_cast<MemoryDebugRegion>(shown);
    // The old address may lie beyond the new region, so it wraps: $12000 becomes $2000 in a region
    // of $10000 bytes.
    view.memoryBreakpointAddress %= MemoryDebugView::regionByteSize(view.memoryBreakpointRegion);
  }
  {
    // Typing edits a local copy, and the stored address is only ever given the wrapped value, so
    // it stays inside the region.
    uint32_t address = view.memoryBreakpointAddress;
    if (ImGui::InputScalar(UI::trLabel(UI::Text::Address), ImGuiDataType_U32, &address, nullptr, nullptr,
                           "%06X", ImGuiInputTextFlags_CharsHexadecimal))
      view.memoryBreakpointAddress = address % MemoryDebugView::regionByteSize(view.memoryBreakpointRegion);
  }
  // Kept as text so that an empty field stays distinct from address 0. It is sent unparsed in
  // text2.
  ImGui::InputText(UI::trLabel(UI::Text::EndOptional), view.memoryBreakpointEndText,
                   sizeof view.memoryBreakpointEndText, ImGuiInputTextFlags_CharsHexadecimal);
  if (host.roleButton(UI::Text::AddMemoryBreakpoint, UITheme::Secondary)) {
    // Fixed words and not the translated labels, so the Action reads the same in every language.
    // The clamp below keeps the index inside this array.
    static const char* const kAccess[3] = {"write", "read", "readwrite"};
    AppUI::Action a;
    a.type = AppUI::AddMemoryBreakpoint;
    a.value = static_cast<int32_t>(view.memoryBreakpointRegion);
    a.value2 = static_cast<int32_t>(view.memoryBreakpointAddress);
    a.value3 = 0;
    a.text = kAccess[std::clamp(view.memoryBreakpointAccessIndex, 0, 2)];
    a.text2 = view.memoryBreakpointEndText;
    host.pushAction(a);
  }
  if (snap.memoryBreakpoints.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::None));
  } else if (ImGui::BeginTable("MemoryBreakpoints", 4, kTable)) {
    for (size_t i = 0; i < snap.memoryBreakpoints.size(); ++i) {
      const MemoryBreakpoint& bp = snap.memoryBreakpoints[i];
      // Widget ids use the row number, but the Actions carry this id, so a request still names the
      // right breakpoint if the rows shift before it is handled.
      const int32_t id = static_cast<int32_t>(bp.id);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      switchCell(rowId("##membp_enabled_", i), bp.enabled, AppUI::SetMemoryBreakpointEnabled, id);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(memoryBreakpointDescription(bp).c_str());
      ImGui::TableNextColumn();
      ImGui::TextDisabled(UI::tr(UI::Text::Id_69ea7eb3), bp.id);
      ImGui::TableNextColumn();
      removeCell(i, "##membp_remove_", AppUI::RemoveMemoryBreakpoint, id);
    }
    ImGui::EndTable();
  }
}
