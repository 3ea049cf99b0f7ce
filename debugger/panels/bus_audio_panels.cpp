// Three read-only panels: the Z80 bus arbitration with its wait-state log,
// the YM2612's busy state and access faults, and the KDebug messages.
#include <cstdio>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

using namespace DebuggerPanels;

namespace {

const char* yesNo(bool value) {
  return UI::tr(value ? UI::Text::Yes : UI::Text::No);
}

const char* activeText(bool value) {
  return UI::tr(value ? UI::Text::Active : UI::Text::Inactive);
}

}  // namespace

// Draws from the captured bus snapshot alone and leaves by one of three ways: a notice when
// nothing was captured, the line states plus a hint when the log is empty, or the states plus the
// log table.
void BusArbitrationPane::draw() {
  // Recorded before the first early return, so the tour learns of the surface even when there is
  // no capture to show.
  if (host.guiTour.active)
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1 ? "debugger-code-bus" : "debugger-cpu-bus");
  if (!snaps.busArbitrationCaptured) {
    ImGui::TextWrapped("%s", UI::tr(UI::Text::TheZ80BusHasNotBeenCapturedYet));
    return;
  }
  const BusArbitrationInfo& b = snaps.busArbitrationSnapshot;
  ImGui::Text("BUSREQ: %s", UI::tr(b.busRequested ? UI::Text::Asserted : UI::Text::Idle));
  ImGui::Text("BUSACK: %s", UI::tr(b.busGranted ? UI::Text::Granted68KOwnsBus : UI::Text::Z80OwnsBus));
  // The elapsed and expected delays are shown only while a request waits for its grant. The
  // translated string is the format itself, so a translation must keep the two 64-bit conversions
  // in this order.
  if (b.requestPending)
    ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(semanticU32(int(UITheme::SemanticColor::Warning))),
                       UI::tr(UI::Text::PENDINGWaitingMCLKForBUSACK),
                       static_cast<unsigned long long>(b.mclkSinceRequest),
                       static_cast<unsigned long long>(b.busAckDelayMclk));
  ImGui::Text(UI::tr(UI::Text::Z80Reset), UI::tr(b.z80ResetHeld ? UI::Text::Held : UI::Text::Released));
  ImGui::Text("/WAIT: %s", activeText(b.z80WaitAsserted));
  ImGui::Text(UI::tr(UI::Text::BankAccessesCountCyclesPendingM68KStall), static_cast<int>(b.bankAccessCount),
              static_cast<int>(b.bankPenaltyZ80Cycles), static_cast<int>(b.pendingM68KStallCycles));
  if (b.waitStateEvents.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::WaitStateEventsNone));
    ImGui::TextWrapped("%s", UI::tr(UI::Text::RecordedEachTimeTheZ80ReadsOrWritesThe68000BankWindow8000FFFF));
    return;
  }
  // ImGui returns false for a table it skips, and EndTable may be called only after a true result,
  // hence the bare return.
  if (!ImGui::BeginTable("WaitStateEvents", 4, ImGuiTableFlags_SizingStretchProp)) return;
  // The table has no header row, so the cell order carries the meaning: label, Z80 wait cycles,
  // 68000 stall cycles, master clock.
  for (const WaitStateEvent& e : b.waitStateEvents) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(UI::tr(UI::Text::Z80BankAccessPenalty));
    ImGui::TableNextColumn();
    ImGui::Text("%d", static_cast<int>(e.z80WaitCycles));
    ImGui::TableNextColumn();
    ImGui::Text("%d", static_cast<int>(e.m68kStallCycles));
    ImGui::TableNextColumn();
    ImGui::Text("%llu", static_cast<unsigned long long>(e.masterClock));
  }
  ImGui::EndTable();
}

