// The binding tables, the rebind capture and the two binding dialogs. The
// page edits the shell's bindings in place and saves them at once; only a
// cleared binding or a reset tells the shell (Action 43), since the object
// it owns has already changed.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui_internal.h"
#include "ui/pages/controls_page.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace UI::Controls {

namespace {

using Mode = AppUI::BindingCaptureMode;

// The position in this table is the button index that bindingCapture.button, the loops over twelve
// rows and the inner index of the binding arrays use. Reordering it would put a wrong name beside
// a saved binding. The size is repeated as the bound in consoleButtonLabel.
constexpr const char* kConsoleButtonLabels[12] = {"D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right",
                                                  "Button A", "Button B",   "Button C",   "Start",
                                                  "Button X", "Button Y",   "Button Z",   "Mode"};

// Indexed by action number: the first 12 entries name the console buttons again, and the entries
// from 12 to 32 name the other actions. 33 is therefore one past the end, which is why the player
// targets can carry it to mean that no action is involved.
constexpr const char* kActionLabels[33] = {
    "D-pad Up",
    "D-pad Down",
    "D-pad Left",
    "D-pad Right",
    "Button A",
    "Button B",
    "Button C",
    "Start",
    "Button X",
    "Button Y",
    "Button Z",
    "Mode",
    "Open Menu",
    "Quick Menu",
    "Quick Save",
    "Quick Load",
    "Save State Picker",
    "Toggle FPS",
    "Toggle Frame Limiter",
    "Pause",
    "Quit",
    "Frame Step",
    "Single Step",
    "Timeline",
    "Toggle Turbo",
    "Next Slot",
    "Previous Slot",
    "Toggle Shader Compare",
    "Cycle Shader Debug",
    "Decrease Shader Debug",
    "Increase Shader Debug",
    "Cycle Input Device",
    "Toggle Cheats",
};

constexpr const char* kControllerPrefix = "Controller ";
// The text the GUI tour stages for its wrong-input step.
constexpr const char* kTourWrongInputStatus = "Press a keyboard key for Player 1 Up.";
// The tour step that opens the first bound cell's context menu.
constexpr int kTourBindingContextMenuStep = 142;

ImVec4 semantic(UITheme::SemanticColor c) {
  return UITheme::colorFromU32(UITheme::semanticColor(c));
}

// Per frame: whether the page's entry focus and the tour's context menu
// were already given to a cell.
struct CellFrame {
  // ImGui's frame count is not negative, so -1 differs from it and the first call to
  // currentCellFrame starts from a fresh record.
  int frame = -1;
  bool firstBindingButtonSeen = false;
  bool firstBoundCellSeen = false;
};
CellFrame cellFrame;

// Resets itself on the first cell drawn in a new frame, so no begin-of-frame call is needed. The
// returned reference is to the shared record: cells drawn later in the same frame, in whichever
// table, see the flags the earlier ones set.
CellFrame& currentCellFrame() {
  const int f = ImGui::GetFrameCount();
  if (cellFrame.frame != f) {
    cellFrame = CellFrame{};
    cellFrame.frame = f;
  }
  return cellFrame;
}

bool isHotkeyMode(Mode m) {
  return m == Mode::HotkeyKeyboard || m == Mode::HotkeyController;
}

// ImGui opens item context menus only on a right click; the keyboard's
// Shift+F10 and Menu key and the gamepad's upper face button open them too.
bool contextMenuNavPressed() {
  // The false arguments switch key repeat off, so holding a key opens the menu once and does not
  // ask for it again on each repeat.
  const ImGuiIO& io = ImGui::GetIO();
  return (io.KeyShift && ImGui::IsKeyPressed(ImGuiKey_F10, false)) ||
         ImGui::IsKeyPressed(ImGuiKey_Menu, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceUp, false);
}

// Shifts the cursor by half the spare width: with 300 available and a total of 118 it moves 91 to
// the right. When the buttons are wider than the space the shift is 0, so the row is not pushed
// past the left edge.
void centredButtonCursor(float totalWidth) {
  const float avail = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - totalWidth) * 0.5f, 0.0f));
}

}  // namespace

