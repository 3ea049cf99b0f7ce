// The in-game menu's picture block (look, Raw comparison, scaling, aspect and
// the Advanced sliders) and the comparison divider over the running game.
// The controls only change the interface's members and queue Actions.
#include <algorithm>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"
#include "ui/zozure_didaru_controls.h"

namespace {

// The order is shared by three places: the result of lookIndex(), the branches that apply a
// choice, and the value sent with SetPauseMenuLook.
constexpr const char* kLooks[3] = {"Raw", "Composite Signal", "ZozureDidaru"};
// The index is converted straight to ScalingMode, and that of kAspects to AspectRatio, so both
// lists must keep the order of their enums.
constexpr const char* kScalings[3] = {"Integer Only", "Fit", "Stretch"};
constexpr const char* kAspects[4] = {"Auto", "4:3", "16:9", "Stretch"};

// 0 Raw, 1 Composite Signal, 2 ZozureDidaru, -1 any other combination.
int lookIndex(ShaderMode mode, const ZozureDidaruTuning& t) {
  // Exact comparison works because the look combo writes exactly 0.0 or 1.0. With
  // ShaderMode::None, gains of 1, 1 and 0 give 1, while a luma gain moved to 0.5 gives -1 and the
  // combo shows "Custom".
  const bool noGains = t.compositeLuma == 0.0f && t.compositeChroma == 0.0f && t.compositeCross == 0.0f;
  if (mode == ShaderMode::None) {
    if (noGains) return 0;
    if (t.compositeLuma == 1.0f && t.compositeChroma == 1.0f && t.compositeCross == 0.0f) return 1;
  } else if (mode == ShaderMode::ZozureDidaru && noGains) {
    // A composite gain on top of this shader is a mixture that none of the three names describes,
    // so it falls through to -1.
    return 2;
  }
  return -1;
}

// One of the two pointers is set in each row. The drawing loop tests `member` first, so `field`
// must be valid wherever `member` is null.
struct AdvancedSlider {
  const char* label;
  float AppUI::PictureTuningCopies::*member;  // set for the strength
  float ZozureDidaruTuning::*field;           // else the tuning field
  float max;
  const char* help;
};

// The order matters: the three composite gains come first because they can be edited under every
// look, and the rows from kFirstShaderSlider on need the ZozureDidaru shader.
const AdvancedSlider kAdvancedSliders[12] = {
    {"Composite luma fusion", nullptr, &ZozureDidaruTuning::compositeLuma, 1.0f,
     "Blend luminance samples to soften composite detail."},
    {"Composite chroma bleed", nullptr, &ZozureDidaruTuning::compositeChroma, 1.0f,
     "Blend colour samples to add composite colour bleed."},
    {"Composite crosstalk", nullptr, &ZozureDidaruTuning::compositeCross, 1.0f,
     "Add composite colour interference."},
    {"Overall strength", &AppUI::PictureTuningCopies::zozureDidaruAlgorithmStrength, nullptr, 2.5f,
     "Scale ZozureDidaru's overall effect strength."},
    {"Dither sensitivity", nullptr, &ZozureDidaruTuning::ditherSensitivity, 2.5f,
     "Adjust sensitivity to repeated dither patterns."},
    {"Dither blend", nullptr, &ZozureDidaruTuning::ditherBlend, 2.0f,
     "Blend detected dither patterns into smooth gradients."},
    {"Gradient repair", nullptr, &ZozureDidaruTuning::gradientRepair, 2.5f,
     "Adjust gradient repair strength."},
    {"Color expansion", nullptr, &ZozureDidaruTuning::colorExpansion, 2.0f,
     "Adjust colour expansion strength."},
    {"Deposterize", nullptr, &ZozureDidaruTuning::deposterize, 2.5f, "Adjust colour-step smoothing."},
    {"Edge protection", nullptr, &ZozureDidaruTuning::edgeProtection, 2.0f,
     "Adjust protection for sharp edges."},
    {"SpriteHD", nullptr, &ZozureDidaruTuning::spriteHD, 2.0f, "Adjust SpriteHD strength."},
    {"Material/detail", nullptr, &ZozureDidaruTuning::materialDetail, 2.0f,
     "Adjust material detail strength."},
};
// Must be raised if another row that works without the shader is put in front, otherwise that
// row's neighbour is greyed out wrongly.
constexpr int kFirstShaderSlider = 3;  // "Overall strength"

void wrappedText(const char* text) {
  ImGui::PushTextWrapPos(0.0f);
  // The text goes in as an argument and not as the format, so a percent sign in a translation is
  // printed as it is.
  ImGui::TextWrapped("%s", text);
  ImGui::PopTextWrapPos();
}

}  // namespace