void YmProfilerPane::draw() {
  if (host.guiTour.active)
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1 ? "debugger-code-audio" : "debugger-cpu-audio");
  if (!snaps.ymCaptured) {
    ImGui::TextWrapped("%s", UI::tr(UI::Text::TheYM2612HasNotBeenCapturedYet));
    return;
  }
  const YMDebugSnapshot& y = snaps.ymSnapshot;
  ImGui::Text(UI::tr(UI::Text::BusyCyclesRemaining), yesNo(y.busy), y.busyCycles);
  ImGui::Text(UI::tr(UI::Text::StatusPolledSinceLastWrite), yesNo(y.polledSinceWrite));
  ImGui::Text(UI::tr(UI::Text::StabilizationWindow), activeText(y.stabilizationActive));
  // A negative count hides the line, while zero is still printed.
  if (y.cyclesSinceResetLift >= 0)
    ImGui::Text(UI::tr(UI::Text::CyclesSinceZ80ResetLift), y.cyclesSinceResetLift, 192);
  if (y.faults.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::AccessFaultsNone));
    ImGui::TextWrapped(
        "%s",
        UI::tr(
            UI::Text::RecordedWhenTheYM2612IsWrittenWhileBusyWithoutAStatusReadOrJustAfterTheZ80LeavesReset));
    return;
  }
  if (!ImGui::BeginTable("YMAccessFaults", 5, ImGuiTableFlags_SizingStretchProp)) return;
  for (const YMAccessFault& f : y.faults) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // Two labels serve the whole enum: a kind other than Stabilization reads as a busy write
    // without a poll, so a new kind needs its own case here.
    ImGui::TextUnformatted(
        UI::tr(f.kind == YMAccessFaultKind::Stabilization ? UI::Text::Stabilization : UI::Text::BusyNoPoll));
    ImGui::TableNextColumn();
    // Port, then the register as three hex digits: port 1, register 0x2A prints as "p1 r02A".
    ImGui::Text("p%d r%03X", static_cast<int>(f.port), static_cast<unsigned>(f.registerAddress));
    ImGui::TableNextColumn();
    ImGui::Text("%02X", static_cast<unsigned>(f.value));
    ImGui::TableNextColumn();
    ImGui::Text("%d", f.cyclesSinceResetLift);
    ImGui::TableNextColumn();
    ImGui::Text("%d", f.busyCycles);
  }
  ImGui::EndTable();
}

void DebugMessagesPane::draw() {
  // Unlike the two panes above, this one reports itself only in the Visual workspace with the
  // details pane focused.
  if (host.guiTour.active && debuggerWorkspace.mode == 0 &&
      debuggerWorkspace.paneFocus == DebuggerPaneFocus::Details)
    host.recordGuiTourSurface("debugger-visual-messages");
  const std::vector<VDPDebugMessageSnapshot>& messages = snaps.vdpStatusSnapshot.messages;
  if (messages.empty()) {
    ImGui::TextUnformatted(UI::tr(UI::Text::NoKDebugMessagesCapturedYet));
    ImGui::TextWrapped("%s",
                       UI::tr(UI::Text::SGDKKLogKDebugWritesBytesToVDPControlRegister0x1ECommand0x9Exx));
    return;
  }
  if (!ImGui::BeginTable("VDPDebugMessages", 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg))
    return;
  ImGui::TableSetupColumn("#", ImGuiTableColumnFlags_WidthFixed);
  ImGui::TableSetupColumn(UI::tr(UI::Text::Message), ImGuiTableColumnFlags_WidthStretch);
  UITheme::tableHeadersRow();
  for (size_t i = 0; i < messages.size(); ++i) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    // The number is the position in the snapshot, counted from 1, and not an id stored with the
    // message.
    ImGui::Text("%zu", i + 1);
    ImGui::TableNextColumn();
    // In both branches the captured text is data and not the format, so a percent sign in a
    // message prints as it is. The truncated case puts the text into a translated pattern.
    if (messages[i].truncated)
      ImGui::Text(UI::tr(UI::Text::Truncated), messages[i].text.c_str());
    else
      ImGui::TextUnformatted(messages[i].text.c_str());
  }
  ImGui::EndTable();
}
