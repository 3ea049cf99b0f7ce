// All Tools' Mega CD tab: the board's debug snapshot, read only, one tab per
// unit (gate array, word RAM, drive, controller, graphics ASIC, PCM, the
// disc's table of contents, the RAM cartridge).
#include <cstdio>
#include <string>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

using namespace DebuggerPanels;

namespace {

// Draws a Mega-CD board's debug record as a bar of eight tabs, each filled by a function that
// takes the record by const reference and only prints it. McdPane::draw is the way in: it checks
// that the capture holds a board, then walks a table pairing tab labels with these functions and
// calls the one whose tab is open. Nothing is kept between draws, so a tab shows what the snapshot
// holds at that moment. The functions rely on ImGui's pairing rule: a table or tab bar that did
// not begin gets no end call.
void cellText(const char* text) {
  ImGui::TableNextColumn();
  ImGui::TextUnformatted(text);
}

// The translated texts serve as printf formats here and in the other tabs, so each translation
// must take the same arguments in the same order and of the same kind. The casts to int and
// unsigned fix what the variadic call receives, whatever the width of the field.
void drawGateArray(const McdBoardDebugState& m) {
  // The record keeps the red LED in bit 0 and the green one in bit 1.
  ImGui::Text(UI::tr(UI::Text::SubCPUPCLED), UI::tr(m.subRunning ? UI::Text::Running : UI::Text::Held),
              static_cast<unsigned>(m.subPc & 0xFFFFFF), (m.ledBits & 1) ? "R" : "-",
              (m.ledBits & 2) ? "G" : "-");
  ImGui::Text(UI::tr(UI::Text::ResetControlA12000), static_cast<unsigned>(m.resetControl));
  ImGui::Text(UI::tr(UI::Text::MemoryModeFF8002), static_cast<unsigned>(m.memoryMode));
  // Each pending flag passes its name or an empty string, so several can show together and the
  // format always gets three strings after the mask.
  ImGui::Text(UI::tr(UI::Text::IENMaskPending), static_cast<unsigned>(m.interruptMask),
              m.int1Pending ? "INT1 " : "", m.int2Pending ? "INT2 " : "", m.int3Pending ? "INT3" : "");
  // Two values share one field, the low byte printed first: $1234 gives $34 and then $12. The
  // stopwatch is cut to 12 bits, so it shows at most $FFF.
  ImGui::Text(UI::tr(UI::Text::TimerReloadCounterStopwatch), static_cast<unsigned>(m.timerAndCounter & 0xFF),
              static_cast<unsigned>(m.timerAndCounter >> 8), static_cast<unsigned>(m.stopwatch & 0xFFF));
  // $FF800E as the sub CPU reads it: the main CPU's flags high, its own low.
  ImGui::Text(UI::tr(UI::Text::COMMFlagsCFMCFSHINTVector), static_cast<unsigned>(m.commFlags >> 8),
              static_cast<unsigned>(m.commFlags & 0xFF), static_cast<unsigned>(m.hIntVector));
  // ImGui returns false when the table is clipped or not visible, and EndTable may only follow a
  // true result. Returning is harmless because the table is the last thing drawn here.
  if (!ImGui::BeginTable("McdComm", 4, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn("CMD");
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::Value));
  ImGui::TableSetupColumn("STAT");
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::Value));
  UITheme::tableHeadersRow();
  // Row i sets command word i beside status word i. The four column steps match the table's four
  // columns; one more would wrap into the next row.
  for (int i = 0; i < 8; ++i) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("CMD%d", i);
    ImGui::TableNextColumn();
    ImGui::Text("$%04X", static_cast<unsigned>(m.commandWords[i]));
    ImGui::TableNextColumn();
    ImGui::Text("STAT%d", i);
    ImGui::TableNextColumn();
    ImGui::Text("$%04X", static_cast<unsigned>(m.statusWords[i]));
  }
  ImGui::EndTable();
}