bool zozureDidaruSliderFloat(const char* label, float& value, float max) {
  bool changed = false;
  // Each row's slider is called "##value", so this id is what keeps the rows apart. Taking the
  // English label and not its translation keeps the id the same when the language changes.
  ImGui::PushID(label);
  UIWidgets::formRow(UI::tr(label), nullptr, [&](float width) {
    ImGui::SetNextItemWidth(width);
    // The row helper hands the width to a callback, so the result travels out through the captured
    // `changed`.
    changed = UIWidgets::sliderFloat("##value", value, 0.0f, max, "%.2f");
  });
  ImGui::PopID();
  return changed;
}

bool pictureDividerBlocked(const AppUI& ui) {
  // The last test catches whatever ImGui itself has open as a popup, at every level, including the
  // list of an open combo. A dialog that is not an ImGui popup needs its own flag in this list.
  return ui.showUpdateConsent || ui.showWelcome || ui.controls.bindingCapture.listening() ||
         ui.cheats.clearCheatsModalOpen || ui.controls.showResetBindingsModal ||
         ui.settingsPage.settingsRestartModalOpen || ui.settingsPage.autosaveDeleteOpen ||
         ui.confirmations.consoleResetModalOpen || ui.confirmations.overwriteModalOpen ||
         ui.confirmations.sessionLeaveModalOpen || ui.palette.paletteOpen ||
         ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
}

