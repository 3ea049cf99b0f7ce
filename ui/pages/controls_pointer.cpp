// The Controls page's Pointer & Light Gun and Input Behavior sections. Every
// control starts from the interface's copy of the [input] setting and
// pushes one Action when the user changes it; the shell applies and saves
// it and fills the copies again.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "imgui_internal.h"
#include "ui/pages/controls_page.h"
#include "ui/pages/play_pages.h"
#include "ui/pages/settings_rows.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

using UITheme::SemanticColor;

namespace {

// By IoDeviceType.
const char* const kPortDeviceLabels[] = {UI::Text::N36ButtonPad, UI::Text::MegaMouse, "Menacer", "Justifier"};

// The range test runs before the table is read, so a number outside 0 to 3 shows Unknown instead
// of reading past the array: 3 gives Justifier, 4 gives Unknown.
const char* portDeviceLabel(int device) {
  return device >= 0 && device < 4 ? kPortDeviceLabels[device] : UI::Text::Unknown;
}

// The two numbers are positions in kPortDeviceLabels (Menacer, Justifier), so a change to that
// table's order must be made here and in isPointerHardware too.
bool isLightgun(int device) {
  return device == 2 || device == 3;
}

// The guns plus the Mega Mouse. Both the pad at 0 and a number outside the table fall out, so an
// unknown device is not counted as pointer hardware.
bool isPointerHardware(int device) {
  return device >= 1 && device <= 3;
}

// The port counts from 0 and serves both as the index into the copies and as the Action's value.
// The row does not write the copy, so the combo goes on showing the old device until the copies
// are filled again.
void drawPortDeviceRow(AppUI& ui, int port, float width) {
  const int current = int(ui.inputCopies.portDevices[size_t(port)]);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo(port == 0 ? "##port1_device" : "##port2_device", UI::tr(portDeviceLabel(current)))) {
    for (int device = 0; device < 4; ++device) {
      // The device number goes into each entry's ID, so entries stay distinct even if two labels
      // were translated alike.
      ImGui::PushID(device);
      const bool selected = device == current;
      // Choosing the device that is already set pushes nothing, so the shell gets an Action for a
      // real change only.
      if (UIWidgets::selectable(UI::trLabel(kPortDeviceLabels[device]), selected, 0, ImVec2(-FLT_MIN, 0)) &&
          !selected) {
        AppUI::Action action;
        action.type = AppUI::SetPortDevice;
        action.value = port;
        action.value2 = device;
        ui.pushAction(action);
      }
      // Puts the focus on the current device when the list opens. A number outside the table
      // matches no entry, and then none is marked or focused.
      if (selected) {
        ImGui::SetItemDefaultFocus();
      }
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void note(const char* text) {
  PlayPages::wrappedColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), UI::tr(text));
}

void warning(const char* text) {
  PlayPages::wrappedColored(PlayPages::colorVec(SemanticColor::Warning), UI::tr(text));
}

// The four switch cards' row: the card id is the switch id; a flip writes
// the copy at once (the cards after it read it this frame) and pushes the
// card's Action with the new value.
void drawBehaviorSwitch(AppUI& ui, const char* id, bool& mirror, int actionType) {
  // The widget edits a local value, so the copy changes only when a flip is reported, together
  // with its Action.
  bool value = mirror;
  if (UIWidgets::toggle(id, value)) {
    mirror = value;
    ui.pushAction(UIPreferences::flagAction(actionType, value));
  }
}

}  // namespace