void drawWordRam(const McdBoardDebugState& m) {
  ImGui::Text(UI::tr(UI::Text::ModeDMNARET),
              UI::tr(m.wordRamOneMeg ? UI::Text::N1MTwo128KBBanks : UI::Text::N2MSingle256KB),
              static_cast<int>(m.wordRamDmna), m.wordRamRet ? 1 : 0);
  // The RET bit is read as an owner only in 2M mode, where set means MAIN and clear means SUB. In
  // 1M mode the two bank numbers are printed instead.
  if (m.wordRamOneMeg)
    ImGui::Text(UI::tr(UI::Text::BankMapMAINBankSUBBank), m.mainBank ? 1 : 0, m.subBank ? 1 : 0);
  else
    ImGui::Text(UI::tr(UI::Text::Owner), m.wordRamRet ? "MAIN" : "SUB");
  ImGui::Text(UI::tr(UI::Text::PriorityModePM), static_cast<int>(m.priorityMode));
  if (m.subWedged) ImGui::TextUnformatted(UI::tr(UI::Text::SUBIsWEDGEDOnA2MAccessNeedsSRESReset));
  // The text goes through "%s" so that a percent sign in a translation is not read as a
  // conversion.
  ImGui::TextDisabled("%s", UI::tr(UI::Text::ContentsMemoryPanelDotCellViewerNotYetBuilt));
}

void drawDrive(const McdBoardDebugState& m) {
  ImGui::Text(UI::tr(UI::Text::DriveStatus), static_cast<unsigned>(m.driveStatus),
              UI::tr(m.discLoaded ? UI::Text::Disc_deedb34a : UI::Text::NoDisc),
              m.trayOpen ? UI::tr(UI::Text::TrayOpen) : "", m.seeking ? UI::tr(UI::Text::Seeking) : "");
  ImGui::Text(UI::tr(UI::Text::HOCKCommandPending), m.driveHock ? 1 : 0, m.commandPending ? 1 : 0);
  ImGui::Text(UI::tr(UI::Text::HeadLBAMSFTrack), static_cast<int>(m.headLba), static_cast<int>(m.headMinute),
              static_cast<int>(m.headSecond), static_cast<int>(m.headFrame), static_cast<int>(m.headTrack));
  // The string is a temporary that lives until the end of this statement, long enough for ImGui to
  // format it; keeping the pointer for later would leave it dangling.
  ImGui::Text(UI::tr(UI::Text::StatusPacket), mcdPacketText(m.statusPacket).c_str());
  ImGui::Text(UI::tr(UI::Text::CommandPacket), mcdPacketText(m.commandPacket).c_str());
  // Both fader values are cut to 11 bits, so each lies between 0 and $7FF.
  ImGui::Text(UI::tr(UI::Text::FaderTargetApplied), static_cast<unsigned>(m.faderTarget & 0x7FF),
              static_cast<unsigned>(m.faderApplied & 0x7FF));
}

void drawController(const McdBoardDebugState& m) {
  ImGui::Text("CA $%02X   DD %d   DBC $%03X", static_cast<unsigned>(m.cdcRegisterAddress),
              static_cast<int>(m.cdcDestination), static_cast<unsigned>(m.dataByteCount & 0xFFF));
  // Each set flag adds its name with a trailing space, and with none set only the label remains.
  ImGui::Text("IFSTAT: %s%s%s%s%s", m.cdcDeci ? "DECI " : "", m.cdcDtei ? "DTEI " : "",
              m.cdcDsr ? "DSR " : "", m.cdcEdt ? "EDT " : "", m.dmaArmed ? UI::tr(UI::Text::DMAArmed) : "");
  // The four header bytes are printed even when the valid flag is 0, so they must be read together
  // with it.
  ImGui::Text(UI::tr(UI::Text::DecoderValidHeaderMode),
              UI::tr(m.decoderEnabled ? UI::Text::ON : UI::Text::Off_b4dc66dd), m.headerValid ? 1 : 0,
              static_cast<unsigned>(m.sectorHeader[0]), static_cast<unsigned>(m.sectorHeader[1]),
              static_cast<unsigned>(m.sectorHeader[2]), static_cast<unsigned>(m.sectorHeader[3]));
  // WA in the high half, PT in the low.
  ImGui::Text(UI::tr(UI::Text::PTWADMAAddress), static_cast<unsigned>(m.writeAddressAndBlockPointer & 0xFFFF),
              static_cast<unsigned>(m.writeAddressAndBlockPointer >> 16),
              static_cast<unsigned>(m.dmaAddress));
}

