// The Video tab: the renderer backend (kept pending until "Apply Renderer",
// then the restart question), window mode, geometry and the presentation
// filters with the composite block. Each control changes the interface's
// copy at once and pushes one Action.
#include <algorithm>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings_composite.h"
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace {

using UIPreferences::flagAction;
using UIPreferences::valueAction;

// Lays out the display settings as a header and up to three cards, and draws the restart dialog
// separately. The backend choice travels through videoCopies: the Renderer combo writes the
// selected backend and the pending flag, the header's apply button copies selected to saved, and
// settingsRestartModalOpen then brings up drawSettingsRestartModal. The label tables are indexed
// by the enum values, so their order has to follow the enums, since a pressed index is cast
// straight back. During some tour steps the first two cards are left out.
const char* const kBackendLabels[] = {UI::Text::Auto, UI::Text::OpenGL, UI::Text::Vulkan};
// The last entry, index 2, is the one the Window mode row greys out when no fullscreen resolutions
// are known; moving it means changing that index too.
const char* const kWindowModeLabels[] = {UI::Text::Windowed, UI::Text::BorderlessFullscreen,
                                         UI::Text::ExclusiveFullscreen};
// drawAspectRatioButtons loops over four entries and lays them out in rows of 4, 2 or 1, so a
// fifth label needs changes there as well.
const char* const kAspectLabels[] = {UI::Text::Auto, UI::Text::N43, UI::Text::N169, UI::Text::Stretch};
const char* const kScalingLabels[] = {UI::Text::IntegerOnly, UI::Text::Fit, UI::Text::Stretch};
// The Shader combo offers the first two and uses the third for its preview alone, so Hybrid has to
// stay last.
const char* const kShaderLabels[] = {UI::Text::None, UI::Text::ZozureDidaru, UI::Text::Hybrid};
// The tour steps that show the Shader section at the top of the tab.
constexpr int kShaderTourStep = 72;         // "settings-video-shader"
// Unlike the other two, this step keeps the cards above the Shader section, because the row it
// shows is in the Geometry card.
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
      // Called for each item, with false for those that stay usable, so that the EndDisabled below
      // always has its partner.
      ImGui::BeginDisabled(i == disabledItem);
      // A width of -FLT_MIN is ImGui's way to stretch an item to the right edge. A press does not
      // break the loop: the remaining entries are still drawn and the pairs stay closed.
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

// An index out of range becomes 0, not the nearest end: with a count of 3, 2 stays 2, while 5 and
// -1 both give 0. It protects the label lookups from a stored value without a label.
int clampIndex(int value, int count) {
  return value >= 0 && value < count ? value : 0;
}

}  // namespace

