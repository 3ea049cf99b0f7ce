// The Controls page: header, status area (binding status, conflicts, hint),
// the category strip, the body of the chosen category and the hotkey table.
// The page only reads the shell's copies and edits the bindings in place.
#include "ui/pages/controls_page.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "imgui_internal.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace {

using Mode = AppUI::BindingCaptureMode;

// The position of a name is the value held in controlsCategory. drawControlsPanel switches on it,
// and passes 0 and 1 straight on as the player index, so the order here and the cases there must
// change together. The English text also serves as the ImGui ID of each tab.
constexpr const char* kControlsCategories[5] = {"Player 1", "Player 2", "Hotkeys", "Pointer",
                                                "Input Behavior"};

// Display order of the groups. Rows are matched by comparing text with the table below, so a
// spelling that differs between the two drops those hotkeys from the page without an error.
constexpr const char* kHotkeyGroups[5] = {"Playback", "Save States", "UI", "Debug/Shader", "Input Device"};
// Each hotkey's group (hotkey index = action - 12); the four shader-debug
// hotkeys have none and are never listed.
constexpr const char* kHotkeyGroupOfAction[21] = {
    "UI",          "UI",    "Save States", "Save States", "Save States", "UI",           "Playback",
    "Playback",    "UI",    "Playback",    "Playback",    "Playback",    "Playback",     "Save States",
    "Save States", nullptr, nullptr,       nullptr,       nullptr,       "Input Device", "UI",
};

ImVec4 semantic(UITheme::SemanticColor c) {
  return UITheme::colorFromU32(UITheme::semanticColor(c));
}

void wrappedLine(const ImVec4& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  UI::textWrapped(text);
  ImGui::PopStyleColor();
}

// While a tour runs: the window is a scroll owner and takes the step's scroll.
void tourCaptureScroll(GuiTour::Config& tour) {
  if (!tour.active) return;
  GuiTour::observeCaptureWindow(tour, true);
  GuiTour::applyStepScroll(tour);
}

// "controls-no-controller" to "controls-saved-device-missing".
constexpr int kFirstPadTourStep = 44;
// Both ends are inclusive in drawPlayerLayout, and the numbers must follow the tour's own step
// order.
constexpr int kLastPadTourStep = 47;

void recordBottom(AppUI& ui, int player) {
  // Reads the current window, so it must run inside the window that scrolls the player's content.
  // The one-pixel slack absorbs fractional scroll positions. When everything fits, the maximum is
  // 0 and the test passes at once.
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f) {
    ui.recordGuiTourSurface(player == 0 ? "controls-player1-bottom" : "controls-player2-bottom");
  }
}

}  // namespace

namespace UI::Controls {

// The status line, the conflict lines, else the hint.
void drawControlsStatus(AppUI& ui, const std::vector<input::InputBindingConflict>& conflicts,
                        bool statusVisible) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float minHeight = 2.0f * (ImGui::GetFontSize() + style.ItemSpacing.y);
  // The area may take 40% of the height left, but the cap is lifted to the two-line minimum so
  // that the constraints cannot cross. With 600 left the cap is 240; with 50 left and a 40-pixel
  // minimum, 40% would be 20, so the cap becomes 40.
  const float maxHeight = std::max(0.4f * ImGui::GetContentRegionAvail().y, minHeight);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, minHeight), ImVec2(FLT_MAX, maxHeight));
  // Height 0 with auto-resize follows the content between the two constraints, and longer lists of
  // conflicts scroll inside.
  if (ImGui::BeginChild("ControlsStatus", ImVec2(ImGui::GetContentRegionAvail().x, 0.0f),
                        ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_NavFlattened)) {
    bool lineDrawn = false;
    if (statusVisible) {
      // An error shows even while a binding is listening, but a success message is held back then.
      // In that case lineDrawn stays false, and the hint can take its place if there are no
      // conflicts.
      if (!ui.controls.inputBindingStatusOk) {
        char text[512];
        std::snprintf(text, sizeof text, UI::tr("Error: %s"), UI::tr(ui.controls.inputBindingStatus.c_str()));
        wrappedLine(semantic(UITheme::SemanticColor::Danger), text);
        lineDrawn = true;
      } else if (!ui.controls.bindingFeedbackTarget.listening()) {
        wrappedLine(semantic(UITheme::SemanticColor::Success),
                    UI::tr(ui.controls.inputBindingStatus.c_str()));
        lineDrawn = true;
      }
    }
    for (const input::InputBindingConflict& c : conflicts) {
      const bool error = c.severity == input::InputBindingConflictSeverity::Error;
      char message[512];
      std::snprintf(message, sizeof message,
                    UI::tr("%s is assigned more than once. Clear or rebind one highlighted row."),
                    localizedInputSourceDisplayName(c.source).c_str());
      char line[1024];
      std::snprintf(line, sizeof line, "%s: %s", UI::tr(error ? "Error" : "Warning"), message);
      wrappedLine(semantic(error ? UITheme::SemanticColor::Danger : UITheme::SemanticColor::Warning), line);
      ui.recordGuiTourSurface(error ? "controls-conflict" : "controls-warning-conflict");
    }
    // The thresholds add up: four conflicts record both this surface and the next.
    if (conflicts.size() >= 2) ui.recordGuiTourSurface("controls-multiple-conflicts");
    if (conflicts.size() >= 4) ui.recordGuiTourSurface("controls-many-conflicts");
    if (!lineDrawn && conflicts.empty()) {
      wrappedLine(style.Colors[ImGuiCol_TextDisabled],
                  UI::tr("Select a binding to change it. Delete or Backspace clears the focused binding."));
    }
    // Has to come before EndChild, while the status area is still the current window.
    tourCaptureScroll(ui.guiTour);
  }
  ImGui::EndChild();
}

