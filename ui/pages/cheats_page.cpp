// The Cheats page: a code field that names the kind of code as it is typed,
// the running game's cheat list with a switch and a remove button a row,
// and the "Clear Cheats" confirmation. Every change is an Action for the
// shell; the only work done here is classifying code texts.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cstdio>
#include <string>

#include "imgui_internal.h"
#include "state/formats/cheat_code.h"
#include "ui/app_ui.h"
#include "ui/pages/page_text.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace {

using page_text::disabledText;
using page_text::heading;

using UITheme::SemanticColor;

enum class CheatCodeKind : int { Empty = 0, Raw = 1, GameGenie = 2, ProActionReplay = 3, Invalid = 4 };

// The defaults describe an empty field. valid is true exactly for the three kinds that a parser
// accepted, and the Add button depends on it.
struct CheatCodePreview {
  CheatCodeKind kind = CheatCodeKind::Empty;
  bool valid = false;
  const char* label = "";  // English; translated when drawn
  std::string detail;      // English, or the raw parser's complaint
};

// Form only: whether the engine accepts the code (the target must lie in
// the ROM or in writable memory) is known once Add has been handled.
CheatCodePreview previewCheatCode(const char* text) {
  // The parsers run in a fixed order and the first to accept the code names it, so a text that
  // fits two forms gets the earlier kind. Changing the order can change the label.
  CheatCodePreview p;
  const std::string code = Cheats::trimCopy(text);
  if (code.empty()) {
    p.label = UI::Text::NoCodeEntered;
    p.detail = UI::Text::EnterAGameGenieProActionReplayOrRawRAMCode;
    return p;
  }
  // Only a place for the parsers to write to. Nothing is added from it; the one field read back is
  // kind, which tells a Pro Action Replay ROM patch from a RAM freeze.
  Cheats::CheatEntry scratch;
  scratch.address = 0;
  scratch.value = 0;
  scratch.type = Cheats::CheatValueType::U16;
  scratch.kind = Cheats::CheatKind::RamWrite;
  scratch.enabled = true;
  std::string error;
  // Set in advance for the three accepting branches; the last branch takes it back.
  p.valid = true;
  if (Cheats::parseGameGenieCode(code, scratch, &error)) {
    p.kind = CheatCodeKind::GameGenie;
    p.label = UI::Text::GameGenieROMPatch;
    p.detail = UI::Text::PatchesA16BitROMWordInTheLoadedCartridgeImageWhileEnabled;
  } else if (Cheats::parseProActionReplayCode(code, scratch, &error)) {
    p.kind = CheatCodeKind::ProActionReplay;
    const bool rom = scratch.kind == Cheats::CheatKind::RomPatch;
    p.label = rom ? UI::Text::ProActionReplayROMPatch : UI::Text::ProActionReplayRAMFreeze;
    p.detail = rom ? UI::Text::PatchesA16BitROMWordInTheLoadedCartridgeImageWhileEnabled
                   : UI::Text::FreezesARAMByteOrWordEachFrameWhileEnabled;
  } else if (Cheats::parseRawCheatCode(code, scratch, &error)) {
    p.kind = CheatCodeKind::Raw;
    p.label = UI::Text::RawMemoryFreeze;
    p.detail = UI::Text::ThisCodeWritesAValueToWritableGenesisMemoryWhileEnabled;
  } else {
    // The raw parser runs last, so its complaint is the one left.
    p.kind = CheatCodeKind::Invalid;
    p.valid = false;
    p.label = UI::Text::InvalidCode;
    // A parser that fails without a message still leaves the user a hint about the accepted raw
    // forms.
    p.detail = error.empty() ? std::string(UI::Text::UseFFFFFFYYFFFFFFYYYYOrFFFFFFXXXXXXXX) : error;
  }
  return p;
}

