// The debugger's hex memory view (region and address, breakpoint buttons,
// selection with hex copy and paste, byte typing, the rows table, Inject,
// its own RAM search) and the RAM watches. It reads only the captured
// memory snapshot; writes leave as Actions 119, 120 and 123.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using namespace DebuggerPanels;

namespace {

// n bytes from `address`, only when every one of them is in a row of the
// snapshot that did not wrap at the region's end.
bool readSnapshot(const MemoryDebugSnapshot& snap, MemoryDebugRegion region, uint32_t address, uint32_t n,
                  std::vector<uint8_t>& out) {
  out.clear();
  const uint32_t size = MemoryDebugView::regionByteSize(region);
  // The order of tests matters because the arithmetic is unsigned: address is known to be below
  // size before size - address is taken, so the subtraction cannot wrap, and address + n cannot
  // run past the region. A request for no bytes or for more than 4096 is refused.
  if (snap.region != region || n < 1 || n > 4096 || address >= size || n > size - address) return false;
  if (snap.bytesPerRow < 1) return false;
  const uint32_t perRow = static_cast<uint32_t>(snap.bytesPerRow);
  for (uint32_t b = address; b < address + n; ++b) {
    // This must come before the subtraction below, which would wrap to a huge row number for an
    // address ahead of the snapshot.
    if (b < snap.startAddress) return false;
    // With a snapshot starting at $100 and 16 bytes per row, address $125 is $25 bytes in, which
    // gives row 2, offset 5.
    const uint32_t k = (b - snap.startAddress) / perRow, offset = (b - snap.startAddress) % perRow;
    if (k >= snap.rows.size()) return false;
    const MemoryDebugRow& row = snap.rows[k];
    // Each row must carry the address its position implies. A row that started again at the
    // region's beginning fails here. On this and the other failures inside the loop, out may
    // already hold the leading bytes, so callers use it only after a true result.
    if (offset >= row.bytes.size() || row.address != snap.startAddress + k * perRow) return false;
    out.push_back(row.bytes[offset]);
  }
  return true;
}

// The colour and scroll memories keep only the bits the hardware stores.
uint8_t maskByte(MemoryDebugRegion region, uint32_t address, uint8_t byte) {
  // An $FF typed or pasted at an even CRAM address becomes $0E, and at an odd one $EE.
  if (region == MemoryDebugRegion::CRAM) return byte & ((address & 1) ? 0xEE : 0x0E);
  // Only the even byte of a VSRAM word is cut, to its low three bits ($FF becomes $07); the odd
  // byte passes through whole.
  if (region == MemoryDebugRegion::VSRAM && (address & 1) == 0) return byte & 0x07;
  return byte;
}

// Maps the index of the width combo to a type: 0 is 8 bits, 1 is 16 and 2 is 32. Any other index
// falls back to 8 bits.
DebuggerRamWatchType searchType(int width) {
  return width == 1   ? DebuggerRamWatchType::U16
         : width == 2 ? DebuggerRamWatchType::U32
                      : DebuggerRamWatchType::U8;
}

// Builds one group of letters for each byte, with a space between groups, to stand beside the hex
// cells of a row. Flags 3 and 0 with a count of 3 give "CD . .": a byte that has no flag entry
// counts as 0.
std::string cdlText(const std::vector<uint8_t>& flags, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    if (i) out += ' ';
    const uint8_t f = i < flags.size() ? flags[i] : 0;
    const size_t before = out.size();
    if (f & 1) out += 'C';
    if (f & 2) out += 'D';
    if (f & 4) out += 'M';
    // An unchanged length means none of the three bits was set, so a dot holds the byte's place
    // and the groups stay countable.
    if (out.size() == before) out += '.';
  }
  return out;
}

}  // namespace

