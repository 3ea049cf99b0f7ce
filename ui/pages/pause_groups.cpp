// The three groups of the Now Playing page's transport card: States (save,
// load and a compact slot grid), Tools (picture, rewind, fast forward,
// screenshot, frame step, audio, cheats and shortcuts to other pages) and
// Leave (reset, close the ROM, save and quit); with the pause action button
// and the binding hint line they share.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/library_shelf.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using PlayPages::colorVec;
using UITheme::SemanticColor;

namespace {

// Draws the pause controls afresh each frame from AppUI's records, and turns clicks into queued
// Actions, request calls or page switches. The selected save slot ties the States group together:
// the grid writes it, and the Save and Load buttons above read it. Cheat and mute widgets edit
// local copies, so they show a new state only once the record behind them changes. Tour focus
// names are noted straight after each widget, because ImGui's item queries refer to the last item
// submitted.
void wrapped(const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrapped(text);
  ImGui::PopTextWrapPos();
}

}  // namespace

// Shared button for a queued action. `slug` serves as both the ImGui ID scope and the tour's focus
// name, so it must be unique within the page. Only the two slot actions use `half`, which lets
// Save and Load share a line; other types take the remaining width. Saving goes through
// requestSaveState instead of the queue, and loading also hides the interface.
void UI::Pages::drawPauseActionButton(AppUI& ui, const char* slug, const char* label, int type, bool enabled,
                                      int value, float half) {
  ImGui::PushID(slug);
  ImGui::BeginDisabled(!enabled);
  const float width =
      type == AppUI::SaveStateSlot || type == AppUI::LoadStateSlot ? half : ImGui::GetContentRegionAvail().x;
  const bool pressed = ui.roleButton(label, UITheme::Secondary, ImVec2(width, 0));
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = slug;
  }
  ImGui::EndDisabled();
  ImGui::PopID();
  // This return comes after EndDisabled and PopID, so both ImGui stacks are balanced whether or
  // not the button was pressed.
  if (!pressed) {
    return;
  }
  if (type == AppUI::SaveStateSlot) {
    ui.requestSaveState(value, false);
    return;
  }
  AppUI::Action a;
  a.type = type;
  a.value = value;
  ui.pushAction(std::move(a));
  if (type == AppUI::LoadStateSlot) {
    ui.setVisible(false);
  }
}

// Shows which key triggers a hotkey. The action's enum value minus kFirstHotkeyAction gives its
// place in the keyboard table, so the first hotkey action reads entry 0. An action outside the
// hotkey range shows the name of the empty source instead of reading past the table.
void UI::Pages::drawPauseBindingHint(AppUI& ui, input::BindableAction hotkey, const char* label) {
  const int index = int(hotkey) - input::kFirstHotkeyAction;
  const input::InputSource source = index >= 0 && index < input::kHotkeyCount
                                        ? ui.hotkeyBindings().hotkeyKeyboard[size_t(index)]
                                        : input::InputSource::none();
  // Key names are the keyboard's own words; the others are ours.
  std::string name = input::inputSourceDisplayName(source);
  if (source.kind != input::InputSourceKind::Key) {
    name = UI::tr(name.c_str());
  }
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrappedF(UI::tr("%s — %s"), name.c_str(), UI::tr(label));
  ImGui::PopTextWrapPos();
}