// Five tabs in one row, shrunk by one factor when they do not fit, all as
// tall as the tallest wrapped label.
void drawControlsCategoryStrip(AppUI& ui) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImGui::PushID("ControlsCategoryRail");
  const float w = ImGui::GetContentRegionAvail().x;
  float natural[5];
  float sum = 0.0f;
  for (int i = 0; i < 5; ++i) {
    natural[i] = ImGui::CalcTextSize(UI::tr(kControlsCategories[i])).x + 2.0f * style.FramePadding.x;
    sum += natural[i];
  }
  // Four gaps separate five tabs. With a width of 440, gaps of 10 and natural widths summing to
  // 500, the factor is 400 / 500 = 0.8, so a 120-pixel tab becomes 96. The cap of 1 keeps tabs
  // from growing in a wide window, and the inner floor keeps the factor positive in a tiny one.
  const float k = std::min(1.0f, std::max(w - 4.0f * style.ItemSpacing.x, 1.0f) / sum);
  float height = ImGui::GetFrameHeight();
  for (int i = 0; i < 5; ++i) {
    // Measures each label at its shrunken width: the 96-pixel tab above wraps its text at 86. The
    // floor of 1 keeps the wrap width positive.
    const float wrap = std::max(k * natural[i] - style.ItemSpacing.x, 1.0f);
    const float text = UI::wrappedTextSize(UI::tr(kControlsCategories[i]), wrap).y;
    height = std::max(height, text + 2.0f * style.FramePadding.y);
  }
  // The separator and the body sit right under the tabs.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0.0f));
  // The horizontal spacing is pushed unchanged, so the four gaps subtracted above still match what
  // SameLine inserts.
  for (int i = 0; i < 5; ++i) {
    ImGui::PushID(kControlsCategories[i]);
    char label[160];
    // ImGui hashes the ID from "###" on, so the translated text does not affect it and a language
    // change keeps the tab's identity. The ID pushed above tells the five tabs apart.
    std::snprintf(label, sizeof label, "%s###tab", UI::tr(kControlsCategories[i]));
    // A click takes effect before the body is drawn, so the new category appears in the same
    // frame.
    if (UIWidgets::tab(label, ui.controls.controlsCategory == i, ImVec2(k * natural[i], height)))
      ui.controls.controlsCategory = i;
    char focus[24];
    std::snprintf(focus, sizeof focus, "controls-tab-%d", i);
    UI::Pages::noteTourFocus(ui, focus);
    ImGui::PopID();
    if (i < 4) ImGui::SameLine();
  }
  ImGui::Separator();
  ImGui::PopStyleVar();
  ImGui::PopID();
}

// At scale 1 with a spacing of 8 the limit is 240 + 520 + 8 = 768; at scale 2 it is 480 + 800 + 8
// = 1288. drawPlayerLayout repeats the 240, 400 and 520 in its own sizes, so they must be changed
// in both places.
bool playerLayoutSideBySide(float width, float scale, float spacing) {
  // The map card's least width M is not scaled below 520 points.
  return width >= 240.0f * scale + std::max(400.0f * scale, 520.0f) + spacing;
}