// changePending is the state from before the header is drawn. The buttons here may change the flag
// in ui, but the layout of this frame keeps to the parameter.
void UI::Pages::drawVideoHeader(AppUI& ui, bool changePending) {
  const float s = ui.uiScale;
  const float sp = ImGui::GetStyle().ItemSpacing.x;
  // The width of the buttons side by side: at scale 1 with a gap of 8 it is 148 for the reset
  // button alone, and 148 + 132 + 8 = 288 with the apply button.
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
  ui.drawPageHeader(UI::Text::Video, UI::Text::RendererScalingAndPresentation);
  if (twoColumns) {
    ImGui::TableSetColumnIndex(1);
  } else {
    // In the narrow layout the buttons go to a second row under the title.
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
  }
  if (changePending) {
    // Measured before the apply button takes its space. When both do not fit, SameLine is skipped
    // below and the reset button drops to the next line.
    const bool roomy = ImGui::GetContentRegionAvail().x >= b;
    if (ui.roleButton(UI::Text::ApplyRenderer, UITheme::Primary,
                      ImVec2(std::min(ImGui::GetContentRegionAvail().x, 132.0f * s), 0))) {
      // The saved backend is set first because the Action below reads it. With saved equal to
      // selected the pending flag has to go as well, and the dialog then asks about the restart.
      ui.videoCopies.savedRendererBackend = ui.videoCopies.selectedRendererBackend;
      ui.videoCopies.rendererSelectionPending = false;
      ui.pushAction(valueAction(AppUI::SetRendererBackend, int(ui.videoCopies.savedRendererBackend)));
      ui.settingsPage.settingsRestartModalOpen = true;
    }
    UI::Pages::noteTourFocus(ui, "settings-control");
    if (roomy) {
      ImGui::SameLine();
    }
  }
  // Most settings are compared first, so an Action goes out for a real change alone. A literal 0
  // in these Actions is the index of the first label in the matching table, the same value its
  // combo or button would send.
  if (ui.roleButton(UI::Text::ResetToDefaults, UITheme::Secondary,
                    ImVec2(std::min(ImGui::GetContentRegionAvail().x, 148.0f * s), 0))) {
    // The renderer waits for "Apply Renderer" like any other choice.
    ui.videoCopies.selectedRendererBackend = RendererBackend::Auto;
    // With Vulkan saved, the reset leaves Auto waiting to be applied; with Auto already saved, it
    // withdraws whatever was pending.
    ui.videoCopies.rendererSelectionPending = ui.videoCopies.savedRendererBackend != RendererBackend::Auto;
    if (ui.videoCopies.fullscreenMode != FullscreenMode::Windowed) {
      ui.videoCopies.fullscreenMode = FullscreenMode::Windowed;
      ui.pushAction(valueAction(AppUI::SetPresentationMode, 0));
    }
    if (ui.videoCopies.fullBorders) {
      ui.videoCopies.fullBorders = false;
      ui.pushAction(flagAction(AppUI::SetFullBorders, false));
    }
    if (ui.videoCopies.aspectRatio != AspectRatio::Auto) {
      ui.videoCopies.aspectRatio = AspectRatio::Auto;
      ui.pushAction(valueAction(AppUI::SetAspectRatio, 0));
    }
    if (ui.videoCopies.scalingMode != ScalingMode::Integer) {
      ui.videoCopies.scalingMode = ScalingMode::Integer;
      ui.pushAction(valueAction(AppUI::SetScalingMode, 0));
    }
    if (ui.shaderMode != ShaderMode::None) {
      ui.shaderMode = ShaderMode::None;
      ui.pushAction(valueAction(AppUI::SetShaderMode, 0));
    }
    // Set and pushed without a comparison, unlike its neighbours, so this Action goes out on each
    // reset.
    ui.videoCopies.deditherEnabled = true;
    ui.pushAction(flagAction(AppUI::SetDedither, true));
    if (ui.videoCopies.vsync) {
      ui.videoCopies.vsync = false;
      ui.pushAction(flagAction(AppUI::SetVsync, false));
    }
    if (ui.videoCopies.bilinearFiltering) {
      ui.videoCopies.bilinearFiltering = false;
      ui.pushAction(flagAction(AppUI::SetBilinear, false));
    }
    // The three strengths are cleared together and sent by a single push.
    if (CompositeControls::active(ui.tuning)) {
      // Profile and custom cut-offs stay for the next time it is switched on.
      ui.tuning.compositeLuma = ui.tuning.compositeChroma = ui.tuning.compositeCross = 0.0f;
      ui.pushPictureTuning();
    }
  }
  UI::Pages::noteTourFocus(ui, "settings-control");
  ImGui::EndTable();
}

// Shows the choices as buttons in one row of four, two rows of two, or a column, whichever is the
// widest that fits all translated labels.
void UI::Pages::drawAspectRatioButtons(AppUI& ui, float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float sp = style.ItemSpacing.x;
  float widest = 0.0f;
  for (const char* label : kAspectLabels) {
    widest = std::max(widest, ImGui::CalcTextSize(UI::tr(label)).x);
  }
  const float c = std::max(widest + 2.0f * style.FramePadding.x, 0.0f);
  // c is the widest label plus its padding. With c = 68 and a gap of 8, four need 296 and two need
  // 144: a width of 400 gives four buttons of 94, 200 gives two per row of 96, and 100 gives one
  // per row.
  const int n = width >= 4.0f * c + 3.0f * sp ? 4 : width >= 2.0f * c + sp ? 2 : 1;
  const float buttonWidth = std::max((width - float(n - 1) * sp) / float(n), 1.0f);
  // Read once before the loop, so a press does not change which button is highlighted halfway
  // through; the highlight moves on the next frame.
  const int current = int(ui.videoCopies.aspectRatio);
  ImGui::PushID("aspect_ratio");
  for (int i = 0; i < 4; ++i) {
    // A new line starts at each multiple of n: with n = 2, buttons 0 and 1 share the first line, 2
    // and 3 the second.
    if (i % n != 0) {
      ImGui::SameLine();
    }
    // The comparison with current follows the button call, so the current choice is still drawn,
    // while pressing it pushes nothing.
    if (ui.roleButton(UI::trLabel(kAspectLabels[i]), i == current ? UITheme::Primary : UITheme::Secondary,
                      ImVec2(buttonWidth, 0)) &&
        i != current) {
      ui.videoCopies.aspectRatio = AspectRatio(i);
      ui.pushAction(valueAction(AppUI::SetAspectRatio, i));
    }
    UI::Pages::noteTourFocus(ui, "settings-control");
  }
  ImGui::PopID();
}