void UI::Pages::drawPauseStatesGroup(AppUI& ui, float half) {
  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Copied before the grid is drawn, so a slot picked in the grid reaches the heading and the Save
  // and Load buttons on the next frame.
  const int selected = ui.selectedSaveSlot;
  // Guards the indexing of saveSlots below; each use tests it first and relies on && to skip the
  // array access.
  const bool inRange = selected >= 0 && selected <= 9;
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrappedF(UI::tr(UI::Text::SelectedSlot), saveSlotLabel(selected).c_str());
  if (inRange && !ui.saveSlots[selected].modifiedText.empty()) {
    UI::textWrappedF(UI::tr(UI::Text::Saved_a1feb3dc), ui.saveSlots[selected].modifiedText.c_str());
  }
  ImGui::PopTextWrapPos();

  ImGui::PushID("NowPlayingSave");
  const bool save = ui.roleButton(UI::Text::SaveState, UITheme::Secondary, ImVec2(half, 0));
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = "NowPlayingSave";
  }
  ImGui::PopID();
  if (save) {
    ui.requestSaveState(selected, false);
  }
  ImGui::SameLine();
  UI::Pages::drawPauseActionButton(ui, "NowPlayingLoad", UI::Text::LoadState, AppUI::LoadStateSlot,
                                   inRange && ui.saveSlots[selected].occupied, selected, half);
  wrapped(UI::tr(
      UI::Text::AutoIsForAutomaticCheckpointsSlots19AreManualSavesSelectAnySlotNameToSaveThereOrASavedPrev));

  // The slot grid: as many columns of at least three frame heights as fit.
  const float frameH = ImGui::GetFrameHeight();
  const float sp = style.ItemSpacing.x;
  // n columns need n * 3 frame heights plus n - 1 gaps, hence the spacing added to the width
  // before dividing. With 260 available, a frame height of 20 and spacing of 8, 268 / 68 gives 3
  // columns. The lower limit keeps the count valid for BeginTable; the upper one leaves at least
  // two rows for the ten slots.
  const int columns = std::clamp(int((ImGui::GetContentRegionAvail().x + sp) / (3.0f * frameH + sp)), 1, 5);
  if (ImGui::BeginTable("##pause_slots", columns, ImGuiTableFlags_SizingStretchSame)) {
    for (int slot = 0; slot <= 9; ++slot) {
      ImGui::TableNextColumn();
      ImGui::PushID(slot);
      const AppUI::SaveSlotInfo& info = ui.saveSlots[slot];
      // ImGui takes the ID from the part after ###, so the visible label can change with the
      // language without the item losing its identity. PushID(slot) keeps the ten equal suffixes
      // apart.
      const std::string name = saveSlotLabel(slot) + "###slot-name";
      if (UIWidgets::selectable(name.c_str(), slot == ui.selectedSaveSlot)) {
        ui.selectedSaveSlot = slot;
      }
      if (ui.guiTour.active && ImGui::IsItemFocused()) {
        ui.tourMarks().focusLabel = "pause-slot-name-" + std::to_string(slot);
      }
      // InvisibleButton does not accept a zero size, which a very narrow column could otherwise
      // produce.
      const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
      const ImVec2 tile(w, 1.6f * frameH);
      // Invisible buttons are left out of keyboard and gamepad navigation unless EnableNav is
      // given.
      const bool clicked = ImGui::InvisibleButton("##preview", tile, ImGuiButtonFlags_EnableNav);
      const bool focused = ImGui::IsItemFocused();
      if (ui.guiTour.active && focused) {
        ui.tourMarks().focusLabel = "pause-slot-preview-" + std::to_string(slot);
      }
      // Read before another item is submitted, since the rectangle is that of the last item.
      const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImDrawList* list = ImGui::GetWindowDrawList();
      UITheme::drawMediaCard(list, r, 8.0f * s, slot == ui.selectedSaveSlot, ImGui::IsItemHovered(), focused);
      if (info.occupied && info.thumbnail) {
        // Fits a 320:224 picture into the tile by height first, then limits it by width. A tile 60
        // wide and 48 high would want a width of 68.6, so it gets 60 and a height of 42, centred
        // vertically.
        const float dw = std::min(tile.y * 320.0f / 224.0f, tile.x);
        const float dh = dw * 224.0f / 320.0f;
        const ImVec2 at(r.GetCenter().x - dw * 0.5f, r.GetCenter().y - dh * 0.5f);
        list->AddImage(info.thumbnail->GetTexRef(), at, at + ImVec2(dw, dh));
      } else {
        const char* text = UI::tr(info.occupied ? UI::Text::PreviewUnavailable : UI::Text::Empty);
        const float wrapW = std::max(tile.x - style.FramePadding.x, 1.0f);
        const ImVec2 size = UI::wrappedTextSize(text, wrapW);
        const ImVec2 at(r.GetCenter().x - size.x * 0.5f, r.GetCenter().y - size.y * 0.5f);
        // Wrapping limits only the width; the clip rectangle keeps a long translation from running
        // out of the tile's top and bottom.
        const ImVec4 clip(r.Min.x, r.Min.y, r.Max.x, r.Max.y);
        PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(), at,
                            UITheme::semanticColor(SemanticColor::TextMuted), text, wrapW, &clip);
      }
      // The preview does more than the name above it: a click selects the slot and, if it is
      // occupied, also loads it and hides the interface. An empty slot is only selected, ready for
      // Save.
      if (clicked) {
        ui.selectedSaveSlot = slot;
        if (info.occupied) {
          AppUI::Action load;
          load.type = AppUI::LoadStateSlot;
          load.value = slot;
          ui.pushAction(std::move(load));
          ui.setVisible(false);
        }
      }
      if (info.occupied && !info.modifiedText.empty()) {
        wrapped(info.modifiedText.c_str());
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  if (ui.roleButton(UI::Text::ManageSaves, UITheme::Secondary, ImVec2(ImGui::GetContentRegionAvail().x, 0))) {
    // This group does not look at the timeline before drawing the button, so an open one is
    // finished here before the page changes.
    if (ui.timeline.rewindTimelineOpen) {
      ui.finishRewindTimeline(false, true);
    }
    ui.showPage(AppUI::SaveStates, 3);
  }
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = "pause-manage-states";
  }
  UI::Pages::drawPauseBindingHint(ui, input::BindableAction::QuickSave, UI::Text::QuickSave);
  UI::Pages::drawPauseBindingHint(ui, input::BindableAction::QuickLoad, UI::Text::QuickLoad);
}