const char* consoleButtonLabel(int button) {
  return button >= 0 && button < 12 ? kConsoleButtonLabels[button] : "?";
}

const char* bindableActionLabel(int action) {
  return action >= 0 && action < 33 ? kActionLabels[action] : "?";
}

const char* listeningPrompt(AppUI::BindingCaptureMode mode) {
  switch (mode) {
    case Mode::PlayerAny: return "Press a keyboard key or controller button.";
    case Mode::PlayerKeyboard:
    case Mode::HotkeyKeyboard: return "Press a keyboard key.";
    case Mode::PlayerController:
    case Mode::HotkeyController: return "Press a controller button.";
    default: return "Press an input.";
  }
}

// Builds the name shown in the capture dialog and inside the wrong-input messages. Players are
// stored from 0 and shown from 1, so player 0 with button 4 reads "Player 1 Button A" in English.
// A translation of the format must keep %d before %s, and text beyond 127 bytes is cut. A mode
// that is neither a player nor a hotkey mode gives an empty string.
std::string captureTargetDisplayName(const AppUI::BindingCaptureTarget& target) {
  switch (target.mode) {
    case Mode::PlayerAny:
    case Mode::PlayerKeyboard:
    case Mode::PlayerController: {
      char text[128];
      std::snprintf(text, sizeof text, UI::tr("Player %d %s"), target.player + 1,
                    UI::tr(consoleButtonLabel(target.button)));
      return text;
    }
    case Mode::HotkeyKeyboard:
    case Mode::HotkeyController: return UI::tr(bindableActionLabel(target.action));
    default: return {};
  }
}

std::string localizedInputSourceDisplayName(const input::InputSource& source) {
  const std::string name = input::inputSourceDisplayName(source);
  // SDL's key names are the keys' own words: shown as SDL gives them.
  if (source.kind == input::InputSourceKind::Key) return name;
  return UI::tr(name.c_str());
}

// Drops the leading word so the name fits a narrow cell: "Controller X" becomes "X". A name that
// does not start with the prefix, or is shorter than it, fails the comparison and stays whole.
// Translation comes after the cut, so the shortened English text is what gets looked up.
std::string compactControllerSourceDisplayName(const input::InputSource& source) {
  std::string name = input::inputSourceDisplayName(source);
  if (name.compare(0, std::strlen(kControllerPrefix), kControllerPrefix) == 0) {
    name.erase(0, std::strlen(kControllerPrefix));
  }
  return UI::tr(name.c_str());
}

// Works out what a cell shows without drawing it; drawBindingCell turns the result into text and
// colour. The conflict pointer refers to an element of frame.conflicts, so the result must not
// outlive that list. If several conflicts name the same source, the first one in the list is used.
BindingCellLook bindingCellLook(const AppUI& ui, const input::InputSource& slot,
                                const AppUI::BindingCaptureTarget& target, const BindingFrame& frame) {
  BindingCellLook look;
  const bool listening = ui.controls.bindingCapture == target;
  const bool bound = !slot.isNone();
  if (bound && frame.conflicts) {
    for (const input::InputBindingConflict& c : *frame.conflicts) {
      if (c.source == slot) {
        look.conflict = &c;
        break;
      }
    }
  }
  // Hotkey cells carry their own action, player cells 33 as every player
  // feedback target does: the whole target is compared.
  look.feedback = frame.statusVisible && ui.controls.bindingFeedbackTarget == target;
  // The order of these tests is the priority. Feedback comes before listening, because after a
  // refused input the same target is both the feedback target and still the armed capture, and the
  // message has to be seen. A cell that passes none of the tests keeps the default state.
  if (look.feedback && ui.controls.inputBindingStatusOk) {
    look.state = BindingCellLook::Saved;
  } else if (look.feedback) {
    look.state = BindingCellLook::WrongFamily;
  } else if (listening) {
    look.state = BindingCellLook::Listening;
  } else if (bound) {
    look.state = BindingCellLook::Bound;
  }
  return look;
}