// Order matters at the top: the selection is brought in line with the saved backend first, and the
// header and the Renderer row are drawn from the result.
void UI::Pages::drawVideoTab(AppUI& ui) {
  const float s = ui.uiScale;
  ui.recordGuiTourSurface("settings-video");
  // With nothing pending the combo shows the saved backend, so a change made elsewhere appears
  // here. A pending choice is kept from frame to frame.
  if (!ui.videoCopies.rendererSelectionPending) {
    ui.videoCopies.selectedRendererBackend = ui.videoCopies.savedRendererBackend;
  }
  // Copied before the header runs, since its buttons may change the flag; the header and the
  // Renderer row then agree within one frame.
  const bool changePending = ui.videoCopies.rendererSelectionPending;
  UI::Pages::drawVideoHeader(ui, changePending);

  const bool shaderOnTop = ui.guiTour.active && (ui.guiTour.currentStep == kShaderTourStep ||
                                                 ui.guiTour.currentStep == kCompositeTourStep);
  // Leaving out Output and Geometry is what moves the Shader card up under the header for those
  // tour steps.
  if (!shaderOnTop) {
    ImGui::Dummy(ImVec2(0, 8.0f * s));
    if (UI::Pages::beginSettingsSection(
            ui, "VideoOutputSection", UI::Text::Output,
            "Choose the graphics backend and how ZudaroDI occupies the display.")) {
      if (changePending) {
        ui.recordGuiTourSurface("settings-restart-required");
      }
      UI::Pages::drawSettingsRow(
          ui, UI::Text::Renderer,
          changePending ? UI::Text::PendingChangeApplyAndRestartToUseIt
                        : UI::Text::GraphicsBackendUsedOnNextStartup,
          [&ui](float w) {
            // Clamped for the preview label alone. The combo gets the raw value as its current
            // entry, so an unknown backend previews as Auto without marking it as selected.
            const int pending = clampIndex(int(ui.videoCopies.selectedRendererBackend), 3);
            const int chosen =
                choiceCombo("##renderer_card_backend", w, kBackendLabels, 3,
                            int(ui.videoCopies.selectedRendererBackend), kBackendLabels[pending]);
            if (chosen >= 0) {
              // Saved only by "Apply Renderer"; the saved one again
              // withdraws the change.
              ui.videoCopies.selectedRendererBackend = RendererBackend(chosen);
              ui.videoCopies.rendererSelectionPending =
                  ui.videoCopies.savedRendererBackend != ui.videoCopies.selectedRendererBackend;
            }
            UI::Pages::noteTourFocus(ui, "settings-control");
          });
      UI::Pages::drawSettingsRow(
          ui, UI::Text::WindowMode, "Windowed, desktop fullscreen, or exclusive fullscreen when available.",
          [&ui](float w) {
            const int current = int(ui.videoCopies.fullscreenMode);
            // Without any known fullscreen resolution, entry 2 is greyed out; -1 matches no index
            // and greys out nothing.
            const int chosen = choiceCombo("##presentation_mode", w, kWindowModeLabels, 3, current,
                                           kWindowModeLabels[clampIndex(current, 3)],
                                           ui.videoCopies.fullscreenResolutions.empty() ? 2 : -1);
            // choiceCombo reports a press on the current entry too, so choosing the same mode
            // again pushes its Action once more.
            if (chosen >= 0) {
              ui.videoCopies.fullscreenMode = FullscreenMode(chosen);
              ui.pushAction(valueAction(AppUI::SetPresentationMode, chosen));
            }
            UI::Pages::noteTourFocus(ui, "settings-control");
          });
      ui.endContentCard();
    }

    ImGui::Dummy(ImVec2(0, 12.0f * s));
    // The stretch step shows the aspect row it is about: the geometry card
    // sits below the fold of a small window.
    if (ui.guiTour.active && ui.guiTour.currentStep == kAspectStretchTourStep &&
        ui.guiTour.stepScrollFraction < 0.0f)
      ImGui::SetScrollHereY(0.0f);
    if (UI::Pages::beginSettingsSection(ui, "VideoGeometrySection", UI::Text::Geometry,
                                        "Control output shape and the upscaling algorithm.")) {
      UI::Pages::drawSettingsRow(
          ui, UI::Text::FullBorders, UI::Text::ShowTheCompleteHardwarePicture, [&ui](float) {
            if (UIWidgets::toggle("##full_borders", ui.videoCopies.fullBorders)) {
              ui.pushAction(flagAction(AppUI::SetFullBorders, ui.videoCopies.fullBorders));
            }
            UI::Pages::noteTourFocus(ui, "settings-control");
          });
      // Recorded just before the aspect row, and only while Stretch is the stored choice.
      if (ui.videoCopies.aspectRatio == AspectRatio::Stretch) {
        ui.recordGuiTourSurface("settings-video-aspect-stretch");
      }
      UI::Pages::drawSettingsRow(ui, UI::Text::AspectRatio, UI::Text::PixelGeometryOfTheOutput,
                                 [&ui](float w) { UI::Pages::drawAspectRatioButtons(ui, w); });
      UI::Pages::drawSettingsRow(ui, UI::Text::Scaling, UI::Text::UpscaleAlgorithm, [&ui](float w) {
        const int current = int(ui.videoCopies.scalingMode);
        const int chosen = choiceCombo("##scaling_mode", w, kScalingLabels, 3, current,
                                       kScalingLabels[clampIndex(current, 3)]);
        if (chosen >= 0) {
          ui.videoCopies.scalingMode = ScalingMode(chosen);
          ui.pushAction(valueAction(AppUI::SetScalingMode, chosen));
        }
        UI::Pages::noteTourFocus(ui, "settings-control");
      });
      ui.endContentCard();
    }
  }

  ImGui::Dummy(ImVec2(0, 12.0f * s));
  if (!UI::Pages::beginSettingsSection(ui, "VideoShaderSection", UI::Text::Shader,
                                       "Post-processing, composite simulation, and presentation filters.")) {
    return;
  }
  UI::Pages::drawSettingsRow(ui, UI::Text::Shader, UI::Text::PostProcessingPreset, [&ui](float w) {
    const int current = int(ui.shaderMode);
    if (ui.shaderMode == ShaderMode::ZozureDidaru) {
      ui.recordGuiTourSurface("settings-video-shader");
    }
    // Hybrid is shown when stored but not offered.
    const int chosen =
        choiceCombo("##shader_mode", w, kShaderLabels, 2, current, kShaderLabels[clampIndex(current, 3)]);
    // With two entries offered, chosen is -1, 0 or 1. A stored Hybrid is therefore kept until the
    // player picks another shader, and cannot be picked again here.
    if (chosen >= 0) {
      ui.shaderMode = ShaderMode(chosen);
      ui.pushAction(valueAction(AppUI::SetShaderMode, chosen));
    }
    UI::Pages::noteTourFocus(ui, "settings-control");
  });
  // The row is hidden with other shaders, but deditherEnabled keeps its value and is shown again
  // when this one returns.
  if (ui.shaderMode == ShaderMode::ZozureDidaru) {
    UI::Pages::drawSettingsRow(
        ui, UI::Text::Dedither, "Blend detected dither patterns into smooth gradients.", [&ui](float) {
          if (UIWidgets::toggle("##dedither_switch", ui.videoCopies.deditherEnabled)) {
            ui.pushAction(flagAction(AppUI::SetDedither, ui.videoCopies.deditherEnabled));
          }
          UI::Pages::noteTourFocus(ui, "settings-control");
        });
  }
  UI::Pages::drawCompositeSignalRow(ui);
  UI::Pages::drawSettingsRow(ui, UI::Text::VSync, UI::Text::SynchronizePresentation, [&ui](float) {
    if (UIWidgets::toggle("##vsync_switch", ui.videoCopies.vsync)) {
      ui.pushAction(flagAction(AppUI::SetVsync, ui.videoCopies.vsync));
    }
    UI::Pages::noteTourFocus(ui, "settings-control");
  });
  UI::Pages::drawSettingsRow(ui, UI::Text::BilinearFiltering, UI::Text::SmoothScaledPixels, [&ui](float) {
    if (UIWidgets::toggle("##bilinear_switch", ui.videoCopies.bilinearFiltering)) {
      ui.pushAction(flagAction(AppUI::SetBilinear, ui.videoCopies.bilinearFiltering));
    }
    UI::Pages::noteTourFocus(ui, "settings-control");
  });
  ui.endContentCard();
}