namespace UI::Controls {

void drawPointerSection(AppUI& ui) {
  if (!ui.beginContentCard("PointerLightGunCard", ImVec2(-FLT_MIN, 0.0f), ImGuiChildFlags_AutoResizeY,
                           ImGuiWindowFlags_NoScrollbar)) {
    return;
  }
  // Both devices are read once, before the combos, so every warning and note of this frame judges
  // the same pair.
  const int p1 = int(ui.inputCopies.portDevices[0]), p2 = int(ui.inputCopies.portDevices[1]);
  if (p1 == 0 && p2 == 0) {
    ui.recordGuiTourSurface("controls-pointer-gamepad");
  }
  if (isLightgun(p1) || isLightgun(p2)) {
    ui.recordGuiTourSurface("controls-pointer-lightgun");
  }
  ImGui::TextUnformatted(UI::tr(UI::Text::PointerLightGun));
  ImGui::Spacing();
  UI::Pages::drawSettingsRow(ui, UI::Text::Port1Device, nullptr,
                             [&ui](float width) { drawPortDeviceRow(ui, 0, width); });
  UI::Pages::drawSettingsRow(ui, UI::Text::Port2Device, nullptr,
                             [&ui](float width) { drawPortDeviceRow(ui, 1, width); });

  // The two warnings are tested separately and can both show: Mega Mouse with Menacer (1 and 2)
  // meets both tests, while an unknown device 4 beside a Mega Mouse meets only this one.
  if (p1 != 0 && p2 != 0) {
    warning(UI::Text::NoPortIsSetTo36ButtonPadMostTitlesExpectAControllerOnAtLeastOnePort);
  }
  if (isPointerHardware(p1) && isPointerHardware(p2)) {
    warning(UI::Text::BothPortsUsePointerHardwareMostTitlesExpectAGamepadOnPort1);
  }
  if (p1 == 1 || p2 == 1) {
    note(UI::Text::MegaMouseUseOnlyForTitlesThatExpectMouseInputOnTheSelectedPort);
  }
  if (isLightgun(p1) || isLightgun(p2)) {
    note(UI::Text::MostLightGunTitlesExpectTheGunOnPort2WithAControllerOnPort1);
    // Only a gun on port 1 alone gets the second note: devices 2 and 0 show both notes, 0 and 2 or
    // 3 and 2 just the first.
    if (isLightgun(p1) && !isLightgun(p2)) {
      note(UI::Text::Port1LightGunIsAnAdvancedOverridePort2IsTheUsualAssignment);
    }
  }
  if (p1 == 0 && p2 == 0) {
    note(
        UI::Text::Use36ButtonPadForMostGamesSelectMegaMouseMenacerOrJustifierOnlyWhenATitleExpectsThatHardwa);
  }
  ImGui::Spacing();

  UI::Pages::drawSettingsRow(
      ui, UI::Text::AccessorySensitivity, UI::Text::AffectsMegaMouseMovementNotTheGUICursor,
      [&ui](float width) {
        float value = ui.inputCopies.mouseSensitivity;
        ImGui::SetNextItemWidth(width);
        if (UIWidgets::sliderFloat("##mouse_sensitivity", value, 0.25f, 4.0f, UI::tr("%.2fx"))) {
          AppUI::Action action;
          action.type = AppUI::SetPointerSensitivity;
          // The finite test has to come first: NaN compares false with both bounds, so std::clamp
          // would hand it on unchanged. A value of 5.0 is sent as 4.0, NaN as 1.0.
          action.floatValue = std::isfinite(value) ? std::clamp(value, 0.25f, 4.0f) : 1.0f;
          ui.pushAction(action);
        }
      });

  // One Action carries both offsets, whichever slider moved.
  int32_t offset[2] = {ui.inputCopies.lightgunOffsetX, ui.inputCopies.lightgunOffsetY};
  bool offsetChanged = false;
  // Builds the drawing callback for one offset row. The id and the pointer are captured by value
  // because they are parameters of the outer lambda and end with its call; the offset array and
  // the flag live until the function returns.
  auto offsetSlider = [&offsetChanged](const char* id, int32_t* value) {
    return [&offsetChanged, id, value](float width) {
      int v = *value;
      ImGui::SetNextItemWidth(width);
      if (UIWidgets::sliderInt(id, v, -200, 200, "%d")) {
        *value = v;
        offsetChanged = true;
      }
    };
  };
  UI::Pages::drawSettingsRow(ui, UI::Text::LightgunAimOffsetX, nullptr,
                             offsetSlider("##lightgun_offset_x", &offset[0]));
  UI::Pages::drawSettingsRow(ui, UI::Text::LightgunAimOffsetY, nullptr,
                             offsetSlider("##lightgun_offset_y", &offset[1]));
  // Tested after both rows, so one push covers either slider. Moving X from 0 to 15 with Y at -3
  // sends 15 and -3; the untouched offset is clamped as well, so a copy of 250 goes out as 200.
  if (offsetChanged) {
    AppUI::Action action;
    action.type = AppUI::SetLightgunOffset;
    action.value = std::clamp<int32_t>(offset[0], -200, 200);
    action.value2 = std::clamp<int32_t>(offset[1], -200, 200);
    ui.pushAction(action);
  }
  note(UI::Text::AdjustsTheEmulatedHVCounterLatchForMenacerJustifierLikeCalibratingARealGunToATVMostGunGame);

  UI::Pages::drawSettingsRow(ui, UI::Text::ShowLightgunCrosshair, nullptr, [&ui](float) {
    bool value = ui.overlay.showLightgunCursor;
    // The overlay setting is not written here, so the comparison with it keeps an Action from
    // being pushed for a value that is already in force.
    if (UIWidgets::toggle("##show_lightgun_crosshair", value) && value != ui.overlay.showLightgunCursor) {
      ui.pushAction(UIPreferences::flagAction(AppUI::SetCrosshair, value));
    }
  });
  UI::Pages::drawSettingsRow(ui, UI::Text::PointerInput, nullptr, [&ui](float) {
    bool value = ui.overlay.pointerInputEnabled;
    if (UIWidgets::toggle("##pointer_input", value) && value != ui.overlay.pointerInputEnabled) {
      ui.pushAction(UIPreferences::flagAction(AppUI::SetPointerInput, value));
    }
  });
  note(UI::Text::AssignedControllerLeftStickAimsMovesDPadNudgesLightgunAimFaceButtonsFire);
  ui.endContentCard();
}

void drawInputBehaviorSection(AppUI& ui) {
  const float s = ui.uiScale;
  const float gap = 16.0f * s;
  const float w = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
  // The limit grows with the scale: 560 at scale 1, 700 at 1.25. At scale 1 a width of 600 gives
  // two cards of (600 - 16) / 2 = 292; a width of 500 gives full-width cards, one under the other.
  const bool twoColumns = w >= 560.0f * s;
  const float cardW = twoColumns ? (w - gap) * 0.5f : w;
  struct Card {
    const char* id;
    const char* label;
    const char* help;
    bool* mirror;  // null: the rate slider
    int action;
    bool besidePrevious;  // on the line of the card before it in two columns
  };
  // Two by two, the rate beside the switch it tunes; the last card spans
  // both columns, so the grid has no hole.
  const Card cards[] = {
      {"BehaviorHoldToToggle", UI::Text::HoldToToggleButtons, UI::Text::TapOnceToLatchAButtonOn,
       &ui.inputCopies.holdToToggle, AppUI::SetHoldToToggle, false},
      {"BehaviorSlowMotion", UI::Text::SlowMotionMode, UI::Text::RunTheCoreAtReducedSpeed,
       &ui.inputCopies.slowMotion, AppUI::SetSlowMotion, true},
      {"BehaviorAutoFire", UI::Text::AutoFireTurbo, UI::Text::RepeatAHeldButtonAutomatically,
       &ui.inputCopies.autoFire, AppUI::SetAutoFire, false},
      {"BehaviorAutoFireRate", UI::Text::AutoFireRate, UI::Text::PressesPerSecond, nullptr,
       AppUI::SetAutoFireRate, true},
      {"BehaviorHideCursor", UI::Text::HideSystemCursor, UI::Text::OutsideTheGUI,
       &ui.inputCopies.hideSystemCursor, AppUI::SetHideCursor, false},
  };
  // The loop recognises the last card by its address, which works because it iterates by
  // reference; a copied loop variable would not compare equal.
  const Card* const last = &cards[std::size(cards) - 1];
  bool first = true;
  for (const Card& card : cards) {
    if (!first) {
      // With two columns the second and fourth cards join the line before them and the others
      // start a new one. With one column the flag has no effect.
      if (twoColumns && card.besidePrevious) {
        ImGui::SameLine(0.0f, gap);
      } else {
        PlayPages::gapAfterItem(gap);
      }
    }
    first = false;
    if (ui.beginContentCard(card.id, ImVec2(&card == last ? w : cardW, 0.0f), ImGuiChildFlags_AutoResizeY,
                            ImGuiWindowFlags_NoScrollbar)) {
      if (card.mirror) {
        ui.recordGuiTourSurface("controls-behavior");
        if (!ui.inputCopies.hideSystemCursor) {
          ui.recordGuiTourSurface("controls-behavior-cursor-visible");
        }
        UI::Pages::drawSettingsRow(ui, card.label, card.help, [&](float) {
          drawBehaviorSwitch(ui, card.id, *card.mirror, card.action);
        });
      } else {
        UI::Pages::drawSettingsRow(ui, card.label, card.help, [&ui](float width) {
          // The switch card comes earlier in the array and writes its copy on a flip, so the
          // slider is enabled or greyed in the same frame. BeginDisabled and EndDisabled run in
          // both states to stay paired.
          ImGui::BeginDisabled(!ui.inputCopies.autoFire);
          int rate = ui.inputCopies.autoFireRateHz;
          ImGui::SetNextItemWidth(width);
          if (UIWidgets::sliderInt("##auto_fire_rate", rate, 5, 30, UI::tr("%d Hz"))) {
            ui.pushAction(UIPreferences::valueAction(AppUI::SetAutoFireRate, rate));
          }
          ImGui::EndDisabled();
        });
      }
      ui.endContentCard();
    }
  }
}

}  // namespace UI::Controls