// Draws the pane and handles its input in one pass, so order matters: the region and address are
// settled first, then the selection range and the copy and paste helpers that the buttons and
// shortcuts share, then the rows, which find out whether a byte has the focus, and last the keys
// that depend on it. Nothing here writes to emulated memory; edits are pushed as actions that
// carry the new bytes and the bytes they replace.
void MemoryPane::draw() {
  const float s = host.uiScale;
  if (host.guiTour.active) {
    host.recordGuiTourSurface(debuggerWorkspace.mode == 1          ? "debugger-code-memory"
                              : debuggerWorkspace.allToolsTab == 3 ? "debugger-vram-hex"
                                                                   : "debugger-memory");
  }
  // 2-4. Region, address, size.
  {
    // Clamped because the combo has six entries; a larger stored value would index past the items
    // array.
    int shown = std::min<int>(static_cast<int>(view.memoryRegion), 5);
    const char* items[6];
    for (int i = 0; i < 6; ++i) items[i] = regionText(static_cast<MemoryDebugRegion>(i));
    if (ImGui::Combo(UI::trLabel(UI::Text::MemoryRegion), &shown, items, 6)) {
      view.memoryRegion = static_cast<MemoryDebugRegion>(shown);
      // The address is carried over but wrapped into the new region: $1234 in a region of $80
      // bytes becomes $34.
      view.memoryAddress %= MemoryDebugView::regionByteSize(view.memoryRegion);
    }
  }
  // Read after the combo, so the rest of this frame already works with a newly chosen region.
  const MemoryDebugRegion region = view.memoryRegion;
  const uint32_t size = MemoryDebugView::regionByteSize(region);
  const int digits = MemoryDebugView::addressDigits(region);
  {
    MonoFont mono;
    // The field edits a copy, so a typed value past the region's end is never stored unwrapped.
    uint32_t address = view.memoryAddress;
    if (ImGui::InputScalar(UI::trLabel(UI::Text::Address), ImGuiDataType_U32, &address, nullptr, nullptr,
                           "%06X", ImGuiInputTextFlags_CharsHexadecimal)) {
      view.memoryAddress = address % size;
      // The selection and the paste preview refer to the rows of the old address, so both go, and
      // the row count returns to its usual 16 after a preview that may have changed it.
      view.memorySelectionActive = false;
      view.memoryPastePending = false;
      view.memoryRows = 16;
    }
  }
  ImGui::Text(UI::tr(UI::Text::RegionSize), hex(size, 6).c_str());
  // The region and address are read from the view when the button is pressed. The two buttons
  // differ only in the access word sent as text.
  const auto pushBreakpoint = [this](const char* access) {
    AppUI::Action a;
    a.type = AppUI::AddMemoryBreakpoint;
    a.text = access;
    a.value = static_cast<int32_t>(view.memoryRegion);
    a.value2 = static_cast<int32_t>(view.memoryAddress);
    host.pushAction(a);
  };
  if (host.roleButton(UI::Text::AddWriteBreakpointAtAddress, UITheme::Secondary)) pushBreakpoint("write");
  ImGui::SameLine();
  if (host.roleButton(UI::Text::AddReadBreakpointAtAddress, UITheme::Secondary)) pushBreakpoint("read");

  // 6. A region change drops what belonged to the old one.
  if (view.memorySelectionRegion != region) {
    // Comparing with the region the selection was made in catches a change whether it came from
    // the combo above or was made outside this method.
    view.memorySelectionRegion = region;
    view.memorySelectionActive = false;
    view.memoryPastePending = false;
    view.memoryRows = 16;
    view.memoryPendingNibble = -1;
  }
  // Edits need the 68K paused and a region other than the bus view. This one flag gates the paste
  // button, Apply, Ctrl+V and digit typing; copying does not depend on it.
  const bool editable = snaps.m68kSnapshot.paused && region != MemoryDebugRegion::M68KBus;
  if (!editable) {
    ImGui::TextDisabled("%s",
                        UI::tr(region == MemoryDebugRegion::M68KBus
                                   ? UI::Text::Mapped68KBusIsReadOnlyChooseRAMOrVDPMemoryToEdit
                                   : UI::Text::PauseEmulationToEditBytesCopyRemainsAvailableWhileRunning));
  }

  // The cursor may lie before the anchor: anchor $20 and cursor $1C select $1C to $20, five bytes.
  // The range is taken once here, so a click or key handled further down changes the highlight and
  // the copied range from the next frame on.
  const uint32_t selFirst = std::min(view.memorySelectionAnchor, view.memorySelectionCursor);
  const uint32_t selLast = std::max(view.memorySelectionAnchor, view.memorySelectionCursor);
  // Scratch space shared by the helpers and the code below. Each readSnapshot call clears it, so
  // nothing in it outlives the next read.
  std::vector<uint8_t> bytes;
  // Copies all or nothing: if part of the selection lies outside the captured rows, the clipboard
  // is left as it was.
  const auto copySelection = [&] {
    if (view.memorySelectionActive &&
        readSnapshot(snaps.memorySnapshot, region, selFirst, selLast - selFirst + 1, bytes))
      ImGui::SetClipboardText(formatMemoryEditHex(bytes).c_str());
  };
  // Only prepares a paste. It checks and masks the clipboard bytes and opens the preview; the edit
  // itself is sent by the Apply button there.
  const auto paste = [&] {
    cancelPendingEdit();
    const char* clip = ImGui::GetClipboardText();
    // ImGui may return null when the clipboard has no text, so the parser is given an empty string
    // instead.
    const MemoryEditHexParse parsed = parseMemoryEditHex(clip ? clip : "");
    if (!parsed.error.empty()) {
      view.memoryEditMessage = parsed.error;
      return;
    }
    const uint32_t p = selFirst, n = static_cast<uint32_t>(parsed.bytes.size());
    // The paste starts at the lowest selected address and may run beyond the selection, but not
    // beyond the region. As in readSnapshot, p is compared with size before size - p is formed.
    if (!view.memorySelectionActive || static_cast<uint32_t>(region) > 5 || p >= size || n > size - p) {
      view.memoryEditMessage = "Paste would cross the end of this memory region.";
      return;
    }
    std::vector<uint8_t> masked = parsed.bytes;
    // Masking goes by each byte's own address, so the preview shows what the memory can hold: FF
    // FF FF pasted at CRAM $10 becomes 0E EE 0E.
    for (uint32_t i = 0; i < n; ++i) masked[i] = maskByte(region, p + i, masked[i]);
    view.memoryPasteHex = formatMemoryEditHex(masked);
    view.memoryPasteAddress = p;
    view.memoryPastePending = true;
    // A start ahead of the view cannot be previewed, because the rows begin at memoryAddress, and
    // the unsigned distance computed below would wrap.
    if (p < view.memoryAddress) {
      view.memoryEditMessage = "Select a byte in the current memory view.";
      view.memoryPastePending = false;
    } else {
      // Rows needed from the view's address to the end of the paste, rounded up. With the view at
      // $100 and 20 bytes pasted at $118, that is (20 + 24 + 15) / 16 = 3 rows.
      view.memoryRows = static_cast<int>((n + p - view.memoryAddress + 15) / 16);
    }
  };

  // 8. The selection line.
  if (view.memorySelectionActive) {
    // A single selected byte shows one address; the second part appears only for a longer range.
    const std::string last = selLast != selFirst ? " - $" + hex(selLast, digits) : std::string();
    ImGui::Text(UI::tr(UI::Text::Selected), hex(selFirst, digits).c_str(), last.c_str());
    ImGui::SameLine();
    if (host.roleButton(UI::Text::CopyHex, UITheme::Secondary)) copySelection();
    if (editable) {
      ImGui::SameLine();
      if (host.roleButton(UI::Text::PasteHex, UITheme::Secondary)) paste();
    }
  }

  // 9. The paste preview.
  if (view.memoryPastePending) {
    const MemoryEditHexParse parsed = parseMemoryEditHex(view.memoryPasteHex);
    const uint32_t n = static_cast<uint32_t>(parsed.bytes.size());
    // The old bytes are read only while the text for them is empty, so the preview keeps one fixed
    // set of them. Until the snapshot covers the whole target the read fails and is tried again on
    // the next frame.
    if (view.memoryPasteBeforeHex.empty() && parsed.error.empty() &&
        readSnapshot(snaps.memorySnapshot, region, view.memoryPasteAddress, n, bytes))
      view.memoryPasteBeforeHex = formatMemoryEditHex(bytes);
    ImGui::SeparatorText(UI::tr(UI::Text::PastePreview));
    ImGui::Text(UI::tr(UI::Text::Bytes), regionText(region), hex(view.memoryPasteAddress, digits).c_str(),
                static_cast<size_t>(n));
    {
      MonoFont mono;
      const std::string before =
          view.memoryPasteBeforeHex.empty() ? UI::tr(UI::Text::LoadingSnapshot) : view.memoryPasteBeforeHex;
      ImGui::TextWrapped(UI::tr(UI::Text::Before), before.c_str());
      ImGui::TextWrapped(UI::tr(UI::Text::After), view.memoryPasteHex.c_str());
    }
    // Apply stays disabled until the old bytes are known, since the action has to carry them.
    ImGui::BeginDisabled(!editable || view.memoryPasteBeforeHex.empty());
    if (host.roleButton(UI::Text::ApplyPaste, UITheme::Secondary)) {
      AppUI::Action a;
      a.type = AppUI::EditMemory;
      a.text = view.memoryPasteHex;
      // The bytes shown as "before" travel with the edit, next to the new ones in text.
      a.text2 = view.memoryPasteBeforeHex;
      a.value = static_cast<int32_t>(region);
      a.value2 = static_cast<int32_t>(view.memoryPasteAddress);
      host.pushAction(a);
      view.memoryPastePending = false;
      view.memoryRows = 16;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (host.roleButton(UI::Text::CancelPaste, UITheme::Subtle)) {
      view.memoryPastePending = false;
      view.memoryRows = 16;
    }
  }
  if (!view.memoryEditMessage.empty()) {
    ImGui::TextColored(UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Danger)),
                       UI::tr(UI::Text::Error), UI::trMessage(view.memoryEditMessage).c_str());
  }

  // 11. The rows.
  bool byteFocused = false;
  const MemoryDebugSnapshot& snap = snaps.memorySnapshot;
  size_t rowCount = 0;
  // The snapshot can still belong to the region shown before a change. In that case no rows are
  // drawn, rather than old bytes under new addresses.
  if (snap.region == region && snap.startAddress < size) {
    // Rows left before the region's end, rounded up: 40 remaining bytes make 3 rows. The table
    // stops at 16 rows even when a paste preview has asked for more.
    const size_t limit = (size - snap.startAddress + 15) / 16;
    rowCount = std::min({limit, snap.rows.size(), size_t{16}});
  }
  {
    MonoFont mono;
    const float lineHeight = ImGui::GetTextLineHeight();
    // The vertical padding is raised until text and padding together reach 24 pixels: a 14-pixel
    // line needs 5 above and 5 below. A larger padding from the theme is kept.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding,
                        ImVec2(ImGui::GetStyle().CellPadding.x,
                               std::max(ImGui::GetStyle().CellPadding.y, (24.0f - lineHeight) * 0.5f)));
    // Reads the padding pushed just above, so it has to come after the push.
    const float rowHeight = std::max(24.0f, lineHeight + 2.0f * ImGui::GetStyle().CellPadding.y);
    const float height = std::max(220.0f * s, rowHeight * static_cast<float>(rowCount + 1));
    constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg |
                                       ImGuiTableFlags_BordersInnerV | ImGuiTableFlags_ScrollX |
                                       ImGuiTableFlags_ScrollY;
    if (ImGui::BeginTable("MemoryRows", 4, kFlags, ImVec2(0, height))) {
      ImGui::TableSetupColumn(UI::trLabel(UI::Text::Address));
      ImGui::TableSetupColumn(UI::trLabel(UI::Text::Hex));
      ImGui::TableSetupColumn("CDL");
      ImGui::TableSetupColumn("ASCII");
      const float spacing = 3.0f * s;
      const float cellWidth = std::max(ImGui::CalcTextSize("FF").x + 3.0f * s, 24.0f);
      const bool shift = ImGui::GetIO().KeyShift;
      for (size_t r = 0; r < rowCount; ++r) {
        const MemoryDebugRow& row = snap.rows[r];
        // Cuts a row at the region's end, and to nothing if it starts beyond it. The hex, CDL and
        // ASCII columns and the row copy all use this count, so they stay in step.
        const size_t shownCount =
            std::min<size_t>(row.bytes.size(), row.address < size ? size - row.address : 0);
        ImGui::TableNextRow(0, rowHeight);
        ImGui::TableNextColumn();
        std::string address = "$" + hex(row.address, digits);
        if (!row.label.empty()) address += " <" + row.label + ">";
        ImGui::TextUnformatted(address.c_str());
        // The address makes the popup's id distinct for each row; with a shared id, one right
        // click would open the menu for every row.
        const std::string popup = "RowCopy##" + hex(row.address, digits);
        // The hover test applies to the item drawn last, so it must directly follow the address
        // text.
        if (ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
          ImGui::OpenPopup(popup.c_str());
        if (ImGui::BeginPopup(popup.c_str())) {
          if (ImGui::MenuItem(UI::trLabel(UI::Text::CopyAddress)))
            ImGui::SetClipboardText(hex(row.address, digits).c_str());
          if (ImGui::MenuItem(UI::trLabel(UI::Text::CopyRowHex)))
            ImGui::SetClipboardText(
                formatMemoryEditHex(std::span<const uint8_t>(row.bytes.data(), shownCount)).c_str());
          ImGui::EndPopup();
        }
        ImGui::TableNextColumn();
        for (size_t i = 0; i < shownCount; ++i) {
          const uint32_t a = row.address + static_cast<uint32_t>(i);
          if (i) ImGui::SameLine(0.0f, spacing);
          // "###": the cell's id stays the same while its text changes (a
          // typed digit, a new value), so it keeps the keyboard focus.
          char text[24];
          // After the first of two typed digits, the cursor's cell shows that digit and an
          // underscore in place of the captured byte.
          if (view.memorySelectionActive && a == view.memorySelectionCursor && view.memoryPendingNibble >= 0)
            std::snprintf(text, sizeof text, "%X_###byte", view.memoryPendingNibble);
          else
            std::snprintf(text, sizeof text, "%02X###byte", row.bytes[i]);
          // The cells all share the "###byte" label, so the address pushed here is what tells them
          // apart.
          ImGui::PushID(static_cast<int>(a));
          // The focus call acts on the next item, so it has to precede the cell. The request is
          // cleared once used; otherwise it would pull the focus back on each frame.
          if (view.memoryFocusCursor && view.memorySelectionActive && a == view.memorySelectionCursor) {
            ImGui::SetKeyboardFocusHere();
            view.memoryFocusCursor = false;
          }
          const bool selected = view.memorySelectionActive && a >= selFirst && a <= selLast;
          if (UIWidgets::selectable(text, selected, 0, ImVec2(cellWidth, 0))) {
            // A plain click starts a new selection here. With Shift held and a selection present
            // the anchor stays, and only the cursor end moves.
            if (!(shift && view.memorySelectionActive)) view.memorySelectionAnchor = a;
            view.memorySelectionCursor = a;
            view.memorySelectionActive = true;
            // A click drops a half-typed byte and an open paste preview, since both belong to the
            // previous selection.
            view.memoryPendingNibble = -1;
            view.memoryPastePending = false;
            view.memoryRows = 16;
          }
          if (ImGui::IsItemFocused() && view.memorySelectionActive) {
            // The focus can reach a cell without a click, through ImGui's own keyboard navigation.
            // The cursor then follows it, so that typing goes to the byte that has the focus.
            if (a != view.memorySelectionCursor) {
              view.memorySelectionCursor = a;
              if (!shift) view.memorySelectionAnchor = a;
              view.memoryPendingNibble = -1;
            }
            byteFocused = true;
          }
          if (host.guiTour.active) {
            const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
            if (r == 0 && i < 16) host.guiTour.memoryByteRects.push_back({mn.x, mn.y, mx.x, mx.y});
            if (r == 1 && i == 0) host.guiTour.memoryNextRowRect = {mn.x, mn.y, mx.x, mx.y};
            // Records the left edge of the first cell and the step from one cell to the next.
            if (r == 0 && i == 0) host.guiTour.memoryHexColumn = {mn.x, cellWidth + spacing};
          }
          ImGui::PopID();
        }
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(cdlText(row.cdlFlags, shownCount).c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.ascii.substr(0, shownCount).c_str());
      }
      observeTourScroll(host.guiTour, false);
      ImGui::EndTable();
    }
    ImGui::PopStyleVar();
  }

  // 12. Keys for the focused byte.
  if (byteFocused) {
    static constexpr struct {
      ImGuiKey key;
      int delta;
    } kMoves[] = {{ImGuiKey_LeftArrow, -1},
                  {ImGuiKey_RightArrow, 1},
                  {ImGuiKey_UpArrow, -16},
                  {ImGuiKey_DownArrow, 16}};
    // Signed and wider than an address, so moving up from address 5 gives -11 and is rejected
    // instead of wrapping. The initial -1 likewise means no arrow was pressed. If several are
    // pressed in one frame, the last in the table wins.
    int64_t target = -1;
    for (const auto& m : kMoves)
      if (ImGui::IsKeyPressed(m.key, true))
        target = static_cast<int64_t>(view.memorySelectionCursor) + m.delta;
    // The target must also be in the captured rows, so the arrows stop at the edge of what the
    // snapshot holds and do not scroll the view.
    if (target >= 0 && target < static_cast<int64_t>(size) &&
        readSnapshot(snap, region, static_cast<uint32_t>(target), 1, bytes)) {
      view.memorySelectionCursor = static_cast<uint32_t>(target);
      if (!ImGui::GetIO().KeyShift) view.memorySelectionAnchor = view.memorySelectionCursor;
      view.memoryPendingNibble = -1;
      // The rows are already drawn, so the focus moves to the new cell on the next frame.
      view.memoryFocusCursor = true;
    }
    if (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_C)) copySelection();
    if (editable && ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_V)) paste();
    const ImGuiIO& io = ImGui::GetIO();
    // Ctrl and Super are excluded so that Ctrl+C copies without also typing the digit C. Typing is
    // also off while a paste preview is open.
    if (editable && !io.KeyCtrl && !io.KeySuper && !view.memoryPastePending) {
      int digit = -1;
      // Takes the first hex digit pressed this frame, from 0 up to F, so at most one digit is
      // handled per frame.
      for (int d = 0; d < 16 && digit < 0; ++d) {
        const ImGuiKey key =
            d < 10 ? static_cast<ImGuiKey>(ImGuiKey_0 + d) : static_cast<ImGuiKey>(ImGuiKey_A + d - 10);
        if (ImGui::IsKeyPressed(key, true)) digit = d;
      }
      if (digit >= 0 && view.memoryPendingNibble < 0) {
        // The first digit is only remembered; nothing is sent until the second one completes the
        // byte.
        view.memoryPendingNibble = digit;
        view.memoryFocusCursor = true;
      } else if (digit >= 0) {
        const uint32_t a = view.memorySelectionCursor;
        if (readSnapshot(snap, region, a, 1, bytes)) {
          // The remembered digit is the high half: 4 and then F give 4 * 16 + 15 = $4F, which is
          // then masked for the region.
          const uint8_t value =
              maskByte(region, a, static_cast<uint8_t>(view.memoryPendingNibble * 16 + digit));
          AppUI::Action action;
          action.type = AppUI::EditMemory;
          action.text = hex(value, 2);
          // The captured byte is sent as the old value, as with a paste. If it is not in the
          // snapshot, no edit is sent.
          action.text2 = formatMemoryEditHex(bytes);
          action.value = static_cast<int32_t>(region);
          action.value2 = static_cast<int32_t>(a);
          host.pushAction(action);
        }
        // Cleared whether or not an edit was sent, so the next digit starts a new byte. The cursor
        // stays on the same address.
        view.memoryPendingNibble = -1;
      }
    }
  }

  // 13. Inject: the Main RAM view's offsets are sent as the bus addresses
  // where that RAM appears ($FF0000 up); a raw offset would land in the
  // cartridge.
  if ((region == MemoryDebugRegion::M68KBus || region == MemoryDebugRegion::M68KRam) &&
      ImGui::CollapsingHeader(UI::trLabel(UI::Text::Inject))) {
    ImGui::InputText(UI::trLabel(UI::Text::AssemblyHexWords), view.injectText, sizeof view.injectText);
    // The part from "###" fixes the button's id whatever the translated word is, and keeps it
    // apart from the header with the same word.
    const std::string label = std::string(UI::tr(UI::Text::Inject)) + "###Inject##assembly";
    if (host.roleButton(label.c_str(), UITheme::Secondary)) {
      AppUI::Action a;
      a.type = AppUI::InjectAssembly;
      a.text = view.injectText;
      // A Main RAM address of $1234 is sent as $FF1234, while a bus address goes out unchanged.
      a.value = static_cast<int32_t>(region == MemoryDebugRegion::M68KRam ? 0xFF0000u + view.memoryAddress
                                                                          : view.memoryAddress);
      host.pushAction(a);
    }
  }

  // 14. The search over the rows on screen.
  if (ImGui::CollapsingHeader(UI::trLabel(UI::Text::RAMSearch), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::TextWrapped("%s", UI::tr(UI::Text::SearchScopeVisibleSnapshotRangeInTheSelectedRegion));
    const char* widths[3] = {UI::tr(UI::Text::N8Bit), UI::tr(UI::Text::N16Bit), UI::tr(UI::Text::N32Bit)};
    ImGui::Combo(UI::trLabel(UI::Text::ValueWidth), &view.memorySearchWidth, widths, 3);
    const DebuggerRamWatchType type = searchType(view.memorySearchWidth);
    ImGui::Checkbox(UI::trLabel(UI::Text::UnknownInitialValue), &view.memorySearchUnknownInitial);
    if (!view.memorySearchUnknownInitial) {
      ImGui::InputScalar(UI::trLabel(UI::Text::KnownValue_ecc65343), ImGuiDataType_U32,
                         &view.memorySearchValue, nullptr, nullptr, "%X",
                         ImGuiInputTextFlags_CharsHexadecimal);
    }
    const char* compares[6] = {UI::tr(UI::Text::Changed),   UI::tr(UI::Text::Unchanged),
                               UI::tr(UI::Text::Increased), UI::tr(UI::Text::Decreased),
                               UI::tr(UI::Text::Equal),     UI::tr(UI::Text::NotEqual)};
    int compare = std::min<int>(static_cast<int>(view.memorySearchCompare), 5);
    // The combo shares its word with the button beside it: its id differs.
    const std::string compareLabel = std::string(UI::trLabel(UI::Text::Refine)) + "##compare";
    if (ImGui::Combo(compareLabel.c_str(), &compare, compares, 6))
      view.memorySearchCompare = static_cast<DebuggerRamSearchCompare>(compare);
    if (host.roleButton(UI::Text::StartSearch, UITheme::Secondary)) {
      // Takes the candidates from the captured rows only. With a known value, those whose current
      // value differs are removed; with an unknown one, all are kept.
      view.memorySearchStartSet = collectSnapshotSearchValues(snap, type);
      if (!view.memorySearchUnknownInitial) {
        std::erase_if(view.memorySearchStartSet, [&](const DebuggerRamSearchCandidate& c) {
          return c.current != view.memorySearchValue;
        });
      }
      // The start set is kept beside the results because Refine works from it.
      view.memorySearchResults = view.memorySearchStartSet;
      view.memorySearchActive = true;
      view.memorySearchSelected = view.memorySearchResults.empty() ? -1 : 0;
    }
    ImGui::SameLine();
    // The button is tested first so that it is drawn even with no search active; a press then does
    // nothing.
    if (host.roleButton(UI::Text::Refine, UITheme::Secondary) && view.memorySearchActive) {
      // Each Refine compares the start set, not the previous results, with the present snapshot.
      // Repeated refinements therefore do not add up: an address dropped by one can return in the
      // next.
      view.memorySearchResults = refineRamSearchCandidates(view.memorySearchStartSet, snap, type,
                                                           view.memorySearchCompare, view.memorySearchValue);
      // The old index may not exist in the new list, so the selection returns to the first result,
      // or to -1 if there is none.
      view.memorySearchSelected = view.memorySearchResults.empty() ? -1 : 0;
    }
    ImGui::SameLine();
    if (host.roleButton(UI::Text::Clear, UITheme::Subtle)) {
      view.memorySearchActive = false;
      view.memorySearchStartSet.clear();
      view.memorySearchResults.clear();
      view.memorySearchSelected = -1;
    }
    ImGui::Text(UI::tr(UI::Text::Results), view.memorySearchResults.size());
    if (ImGui::BeginTable("DebuggerRamSearchResults", 3,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn(UI::trLabel(UI::Text::Address), ImGuiTableColumnFlags_WidthFixed);
      ImGui::TableSetupColumn(UI::trLabel(UI::Text::Previous));
      ImGui::TableSetupColumn(UI::trLabel(UI::Text::Current));
      UITheme::tableHeadersRow();
      MonoFont mono;
      for (size_t i = 0; i < view.memorySearchResults.size(); ++i) {
        const DebuggerRamSearchCandidate& c = view.memorySearchResults[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        const std::string label = "$" + hex(c.address, digits);
        if (UIWidgets::selectable(label.c_str(), static_cast<int>(i) == view.memorySearchSelected,
                                  ImGuiSelectableFlags_SpanAllColumns))
          view.memorySearchSelected = static_cast<int>(i);
        ImGui::TableNextColumn();
        ImGui::Text("$%X", c.previous);
        ImGui::TableNextColumn();
        ImGui::Text("$%X", c.current);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    // Adds straight to the list owned by the watches pane, with the type taken from the search
    // width. A full list is left alone and reported in the status line. Duplicates are not checked
    // for.
    const auto addWatch = [&](uint32_t address) {
      std::vector<DebuggerRamWatchEntry>& watches = panel.pane<RamWatchesPane>().view.ramWatches;
      if (watches.size() >= kMaxDebuggerRamWatches) {
        char text[128];
        std::snprintf(text, sizeof text, UI::tr(UI::Text::RAMWatchesAreFullAtMost), kMaxDebuggerRamWatches);
        host.setStatus(text, 3.0f);
        return;
      }
      DebuggerRamWatchEntry entry;
      entry.region = region;
      entry.address = address;
      entry.type = type;
      entry.enabled = true;
      entry.name = defaultDebuggerRamWatchName(region, address);
      watches.push_back(entry);
    };
    // The index is checked as well as the button, since it is -1 when nothing was found or the
    // search was cleared.
    if (host.roleButton(UI::Text::AddWatchFromResult, UITheme::Secondary) && view.memorySearchSelected >= 0 &&
        view.memorySearchSelected < static_cast<int>(view.memorySearchResults.size()))
      addWatch(view.memorySearchResults[static_cast<size_t>(view.memorySearchSelected)].address);
    ImGui::SameLine();
    // Uses the address in the field at the top of the pane, not the selected byte.
    if (host.roleButton(UI::Text::AddWatchAtAddress, UITheme::Secondary)) addWatch(view.memoryAddress);
  }
  panel.drawPane(RamWatchesPane::kId);
}

// Draws the watch list and its editing controls. Values arrive separately in the snapshots and are
// matched to watches by position, so removing a watch needs bookkeeping until the next capture.
void RamWatchesPane::draw() {
  if (!ImGui::CollapsingHeader(UI::trLabel(UI::Text::RAMWatch), ImGuiTreeNodeFlags_DefaultOpen)) return;
  ImGui::PushID("RamWatches");
  // Evaluated anew by each control below, because Remove sets the selection to -1 in the same
  // frame.
  const auto valid = [this] {
    return view.ramWatchSelected >= 0 && view.ramWatchSelected < static_cast<int>(view.ramWatches.size());
  };
  if (host.roleButton(UI::Text::RemoveWatch, UITheme::Subtle) && valid()) {
    const size_t i = static_cast<size_t>(view.ramWatchSelected);
    view.ramWatches.erase(view.ramWatches.begin() + static_cast<std::ptrdiff_t>(i));
    // The captured value goes with its watch, so that the rows stay paired
    // until the runtime captures them again.
    if (view.ramWatchRemovedCapture != snaps.ramWatchCaptures) view.ramWatchRemoved.clear();
    // Ties the recorded removals to one capture. When the counter has moved on, the old entries no
    // longer apply, and the list is started again before this one is added.
    view.ramWatchRemovedCapture = snaps.ramWatchCaptures;
    // The index is the one at the time of removal, in a list already shortened by earlier
    // removals; the table below relies on this.
    view.ramWatchRemoved.push_back(static_cast<uint32_t>(i));
    view.ramWatchSelected = -1;
  }
  ImGui::SameLine();
  if (host.roleButton(UI::Text::ToggleEnabled, UITheme::Secondary) && valid())
    view.ramWatches[static_cast<size_t>(view.ramWatchSelected)].enabled ^= true;
  if (valid()) {
    ImGui::InputText(UI::trLabel(UI::Text::Rename), view.ramWatchRenameBuffer,
                     sizeof view.ramWatchRenameBuffer);
    // Stored as valid UTF-8 whatever the field holds: one ill-formed name
    // would stop every later save of the session.
    if (host.roleButton(UI::Text::ApplyName, UITheme::Secondary))
      view.ramWatches[static_cast<size_t>(view.ramWatchSelected)].name = validUtf8(view.ramWatchRenameBuffer);
  }
  if (ImGui::BeginTable("DebuggerRamWatches", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
    ImGui::TableSetupColumn(UI::trLabel(UI::Text::Name), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(UI::trLabel(UI::Text::MemoryRegion), ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn(UI::trLabel(UI::Text::Address), ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn(UI::trLabel(UI::Text::Type), ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn(UI::trLabel(UI::Text::Value), ImGuiTableColumnFlags_WidthFixed);
    UITheme::tableHeadersRow();
    for (size_t i = 0; i < view.ramWatches.size(); ++i) {
      const DebuggerRamWatchEntry& w = view.ramWatches[i];
      ImGui::PushID(static_cast<int>(i));
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      std::string label = w.name;
      if (!w.enabled) label += UI::tr(UI::Text::Disabled_4d8b21d1);
      // A fixed id after "###" keeps a row's identity when its name or disabled mark changes; the
      // pushed index separates the rows.
      label += "###watch_row";
      const bool selected = static_cast<int>(i) == view.ramWatchSelected;
      // Clicking the row that is already selected does nothing, so a name being typed is not
      // overwritten by the stored one.
      if (UIWidgets::selectable(label.c_str(), selected, ImGuiSelectableFlags_SpanAllColumns) && !selected) {
        view.ramWatchSelected = static_cast<int>(i);
        // Cut between characters, never inside one.
        const size_t n = utf8FitLength(w.name, sizeof view.ramWatchRenameBuffer - 1);
        std::memcpy(view.ramWatchRenameBuffer, w.name.data(), n);
        view.ramWatchRenameBuffer[n] = '\0';
      }
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(regionText(w.region));
      ImGui::TableNextColumn();
      ImGui::Text("$%s", hex(w.address, MemoryDebugView::addressDigits(w.region)).c_str());
      ImGui::TableNextColumn();
      ImGui::Text("%u", debuggerRamWatchTypeWidth(w.type) * 8);
      ImGui::TableNextColumn();
      // Turns the watch's present position into its position at capture time by undoing the
      // removals, newest first. With A B C D captured, removing index 1 twice leaves A D. For D at
      // index 1, the two steps give 2 and then 3, which is D's captured value.
      size_t captured = i;
      if (view.ramWatchRemovedCapture == snaps.ramWatchCaptures)
        for (auto r = view.ramWatchRemoved.rbegin(); r != view.ramWatchRemoved.rend(); ++r)
          if (captured >= *r) ++captured;
      // A watch added since the capture has an index past the captured values and gets a
      // placeholder instead.
      const MemorySnapshotTypedValue value = captured < snaps.ramWatchValues.size()
                                                 ? snaps.ramWatchValues[captured]
                                                 : MemorySnapshotTypedValue{1, 0};
      ImGui::TextUnformatted(UI::tr(formatDebuggerRamWatchValue(value, w).c_str()));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopID();
}