// Draws one cell and applies its edits. The slot is a reference into the live bindings, so
// clearing it changes them directly. The button and popup IDs are the same text in every cell, so
// the caller must push an ID that is unique to the cell, as the tables do with the button index
// and a column name.
void drawBindingCell(AppUI& ui, input::InputSource& slot, const AppUI::BindingCaptureTarget& target,
                     const char* unboundLabel, const std::string& boundLabel, bool controllerCell,
                     bool enabled, ClearPlacement clear, const BindingFrame& frame) {
  CellFrame& cf = currentCellFrame();
  const BindingCellLook look = bindingCellLook(ui, slot, target, frame);
  const bool listening = ui.controls.bindingCapture == target;
  const bool bound = !slot.isNone();
  const input::InputBindingConflict* conflict = look.conflict;
  const bool feedback = look.feedback;
  const char* label = nullptr;
  ImVec4 colour = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  switch (look.state) {
    case BindingCellLook::Saved:
      label = UI::tr("Saved");
      colour = semantic(UITheme::SemanticColor::Success);
      ui.recordGuiTourSurface("controls-success");
      break;
    case BindingCellLook::WrongFamily:
      label = UI::tr(controllerCell ? "Press a controller button" : "Press a keyboard key");
      colour = semantic(UITheme::SemanticColor::Danger);
      if (ui.controls.inputBindingStatus == kTourWrongInputStatus)
        ui.recordGuiTourSurface("controls-wrong-input-type");
      break;
    case BindingCellLook::Listening:
      label = UI::tr("Listening...");
      colour = semantic(UITheme::SemanticColor::Warning);
      break;
    case BindingCellLook::Bound: label = boundLabel.c_str(); break;
    default: label = UI::tr(unboundLabel); break;
  }

  const float avail = ImGui::GetContentRegionAvail().x;
  // A cell that is listening or showing feedback is not greyed out even when its column is
  // disabled, so its coloured message stays readable. Otherwise the caller's enabled flag decides,
  // as for the pad column while no controller is assigned.
  const bool disabled = !enabled && !listening && !feedback;
  // Only the first cell drawn in the frame can take the page's entry focus. The request is reset
  // as it is served, so later frames do not pull focus back, and SetKeyboardFocusHere must come
  // before the button because it applies to the next item.
  if (!cf.firstBindingButtonSeen) {
    cf.firstBindingButtonSeen = true;
    if (ui.pageFocusRequest == 5) {
      ui.pageFocusRequest = 0;
      ui.pageFocusServed = 5;
      ImGui::SetKeyboardFocusHere();
    }
  }
  ImGui::BeginDisabled(disabled);
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  // The "###" makes ImGui build the ID from "###binding" alone, so the button keeps its focus and
  // active state while its visible label changes between a binding name, "Listening..." and
  // "Saved". The width is held at 1 or more for a column with no room left.
  const bool pressed = UIWidgets::bindingButton("###binding", label, ImVec2(std::max(avail, 1.0f), 0.0f));
  ImGui::PopStyleColor();
  ImGui::EndDisabled();
  // IsItemFocused reports on the last item submitted, so it is read here, before the popup or the
  // Clear button can become that item.
  const bool focused = ImGui::IsItemFocused();
  UI::Pages::noteTourFocus(ui, "controls-control");

  bool cleared = false;
  if (bound) {
    bool open = focused && contextMenuNavPressed();
    // The tour opens the menu on the first bound cell of the frame, and bindingContextMenuOpened
    // lets it do so once only. Without that mark the popup would be opened again on every frame of
    // the step.
    if (!cf.firstBoundCellSeen) {
      cf.firstBoundCellSeen = true;
      if (ui.guiTour.active && ui.guiTour.currentStep == kTourBindingContextMenuStep &&
          !ui.tourMarks().bindingContextMenuOpened) {
        ui.tourMarks().bindingContextMenuOpened = true;
        open = true;
      }
    }
    // The keyboard and tour route opens the popup by name, and BeginPopupContextItem adds the
    // right click and draws it. Both calls need the same string at the same ID stack level, or the
    // popup opened here would not be the one drawn below.
    if (open) ImGui::OpenPopup("##clear_binding");
    if (ImGui::BeginPopupContextItem("##clear_binding")) {
      ui.recordGuiTourSurface("controls-binding-context-menu");
      if (UIWidgets::selectable(UI::trLabel("Clear binding"), false)) cleared = true;
      ImGui::EndPopup();
    }
  }
  // Arms the capture, replacing any that was armed before. From the next frame the stored target
  // compares equal to this cell's target, which makes it show "Listening...", and
  // feedInputForRebind takes the next input.
  if (pressed) ui.controls.bindingCapture = target;
  // While the cell is listening, Delete and Backspace are left alone, because they are then
  // candidates for the binding itself and must not clear it.
  if (bound && focused && !listening &&
      (ImGui::IsKeyPressed(ImGuiKey_Delete, true) || ImGui::IsKeyPressed(ImGuiKey_Backspace, true))) {
    cleared = true;
  }

  // The column is advanced whether or not there is a conflict, so the Clear button lands in the
  // table's third column when it appears. With ClearPlacement::Below it stays in the binding's own
  // column, under the button.
  if (clear == ClearPlacement::NextColumn) ImGui::TableNextColumn();
  if (conflict) {
    const int role = conflict->severity == input::InputBindingConflictSeverity::Error ? UITheme::Danger
                                                                                      : UITheme::Secondary;
    if (ui.roleButton("Clear", role, ImVec2(frame.clearWidth, ImGui::GetFrameHeight()))) cleared = true;
    UI::Pages::noteTourFocus(ui, "controls-clear");
  }
  // The context menu, the keys and the Clear button all end here, so a frame in which more than
  // one of them fires still saves and notifies once. The slot is emptied before the save because
  // the save writes the bindings as they stand.
  if (cleared) {
    slot = input::InputSource::none();
    ui.saveEditedBindings();
  }
}