void drawAsic(const McdBoardDebugState& m) {
  ImGui::Text("GRON: %s%s", UI::tr(m.asicBusy ? UI::Text::OperationInProcess : UI::Text::Idle_4fb62348),
              m.asicKickLatched ? UI::tr(UI::Text::KickLatched) : "");
  if (!ImGui::BeginTable("McdAsicRegs", 2, ImGuiTableFlags_SizingFixedFit)) return;
  // The rows hold text keys, translated only when drawn below, and copies of the registers made
  // anew on each draw.
  const struct {
    const char* name;
    uint16_t value;
  } rows[7] = {{UI::Text::N58StampControl, m.stampControl},
               {UI::Text::N5AStampMapBase, m.stampMapBase},
               {UI::Text::N5CImageVCells, m.vCellSize},
               {UI::Text::N5EImageStart, m.imageBufferStart},
               {UI::Text::N60ImageHOffset, m.imageBufferOffset},
               {UI::Text::N62ImageHDots, m.hDotSize},
               {UI::Text::N64ImageVDots, m.vDotSize}};
  for (const auto& r : rows) {
    ImGui::TableNextRow();
    cellText(UI::tr(r.name));
    ImGui::TableNextColumn();
    ImGui::Text("$%04X", static_cast<unsigned>(r.value));
  }
  ImGui::EndTable();
}

void drawPcm(const McdBoardDebugState& m) {
  ImGui::Text(UI::tr(UI::Text::SoundingWaveBankChannelSelect), m.pcmSounding ? 1 : 0,
              static_cast<unsigned>(m.pcmWaveBank), static_cast<int>(m.pcmChannelSelect));
  if (!ImGui::BeginTable("McdPcmChannels", 7, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::Ch));
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::On));
  // These four hardware names stay untranslated. With the two columns before them and the one
  // after, they make up the seven given to BeginTable.
  for (const char* column : {"ENV", "PAN", "FD", "LS"}) ImGui::TableSetupColumn(column);
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::Addr));
  UITheme::tableHeadersRow();
  for (int i = 0; i < 8; ++i) {
    const McdBoardDebugState::PcmChannel& c = m.pcmChannels[i];
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%d", i);
    cellText(c.on ? UI::tr(UI::Text::ON) : "-");
    ImGui::TableNextColumn();
    ImGui::Text("$%02X", static_cast<unsigned>(c.env));
    ImGui::TableNextColumn();
    ImGui::Text("$%02X", static_cast<unsigned>(c.pan));
    ImGui::TableNextColumn();
    ImGui::Text("$%04X", static_cast<unsigned>(c.fd));
    ImGui::TableNextColumn();
    ImGui::Text("$%04X", static_cast<unsigned>(c.ls));
    // For example, a stored address of $8000 is shown as $0010.
    ImGui::TableNextColumn();
    // The integer wave RAM address: 11 fraction bits dropped.
    ImGui::Text("$%04X", static_cast<unsigned>(c.address >> 11));
  }
  ImGui::EndTable();
}

void drawDisc(const McdBoardDebugState& m) {
  const MegaCdDiscDebugState& d = m.disc;
  if (!d.discPresent) {
    ImGui::TextUnformatted(UI::tr(UI::Text::NoDiscMounted));
    return;
  }
  // The count is limited before the cast, and both the summary and the loop use the result: a
  // count of 150 shows 99 tracks and reads no entry past index 98.
  const int tracks = static_cast<int>(d.trackCount > 99 ? 99 : d.trackCount);
  ImGui::Text(UI::tr(UI::Text::TracksLeadoutLBAHeadLBA), tracks, static_cast<unsigned>(d.leadOutLba),
              static_cast<int>(m.headLba));
  if (!ImGui::BeginTable("McdTocTable", 3, ImGuiTableFlags_SizingFixedFit)) return;
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::Track));
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::StartLBA));
  ImGui::TableSetupColumn(UI::trLabel(UI::Text::TrackType));
  UITheme::tableHeadersRow();
  // Entries count from 0 and track numbers from 1, so tracks[0] is shown as 01.
  for (int i = 0; i < tracks; ++i) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::Text("%02d", i + 1);
    ImGui::TableNextColumn();
    ImGui::Text("%u", static_cast<unsigned>(d.tracks[i].startLba));
    cellText(UI::tr(d.tracks[i].dataTrack ? UI::Text::DATA : UI::Text::AUDIO));
  }
  ImGui::EndTable();
}