// The slider edits the audioVolume copy in place, so the handle follows the drag at once; each
// change also queues SetVolume with the new value. The doubled percent sign prints one, as in
// "75%".
void UI::Pages::drawPauseVolumeSlider(AppUI& ui, float width) {
  ImGui::SetNextItemWidth(width);
  if (UIWidgets::sliderInt("##pause-volume", ui.systemCopies.audioVolume, 0, 100, UI::tr("%d%%"))) {
    AppUI::Action a;
    a.type = AppUI::SetVolume;
    a.value = ui.systemCopies.audioVolume;
    ui.pushAction(std::move(a));
  }
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = "pause-volume";
  }
}

void UI::Pages::drawPauseCheatToggle(AppUI& ui, int index, float width) {
  (void)width;
  // The negative test has to come first: converted to size_t, -1 would become a huge number.
  if (index < 0 || size_t(index) >= ui.cheats.cheatItems.size()) {
    return;
  }
  // A copy: the list changes only when the shell has handled the Action.
  bool on = ui.cheats.cheatItems[size_t(index)].enabled;
  // The new value of `on` is dropped; the Action names only the cheat to flip.
  if (UIWidgets::toggle("##pause_cheat", on)) {
    AppUI::Action a;
    a.type = AppUI::ToggleCheat;
    a.value = index;
    ui.pushAction(std::move(a));
  }
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = "pause-cheat-" + std::to_string(index);
  }
}

