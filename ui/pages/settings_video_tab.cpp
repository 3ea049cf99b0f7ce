// The Video tab: the renderer backend (kept pending until "Apply Renderer",
// then the restart question), window mode, geometry and the presentation
// filters with the composite block. Each control changes the interface's
// copy at once and pushes one Action.
#include <algorithm>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/settings_composite.h"
#include "ui/pages/settings_rows.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

using UIPreferences::flagAction;
using UIPreferences::valueAction;

const char* const kBackendLabels[] = {UI::Text::Auto, UI::Text::OpenGL, UI::Text::Vulkan};
const char* const kWindowModeLabels[] = {UI::Text::Windowed, UI::Text::BorderlessFullscreen,
                                         UI::Text::ExclusiveFullscreen};
const char* const kAspectLabels[] = {UI::Text::Auto, UI::Text::N43, UI::Text::N169, UI::Text::Stretch};
const char* const kScalingLabels[] = {UI::Text::IntegerOnly, UI::Text::Fit, UI::Text::Stretch};
const char* const kShaderLabels[] = {UI::Text::None, UI::Text::ZozureDidaru, UI::Text::Hybrid};
// The tour steps that show the Shader section at the top of the tab.
constexpr int kShaderTourStep = 72;         // "settings-video-shader"
constexpr int kAspectStretchTourStep = 71;  // "settings-video-aspect-stretch"
constexpr int kCompositeTourStep = 73;      // "settings-video-composite"

// A combo of the first `count` labels (the preview may be any of `shown`
// labels); the current one selected and focused on opening; returns the
// pressed index, the current one's too, else -1. `disabledItem` is greyed.
int choiceCombo(const char* id, float width, const char* const* labels, int count, int current,
                const char* preview, int disabledItem = -1) {
  int pressed = -1;
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo(id, UI::tr(preview))) {
    for (int i = 0; i < count; ++i) {
      ImGui::BeginDisabled(i == disabledItem);
      if (UIWidgets::selectable(UI::trLabel(labels[i]), i == current, 0, ImVec2(-FLT_MIN, 0))) {
        pressed = i;
      }
      if (i == current) {
        ImGui::SetItemDefaultFocus();
      }
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  return pressed;
}

int clampIndex(int value, int count) {
  return value >= 0 && value < count ? value : 0;
}

}  // namespace

void AppUI::drawVideoHeader(bool changePending) {
  const float s = uiScale;
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  const float b = 148.0f * s + (changePending ? 132.0f * s + sp : 0.0f);
  const bool twoColumns = ImGui::GetContentRegionAvail().x >= b + 6.0f * ImGui::GetFrameHeight();
  if (!ImGui::BeginTable("VideoHeaderLayout", twoColumns ? 2 : 1,
                         ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX)) {
    return;
  }
  ImGui::TableSetupColumn("###VideoHeaderTitle", ImGuiTableColumnFlags_WidthStretch);
  if (twoColumns) {
    ImGui::TableSetupColumn("###VideoHeaderReset", ImGuiTableColumnFlags_WidthFixed, b);
  }
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  drawPageHeader(UI::Text::Video, UI::Text::RendererScalingAndPresentation);
  if (twoColumns) {
    ImGui::TableSetColumnIndex(1);
  } else {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
  }
  if (changePending) {
    const bool roomy = ImGui::GetContentRegionAvail().x >= b;
    if (roleButton(UI::Text::ApplyRenderer, UITheme::Primary,
                   ImVec2(std::min(ImGui::GetContentRegionAvail().x, 132.0f * s), 0))) {
      videoCopies.savedRendererBackend = videoCopies.selectedRendererBackend;
      videoCopies.rendererSelectionPending = false;
      pushAction(valueAction(SetRendererBackend, int(videoCopies.savedRendererBackend)));
      settingsPage.settingsRestartModalOpen = true;
    }
    noteTourFocus("settings-control");
    if (roomy) {
      ImGui::SameLine();
    }
  }
  if (roleButton(UI::Text::ResetToDefaults, UITheme::Secondary,
                 ImVec2(std::min(ImGui::GetContentRegionAvail().x, 148.0f * s), 0))) {
    // The renderer waits for "Apply Renderer" like any other choice.
    videoCopies.selectedRendererBackend = RendererBackend::Auto;
    videoCopies.rendererSelectionPending = videoCopies.savedRendererBackend != RendererBackend::Auto;
    if (videoCopies.fullscreenMode != FullscreenMode::Windowed) {
      videoCopies.fullscreenMode = FullscreenMode::Windowed;
      pushAction(valueAction(SetPresentationMode, 0));
    }
    if (videoCopies.fullBorders) {
      videoCopies.fullBorders = false;
      pushAction(flagAction(SetFullBorders, false));
    }
    if (videoCopies.aspectRatio != AspectRatio::Auto) {
      videoCopies.aspectRatio = AspectRatio::Auto;
      pushAction(valueAction(SetAspectRatio, 0));
    }
    if (videoCopies.scalingMode != ScalingMode::Integer) {
      videoCopies.scalingMode = ScalingMode::Integer;
      pushAction(valueAction(SetScalingMode, 0));
    }
    if (shaderMode != ShaderMode::None) {
      shaderMode = ShaderMode::None;
      pushAction(valueAction(SetShaderMode, 0));
    }
    videoCopies.deditherEnabled = true;
    pushAction(flagAction(SetDedither, true));
    if (videoCopies.vsync) {
      videoCopies.vsync = false;
      pushAction(flagAction(SetVsync, false));
    }
    if (videoCopies.bilinearFiltering) {
      videoCopies.bilinearFiltering = false;
      pushAction(flagAction(SetBilinear, false));
    }
    if (CompositeControls::active(tuning)) {
      // Profile and custom cut-offs stay for the next time it is switched on.
      tuning.compositeLuma = tuning.compositeChroma = tuning.compositeCross = 0.0f;
      pushPictureTuning();
    }
  }
  noteTourFocus("settings-control");
  ImGui::EndTable();
}