const char* kindShortName(CheatCodeKind kind) {
  switch (kind) {
    case CheatCodeKind::Raw: return UI::Text::RawRAM;
    case CheatCodeKind::GameGenie: return UI::Text::GameGenie;
    case CheatCodeKind::ProActionReplay: return UI::Text::ProActionReplay;
    case CheatCodeKind::Invalid: return UI::Text::Invalid;
    default: return UI::Text::Waiting;
  }
}

// The list colours its rows by kind, while classificationColor shows in the entry card only
// whether the text can be read as a code.
ImVec4 kindColor(CheatCodeKind kind) {
  switch (kind) {
    case CheatCodeKind::Raw: return PlayPages::colorVec(SemanticColor::RoyalBlue);
    case CheatCodeKind::GameGenie: return PlayPages::colorVec(SemanticColor::Accent);
    case CheatCodeKind::ProActionReplay: return PlayPages::colorVec(SemanticColor::Warning);
    case CheatCodeKind::Invalid: return PlayPages::colorVec(SemanticColor::Danger);
    default: return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  }
}

// The code field's border and the label's colour.
ImVec4 classificationColor(const CheatCodePreview& p) {
  // All three accepted kinds share one colour here; the label beside it tells them apart.
  if (p.valid) return PlayPages::colorVec(SemanticColor::Success);
  if (p.kind == CheatCodeKind::Invalid) return PlayPages::colorVec(SemanticColor::Danger);
  return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
}

}  // namespace

void UI::Pages::drawCheatsPanel(AppUI& ui) {
  ui.drawPageHeader(ui.pageTitle(AppUI::Cheats),
                    UI::Text::EnterACheatCodeBelowAndChooseAddUseEachSwitchToEnableOrDisableACheat);
  ui.recordGuiTourSurface("cheats-codes");
  UI::Pages::drawGameCodesPanel(ui);
}

