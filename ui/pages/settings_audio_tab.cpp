// The Audio tab: volume and mute (only with an output stream), the latency
// buffer, the console's audio circuit model and the band-limited PSG.
#include <utility>

#include "ui/app_ui.h"
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

using UIPreferences::flagAction;
using UIPreferences::valueAction;

const char* const kCircuitModels[] = {UI::Text::Model1VA4VA6, UI::Text::Model2GenesisII};

}  // namespace

void AppUI::drawAudioTab() {
  recordGuiTourSurface("settings-audio");
  drawPageHeader(UI::Text::Audio, UI::Text::OutputDeviceLatencyAndFiltering);
  if (!beginSettingsSection("AudioLatencyCard", UI::Text::Output, nullptr)) {
    return;
  }
  ImGui::BeginDisabled(!systemCopies.audioAvailable);
  drawSettingsRow(UI::Text::OutputVolume, nullptr, [this](float w) {
    ImGui::SetNextItemWidth(w);
    if (UIWidgets::sliderInt("##audio-volume", systemCopies.audioVolume, 0, 100, UI::tr("%d%%"))) {
      pushAction(valueAction(SetVolume, systemCopies.audioVolume));
    }
  });
  drawSettingsRow(UI::Text::Mute, nullptr, [this](float) {
    // A copy: the switch shows the new state once the shell has muted.
    bool muted = systemCopies.audioMuted;
    if (UIWidgets::toggle(UI::trLabel(UI::Text::Mute), muted)) {
      Action a;
      a.type = ToggleMute;
      pushAction(std::move(a));
    }
    noteTourFocus("settings-control");
  });
  ImGui::EndDisabled();
  if (!systemCopies.audioAvailable) {
    UI::textWrapped(UI::tr("Audio output is unavailable or disabled."));
  }
  drawSettingsRow(UI::Text::LatencyBuffer, UI::Text::LowerIsSnappierRaiseIfAudioCrackles, [this](float w) {
    ImGui::SetNextItemWidth(w);
    if (UIWidgets::sliderInt("##audio_latency_buffer", systemCopies.audioLatencyMs, 50, 500,
                             UI::tr(UI::Text::Ms))) {
      pushAction(valueAction(SetAudioLatency, systemCopies.audioLatencyMs));
    }
  });
  drawSettingsRow(UI::Text::ConsoleAudioCircuit, UI::Text::WhichConsoleSAnalogOutputStageToModel,
                  [this](float w) {
                    ImGui::SetNextItemWidth(w);
                    const int current = systemCopies.audioCircuitModel == 1 ? 1 : 0;
                    if (ImGui::BeginCombo("##audio_circuit_model", UI::tr(kCircuitModels[current]),
                                          ImGuiComboFlags_HeightLargest)) {
                      for (int i = 0; i < 2; ++i) {
                        if (UIWidgets::selectable(UI::trLabel(kCircuitModels[i]), i == current)) {
                          systemCopies.audioCircuitModel = i;
                          pushAction(valueAction(SetAudioCircuitModel, i));
                        }
                        if (i == current) {
                          ImGui::SetItemDefaultFocus();
                        }
                      }
                      ImGui::EndCombo();
                    }
                  });
  drawSettingsRow(
      UI::Text::BandLimitedPSG,
      UI::Text::ReducesAliasingInPSGTonesAndNoiseUsesMoreCPUAndSlightlySoftensTheHighestFrequencies,
      [this](float) {
        if (UIWidgets::toggle(UI::trLabel(UI::Text::BandLimitedPSG), systemCopies.psgBandLimited)) {
          pushAction(flagAction(SetPsgBandLimited, systemCopies.psgBandLimited));
        }
        noteTourFocus("settings-control");
      });
  endContentCard();
}