// Asks whether to restart now, after the apply button has saved the new backend and set the flag.
// Without the flag nothing is drawn.
void UI::Pages::drawSettingsRestartModal(AppUI& ui) {
  if (!ui.settingsPage.settingsRestartModalOpen) {
    return;
  }
  AppUI::ModalDialogSpec spec;
  spec.title = UI::Text::RestartZudaroDI;
  spec.body =
      "Renderer backend changes are saved, but the active OpenGL/Vulkan context is created at startup.";
  spec.preferredWidth = 340;
  spec.minWidth = 280;
  spec.maxWidth = 380;
  spec.minHeight = 158;
  // What happens to the running game is said before the player confirms.
  using Outcome = AppUI::RestartOutcome;
  // The callback may be unset, which counts as no running game. It is asked on each frame while
  // the dialog is open, so the note follows a game that ends or a movie that starts meanwhile.
  const Outcome outcome = ui.settingsPage.restartOutcome ? ui.settingsPage.restartOutcome() : Outcome::NoGame;
  // Any outcome without its own text, NoGame included, gives null, and the dialog then has no note
  // and no extra height.
  const char* note = outcome == Outcome::Resumes             ? UI::Text::RestartResumesTheGame
                     : outcome == Outcome::ResumesMovieStops ? UI::Text::RestartResumesTheGameMovieStops
                     : outcome == Outcome::FromPowerOn       ? UI::Text::RestartStartsTheGameFromPowerOn
                                                             : nullptr;
  if (note) {
    const float s = ui.uiScale;
    const float wrap = std::max(1.0f, ui.modalDialogSize(spec).x - 44.0f * s);
    // Reserves room for the wrapped note. The measured height is in pixels and the sizes in spec
    // are unscaled, hence the division: at scale 2, 40 pixels of text plus 8 of spacing become 24.
    spec.bodyExtraHeight = (UI::wrappedTextSize(UI::tr(note), wrap).y + ImGui::GetStyle().ItemSpacing.y) / s;
  }
  // Three callbacks follow: the note, the two buttons, and the closing of the dialog, which does
  // the same as Later.
  ui.drawModalDialog(
      spec,
      [&ui, note, outcome] {
        ui.recordGuiTourSurface("settings-restart-modal");
        if (!note) {
          return;
        }
        // A game that simply resumes gets plain text. A movie that stops or a start from power-on
        // means losing something, so those are shown in the warning colour.
        const bool warn = outcome != Outcome::Resumes;
        if (warn) {
          ImGui::PushStyleColor(
              ImGuiCol_Text, UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Warning)));
        }
        ImGui::PushTextWrapPos(0.0f);
        UI::textWrapped(UI::tr(note));
        ImGui::PopTextWrapPos();
        // The same flag guards push and pop, so the style stack is left as it was found.
        if (warn) {
          ImGui::PopStyleColor();
        }
      },
      [&ui] {
        const float avail = ImGui::GetContentRegionAvail().x;
        const float sp = ImGui::GetStyle().ItemSpacing.x;
        // Equal, capped and centred: at scale 1 with 300 available and a gap of 8, half is 146,
        // capped to 132, and the pair starts 14 further right.
        const float w = std::min(std::max((avail - sp) / 2.0f, 1.0f), 132.0f * ui.uiScale);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - 2.0f * w - sp) / 2.0f, 0.0f));
        // The backend is already saved: Later keeps it for the next start.
        if (ui.roleButton(UI::Text::Later, UITheme::Secondary, ImVec2(w, 0))) {
          ui.settingsPage.settingsRestartModalOpen = false;
        }
        // Must come right after the Later button, as it acts on the last item; the dialog then
        // opens with the choice that leaves the game running.
        ImGui::SetItemDefaultFocus();
        ImGui::SameLine();
        if (ui.roleButton(UI::Text::RestartNow, UITheme::Primary, ImVec2(w, 0))) {
          AppUI::Action a;
          a.type = AppUI::Restart;
          ui.pushAction(std::move(a));
          ui.settingsPage.settingsRestartModalOpen = false;
        }
      },
      [&ui] { ui.settingsPage.settingsRestartModalOpen = false; });
}