// Needs ui.inputBindings to be set and a player index inside the binding arrays, as neither is
// checked here. Each row passes references to the slots themselves, so an edit made in a cell is
// in the bindings before the next cell is drawn.
void drawPlayerBindingsTable(AppUI& ui, int player, bool controllerAssigned, const BindingFrame& frame) {
  input::InputBindings& b = *ui.inputBindings;
  const float s = ui.uiScale;
  const float frameHeight = ImGui::GetFrameHeight();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f * s, ImGui::GetStyle().FramePadding.y));
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingStretchProp;
  if (ImGui::BeginTable("PlayerBindings", 3, kFlags)) {
    // The name column takes its measured width but at most a quarter of the table: with 400
    // available and a control width of 120 it gets 100. The names wrap in that case, which is what
    // the wrap position pushed in each row is for.
    ImGui::TableSetupColumn(UI::trLabel("CONTROL"), ImGuiTableColumnFlags_WidthFixed,
                            std::min(ImGui::GetContentRegionAvail().x / 4.0f, frame.controlWidth));
    ImGui::TableSetupColumn(UI::trLabel("KEYBOARD"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(UI::trLabel("GAMEPAD"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    UITheme::tableHeadersRow();
    for (int button = 0; button < 12; ++button) {
      ImGui::PushID(button);
      ImGui::TableNextRow(0, frameHeight);
      ImGui::TableNextColumn();
      ImGui::PushTextWrapPos(0.0f);
      UI::textWrapped(UI::tr(consoleButtonLabel(button)));
      ImGui::PopTextWrapPos();

      ImGui::TableNextColumn();
      ImGui::PushID("keyboard");
      input::InputSource& key = b.keyboard[size_t(player)][size_t(button)];
      // This target is the cell's identity. It must match, field by field, the feedback target
      // that feedInputForRebind writes, or "Saved" and the wrong-input text would not find their
      // way back to this cell. The 33 is part of that match.
      drawBindingCell(ui, key, {Mode::PlayerKeyboard, player, button, 33}, "Bind key",
                      key.isNone() ? std::string() : localizedInputSourceDisplayName(key), false, true,
                      ClearPlacement::Below, frame);
      ImGui::PopID();

      ImGui::TableNextColumn();
      ImGui::PushID("controller");
      input::InputSource& pad = b.controllerButtons[size_t(player)][size_t(button)];
      drawBindingCell(ui, pad, {Mode::PlayerController, player, button, 33},
                      controllerAssigned ? "Bind pad" : "Connect pad",
                      pad.isNone() ? std::string() : compactControllerSourceDisplayName(pad), true,
                      controllerAssigned, ClearPlacement::Below, frame);
      ImGui::PopID();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  ImGui::Spacing();
  ImGui::SeparatorText(UI::tr("Advanced axes"));
  if (ImGui::TreeNode(UI::trLabel("Review axis bindings"))) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    UI::textWrappedF(
        "%s",
        UI::tr("Axis capture uses a separate input flow. Existing axis bindings can be reviewed here."));
    ImGui::PopStyleColor();
    ImGui::Spacing();
    if (ImGui::BeginTable("PlayerAxisBindings", 3, kFlags)) {
      ImGui::TableSetupColumn(UI::trLabel("CONTROL"), ImGuiTableColumnFlags_WidthFixed, frame.controlWidth);
      ImGui::TableSetupColumn(UI::trLabel("Axis binding"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn("##axis-clear", ImGuiTableColumnFlags_WidthFixed, frame.clearWidth);
      UITheme::tableHeadersRow();
      for (int button = 0; button < 12; ++button) {
        ImGui::PushID(button);
        ImGui::TableNextRow(0, frameHeight);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(UI::tr(consoleButtonLabel(button)));
        ImGui::TableNextColumn();
        ImGui::PushID("axis");
        input::InputSource& axis = b.controllerAxes[size_t(player)][size_t(button)];
        // Axis moves are never fed to a capture: this target cannot listen.
        drawBindingCell(ui, axis, {Mode::None, player, button, 33}, "Unbound",
                        axis.isNone() ? std::string() : compactControllerSourceDisplayName(axis), true, false,
                        ClearPlacement::NextColumn, frame);
        ImGui::PopID();
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::Spacing();
    // Right-aligns the reset button: with 400 available and a scale of 1 the cursor moves 250. The
    // button only raises a flag; drawInputBindingModals shows the dialog and does the reset.
    const float w = 150.0f * s;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(ImGui::GetContentRegionAvail().x - w, 0.0f));
    if (ui.roleButton("Reset All Bindings...", UITheme::Subtle, ImVec2(w, 0.0f)))
      ui.controls.showResetBindingsModal = true;
    ImGui::TreePop();
  }
  ImGui::PopStyleVar();
}

}  // namespace UI::Controls

// Takes one input for the armed capture. A wrong kind of input sets a message and leaves the
// capture armed, so the user can try again at once. An accepted one is written to the bindings,
// saved and reported, and ends the capture. With no capture armed or no bindings object the input
// is ignored.
void AppUI::feedInputForRebind(const input::InputSource& source) {
  using Mode = BindingCaptureMode;
  if (!controls.bindingCapture.listening() || !inputBindings) return;
  // Escape, 0x1B in SDL's key codes, cancels the capture before the family checks. It therefore
  // ends a controller capture too, and cannot itself be bound this way.
  if (source.kind == input::InputSourceKind::Key && source.key == 0x1B) {
    controls.bindingCapture = {};
    return;
  }
  // A source that is neither a key nor a pad button leaves both flags false and is refused in
  // every capture mode, PlayerAny included.
  const bool key = source.kind == input::InputSourceKind::Key;
  const bool pad = source.kind == input::InputSourceKind::PadButton;
  const char* prompt = nullptr;
  switch (controls.bindingCapture.mode) {
    case Mode::PlayerAny:
      if (!key && !pad) prompt = "Press a keyboard key or controller button.";
      break;
    case Mode::PlayerKeyboard:
    case Mode::HotkeyKeyboard:
      if (!key) prompt = "Press a keyboard key for %s.";
      break;
    case Mode::PlayerController:
    case Mode::HotkeyController:
      if (!pad) prompt = "Press a controller button for %s.";
      break;
    default: controls.bindingFeedbackTarget = controls.bindingCapture; return;
  }
  if (prompt) {
    // The formatted text names the target, for example "Press a keyboard key for Player 1 Button
    // A." The PlayerAny prompt has no %s, so the extra argument is simply unused there. A
    // translated prompt must not contain more placeholders than the English one.
    char text[256];
    std::snprintf(text, sizeof text, UI::tr(prompt),
                  UI::Controls::captureTargetDisplayName(controls.bindingCapture).c_str());
    const BindingCaptureTarget target = controls.bindingCapture;
    setInputBindingStatus(text, false);
    controls.bindingFeedbackTarget = target;
    return;
  }

  const BindingCaptureTarget t = controls.bindingCapture;
  // The mode of the table cell that should show the result. A PlayerAny capture, started from the
  // controller picture, matches no cell, so the source picks one: a key for player 0 and button 4
  // reports to {PlayerKeyboard, 0, 4, 33}.
  Mode cell = t.mode;
  if (UI::Controls::isHotkeyMode(t.mode)) {
    // The hotkey arrays start at the first hotkey action, so that number is subtracted to get the
    // index. The range test comes first because a smaller action would wrap round to a huge
    // size_t.
    if (t.action >= input::kFirstHotkeyAction && t.action < input::kBindableActionCount) {
      const size_t i = size_t(t.action - input::kFirstHotkeyAction);
      (t.mode == Mode::HotkeyKeyboard ? inputBindings->hotkeyKeyboard : inputBindings->hotkeyController)[i] =
          source;
    }
  } else {
    cell = key ? Mode::PlayerKeyboard : Mode::PlayerController;
    if (t.player >= 0 && t.player < input::kPlayerCount && t.button >= 0 &&
        t.button < input::kPadButtonCount) {
      (key ? inputBindings->keyboard : inputBindings->controllerButtons)[size_t(t.player)][size_t(t.button)] =
          source;
    }
  }
  // The new source is already in the bindings here. A failed save changes only the message: the
  // binding is not rolled back and keeps its new value in memory.
  if (saveInputBindings()) {
    setInputBindingStatus("Saved input bindings", true);
  } else {
    setInputBindingStatus("Could not save input bindings", false);
  }
  controls.bindingFeedbackTarget = {cell, t.player, t.button, t.mode == Mode::PlayerAny ? 33 : t.action};
  controls.bindingCapture = {};
}

// Used after a binding is cleared. On success the status text and its timer are reset, so an older
// message does not linger beside the emptied cell. The action is queued whether or not the save
// worked, because the bindings in memory have changed either way.
void AppUI::saveEditedBindings() {
  if (saveInputBindings()) {
    controls.inputBindingStatus.clear();
    controls.inputBindingStatusSeconds = 0.0f;
  } else {
    setInputBindingStatus("Could not save input bindings", false);
  }
  controls.bindingFeedbackTarget = {};
  Action a;
  a.type = InputBindingsChanged;
  pushAction(a);
}

// Draws whichever dialogs the state asks for: an armed capture is itself the flag for the first
// one, showResetBindingsModal for the second. Clearing that state closes the dialog on the next
// frame. The callbacks hold references to locals of this function, so they must not be kept after
// it returns.
void UI::Pages::drawInputBindingModals(AppUI& ui) {
  if (!ui.inputBindings) return;
  const float s = ui.uiScale;
  if (ui.controls.bindingCapture.listening()) {
    // Taken as a copy before the dialog is drawn, so the text does not depend on the capture,
    // which the callbacks below can reset.
    const std::string name = UI::Controls::captureTargetDisplayName(ui.controls.bindingCapture);
    AppUI::ModalDialogSpec spec;
    spec.title = "Bind Input";
    spec.body = UI::Controls::listeningPrompt(ui.controls.bindingCapture.mode);
    spec.preferredWidth = 280;
    spec.minWidth = 240;
    spec.maxWidth = 310;
    spec.minHeight = 0;
    spec.bodyExtraHeight = 24;
    ui.drawModalDialog(
        spec,
        [&] {
          ImGui::TextUnformatted(name.c_str());
          ui.recordGuiTourSurface("controls-listening");
        },
        [&] {
          const float w = std::min(118.0f * s, ImGui::GetContentRegionAvail().x);
          UI::Controls::centredButtonCursor(w);
          if (ui.roleButton("Cancel", UITheme::Secondary, ImVec2(w, 0.0f))) ui.controls.bindingCapture = {};
          ImGui::SetItemDefaultFocus();
        },
        [&] { ui.controls.bindingCapture = {}; });
  }
  if (ui.controls.showResetBindingsModal) {
    AppUI::ModalDialogSpec spec;
    spec.title = "Reset Bindings";
    spec.body = "This replaces keyboard, controller, and hotkey mappings.";
    spec.preferredWidth = 340;
    spec.minWidth = 280;
    spec.maxWidth = 380;
    spec.minHeight = 144;
    spec.bodyExtraHeight = 0;
    ui.drawModalDialog(
        spec, [&] { ui.recordGuiTourSurface("controls-reset-bindings"); },
        [&] {
          const float sp = ImGui::GetStyle().ItemSpacing.x;
          // Two equal buttons and one gap. At a scale of 1 with 300 available and a gap of 8, each
          // is 132 wide, since half the rest is 146. With 240 available each shrinks to 116, and
          // the pair still fits on one line.
          const float w = std::min(132.0f * s, (ImGui::GetContentRegionAvail().x - sp) * 0.5f);
          UI::Controls::centredButtonCursor(2.0f * w + sp);
          if (ui.roleButton("Cancel", UITheme::Secondary, ImVec2(w, 0.0f)))
            ui.controls.showResetBindingsModal = false;
          // Applies to the item just submitted, so it has to stay between Cancel and Reset. Cancel
          // then holds the default focus, and replacing all mappings takes a deliberate move to
          // the other button.
          ImGui::SetItemDefaultFocus();
          ImGui::SameLine(0.0f, sp);
          if (ui.roleButton("Reset", UITheme::Danger, ImVec2(w, 0.0f))) {
            // The defaults replace the contents of the bindings object in place. A failed save
            // changes the message only; the action is still queued because the bindings in memory
            // are already the defaults.
            ui.inputBindings->loadDefaults();
            if (ui.saveInputBindings()) {
              ui.setInputBindingStatus("Defaults restored", true);
            } else {
              ui.setInputBindingStatus("Could not save input bindings", false);
            }
            AppUI::Action a;
            a.type = AppUI::InputBindingsChanged;
            ui.pushAction(a);
            ui.controls.showResetBindingsModal = false;
            // An armed capture is dropped as well, or the next input would overwrite one of the
            // defaults just restored.
            ui.controls.bindingCapture = {};
          }
        },
        [&] { ui.controls.showResetBindingsModal = false; });
  }
}