void UI::Pages::drawGameCodesPanel(AppUI& ui) {
  // Without a running game only the prerequisite card is drawn, and neither the code field nor the
  // list is reached.
  if (!ui.gameRunning) {
    ui.drawRomPrerequisiteCard("GameCodesRequireRom", "Load a game to use cheat codes",
                               UI::Text::LoadAGameFirstThenEnterCheatCodesOrLoadASavedCheatList,
                               UI::Text::OpenLibrary);
    return;
  }
  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Classified before the field is drawn, because its border colour must be pushed first. A key
  // typed in this frame therefore changes the border and the Add button in the next one.
  const CheatCodePreview preview = previewCheatCode(ui.cheats.cheatCodeInput);
  const ImVec4 classColor = classificationColor(preview);
  const ImGuiWindowFlags still = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;

  if (ui.beginContentCard("CheatCodeEntry", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, still)) {
    const float avail = ImGui::GetContentRegionAvail().x;
    const float addWidth = 76.0f * s;
    // The field must keep at least 160 scaled pixels beside the button. At scale 1 with a spacing
    // of 8 the limit is 244: a width of 300 leaves the field 216, and at 240 it takes the full
    // line with Add below.
    const bool oneLine = avail >= addWidth + 160.0f * s + style.ItemSpacing.x;
    const bool bordered = preview.kind != CheatCodeKind::Empty;
    // The preview does not change while the field edits its buffer, so the pushes here and the
    // pops after the field stay balanced.
    if (bordered) {
      ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1.0f);
      ImGui::PushStyleColor(ImGuiCol_Border, classColor);
    }
    ImGui::SetNextItemWidth(oneLine ? avail - addWidth - style.ItemSpacing.x : avail);
    // sizeof gives the capacity only because cheatCodeInput is an array; as a pointer it would
    // give the pointer's size.
    ImGui::InputTextWithHint("##code", "ABCD-EFGH", ui.cheats.cheatCodeInput,
                             sizeof ui.cheats.cheatCodeInput);
    if (bordered) {
      ImGui::PopStyleColor();
      ImGui::PopStyleVar();
    }
    if (preview.kind == CheatCodeKind::Invalid) ui.recordGuiTourSurface("cheats-invalid-code");
    if (preview.valid) ui.recordGuiTourSurface("cheats-valid-preview");
    if (oneLine) ImGui::SameLine();
    ImGui::BeginDisabled(!preview.valid);
    if (ui.roleButton(UI::Text::Add, preview.valid ? UITheme::Primary : UITheme::Subtle,
                      ImVec2(addWidth, 0))) {
      AppUI::Action a;
      a.type = AppUI::AddCheat;
      // The action must take the text before the field is emptied below.
      a.text = ui.cheats.cheatCodeInput;
      ui.pushAction(std::move(a));
      // Emptied whatever the engine makes of it: a refusal comes back as a
      // status text, not as the code.
      ui.cheats.cheatCodeInput[0] = '\0';
    }
    ImGui::EndDisabled();
    if (bordered) {
      ImGui::PushStyleColor(ImGuiCol_Text, classColor);
      ImGui::TextUnformatted(UI::tr(preview.label));
      ImGui::PopStyleColor();
      ImGui::SameLine();
      disabledText(UI::tr(preview.detail.c_str()), true);
    } else {
      disabledText(UI::tr(UI::Text::SupportsGameGeniePARAndRawRAMFreezeCodes), true);
    }
    ui.endContentCard();
  }
  PlayPages::gapAfterItem(16.0f * s);

  // The first card is closed by now, so leaving here needs no further call.
  if (!ui.beginContentCard("CheatCodeRows", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY, still)) {
    return;
  }
  ui.recordGuiTourSurface(ui.cheats.cheatItems.empty() ? "cheats-empty" : "cheats-populated");
  heading(ui.fonts.semiBold, UI::Text::Codes);
  const float content = ImGui::GetContentRegionAvail().x;
  // The widths of Load, Save and Clear with the two gaps between them. They must match the sizes
  // given to the buttons, or the group no longer ends at the right edge.
  const float buttons = (78.0f + 78.0f + 82.0f) * s + 2.0f * style.ItemSpacing.x;
  // SameLine counts from the window's left edge, so the content start is added. At scale 1, a
  // content width of 500 and a group of 254 put the buttons at 246; at 300 the result would be 46,
  // and the minimum of 96 keeps them off the heading.
  ImGui::SameLine(ImGui::GetCursorStartPos().x + std::max(96.0f * s, content - buttons));
  if (ui.roleButton(UI::Text::Load, UITheme::Subtle, ImVec2(78.0f * s, 0))) {
    AppUI::Action a;
    a.type = AppUI::LoadCheatFile;
    ui.pushAction(std::move(a));
  }
  ImGui::SameLine();
  if (ui.roleButton(UI::Text::Save, UITheme::Subtle, ImVec2(78.0f * s, 0))) {
    AppUI::Action a;
    a.type = AppUI::SaveCheatFile;
    ui.pushAction(std::move(a));
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(ui.cheats.cheatItems.empty());
  if (ui.roleButton("Clear", UITheme::Subtle, ImVec2(82.0f * s, 0))) {
    // Clear only opens the confirmation; the action is sent from its footer. Load and Save send
    // theirs directly.
    ui.cheats.clearCheatsModalOpen = true;
  }
  ImGui::EndDisabled();
  PlayPages::gapAfterItem(8.0f * s);

  // The master switch can be used only while at least one cheat is on, as it would have no effect
  // otherwise.
  const bool anyEnabled = std::any_of(ui.cheats.cheatItems.begin(), ui.cheats.cheatItems.end(),
                                      [](const AppUI::CheatItem& c) { return c.enabled; });
  ImGui::BeginDisabled(!anyEnabled);
  // The checkbox works on a copy, and the wanted state goes to the shell in the action.
  bool master = ui.cheats.cheatsEnabled;
  if (UIWidgets::checkbox(UI::trLabel(UI::Text::EnableCheats), master)) {
    AppUI::Action a;
    a.type = AppUI::SetCheatsEnabled;
    a.flag = master;
    ui.pushAction(std::move(a));
  }
  ImGui::EndDisabled();
  // Explains rows that say ON while the master switch keeps them from working.
  if (anyEnabled && !ui.cheats.cheatsEnabled) {
    PlayPages::wrappedColored(PlayPages::colorVec(SemanticColor::Warning),
                              UI::tr(UI::Text::CheatsAreDisabledEnableCheatsToUseTheseSelections));
  }
  PlayPages::gapAfterItem(8.0f * s);

  if (ui.cheats.cheatItems.empty()) {
    disabledText(UI::tr(UI::Text::EnterACodeAndChooseAddToCreateYourFirstCheat), true);
  }
  const float F = ImGui::GetFrameHeight();
  const float fontSize = ImGui::GetFontSize();
  // Room for two text lines or one control, whichever is taller: with a font of 16, a spacing of 6
  // and controls of 26 at scale 1 that is 38 + 8 = 46.
  const float rowHeight = std::max(F, 2.0f * fontSize + style.ItemSpacing.y) + 8.0f * s;
  const float removeWidth = 34.0f * s;
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < ui.cheats.cheatItems.size(); ++i) {
    if (i > 0) PlayPages::gapAfterItem(4.0f * s);
    const AppUI::CheatItem& item = ui.cheats.cheatItems[i];
    // Every part of the row is placed from min and max in screen coordinates, not by the normal
    // layout.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max = min + ImVec2(ImGui::GetContentRegionAvail().x, rowHeight);
    UITheme::drawGlassPanel(list, min, max, 8.0f * s, ui.menuFade);
    // Each row uses the same labels "##toggle" and "X"; the index in the ID stack keeps their
    // clicks apart.
    ImGui::PushID(int(i));

    ImGui::SetCursorScreenPos(ImVec2(min.x + 12.0f * s, min.y + (rowHeight - F) * 0.5f));
    bool on = item.enabled;  // the list changes only once the shell has acted
    if (UIWidgets::toggle("##toggle", on)) {
      AppUI::Action a;
      a.type = AppUI::ToggleCheat;
      // The position in cheatItems is all that tells the shell which cheat is meant; the remove
      // button does the same.
      a.value = int32_t(i);
      ui.pushAction(std::move(a));
    }

    const CheatCodeKind kind = previewCheatCode(item.code.c_str()).kind;
    // The right side is laid out from the edge inwards. At scale 1 with a spacing of 8 and max.x
    // at 600, the state text ends at 540 and the remove button starts at 556.
    const float stateRight = max.x - (removeWidth + style.ItemSpacing.x + 18.0f * s);
    const char* state = item.enabled ? "ON" : "OFF";
    // The left margin, 1.8 control heights kept for the switch, and a gap.
    const float textLeft = min.x + 12.0f * s + 1.8f * F + 8.0f * s;
    const float stateLeft = stateRight - ImGui::CalcTextSize(state).x;
    // A long description is cut off before the ON or OFF text. In a very narrow card the maximum
    // keeps the rectangle from turning inside out.
    ImGui::PushClipRect(ImVec2(textLeft, min.y),
                        ImVec2(std::max(textLeft, stateLeft - style.ItemSpacing.x), max.y), true);
    ImGui::SetCursorScreenPos(ImVec2(textLeft, min.y + 4.0f * s));
    // Without a description the code serves as the title. It is drawn without format parsing, so a
    // '%' in a description does no harm.
    ImGui::TextUnformatted(item.description.empty() ? item.code.c_str() : item.description.c_str());
    // A new line starts at the card's left edge, not under the title.
    ImGui::SetCursorScreenPos(ImVec2(textLeft, ImGui::GetCursorScreenPos().y));
    ImGui::PushStyleColor(ImGuiCol_Text, kindColor(kind));
    ImGui::Text("%s  %s", UI::tr(kindShortName(kind)), item.code.c_str());
    ImGui::PopStyleColor();
    ImGui::PopClipRect();

    ImGui::SetCursorScreenPos(ImVec2(stateLeft, min.y + (rowHeight - fontSize) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, item.enabled ? UITheme::Brand::Cyan : UITheme::Brand::TextMuted);
    ImGui::TextUnformatted(state);
    ImGui::PopStyleColor();

    ImGui::SetCursorScreenPos(ImVec2(max.x - (removeWidth + 10.0f * s), min.y + (rowHeight - F) * 0.5f));
    if (ui.roleButton("X", UITheme::Subtle, ImVec2(removeWidth, 0))) {
      AppUI::Action a;
      a.type = AppUI::RemoveCheat;
      a.value = int32_t(i);
      ui.pushAction(std::move(a));
    }
    ImGui::PopID();
    // The parts above left the cursor inside the row. Going back to min and submitting one item of
    // the row's full size makes the next row start below it and lets the card grow to fit.
    ImGui::SetCursorScreenPos(min);
    ImGui::Dummy(max - min);
  }
  ui.endContentCard();
}

