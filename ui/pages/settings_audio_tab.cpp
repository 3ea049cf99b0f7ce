// The Audio tab: volume and mute (only with an output stream), the latency
// buffer, the console's audio circuit model and the band-limited PSG.
#include <utility>

#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

using UIPreferences::flagAction;
using UIPreferences::valueAction;

// The position in this table is the value stored in audioCircuitModel and sent with the Action, so
// the order must not change.
const char* const kCircuitModels[] = {UI::Text::Model1VA4VA6, UI::Text::Model2GenesisII};

}  // namespace

void UI::Pages::drawAudioTab(AppUI& ui) {
  ui.recordGuiTourSurface("settings-audio");
  ui.drawPageHeader(UI::Text::Audio, UI::Text::OutputDeviceLatencyAndFiltering);
  // On false the tab stops without endContentCard; on true that call at the end must be reached.
  if (!UI::Pages::beginSettingsSection(ui, "AudioLatencyCard", UI::Text::Output, nullptr)) {
    return;
  }
  // Only volume and mute depend on an output stream. The matching EndDisabled comes before the
  // latency row, so the remaining settings can still be changed without one.
  ImGui::BeginDisabled(!ui.systemCopies.audioAvailable);
  UI::Pages::drawSettingsRow(ui, UI::Text::OutputVolume, nullptr, [&ui](float w) {
    ImGui::SetNextItemWidth(w);
    // The slider edits the copy in place, and the new value is sent whenever it reports a change.
    if (UIWidgets::sliderInt("##audio-volume", ui.systemCopies.audioVolume, 0, 100, UI::tr("%d%%"))) {
      ui.pushAction(valueAction(AppUI::SetVolume, ui.systemCopies.audioVolume));
    }
  });
  UI::Pages::drawSettingsRow(ui, UI::Text::Mute, nullptr, [&ui](float) {
    // A copy: the switch shows the new state once the shell has muted.
    bool muted = ui.systemCopies.audioMuted;
    if (UIWidgets::toggle(UI::trLabel(UI::Text::Mute), muted)) {
      // The Action carries no target state; it asks for a flip, so it must be pushed just once per
      // click.
      AppUI::Action a;
      a.type = AppUI::ToggleMute;
      ui.pushAction(std::move(a));
    }
    UI::Pages::noteTourFocus(ui, "settings-control");
  });
  ImGui::EndDisabled();
  if (!ui.systemCopies.audioAvailable) {
    UI::textWrapped(UI::tr("Audio output is unavailable or disabled."));
  }
  UI::Pages::drawSettingsRow(
      ui, UI::Text::LatencyBuffer, UI::Text::LowerIsSnappierRaiseIfAudioCrackles, [&ui](float w) {
        ImGui::SetNextItemWidth(w);
        // The slider keeps the buffer between 50 and 500.
        if (UIWidgets::sliderInt("##audio_latency_buffer", ui.systemCopies.audioLatencyMs, 50, 500,
                                 UI::tr(UI::Text::Ms))) {
          ui.pushAction(valueAction(AppUI::SetAudioLatency, ui.systemCopies.audioLatencyMs));
        }
      });
  UI::Pages::drawSettingsRow(ui, UI::Text::ConsoleAudioCircuit,
                             UI::Text::WhichConsoleSAnalogOutputStageToModel, [&ui](float w) {
                               ImGui::SetNextItemWidth(w);
                               // Any stored value other than 1 shows as the first model, which
                               // also keeps the index inside the two-entry table.
                               const int current = ui.systemCopies.audioCircuitModel == 1 ? 1 : 0;
                               if (ImGui::BeginCombo("##audio_circuit_model", UI::tr(kCircuitModels[current]),
                                                     ImGuiComboFlags_HeightLargest)) {
                                 for (int i = 0; i < 2; ++i) {
                                   if (UIWidgets::selectable(UI::trLabel(kCircuitModels[i]), i == current)) {
                                     // The copy is updated along with the Action, so the combo
                                     // shows the choice without waiting for the setting to be
                                     // applied.
                                     ui.systemCopies.audioCircuitModel = i;
                                     ui.pushAction(valueAction(AppUI::SetAudioCircuitModel, i));
                                   }
                                   if (i == current) {
                                     // Puts the focus on the current model when the list opens, so
                                     // keyboard and gamepad start from it.
                                     ImGui::SetItemDefaultFocus();
                                   }
                                 }
                                 ImGui::EndCombo();
                               }
                             });
  UI::Pages::drawSettingsRow(
      ui, UI::Text::BandLimitedPSG,
      UI::Text::ReducesAliasingInPSGTonesAndNoiseUsesMoreCPUAndSlightlySoftensTheHighestFrequencies,
      [&ui](float) {
        // Unlike Mute, this switch flips the copy itself, and the flag sent is the state after the
        // flip.
        if (UIWidgets::toggle(UI::trLabel(UI::Text::BandLimitedPSG), ui.systemCopies.psgBandLimited)) {
          ui.pushAction(flagAction(AppUI::SetPsgBandLimited, ui.systemCopies.psgBandLimited));
        }
        UI::Pages::noteTourFocus(ui, "settings-control");
      });
  ui.endContentCard();
}
