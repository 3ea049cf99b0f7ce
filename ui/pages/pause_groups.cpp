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
#include "ui/pages/play_pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using PlayPages::colorVec;
using UITheme::SemanticColor;

namespace {

void wrapped(const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrapped(text);
  ImGui::PopTextWrapPos();
}

}  // namespace

void AppUI::drawPauseActionButton(const char* slug, const char* label, int type, bool enabled, int value,
                                  float half) {
  ImGui::PushID(slug);
  ImGui::BeginDisabled(!enabled);
  const float width =
      type == SaveStateSlot || type == LoadStateSlot ? half : ImGui::GetContentRegionAvail().x;
  const bool pressed = roleButton(label, UITheme::Secondary, ImVec2(width, 0));
  if (guiTour.active && ImGui::IsItemFocused()) {
    focusLabel = slug;
  }
  ImGui::EndDisabled();
  ImGui::PopID();
  if (!pressed) {
    return;
  }
  if (type == SaveStateSlot) {
    requestSaveState(value, false);
    return;
  }
  Action a;
  a.type = type;
  a.value = value;
  pushAction(std::move(a));
  if (type == LoadStateSlot) {
    setVisible(false);
  }
}

void AppUI::drawPauseBindingHint(input::BindableAction hotkey, const char* label) {
  const int index = int(hotkey) - input::kFirstHotkeyAction;
  const input::InputSource source = index >= 0 && index < input::kHotkeyCount
                                        ? hotkeyBindings().hotkeyKeyboard[size_t(index)]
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

void AppUI::drawPauseStatesGroup(float half) {
  const float s = uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  const int selected = selectedSaveSlot;
  const bool inRange = selected >= 0 && selected <= 9;
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrappedF(UI::tr(UI::Text::SelectedSlot), saveSlotLabel(selected).c_str());
  if (inRange && !saveSlots[selected].modifiedText.empty()) {
    UI::textWrappedF(UI::tr(UI::Text::Saved_a1feb3dc), saveSlots[selected].modifiedText.c_str());
  }
  ImGui::PopTextWrapPos();

  ImGui::PushID("NowPlayingSave");
  const bool save = roleButton(UI::Text::SaveState, UITheme::Secondary, ImVec2(half, 0));
  if (guiTour.active && ImGui::IsItemFocused()) {
    focusLabel = "NowPlayingSave";
  }
  ImGui::PopID();
  if (save) {
    requestSaveState(selected, false);
  }
  ImGui::SameLine();
  drawPauseActionButton("NowPlayingLoad", UI::Text::LoadState, LoadStateSlot,
                        inRange && saveSlots[selected].occupied, selected, half);
  wrapped(UI::tr(
      UI::Text::AutoIsForAutomaticCheckpointsSlots19AreManualSavesSelectAnySlotNameToSaveThereOrASavedPrev));

  // The slot grid: as many columns of at least three frame heights as fit.
  const float frameH = ImGui::GetFrameHeight();
  const float sp = style.ItemSpacing.x;
  const int columns = std::clamp(int((ImGui::GetContentRegionAvail().x + sp) / (3.0f * frameH + sp)), 1, 5);
  if (ImGui::BeginTable("##pause_slots", columns, ImGuiTableFlags_SizingStretchSame)) {
    for (int slot = 0; slot <= 9; ++slot) {
      ImGui::TableNextColumn();
      ImGui::PushID(slot);
      const SaveSlotInfo& info = saveSlots[slot];
      const std::string name = saveSlotLabel(slot) + "###slot-name";
      if (UIWidgets::selectable(name.c_str(), slot == selectedSaveSlot)) {
        selectedSaveSlot = slot;
      }
      if (guiTour.active && ImGui::IsItemFocused()) {
        focusLabel = "pause-slot-name-" + std::to_string(slot);
      }
      const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
      const ImVec2 tile(w, 1.6f * frameH);
      const bool clicked = ImGui::InvisibleButton("##preview", tile, ImGuiButtonFlags_EnableNav);
      const bool focused = ImGui::IsItemFocused();
      if (guiTour.active && focused) {
        focusLabel = "pause-slot-preview-" + std::to_string(slot);
      }
      const ImRect r(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImDrawList* list = ImGui::GetWindowDrawList();
      UITheme::drawMediaCard(list, r, 8.0f * s, slot == selectedSaveSlot, ImGui::IsItemHovered(), focused);
      if (info.occupied && info.thumbnail) {
        const float dw = std::min(tile.y * 320.0f / 224.0f, tile.x);
        const float dh = dw * 224.0f / 320.0f;
        const ImVec2 at(r.GetCenter().x - dw * 0.5f, r.GetCenter().y - dh * 0.5f);
        list->AddImage(info.thumbnail->GetTexRef(), at, at + ImVec2(dw, dh));
      } else {
        const char* text = UI::tr(info.occupied ? UI::Text::PreviewUnavailable : UI::Text::Empty);
        const float wrapW = std::max(tile.x - style.FramePadding.x, 1.0f);
        const ImVec2 size = UI::wrappedTextSize(text, wrapW);
        const ImVec2 at(r.GetCenter().x - size.x * 0.5f, r.GetCenter().y - size.y * 0.5f);
        const ImVec4 clip(r.Min.x, r.Min.y, r.Max.x, r.Max.y);
        PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(), at,
                            UITheme::semanticColor(SemanticColor::TextMuted), text, wrapW, &clip);
      }
      if (clicked) {
        selectedSaveSlot = slot;
        if (info.occupied) {
          Action load;
          load.type = LoadStateSlot;
          load.value = slot;
          pushAction(std::move(load));
          setVisible(false);
        }
      }
      if (info.occupied && !info.modifiedText.empty()) {
        wrapped(info.modifiedText.c_str());
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  if (roleButton(UI::Text::ManageSaves, UITheme::Secondary, ImVec2(ImGui::GetContentRegionAvail().x, 0))) {
    if (timeline.rewindTimelineOpen) {
      finishRewindTimeline(false, true);
    }
    showPage(SaveStates, 3);
  }
  if (guiTour.active && ImGui::IsItemFocused()) {
    focusLabel = "pause-manage-states";
  }
  drawPauseBindingHint(input::BindableAction::QuickSave, UI::Text::QuickSave);
  drawPauseBindingHint(input::BindableAction::QuickLoad, UI::Text::QuickLoad);
}

void AppUI::drawPauseVolumeSlider(float width) {
  ImGui::SetNextItemWidth(width);
  if (UIWidgets::sliderInt("##pause-volume", systemCopies.audioVolume, 0, 100, UI::tr("%d%%"))) {
    Action a;
    a.type = SetVolume;
    a.value = systemCopies.audioVolume;
    pushAction(std::move(a));
  }
  if (guiTour.active && ImGui::IsItemFocused()) {
    focusLabel = "pause-volume";
  }
}

void AppUI::drawPauseCheatToggle(int index, float width) {
  (void)width;
  if (index < 0 || size_t(index) >= cheats.cheatItems.size()) {
    return;
  }
  // A copy: the list changes only when the shell has handled the Action.
  bool on = cheats.cheatItems[size_t(index)].enabled;
  if (UIWidgets::toggle("##pause_cheat", on)) {
    Action a;
    a.type = ToggleCheat;
    a.value = index;
    pushAction(std::move(a));
  }
  if (guiTour.active && ImGui::IsItemFocused()) {
    focusLabel = "pause-cheat-" + std::to_string(index);
  }
}

void AppUI::drawPauseToolsGroup(float half) {
  (void)half;
  if (timeline.rewindTimelineOpen) {
    drawRewindTimeline();
    return;
  }
  drawPausePictureControls(true);
  ImGui::Separator();
  drawPauseActionButton("pause-rewind", "Rewind", OpenRewindTimeline, true, 0, half);
  drawPauseActionButton("pause-fast-forward", "Fast Forward", ToggleFastForward, true, 0, half);
  drawPauseActionButton("pause-screenshot", UI::Text::Screenshot, Screenshot, true, 0, half);
  drawPauseActionButton("pause-frame-step", UI::Text::FrameStep, FrameStep, true, 0, half);
  ImGui::Separator();

  ImGui::TextUnformatted(UI::tr(UI::Text::Audio));
  ImGui::BeginDisabled(!systemCopies.audioAvailable);
  UIWidgets::formRow(UI::tr(UI::Text::OutputVolume), nullptr, [this](float w) { drawPauseVolumeSlider(w); });
  bool muted = systemCopies.audioMuted;
  if (UIWidgets::checkbox(UI::trLabel(UI::Text::Mute), muted)) {
    Action a;
    a.type = ToggleMute;
    pushAction(std::move(a));
  }
  if (guiTour.active && ImGui::IsItemFocused()) {
    focusLabel = "pause-mute";
  }
  ImGui::EndDisabled();
  if (!systemCopies.audioAvailable) {
    wrapped(UI::tr("Audio output is unavailable or disabled."));
  }
  ImGui::Separator();

  ImGui::TextUnformatted(UI::tr(UI::Text::Cheats_eea24682));
  if (cheats.cheatItems.empty()) {
    wrapped(UI::tr(UI::Text::NoCheatCodesAddedYet));
  } else {
    bool master = cheats.cheatsEnabled;
    if (UIWidgets::checkbox(UI::trLabel(UI::Text::EnableCheats), master)) {
      Action a;
      a.type = SetCheatsEnabled;
      a.flag = master;
      pushAction(std::move(a));
    }
    if (guiTour.active && ImGui::IsItemFocused()) {
      focusLabel = "pause-cheats-master";
    }
    if (!cheats.cheatsEnabled) {
      wrapped(UI::tr(UI::Text::CheatsAreDisabledEnableCheatsToUseTheseSelections));
    }
    ImGui::BeginDisabled(!cheats.cheatsEnabled);
    for (size_t i = 0; i < cheats.cheatItems.size(); ++i) {
      ImGui::PushID(int(i));
      const CheatItem& item = cheats.cheatItems[i];
      const bool named = !item.description.empty();
      const int index = int(i);
      UIWidgets::formRow(named ? item.description.c_str() : item.code.c_str(),
                         named ? item.code.c_str() : nullptr,
                         [this, index](float w) { drawPauseCheatToggle(index, w); });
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
  for (const Shortcut& go :
       {Shortcut{UI::Text::Settings, Settings, 4}, Shortcut{UI::Text::Controls, Controls, 5},
        Shortcut{UI::Text::ManageCheats, Cheats, 1}}) {
    if (roleButton(go.label, UITheme::Secondary, ImVec2(full, 0))) {
      if (timeline.rewindTimelineOpen) {
        finishRewindTimeline(false, true);
      }
      showPage(go.page, go.focus);
    }
  }
}

void AppUI::drawPauseLeaveGroup() {
  const float full = ImGui::GetContentRegionAvail().x;
  if (roleButton(UI::Text::ResetConsole, UITheme::Subtle, ImVec2(full, 0))) {
    Action reset;
    reset.type = ResetConsole;
    requestConsoleReset(std::move(reset), false);
  }
  auto leave = [this](int type) {
    if (!gameRunning) {
      return;
    }
    overlay.statusText.clear();
    overlay.statusSeconds = 3.0f;
    confirmations.sessionLeaveAction = type;
    confirmations.sessionLeaveModalOpen = true;
  };
  if (roleButton(UI::Text::CloseROM, UITheme::Subtle, ImVec2(full, 0))) {
    leave(CloseRom);
  }
  if (roleButton(UI::Text::SaveAndQuit, UITheme::Secondary, ImVec2(full, 0))) {
    leave(SaveAutoStateAndQuit);
  }
  wrapped(UI::tr(UI::Text::SaveAndQuitHelp));
}