// ---- The "Clear Cheats" confirmation ----

void UI::Pages::drawCheatModals(AppUI& ui) {
  // The flag is the dialog's whole state: the Clear button sets it, and both footer buttons and
  // the dismissal reset it.
  if (!ui.cheats.clearCheatsModalOpen) {
    return;
  }
  char body[256];
  // The translated text takes the number of cheats as an int, and anything past the buffer's 256
  // bytes is cut off.
  std::snprintf(body, sizeof body, UI::tr(UI::Text::RemoveAllCheatsThisCannotBeUndone),
                int(ui.cheats.cheatItems.size()));
  AppUI::ModalDialogSpec spec;
  spec.title = UI::Text::ClearCheats;
  spec.body = body;
  spec.preferredWidth = 340;
  spec.minWidth = 280;
  spec.maxWidth = 380;
  spec.minHeight = 144;
  spec.bodyExtraHeight = 0;
  ui.drawModalDialog(
      spec, [&ui] { UI::Pages::recordClearCheatsSurface(ui); },
      [&ui] { UI::Pages::drawClearCheatsFooter(ui); }, [&ui] { UI::Pages::dismissClearCheats(ui); });
}

void UI::Pages::recordClearCheatsSurface(AppUI& ui) {
  ui.recordGuiTourSurface("cheats-clear");
}