void drawRamCart(const McdBoardDebugState& m) {
  if (!m.ramCartInstalled) {
    ImGui::TextUnformatted(UI::tr(UI::Text::NoBackupRAMCartridgeInstalled));
    return;
  }
  // Shifting by 10 turns bytes into whole KB: 524288 is shown as 512, and any remainder is
  // dropped.
  ImGui::Text(UI::tr(UI::Text::SizeKB), static_cast<unsigned>(m.ramCartSize >> 10));
  ImGui::Text(UI::tr(UI::Text::Writes),
              UI::tr(m.ramCartWritable ? UI::Text::Enabled : UI::Text::Protected_9b2bbce6));
  ImGui::Text(UI::tr(UI::Text::UnflushedChanges), UI::tr(m.ramCartDirty ? UI::Text::Yes : UI::Text::No));
}

}  // namespace

// Turns a packet into ten hex digits parted by spaces, 19 characters in all. Only the low four
// bits of each byte count, so $12 gives "2". The array parameter is really a pointer, so the
// compiler does not check the length and the caller must supply ten readable bytes.
std::string DebuggerPanels::mcdPacketText(const uint8_t packet[10]) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < 10; ++i) {
    if (i) text += ' ';
    text += digits[packet[i] & 15];
  }
  return text;
}

void McdPane::draw() {
  // An all-zero record would read as a board held in reset.
  if (snaps.mcdCapture != McdDebugCapture::Board) {
    // NoBoard has its own message; any other state that is not Board is reported as not captured
    // yet.
    ImGui::TextWrapped("%s", UI::tr(snaps.mcdCapture == McdDebugCapture::NoBoard
                                        ? UI::Text::NoMegaCDIsAttachedToThisConsole
                                        : UI::Text::TheMegaCDHasNotBeenCapturedYet));
    return;
  }
  if (!ImGui::BeginTabBar("McdInspectorTabs", ImGuiTabBarFlags_NoTooltip)) return;
  const McdBoardDebugState& m = snaps.mcdDebugState;
  struct Tab {
    const char* label;
    const char* slug;
    void (*draw)(const McdBoardDebugState&);
  };
  // The order matters: the screenshot tour picks a tab by its index here, so moving an entry
  // changes which one it opens. Labels are looked up again on each draw, while the slugs stay the
  // same in every language.
  const Tab tabs[8] = {{UI::trLabel(UI::Text::GateArray), "debugger-mcd-gate-array", drawGateArray},
                       {UI::trLabel(UI::Text::WordRAM), "debugger-mcd-word-ram", drawWordRam},
                       {"CDD", "debugger-mcd-cdd", drawDrive},
                       {"CDC", "debugger-mcd-cdc", drawController},
                       {"ASIC", "debugger-mcd-asic", drawAsic},
                       {"PCM", "debugger-mcd-pcm", drawPcm},
                       {UI::trLabel(UI::Text::Disc), "debugger-mcd-disc", drawDisc},
                       {UI::trLabel(UI::Text::RAMCart), "debugger-mcd-ram-cart", drawRamCart}};
  for (int k = 0; k < 8; ++k) {
    // The request is read here but not cleared, so the stored tab is selected again on each draw
    // while the flag stays set.
    const bool select = panel.guiTourSubTabRequest && host.guiTour.guiTourMcdTab == k;
    // Only the open tab returns true; the others skip both their drawing and EndTabItem, which
    // must not be called for them. The null pointer means the tab has no close button.
    if (!ImGui::BeginTabItem(tabs[k].label, nullptr, select ? ImGuiTabItemFlags_SetSelected : 0)) continue;
    // Being past the check above, this records a tab only when its contents are really drawn
    // during a tour.
    if (host.guiTour.active) host.recordGuiTourSurface(tabs[k].slug);
    tabs[k].draw(m);
    ImGui::EndTabItem();
  }
  ImGui::EndTabBar();
}
