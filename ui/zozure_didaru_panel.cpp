// "ZozureDidaru Tuning": the developer window over the running game with
// every tuning value, the presets, the debug view and the problem-sample
// capture. Like the picture block it only edits the interface's tuning and
// sends it as one Action 56 a frame.
#include "ui/zozure_didaru_panel.h"

#include <algorithm>
#include <memory>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/play_pages.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"
#include "ui/zozure_didaru_controls.h"
#include "ui/zozure_didaru_debug_views.h"

namespace {

using T = ZozureDidaruTuning;

// Tuning fields 0 to 16 in declaration order.
constexpr float T::*kPresetFields[17] = {
    &T::ditherSensitivity,   &T::ditherBlend,           &T::gradientRepair,  &T::colorExpansion,
    &T::materialDetail,      &T::deposterize,           &T::edgeProtection,  &T::spriteHD,
    &T::checkerSensitivity,  &T::dotStippleSensitivity, &T::lineSensitivity, &T::loosePatternTolerance,
    &T::rampCoherence,       &T::confidenceGain,        &T::confidenceKnee,  &T::maxDitherBlend,
    &T::busyArtworkRejection};

// Column f belongs to kPresetFields[f], so a change of order there must be repeated in the three
// rows. Column 6, for example, is edgeProtection: 1.35 for Clean, 1.0 for Balanced and 0.9 for
// Strong. The confidence knee in column 14 is 1.0 in all three.
constexpr float kPresets[3][17] = {
    // Clean
    {0.75f, 0.7f, 0.7f, 0.6f, 0.45f, 0.7f, 1.35f, 0.7f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 1.0f, 0.75f,
     0.75f},
    // Balanced
    {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
    // Strong
    {1.65f, 1.55f, 1.8f, 1.55f, 1.35f, 1.65f, 0.9f, 1.45f, 1.35f, 1.35f, 1.35f, 1.35f, 1.35f, 1.35f, 1.0f,
     1.35f, 1.35f},
};
// The position selects the row of kPresets, and the text is also passed on as the button's label.
constexpr const char* kPresetNames[3] = {"Clean", "Balanced", "Strong"};

// Exactly one of the two member pointers is set, because the values live in two different
// structures of the interface: the tuning itself or PictureTuningCopies. The label also serves as
// the row's ImGui id, so it must not occur twice in the same tab.
struct PanelSlider {
  const char* label;
  float T::*field;  // null: the member below
  float AppUI::PictureTuningCopies::*member;
  float max;
};

// The size is spelled out, so removing a row without lowering the number leaves an empty row at
// the end, with both member pointers null, and the slider loop would dereference it. The same
// holds for kDetectorSliders.
const PanelSlider kOutputSliders[12] = {
    {"Overall strength", nullptr, &AppUI::PictureTuningCopies::zozureDidaruAlgorithmStrength, 2.5f},
    {"Dither sensitivity", &T::ditherSensitivity, nullptr, 2.5f},
    {"Dither blend", &T::ditherBlend, nullptr, 2.0f},
    {"Gradient repair", &T::gradientRepair, nullptr, 2.5f},
    {"Composite luma fusion", &T::compositeLuma, nullptr, 1.0f},
    {"Composite chroma bleed", &T::compositeChroma, nullptr, 1.0f},
    {"Composite crosstalk", &T::compositeCross, nullptr, 1.0f},
    {"Color expansion", &T::colorExpansion, nullptr, 2.0f},
    {"Deposterize", &T::deposterize, nullptr, 2.5f},
    {"Edge protection", &T::edgeProtection, nullptr, 2.0f},
    {"SpriteHD", &T::spriteHD, nullptr, 2.0f},
    {"Material/detail", &T::materialDetail, nullptr, 2.0f},
};

const PanelSlider kDetectorSliders[11] = {
    {"Checker detector", &T::checkerSensitivity, nullptr, 2.0f},
    {"Dot/stipple detector", &T::dotStippleSensitivity, nullptr, 2.0f},
    {"Line detector", &T::lineSensitivity, nullptr, 2.0f},
    {"Loose detector", &T::loosePatternTolerance, nullptr, 2.0f},
    {"Ramp coherence", &T::rampCoherence, nullptr, 2.0f},
    {"Confidence gain", &T::confidenceGain, nullptr, 2.0f},
    {"Confidence knee", &T::confidenceKnee, nullptr, 2.0f},
    {"Max dither blend", &T::maxDitherBlend, nullptr, 1.5f},
    {"Busy artwork reject", &T::busyArtworkRejection, nullptr, 2.0f},
    {"Detector strength", nullptr, &AppUI::PictureTuningCopies::zozureDidaruDetectorStrength, 2.0f},
    {"Detector threshold", nullptr, &AppUI::PictureTuningCopies::zozureDidaruDetectorThreshold, 1.0f},
};

// The index is the value stored in zozureDidaruDetectorMethod, so reordering the names would
// change what a stored number means to the user.
constexpr const char* kDetectorMethods[7] = {
    "Auto Combined", "Strict Checker", "Loose Checker / Lattice",    "Staggered Dot",
    "Line Band",     "Broad Ramp",     "Metadata-Gated Experimental"};

}  // namespace

ZozureDidaruPanel& ZozureDidaruPanel::of(AppUI& ui) {
  // The cast is unchecked and relies on kId being registered for this class alone.
  if (UiPanel* p = ui.findPanel(kId)) return static_cast<ZozureDidaruPanel&>(*p);
  auto panel = std::make_shared<ZozureDidaruPanel>(ui);
  // The reference is taken before the pointer is moved into the interface, since `panel` is empty
  // afterwards. It stays valid for as long as the registered panel lives.
  ZozureDidaruPanel& result = *panel;
  ui.registerPanel(std::move(panel));
  return result;
}

void AppUI::drawZozureDidaruDebugPanel() {
  // Looks the panel up without creating it, unlike of(). If nothing has asked for the panel yet,
  // there is nothing to draw.
  if (UiPanel* p = findPanel(ZozureDidaruPanel::kId)) {
    UiFrame frame(*this);
    p->draw(frame);
  }
}

void ZozureDidaruPanel::openZozureDidaruPanel(int tab) {
  host.setVisible(false);
  // draw() returns at once under a different look, so opening the panel has to select this one as
  // well.
  host.shaderMode = ShaderMode::ZozureDidaru;
  zozureDidaruPanelOpen = true;
  zozureDidaruPanelTabRequest = tab;
}

void ZozureDidaruPanel::draw(UiFrame&) {
  // The open flag is left alone when the look changes, so the panel comes back with the look.
  // Clearing the drawn flag makes that return count as a fresh opening, which puts the window back
  // in its corner.
  if (!zozureDidaruPanelOpen || host.shaderMode != ShaderMode::ZozureDidaru) {
    zozureDidaruPanelDrawnLastFrame = false;
    return;
  }
  const float s = host.uiScale;
  // The top-right corner stays put while the window sizes itself to a tab's
  // content, until the user moves the window.
  if (!zozureDidaruPanelDrawnLastFrame) zozureDidaruPanelMoved = false;
  // Always holds the corner at 16 units from the top and right. Once the user has dragged the
  // window the condition becomes Appearing, which no longer applies to a window already on screen,
  // so the drag is respected.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - 16.0f * s, 16.0f * s),
                          zozureDidaruPanelMoved ? ImGuiCond_Appearing : ImGuiCond_Always,
                          ImVec2(1.0f, 0.0f));
  // Begin() clears this when the close button is clicked, and the member takes it over at the end.
  // A change made to zozureDidaruPanelOpen itself in between is overwritten.
  bool open = true;
  const ImGuiWindowFlags flags =
      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
  zozureDidaruPanelDrawnLastFrame = true;
  // A collapsed or fully clipped window ends here. End() is still required, the close button still
  // counts, and a requested tab stays pending for a later draw.
  if (!ImGui::Begin(UI::trLabel("ZozureDidaru Tuning"), &open, flags)) {
    ImGui::End();
    zozureDidaruPanelOpen = open;
    return;
  }
  // Has to run between Begin() and End(), where the current window is this one. MovingWindow comes
  // from ImGui's internal header and names the window being dragged.
  if (GImGui->MovingWindow == ImGui::GetCurrentWindow()) zozureDidaruPanelMoved = true;
  // Cleared before the pointer handling below, so a hover from an earlier frame does not linger.
  // The picked pixel is not touched.
  hoverPixel = MetadataPixel();
  bool changed = false;
  const ImVec4 dim = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);

  ImGui::SetNextItemWidth(220.0f * s);
  if (ImGui::BeginCombo(UI::trLabel("Overlay"),
                        UI::tr(zozureDidaruDebugModeLabel(host.pictureTuning.zozureDidaruDebugMode)))) {
    for (int mode = 0; mode <= kZozureDidaruLastDebugMode; ++mode) {
      if (mode == 18) continue;  // the renderer never shows it
      // The id comes from the mode number, so two labels that happen to share a translation remain
      // separate entries.
      ImGui::PushID(mode);
      const bool current = mode == host.pictureTuning.zozureDidaruDebugMode;
      if (UIWidgets::selectable(UI::tr(zozureDidaruDebugModeLabel(mode)), current, 0, ImVec2(-FLT_MIN, 0))) {
        host.pictureTuning.zozureDidaruDebugMode = mode;
        changed = true;
      }
      if (current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }

  // Runs ahead of the tabs, so the Capture tab and the Metadata section work with this frame's
  // region, hover and pick.
  handleZozureDidaruPicturePointer();

  ImGui::Separator();
  if (ImGui::BeginTabBar("ZozureDidaruTuningTabs")) {
    // SetSelected is passed just for a pending request; with 0 the tab bar keeps the tab the user
    // chose.
    const ImGuiTabItemFlags captureFlags =
        zozureDidaruPanelTabRequest == 0 ? ImGuiTabItemFlags_SetSelected : 0;
    const ImGuiTabItemFlags tuningFlags =
        zozureDidaruPanelTabRequest == 1 ? ImGuiTabItemFlags_SetSelected : 0;
    if (ImGui::BeginTabItem(UI::trLabel("Capture"), nullptr, captureFlags)) {
      zozureDidaruPanelTab = 0;
      host.recordGuiTourSurface("zozuredidaru-capture");
      drawZozureDidaruCaptureTab();
      ImGui::EndTabItem();
    }
    if (ImGui::BeginTabItem(UI::trLabel("ZozureDidaru"), nullptr, tuningFlags)) {
      zozureDidaruPanelTab = 1;
      host.recordGuiTourSurface(host.guiTour.active && host.guiTour.currentStep == 99
                                    ? "zozuredidaru-tuning-bottom"
                                    : "zozuredidaru-tuning");
      ImGui::TextColored(
          dim, "%s",
          UI::tr("ZozureDidaru is the main metadata-aware shader. Press = to compare with Hybrid."));
      const char* current = host.shaderMode == ShaderMode::ZozureDidaru ? "ZozureDidaru"
                            : host.shaderMode == ShaderMode::Hybrid     ? "Hybrid"
                                                                        : "None";
      ImGui::Text(UI::tr("Current shader: %s"), UI::tr(current));
      for (int p = 0; p < 3; ++p) {
        if (p) ImGui::SameLine();
        if (host.roleButton(kPresetNames[p], UITheme::Secondary)) {
          // Copies the 17 listed fields and leaves the others, such as the composite gains and the
          // overall strength, as they are. Strong with f = 2 sets gradientRepair to 1.8.
          for (int f = 0; f < 17; ++f) host.tuning.*kPresetFields[f] = kPresets[p][f];
          changed = true;
        }
      }
      auto slider = [&](const PanelSlider& row) {
        // A reference into whichever structure holds the value, so the slider edits it in place.
        // The field is tested first; the member is used when it is null.
        float& value = row.field ? host.tuning.*row.field : host.pictureTuning.*row.member;
        changed |= zozureDidaruSliderFloat(row.label, value, row.max);
      };
      ImGui::SeparatorText(UI::tr("ZozureDidaru Output"));
      for (const PanelSlider& row : kOutputSliders) slider(row);
      ImGui::SeparatorText(UI::tr("Gradient Detection"));
      // Protects the array lookup for the preview text and does not correct the stored value. A
      // stored 9 shows "Auto Combined", yet no entry in the list is marked until the user picks
      // one.
      const int method = host.pictureTuning.zozureDidaruDetectorMethod >= 0 &&
                                 host.pictureTuning.zozureDidaruDetectorMethod <= 6
                             ? host.pictureTuning.zozureDidaruDetectorMethod
                             : 0;
      ImGui::SetNextItemWidth(240.0f * s);
      if (ImGui::BeginCombo(UI::trLabel("Detector method"), UI::tr(kDetectorMethods[method]))) {
        for (int i = 0; i < 7; ++i) {
          if (UIWidgets::selectable(UI::trLabel(kDetectorMethods[i]),
                                    i == host.pictureTuning.zozureDidaruDetectorMethod, 0,
                                    ImVec2(-FLT_MIN, 0))) {
            host.pictureTuning.zozureDidaruDetectorMethod = i;
            changed = true;
          }
          if (i == host.pictureTuning.zozureDidaruDetectorMethod) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
      }
      for (const PanelSlider& row : kDetectorSliders) slider(row);
      ImGui::SeparatorText(UI::tr("Metadata"));
      drawZozureDidaruMetadataSection();
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  // Left in place, the request would force its tab again on the next frame and the user could not
  // switch away.
  zozureDidaruPanelTabRequest = -1;
  PlayPages::tourScroll(host);

  const bool reset = host.roleButton("Reset", UITheme::Subtle);
  if (reset) {
    // The debug mode stays: the view being studied is not a tuning value.
    host.tuning = ZozureDidaruTuning();
    // These members are reset one by one because replacing the whole structure would also reset
    // the debug mode. A new tuning member there has to be added to this list to take part in the
    // reset.
    host.pictureTuning.zozureDidaruAlgorithmMode = 0;
    host.pictureTuning.zozureDidaruAlgorithmStrength = 1.0f;
    host.pictureTuning.zozureDidaruApplySprites = false;
    host.pictureTuning.zozureDidaruReconstructionMix = true;
    host.pictureTuning.zozureDidaruDetectorMethod = 0;
    host.pictureTuning.zozureDidaruDetectorStrength = 1.0f;
    host.pictureTuning.zozureDidaruDetectorThreshold = 0.35f;
  }
  ImGui::SameLine();
  ImGui::TextColored(dim, "%s", UI::tr("J closes"));
  // Comes after the sliders and the reset, so one push carries the final state. If a slider moved
  // in the same frame as the reset, the reset values are the ones sent.
  if (reset || changed) host.pushPictureTuning();
  ImGui::End();
  zozureDidaruPanelOpen = open;
}