void drawPlayerLayout(AppUI& ui, int player, const BindingFrame& frame) {
  const float s = ui.uiScale;
  bool assigned = false;
  for (const AppUI::ConnectedPad& pad : ui.inputCopies.connectedControllers) assigned |= pad.port == player;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float w = avail.x;
  const float g = ImGui::GetStyle().ItemSpacing.x;
  const float m = std::max(400.0f * s, 520.0f);
  if (!playerLayoutSideBySide(w, s, g)) {
    if (ui.beginContentCard("PlayerBindingsCard", ImVec2(w, 0.0f), ImGuiChildFlags_AutoResizeY,
                            ImGuiWindowFlags_NoScrollbar)) {
      drawPlayerBindingsTable(ui, player, assigned, frame);
      ui.endContentCard();
    }
    const float x = ImGui::GetCursorScreenPos().x;
    // Takes the bottom edge of the last item, the bindings card, so nothing may be drawn in
    // between.
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetItemRectMax().y + 16.0f * s));
    // The group turns the whole map card into one item, which lets the SetScrollHereY call below
    // aim at the card's bottom edge.
    ImGui::BeginGroup();
    drawControllerMapCard(ui, player, w);
    ImGui::EndGroup();
    // The pad steps show the device line the card ends with: stacked under
    // the table it sits below the fold of a small window.
    const GuiTour::Config& tour = ui.guiTour;
    if (tour.active && tour.currentStep >= kFirstPadTourStep && tour.currentStep <= kLastPadTourStep &&
        tour.stepScrollFraction < 0.0f)
      ImGui::SetScrollHereY(1.0f);
    recordBottom(ui, player);
    return;
  }
  // The table gets 44% of the width, but gives way so that the map card keeps its least width m.
  // At scale 1 with a gap of 8, a width of 1000 gives 440 for the table, while a width of 800
  // gives min(352, 272) = 272 and leaves the map exactly 520. The side-by-side test above
  // guarantees that w - g - m is at least 240 * s.
  const float b = 0.44f * w < 240.0f * s ? 240.0f * s : std::min(0.44f * w, w - g - m);
  // Fills the height left; below 280 scaled points the card keeps that height and the page body
  // scrolls.
  const float h = std::max(avail.y, 280.0f * s);
  const float left = ImGui::GetCursorPosX();
  ImGui::BeginGroup();
  drawControllerMapCard(ui, player, w - b - g);
  ImGui::EndGroup();
  ImGui::SameLine(left + w - b);  // the table's place whatever the card drew
  if (ui.beginContentCard("PlayerBindingsCard", ImVec2(b, h), 0, ImGuiWindowFlags_NoScrollbar)) {
    // Here the table scrolls in a child of its own, so the tour scroll and the bottom check must
    // run inside it rather than in the page body.
    if (ImGui::BeginChild("PlayerBindingsScroll", ImVec2(0.0f, 0.0f), ImGuiChildFlags_NavFlattened)) {
      drawPlayerBindingsTable(ui, player, assigned, frame);
      tourCaptureScroll(ui.guiTour);
      recordBottom(ui, player);
    }
    ImGui::EndChild();
    ui.endContentCard();
  }
}