void AppUI::drawPausePictureControls(bool enabled) {
  ImGui::TextUnformatted(UI::tr("Video"));
  // Greys out the whole block down to the last EndDisabled(); the explanation for an unavailable
  // preview is written after that and keeps the normal text colour.
  ImGui::BeginDisabled(!enabled);

  // Worked out once before the combo, so a choice made in this frame shows up in the preview text
  // on the next one.
  const int look = lookIndex(shaderMode, tuning);
  UIWidgets::formRow(UI::tr("Look"), nullptr, [&](float width) {
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pause-shader", UI::tr(look >= 0 ? kLooks[look] : "Custom"))) {
      for (int i = 0; i < 3; ++i) {
        if (UIWidgets::selectable(UI::trLabel(kLooks[i]), i == look, 0, ImVec2(-FLT_MIN, 0))) {
          // Raw and Composite Signal both run without a shader and differ in the gains alone,
          // which is why the gains are written for every choice.
          shaderMode = i == 2 ? ShaderMode::ZozureDidaru : ShaderMode::None;
          // Choice 1 gives luma and chroma 1.0, the others 0.0. Together with the cleared
          // crosstalk these are the exact values lookIndex() recognises, so the combo finds its
          // own choice again.
          tuning.compositeLuma = tuning.compositeChroma = i == 1 ? 1.0f : 0.0f;
          tuning.compositeCross = 0.0f;
          Action a;
          a.type = SetPauseMenuLook;
          // The list index is sent, while the members above are set at once so that the interface
          // shows the new look without waiting for an answer.
          a.value = i;
          pushAction(std::move(a));
        }
        if (i == look) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
    UI::Pages::noteTourFocus(*this, "##pause-shader");
  });

  UIWidgets::checkbox(UI::trLabel("Compare with Raw"), nowPlaying.pictureCompareEnabled);
  UI::Pages::noteTourFocus(*this, "pause-compare");
  if (nowPlaying.pictureCompareEnabled) {
    // The comparison can be switched on without a preview. The controls stay usable then, but
    // drawPictureComparisonOverlay() draws no divider.
    if (!nowPlaying.pictureCompareAvailable) wrappedText(UI::tr("Preview unavailable"));
    wrappedText(UI::tr("Drag the divider, or adjust the position below. Left: Raw; right: selected look."));
    UIWidgets::formRow(UI::tr("Raw side"), nullptr, [&](float width) {
      ImGui::SetNextItemWidth(width);
      // The split is stored as a fraction and edited as a percentage: 0.25 appears as 25%. It is
      // written back only when the slider moves, so merely showing it does not round a position
      // set by dragging.
      float percent = nowPlaying.pictureCompareSplit * 100.0f;
      if (UIWidgets::sliderFloat("##pause-compare-position", percent, 0.0f, 100.0f, "%.0f%%")) {
        nowPlaying.pictureCompareSplit = percent / 100.0f;
      }
      UI::Pages::noteTourFocus(*this, "pause-compare-position");
    });
  }

  // The screenshot tour's picture step and the screenshot tool show the sliders.
  if (nowPlaying.pictureAdvancedOpenRequest || (guiTour.active && guiTour.currentStep == 155)) {
    // Applies to the next item, so it must stay directly ahead of the collapsing header. While the
    // condition holds it is repeated each frame, and the user cannot fold the section.
    ImGui::SetNextItemOpen(true, ImGuiCond_Always);
  }
  bool slidersChanged = false;
  if (ImGui::CollapsingHeader(UI::trLabel("Advanced"))) {
    auto comboRow = [&](const char* label, const char* id, int current, const char* const* items, int count,
                        int type) {
      UIWidgets::formRow(UI::tr(label), nullptr, [&](float width) {
        ImGui::SetNextItemWidth(width);
        // Guards the lookup for the preview text. The entries are compared with the unchanged
        // value, so a number outside the list shows the first text without marking it as selected.
        const int shown = current >= 0 && current < count ? current : 0;
        if (ImGui::BeginCombo(id, UI::tr(items[shown]))) {
          for (int i = 0; i < count; ++i) {
            if (UIWidgets::selectable(UI::trLabel(items[i]), i == current, 0, ImVec2(-FLT_MIN, 0))) {
              // A type other than SetScalingMode is stored as the aspect ratio, so a third combo
              // built with this helper would need a branch of its own.
              if (type == SetScalingMode) {
                videoCopies.scalingMode = ScalingMode(i);
              } else {
                videoCopies.aspectRatio = AspectRatio(i);
              }
              Action a;
              a.type = type;
              a.value = i;
              pushAction(std::move(a));
            }
            if (i == current) ImGui::SetItemDefaultFocus();
          }
          ImGui::EndCombo();
        }
        UI::Pages::noteTourFocus(*this, "settings-control");
      });
    };
    comboRow("Scaling", "##pause-scaling", int(videoCopies.scalingMode), kScalings, 3, SetScalingMode);
    comboRow("Aspect Ratio", "##pause-aspect", int(videoCopies.aspectRatio), kAspects, 4, SetAspectRatio);
    for (int i = 0; i < 12; ++i) {
      const AdvancedSlider& row = kAdvancedSliders[i];
      // With the Raw look, row 2 (crosstalk) stays editable and row 3 (overall strength) is the
      // first one greyed out.
      const bool off = i >= kFirstShaderSlider && shaderMode != ShaderMode::ZozureDidaru;
      // Nested disabling adds up in ImGui: passing false here does not re-enable a row when the
      // whole block is disabled.
      ImGui::BeginDisabled(off);
      float& value = row.member ? pictureTuning.*row.member : tuning.*row.field;
      // The |= calls the slider in every pass. A short-circuiting || would stop drawing the
      // remaining rows in the frame in which one of them changes.
      slidersChanged |= zozureDidaruSliderFloat(row.label, value, row.max);
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      wrappedText(UI::tr(row.help));
      ImGui::PopStyleColor();
      ImGui::EndDisabled();
    }
  }

  ImGui::EndDisabled();
  if (!enabled) wrappedText(UI::tr("Preview unavailable"));
  if (slidersChanged) pushPictureTuning();  // one Action however many moved
}

void AppUI::drawPictureComparisonOverlay() {
  if (!gameRunning || !nowPlaying.pictureCompareEnabled || !nowPlaying.pictureCompareAvailable ||
      pictureDividerBlocked(*this)) {
    return;
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float s = uiScale;
  // The strip is never wider than the display, which keeps the upper bound of the clamp below from
  // falling under its lower bound; std::clamp is undefined for such a pair.
  const float b = std::min(display.x, 12.0f * s);
  if (b <= 0.0f || display.y <= 0.0f) return;
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  // Centres the strip on the split and keeps it on the screen. With a width of 1280, scale 1 and
  // the origin at 0, a split of 0.5 gives 634; a split of 1 would give 1274 and is held at 1268.
  const float x = std::clamp(origin.x + display.x * nowPlaying.pictureCompareSplit - b / 2.0f, origin.x,
                             origin.x + display.x - b);
  ImGui::SetNextWindowPos(ImVec2(x, origin.y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(b, display.y), ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // ImGui's default minimum window size is 32 by 32, which would widen a strip of 12. Removing
  // padding and border as well leaves the full strip to the handle.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(0, 0));
  // Without a background the game stays visible, and unlike the debug legend the window keeps its
  // mouse input, which dragging needs. A click does not raise it above other windows.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##picture-comparison", nullptr, flags)) {
    // Gets the rectangle of the whole display and not of the narrow window, matching the split,
    // which is a fraction of the display's width. The scale argument is kept at 1 or more.
    drawPictureSplitHandle(origin, ImVec2(origin.x + display.x, origin.y + display.y),
                           nowPlaying.pictureCompareSplit, b, std::max(s, 1.0f), true);
  }
  ImGui::End();
  // The count must equal the three pushes above, and like End() it runs whether or not Begin()
  // returned true.
  ImGui::PopStyleVar(3);
}