void AppUI::drawAspectRatioButtons(float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float sp = style.ItemSpacing.x;
  float widest = 0.0f;
  for (const char* label : kAspectLabels) {
    widest = std::max(widest, ImGui::CalcTextSize(UI::tr(label)).x);
  }
  const float c = std::max(widest + 2.0f * style.FramePadding.x, 0.0f);
  const int n = width >= 4.0f * c + 3.0f * sp ? 4 : width >= 2.0f * c + sp ? 2 : 1;
  const float buttonWidth = std::max((width - float(n - 1) * sp) / float(n), 1.0f);
  const int current = int(videoCopies.aspectRatio);
  ImGui::PushID("aspect_ratio");
  for (int i = 0; i < 4; ++i) {
    if (i % n != 0) {
      ImGui::SameLine();
    }
    if (roleButton(UI::trLabel(kAspectLabels[i]), i == current ? UITheme::Primary : UITheme::Secondary,
                   ImVec2(buttonWidth, 0)) &&
        i != current) {
      videoCopies.aspectRatio = AspectRatio(i);
      pushAction(valueAction(SetAspectRatio, i));
    }
    noteTourFocus("settings-control");
  }
  ImGui::PopID();
}

void AppUI::drawVideoTab() {
  const float s = uiScale;
  recordGuiTourSurface("settings-video");
  if (!videoCopies.rendererSelectionPending) {
    videoCopies.selectedRendererBackend = videoCopies.savedRendererBackend;
  }
  const bool changePending = videoCopies.rendererSelectionPending;
  drawVideoHeader(changePending);

  const bool shaderOnTop =
      guiTour.active && (guiTour.currentStep == kShaderTourStep || guiTour.currentStep == kCompositeTourStep);
  if (!shaderOnTop) {
    ImGui::Dummy(ImVec2(0, 8.0f * s));
    if (beginSettingsSection("VideoOutputSection", UI::Text::Output,
                             "Choose the graphics backend and how ZudaroDI occupies the display.")) {
      if (changePending) {
        recordGuiTourSurface("settings-restart-required");
      }
      drawSettingsRow(UI::Text::Renderer,
                      changePending ? UI::Text::PendingChangeApplyAndRestartToUseIt
                                    : UI::Text::GraphicsBackendUsedOnNextStartup,
                      [this](float w) {
                        const int pending = clampIndex(int(videoCopies.selectedRendererBackend), 3);
                        const int chosen =
                            choiceCombo("##renderer_card_backend", w, kBackendLabels, 3,
                                        int(videoCopies.selectedRendererBackend), kBackendLabels[pending]);
                        if (chosen >= 0) {
                          // Saved only by "Apply Renderer"; the saved one again
                          // withdraws the change.
                          videoCopies.selectedRendererBackend = RendererBackend(chosen);
                          videoCopies.rendererSelectionPending =
                              videoCopies.savedRendererBackend != videoCopies.selectedRendererBackend;
                        }
                        noteTourFocus("settings-control");
                      });
      drawSettingsRow(UI::Text::WindowMode,
                      "Windowed, desktop fullscreen, or exclusive fullscreen when available.",
                      [this](float w) {
                        const int current = int(videoCopies.fullscreenMode);
                        const int chosen = choiceCombo("##presentation_mode", w, kWindowModeLabels, 3,
                                                       current, kWindowModeLabels[clampIndex(current, 3)],
                                                       videoCopies.fullscreenResolutions.empty() ? 2 : -1);
                        if (chosen >= 0) {
                          videoCopies.fullscreenMode = FullscreenMode(chosen);
                          pushAction(valueAction(SetPresentationMode, chosen));
                        }
                        noteTourFocus("settings-control");
                      });
      endContentCard();
    }

    ImGui::Dummy(ImVec2(0, 12.0f * s));
    // The stretch step shows the aspect row it is about: the geometry card
    // sits below the fold of a small window.
    if (guiTour.active && guiTour.currentStep == kAspectStretchTourStep && guiTour.stepScrollFraction < 0.0f)
      ImGui::SetScrollHereY(0.0f);
    if (beginSettingsSection("VideoGeometrySection", UI::Text::Geometry,
                             "Control output shape and the upscaling algorithm.")) {
      drawSettingsRow(UI::Text::FullBorders, UI::Text::ShowTheCompleteHardwarePicture, [this](float) {
        if (UIWidgets::toggle("##full_borders", videoCopies.fullBorders)) {
          pushAction(flagAction(SetFullBorders, videoCopies.fullBorders));
        }
        noteTourFocus("settings-control");
      });
      if (videoCopies.aspectRatio == AspectRatio::Stretch) {
        recordGuiTourSurface("settings-video-aspect-stretch");
      }
      drawSettingsRow(UI::Text::AspectRatio, UI::Text::PixelGeometryOfTheOutput,
                      [this](float w) { drawAspectRatioButtons(w); });
      drawSettingsRow(UI::Text::Scaling, UI::Text::UpscaleAlgorithm, [this](float w) {
        const int current = int(videoCopies.scalingMode);
        const int chosen = choiceCombo("##scaling_mode", w, kScalingLabels, 3, current,
                                       kScalingLabels[clampIndex(current, 3)]);
        if (chosen >= 0) {
          videoCopies.scalingMode = ScalingMode(chosen);
          pushAction(valueAction(SetScalingMode, chosen));
        }
        noteTourFocus("settings-control");
      });
      endContentCard();
    }
  }

  ImGui::Dummy(ImVec2(0, 12.0f * s));
  if (!beginSettingsSection("VideoShaderSection", UI::Text::Shader,
                            "Post-processing, composite simulation, and presentation filters.")) {
    return;
  }
  drawSettingsRow(UI::Text::Shader, UI::Text::PostProcessingPreset, [this](float w) {
    const int current = int(shaderMode);
    if (shaderMode == ShaderMode::ZozureDidaru) {
      recordGuiTourSurface("settings-video-shader");
    }
    // Hybrid is shown when stored but not offered.
    const int chosen =
        choiceCombo("##shader_mode", w, kShaderLabels, 2, current, kShaderLabels[clampIndex(current, 3)]);
    if (chosen >= 0) {
      shaderMode = ShaderMode(chosen);
      pushAction(valueAction(SetShaderMode, chosen));
    }
    noteTourFocus("settings-control");
  });
  if (shaderMode == ShaderMode::ZozureDidaru) {
    drawSettingsRow(UI::Text::Dedither, "Blend detected dither patterns into smooth gradients.",
                    [this](float) {
                      if (UIWidgets::toggle("##dedither_switch", videoCopies.deditherEnabled)) {
                        pushAction(flagAction(SetDedither, videoCopies.deditherEnabled));
                      }
                      noteTourFocus("settings-control");
                    });
  }
  drawCompositeSignalRow();
  drawSettingsRow(UI::Text::VSync, UI::Text::SynchronizePresentation, [this](float) {
    if (UIWidgets::toggle("##vsync_switch", videoCopies.vsync)) {
      pushAction(flagAction(SetVsync, videoCopies.vsync));
    }
    noteTourFocus("settings-control");
  });
  drawSettingsRow(UI::Text::BilinearFiltering, UI::Text::SmoothScaledPixels, [this](float) {
    if (UIWidgets::toggle("##bilinear_switch", videoCopies.bilinearFiltering)) {
      pushAction(flagAction(SetBilinear, videoCopies.bilinearFiltering));
    }
    noteTourFocus("settings-control");
  });
  endContentCard();
}