// An open rewind timeline takes over the whole group, and the return leaves out every other
// control. `half` is only passed along: none of the four action buttons below is a slot action, so
// they all use the full width.
void UI::Pages::drawPauseToolsGroup(AppUI& ui, float half) {
  (void)half;
  if (ui.timeline.rewindTimelineOpen) {
    ui.drawRewindTimeline();
    return;
  }
  ui.drawPausePictureControls(true);
  ImGui::Separator();
  UI::Pages::drawPauseActionButton(ui, "pause-rewind", "Rewind", AppUI::OpenRewindTimeline, true, 0, half);
  UI::Pages::drawPauseActionButton(ui, "pause-fast-forward", "Fast Forward", AppUI::ToggleFastForward, true,
                                   0, half);
  UI::Pages::drawPauseActionButton(ui, "pause-screenshot", UI::Text::Screenshot, AppUI::Screenshot, true, 0,
                                   half);
  UI::Pages::drawPauseActionButton(ui, "pause-frame-step", UI::Text::FrameStep, AppUI::FrameStep, true, 0,
                                   half);
  ImGui::Separator();

  ImGui::TextUnformatted(UI::tr(UI::Text::Audio));
  // Covers both the volume row and the mute box. The message explaining why they are disabled
  // comes after EndDisabled, so it is not dimmed with them.
  ImGui::BeginDisabled(!ui.systemCopies.audioAvailable);
  UIWidgets::formRow(UI::tr(UI::Text::OutputVolume), nullptr,
                     [&ui](float w) { UI::Pages::drawPauseVolumeSlider(ui, w); });
  bool muted = ui.systemCopies.audioMuted;
  if (UIWidgets::checkbox(UI::trLabel(UI::Text::Mute), muted)) {
    AppUI::Action a;
    // Carries no target state, unlike SetCheatsEnabled below, which sends the wanted value in
    // `flag`.
    a.type = AppUI::ToggleMute;
    ui.pushAction(std::move(a));
  }
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = "pause-mute";
  }
  ImGui::EndDisabled();
  if (!ui.systemCopies.audioAvailable) {
    wrapped(UI::tr("Audio output is unavailable or disabled."));
  }
  ImGui::Separator();

  ImGui::TextUnformatted(UI::tr(UI::Text::Cheats_eea24682));
  if (ui.cheats.cheatItems.empty()) {
    wrapped(UI::tr(UI::Text::NoCheatCodesAddedYet));
  } else {
    bool master = ui.cheats.cheatsEnabled;
    if (UIWidgets::checkbox(UI::trLabel(UI::Text::EnableCheats), master)) {
      AppUI::Action a;
      a.type = AppUI::SetCheatsEnabled;
      a.flag = master;
      ui.pushAction(std::move(a));
    }
    if (ui.guiTour.active && ImGui::IsItemFocused()) {
      ui.tourMarks().focusLabel = "pause-cheats-master";
    }
    // Tests the record and not `master`, so the notice and the disabled rows change together when
    // the shell has applied the switch.
    if (!ui.cheats.cheatsEnabled) {
      wrapped(UI::tr(UI::Text::CheatsAreDisabledEnableCheatsToUseTheseSelections));
    }
    ImGui::BeginDisabled(!ui.cheats.cheatsEnabled);
    for (size_t i = 0; i < ui.cheats.cheatItems.size(); ++i) {
      // Every row's toggle has the same "##pause_cheat" ID; the pushed index is what tells them
      // apart.
      ImGui::PushID(int(i));
      const AppUI::CheatItem& item = ui.cheats.cheatItems[i];
      const bool named = !item.description.empty();
      const int index = int(i);
      // A cheat with a description shows it as the label and its code as the help text; without
      // one, the code becomes the label and there is no help.
      UIWidgets::formRow(named ? item.description.c_str() : item.code.c_str(),
                         named ? item.code.c_str() : nullptr,
                         [&ui, index](float w) { UI::Pages::drawPauseCheatToggle(ui, index, w); });
      ImGui::PopID();
    }
    ImGui::EndDisabled();
  }

  const float full = ImGui::GetContentRegionAvail().x;
  struct Shortcut {
    const char* label;
    int page;
    int focus;
  };
  // The last number is the focus request for showPage: 4 and 5 are the ones drawSettingsRow
  // answers on the Settings and Controls pages.
  for (const Shortcut& go :
       {Shortcut{UI::Text::Settings, AppUI::Settings, 4}, Shortcut{UI::Text::Controls, AppUI::Controls, 5},
        Shortcut{UI::Text::ManageCheats, AppUI::Cheats, 1}}) {
    if (ui.roleButton(go.label, UITheme::Secondary, ImVec2(full, 0))) {
      if (ui.timeline.rewindTimelineOpen) {
        ui.finishRewindTimeline(false, true);
      }
      ui.showPage(go.page, go.focus);
    }
  }
}

// Nothing is reset or closed directly here. Reset goes through requestConsoleReset, while Close
// ROM and Save and Quit share the lambda below, which only opens the leave dialog.
void UI::Pages::drawPauseLeaveGroup(AppUI& ui) {
  const float full = ImGui::GetContentRegionAvail().x;
  if (ui.roleButton(UI::Text::ResetConsole, UITheme::Subtle, ImVec2(full, 0))) {
    AppUI::Action reset;
    reset.type = AppUI::ResetConsole;
    ui.requestConsoleReset(std::move(reset), false);
  }
  auto leave = [&ui](int type) {
    // Without a running game there is no session to leave, so both buttons do nothing.
    if (!ui.gameRunning) {
      return;
    }
    ui.overlay.statusText.clear();
    ui.overlay.statusSeconds = 3.0f;
    // The chosen type is stored beside the open flag, so one dialog can serve both buttons.
    ui.confirmations.sessionLeaveAction = type;
    ui.confirmations.sessionLeaveModalOpen = true;
  };
  if (ui.roleButton(UI::Text::CloseROM, UITheme::Subtle, ImVec2(full, 0))) {
    leave(AppUI::CloseRom);
  }
  if (ui.roleButton(UI::Text::SaveAndQuit, UITheme::Secondary, ImVec2(full, 0))) {
    leave(AppUI::SaveAutoStateAndQuit);
  }
  wrapped(UI::tr(UI::Text::SaveAndQuitHelp));
}