void drawHotkeyTable(AppUI& ui, const BindingFrame& frame) {
  const float s = ui.uiScale;
  // Dereferenced without a check: drawControlsPanel returns early when no bindings are loaded.
  input::InputBindings& b = *ui.inputBindings;
  if (!ui.beginContentCard("HotkeyBindingsCard", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY,
                           ImGuiWindowFlags_NoScrollbar)) {
    // endContentCard is paired with a successful begin, unlike ImGui's EndChild, which must be
    // called whatever BeginChild returned.
    return;
  }
  const float w = ImGui::GetContentRegionAvail().x;
  if (ImGui::BeginTable("HotkeyBindings", 5,
                        ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp)) {
    ui.recordGuiTourSurface("controls-hotkeys");
    // 34% of the card, held between 120 and 220 scaled points: at scale 1 a width of 300 gives
    // 120, 500 gives 170 and 800 gives 220.
    const float action = 0.34f * w < 120.0f * s ? 120.0f * s : std::min(0.34f * w, 220.0f * s);
    ImGui::TableSetupColumn(UI::trLabel("ACTION"), ImGuiTableColumnFlags_WidthFixed, action);
    ImGui::TableSetupColumn(UI::trLabel("KEYBOARD"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    // The "##" hides the heading. This column holds the Clear button that
    // ClearPlacement::NextColumn moves out of the binding cell.
    ImGui::TableSetupColumn("##keyboard-clear", ImGuiTableColumnFlags_WidthFixed, frame.clearWidth);
    ImGui::TableSetupColumn(UI::trLabel("CONTROLLER"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("##controller-clear", ImGuiTableColumnFlags_WidthFixed, frame.clearWidth);
    UITheme::tableHeadersRow();
    const float frameHeight = ImGui::GetFrameHeight();
    // Each group scans the whole hotkey list, so rows follow the group order first and the hotkey
    // index second: "Save States" lists indexes 2, 3, 4, 13 and 14.
    for (const char* group : kHotkeyGroups) {
      bool header = false;
      for (int i = 0; i < input::kHotkeyCount; ++i) {
        const char* own = kHotkeyGroupOfAction[i];
        // The null test must come first, because strcmp may not be given a null pointer.
        if (!own || std::strcmp(own, group) != 0) continue;
        // The heading waits for the first match, so a group without hotkeys, as "Debug/Shader" is
        // now, leaves no empty heading.
        if (!header) {
          header = true;
          ImGui::TableNextRow(ImGuiTableRowFlags_Headers, frameHeight);
          ImGui::TableNextColumn();
          ImGui::AlignTextToFramePadding();
          ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextMuted);
          ImGui::TextUnformatted(UI::tr(group));
          ImGui::PopStyleColor();
        }
        const int action = input::kFirstHotkeyAction + i;
        // Every row reuses the IDs "keyboard" and "controller", and the index keeps them distinct.
        ImGui::PushID(i);
        ImGui::TableNextRow(0, frameHeight);
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::PushTextWrapPos(0.0f);
        UI::textWrapped(UI::tr(bindableActionLabel(action)));
        ImGui::PopTextWrapPos();

        ImGui::TableNextColumn();
        ImGui::PushID("keyboard");
        // A reference into the live bindings, not a copy, so the cell edits the slot itself.
        input::InputSource& key = b.hotkeyKeyboard[size_t(i)];
        drawBindingCell(ui, key, {Mode::HotkeyKeyboard, 0, 12, action}, "Bind key",
                        key.isNone() ? std::string() : localizedInputSourceDisplayName(key), false, true,
                        ClearPlacement::NextColumn, frame);
        ImGui::PopID();

        ImGui::TableNextColumn();
        ImGui::PushID("controller");
        input::InputSource& pad = b.hotkeyController[size_t(i)];
        drawBindingCell(ui, pad, {Mode::HotkeyController, 0, 12, action}, "Bind pad",
                        pad.isNone() ? std::string() : compactControllerSourceDisplayName(pad), true, true,
                        ClearPlacement::NextColumn, frame);
        ImGui::PopID();
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  ui.endContentCard();
}

}  // namespace UI::Controls

void UI::Pages::drawControlsPanel(AppUI& ui) {
  using namespace UI::Controls;
  ui.drawPageHeader(ui.pageTitle(AppUI::Controls), "Map game buttons and emulator hotkeys.");
  ui.recordGuiTourSurface("controls");
  if (!ui.inputBindings) {
    ImGui::TextUnformatted(UI::tr("No input bindings loaded"));
    return;
  }
  // Computed once, before any cell is drawn, so an edit made during this frame shows in the
  // conflict list on the next one. The frame below keeps a pointer to this vector, which must
  // outlive the drawing calls.
  const std::vector<input::InputBindingConflict> conflicts = ui.inputBindings->conflicts();
  // Decided before the timer is reduced, so a message with any time left is still drawn for this
  // whole frame. The timer may end below zero, which the test treats as expired.
  const bool statusVisible =
      ui.controls.inputBindingStatusSeconds > 0.0f && !ui.controls.inputBindingStatus.empty();
  if (statusVisible) ui.controls.inputBindingStatusSeconds -= AppUI::messageFrameSeconds();

  drawControlsStatus(*&ui, conflicts, statusVisible);

  const ImGuiStyle& style = ImGui::GetStyle();
  BindingFrame frame;
  frame.conflicts = &conflicts;
  frame.statusVisible = statusVisible;
  frame.clearWidth = ImGui::CalcTextSize(UI::tr("Clear")).x + 2.0f * style.FramePadding.x;
  frame.controlWidth = ImGui::CalcTextSize(UI::tr("CONTROL")).x;
  for (int button = 0; button < 12; ++button) {
    frame.controlWidth =
        std::max(frame.controlWidth, ImGui::CalcTextSize(UI::tr(consoleButtonLabel(button))).x);
  }

  drawControlsCategoryStrip(*&ui);

  // Gives each category its own body window ID, and with it a separate scroll position.
  ImGui::PushID(ui.controls.controlsCategory);
  // The permanent scrollbar keeps the content width the same whether or not the content overflows,
  // so its appearance cannot flip the player layout between stacked and side by side.
  if (ImGui::BeginChild("ControlsPanelBody", ImVec2(0.0f, 0.0f), ImGuiChildFlags_NavFlattened,
                        ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
    switch (ui.controls.controlsCategory) {
      case 0:
      case 1: drawPlayerLayout(*&ui, ui.controls.controlsCategory, frame); break;
      case 2: drawHotkeyTable(*&ui, frame); break;
      case 3: drawPointerSection(*&ui); break;
      case 4: drawInputBehaviorSection(*&ui); break;
      default: break;
    }
    tourCaptureScroll(ui.guiTour);
  }
  ImGui::EndChild();
  ImGui::PopID();
}