void UI::Pages::drawClearCheatsFooter(AppUI& ui) {
  const float avail = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // Two equal buttons, at most 132 scaled pixels wide and centred. With 340 available and a
  // spacing of 8 at scale 1, 166 is capped to 132, which leaves an indent of 34.
  const float w = std::min(std::max((avail - spacing) * 0.5f, 1.0f), 132.0f * ui.uiScale);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - (2.0f * w + spacing)) * 0.5f, 0.0f));
  if (ui.roleButton(UI::Text::Cancel, UITheme::Secondary, ImVec2(w, 0))) {
    ui.cheats.clearCheatsModalOpen = false;
  }
  // Applies to the item just submitted, so it must stay between the two buttons: the dialog then
  // opens with the focus on Cancel and not on the deletion.
  ImGui::SetItemDefaultFocus();
  ImGui::SameLine();
  if (ui.roleButton(UI::Text::ClearAll, UITheme::Danger, ImVec2(w, 0))) {
    AppUI::Action a;
    a.type = AppUI::ClearCheats;
    ui.pushAction(std::move(a));
    // Closed at once, without waiting for the shell to empty the list.
    ui.cheats.clearCheatsModalOpen = false;
  }
}

// Handed to the dialog as its dismissal callback; it closes without sending an action, so the
// cheats stay.
void UI::Pages::dismissClearCheats(AppUI& ui) {
  ui.cheats.clearCheatsModalOpen = false;
}