void AppUI::drawSettingsRestartModal() {
  if (!settingsPage.settingsRestartModalOpen) {
    return;
  }
  ModalDialogSpec spec;
  spec.title = UI::Text::RestartZudaroDI;
  spec.body =
      "Renderer backend changes are saved, but the active OpenGL/Vulkan context is created at startup.";
  spec.preferredWidth = 340;
  spec.minWidth = 280;
  spec.maxWidth = 380;
  spec.minHeight = 158;
  drawModalDialog(
      spec, [this] { recordGuiTourSurface("settings-restart-modal"); },
      [this] {
        const float avail = ImGui::GetContentRegionAvail().x;
        const float sp = ImGui::GetStyle().ItemSpacing.x;
        const float w = std::min(std::max((avail - sp) / 2.0f, 1.0f), 132.0f * uiScale);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - 2.0f * w - sp) / 2.0f, 0.0f));
        // The backend is already saved: Later keeps it for the next start.
        if (roleButton(UI::Text::Later, UITheme::Secondary, ImVec2(w, 0))) {
          settingsPage.settingsRestartModalOpen = false;
        }
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (roleButton(UI::Text::RestartNow, UITheme::Primary, ImVec2(w, 0))) {
          Action a;
          a.type = Restart;
          pushAction(std::move(a));
          settingsPage.settingsRestartModalOpen = false;
        }
      },
      [this] { settingsPage.settingsRestartModalOpen = false; });
}
