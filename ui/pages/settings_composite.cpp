// The Video tab's composite signal row and calibration block: the switch,
// the profile and cut-offs, the kernels' read-out and the preview of a
// fixed test picture before and after the composite model. Every change
// sends the whole tuning as one picture-tuning Action per frame.
#include "ui/pages/settings_composite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <utility>

#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// One over the square root of two: the amplitude at which a filter passes half the power, which is
// the -3 dB point (20 * log10(0.7071) is about -3.01).
constexpr double kHalfPower = 0.7071067811865476;

// Both texts are stored untranslated and go through UI::tr when drawn, so a change of language
// needs no rebuild of the table.
struct Profile {
  const char* label;
  const char* description;
};
// The index is the value of compositeProfile. drawCompositeCalibration loops over exactly four
// entries and shows the cut-off sliders for index 3, so Custom must stay last.
const Profile kProfiles[] = {
    {UI::Text::ConsumerTV,
     "The composite blend most players saw, and what the filter has always shipped as. Default -- leaving "
     "this alone keeps today's picture."},
    {UI::Text::BroadcastSMPTE170M,
     "The standard's own figures, as a broadcast monitor read them. Colour stays put, so meshes fuse more "
     "tightly and less colour spreads off them."},
    {UI::Text::RFCoax,
     "The aerial socket most players actually used. Softer in luma than either other preset, so fine texture "
     "goes with the mesh."},
    {UI::Text::Custom,
     "Set the two cutoffs yourself. The same derivation builds the kernels; only the numbers going in are "
     "different."},
};

using Pixel = ZozureDidaruPreviewPixel;

Pixel rgb(float r, float g, float b) {
  return {r, g, b, 1.0f};
}

// Paints from back to front: sky, ridges and ground first, then the test patterns, each simply
// overwriting what lies below. The order of the fills therefore matters.
std::vector<Pixel> buildPreviewSource() {
  using CompositeControls::kPreviewHeight;
  using CompositeControls::kPreviewWidth;
  std::vector<Pixel> px(size_t(kPreviewWidth) * kPreviewHeight);
  // Rows follow one another in memory, as drawPreviewStrip reads them. There is no bounds check,
  // so the coordinates below must stay inside the preview size.
  auto at = [&px](int x, int y) -> Pixel& { return px[size_t(y) * kPreviewWidth + size_t(x)]; };
  // Both ends are included: 7 to 14 paints eight columns.
  auto fill = [&at](int x0, int x1, int y0, int y1, Pixel c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) at(x, y) = c;
  };
  // A sky in six flat bands over two ridges, then ground.
  for (int y = 0; y < kPreviewHeight; ++y) {
    const float r = float(y) / 44.0f;
    // Rounds r down to steps of one eighth, which makes the flat bands. Row 20 has r of about
    // 0.455; 8 * r is 3.64, so the band is 3 / 8 = 0.375.
    const float band = std::floor(8.0f * r) / 8.0f;
    const Pixel background = r < 0.64f ? rgb(0.04f + 0.24f * band, 0.16f + 0.40f * band, 0.38f + 0.32f * band)
                                       : rgb(0.07f, 0.22f, 0.14f);
    for (int x = 0; x < kPreviewWidth; ++x) {
      const float c = float(x) / 79.0f;
      // The ground colour is the default; from r = 0.66 down nothing replaces it.
      Pixel p = rgb(0.07f, 0.22f, 0.14f);
      if (r < 0.66f) {
        // This ridge is tested first and so lies in front of the other where both would cover a
        // pixel.
        if (r > 0.62f - 0.78f * std::fabs(c - 0.68f)) {
          p = rgb(0.15f, 0.25f, 0.27f);
        } else if (r > 0.58f - 0.90f * std::fabs(c - 0.35f)) {
          p = rgb(0.08f, 0.18f, 0.24f);
        } else {
          p = background;
        }
      }
      at(x, y) = p;
    }
  }
  const Pixel bars[] = {rgb(0.95f, 0.12f, 0.15f), rgb(0.98f, 0.78f, 0.16f), rgb(0.13f, 0.72f, 0.34f),
                        rgb(0.10f, 0.55f, 0.90f)};
  // Bars are 8 pixels wide at a step of 9, which leaves one column of background between them:
  // 7-14, 16-23, 25-32 and 34-41.
  for (int i = 0; i < 4; ++i) fill(7 + 9 * i, 14 + 9 * i, 7, 11, bars[i]);
  // The one-pixel mesh composite video fuses, and the coarse checker it
  // should not.
  for (int y = 25; y <= 38; ++y)
    for (int x = 7; x <= 30; ++x)
      at(x, y) = (x + y) % 2 == 0 ? rgb(0.05f, 0.14f, 0.34f) : rgb(0.88f, 0.23f, 0.42f);
  // Cells of 3 x 3 pixels, counted from the block's own corner. The area is 14 wide, so the last
  // column of cells is only two pixels across.
  for (int y = 7; y <= 21; ++y)
    for (int x = 56; x <= 69; ++x)
      at(x, y) = ((x - 56) / 3 + (y - 7) / 3) % 2 == 0 ? rgb(0.92f, 0.93f, 0.88f) : rgb(0.08f, 0.09f, 0.14f);
  // One light row in four: rows 28, 32, 36 and 40 are light, with three dark rows between them.
  for (int y = 28; y <= 40; ++y)
    fill(40, 57, y, y, (y - 28) % 4 == 0 ? rgb(0.94f, 0.92f, 0.76f) : rgb(0.10f, 0.12f, 0.16f));
  // A solid block laid over part of the mesh, so the fused mesh can be compared with a flat colour
  // right beside it. It must come after the mesh loop, which would otherwise overwrite it.
  fill(19, 29, 28, 39, rgb(0.88f, 0.26f, 0.42f));
  fill(22, 25, 31, 33, rgb(0.98f, 0.94f, 0.62f));
  return px;
}

}  // namespace

namespace CompositeControls {

// Only the three amounts decide; a chosen profile or custom cut-off alone doesn't switch the
// effect on. The small threshold treats leftovers near zero as off.
bool active(const ZozureDidaruTuning& t) {
  return t.compositeLuma > 0.001f || t.compositeChroma > 0.001f || t.compositeCross > 0.001f;
}

// These must be the same values that the reset in drawCompositeCalibration writes. If the two
// differ, the button stays enabled after a reset.
bool atDefaults(const ZozureDidaruTuning& t) {
  // Exact: the comparison only greys out a button.
  return t.compositeLuma == 1.0f && t.compositeChroma == 1.0f && t.compositeCross == 0.0f &&
         t.compositeProfile == 0 && t.compositeCustomLumaMHz == 3.2f && t.compositeCustomChromaMHz == 0.487f;
}

// Finds where a symmetric filter falls to half power. taps[0] is the centre and each further tap
// stands for a pair, so 3 values describe a five-tap kernel and 4 a seven-tap one. The pairs'
// sines cancel, which leaves the centre plus twice each tap times a cosine.
double cutoffHz(const float* taps, int count, double dotClockHz) {
  auto response = [taps, count](double w) {
    double r = double(taps[0]);
    for (int i = 1; i < count; ++i) r += 2.0 * double(taps[i]) * std::cos(double(i) * w);
    return r;
  };
  // At pi, the highest frequency the pixels can carry, the filter still passes more than half the
  // power. There is no crossing to search for, so half the dot clock is reported.
  if (response(kPi) > kHalfPower) {
    return dotClockHz / 2.0;
  }
  // Bisection: lo moves up while the response is above half power, hi comes down otherwise, which
  // relies on a response that falls with frequency. Taps of 0.5 and 0.25 cross at about 1.144
  // radians, or 0.182 of the dot clock. 200 halvings go beyond what a double can resolve.
  double lo = 0.0, hi = kPi;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2.0;
    (response(mid) > kHalfPower ? lo : hi) = mid;
  }
  // Radians per pixel divided by a full turn give cycles per pixel; times pixels per second this
  // is hertz.
  return (lo + hi) / 2.0 / (2.0 * kPi) * dotClockHz;
}

// Writes one line that sets the requested cut-offs against those the derived kernels really reach.
// Both dot clocks are worked out because the same frequency spans a different number of pixels in
// each mode.
void kernelLine(const ZozureDidaruTuning& t, char* out, size_t size) {
  const ZozureDidaruCompositeTargets targets = zozureDidaruCompositeTargets(t);
  const ZozureDidaruCompositeKernels h40 =
      zozureDidaruDeriveCompositeKernels(targets, kZozureDidaruH40DotClockHz);
  const ZozureDidaruCompositeKernels h32 =
      zozureDidaruDeriveCompositeKernels(targets, kZozureDidaruH32DotClockHz);
  const bool ceiling = h40.lumaFitClamped || h32.lumaFitClamped;
  // The translated text is the format, so it must keep six floating-point conversions followed by
  // one string, in this order. Text longer than size is cut off.
  snprintf(
      out, size,
      UI::tr("Target: luma %.2f MHz, chroma %.2f MHz.  Kernel -3 dB: luma %.2f / %.2f MHz, chroma %.2f / "
             "%.2f MHz (H40 / H32).%s"),
      targets.lumaHz / 1e6, targets.chromaHz / 1e6, cutoffHz(h40.luma, 3, kZozureDidaruH40DotClockHz) / 1e6,
      cutoffHz(h32.luma, 3, kZozureDidaruH32DotClockHz) / 1e6,
      cutoffHz(h40.chroma, 4, kZozureDidaruH40DotClockHz) / 1e6,
      cutoffHz(h32.chroma, 4, kZozureDidaruH32DotClockHz) / 1e6,
      ceiling ? UI::tr("  Luma is at the five-tap ceiling: the kernel must null a 1px alternation, and that "
                       "fixes how wide it can be.")
              : "");
}

const std::vector<ZozureDidaruPreviewPixel>& previewSource() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // call_once makes simultaneous first calls wait for one build.
  static std::once_flag once;
  static std::vector<ZozureDidaruPreviewPixel> source;
  std::call_once(once, [] { source = buildPreviewSource(); });
  return source;
}

// Works out sizes only and draws nothing. At scale 1 a width of 400 puts the strips side by side:
// each is (400 - 8) / 2 = 196 wide with an image 0.58 * 196 = 113.7 high. Below 190 they stack at
// full width.
PreviewLayout previewLayout(float width, float scale) {
  const float s = scale;
  PreviewLayout l;
  const bool beside = width >= 190.0f * s;
  l.stripWidth = beside ? (width - 8.0f * s) / 2.0f : width;
  l.imageHeight = std::clamp(0.58f * l.stripWidth, 72.0f * s, 138.0f * s);
  // The 18 points are the title line above the image, the same offset drawPreviewStrip uses;
  // change both together or the strips overlap.
  const float strip = 18.0f * s + l.imageHeight;
  l.secondOffset = beside ? ImVec2(l.stripWidth + 8.0f * s, 0.0f) : ImVec2(0.0f, strip + 8.0f * s);
  l.reserved = ImVec2(width, beside ? strip : 2.0f * strip + 8.0f * s);
  return l;
}

// Limits each channel to 0 to 1 and rounds to the nearest byte, so 0.5 becomes 128. The model may
// overshoot that range, and an unlimited value would spill into the neighbouring channel's bits.
ImU32 cellColour(const ZozureDidaruPreviewPixel& p) {
  // A non-finite channel draws as 0: lround of a NaN is unspecified.
  auto byte = [](float v) { return std::isfinite(v) ? int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f) : 0; };
  return IM_COL32(byte(p.r), byte(p.g), byte(p.b), byte(p.a));
}

// pixels must hold kPreviewWidth * kPreviewHeight entries, row after row. Everything goes to the
// draw list, so the caller has to reserve the space itself.
void drawPreviewStrip(const char* label, ImVec2 pos, const ZozureDidaruPreviewPixel* pixels, float width,
                      float height, float scale) {
  ImDrawList* list = ImGui::GetWindowDrawList();
  const float inset = 1.0f * scale;
  const float frameRounding = ImGui::GetStyle().FrameRounding;
  const float rounding = frameRounding >= 0.5f ? frameRounding : 0.0f;
  const ImU32 titleColour = ImGui::ColorConvertFloat4ToU32(UITheme::Brand::TextMuted);
  if ((titleColour & IM_COL32_A_MASK) != 0 && label && *label) list->AddText(pos, titleColour, UI::tr(label));
  const ImVec2 min(pos.x, pos.y + 18.0f * scale);
  const ImVec2 max(min.x + width, min.y + height);
  const ImU32 fill = UITheme::semanticColor(UITheme::SemanticColor::Card);
  if ((fill & IM_COL32_A_MASK) != 0) list->AddRectFilled(min, max, fill, rounding);
  // Keeps the cells inside the border; they are drawn slightly too large, and the last row and
  // column would otherwise run over it.
  list->PushClipRect(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset), true);
  const float cw = (width - 2.0f * inset) / float(kPreviewWidth);
  const float ch = (height - 2.0f * inset) / float(kPreviewHeight);
  for (int y = 0; y < kPreviewHeight; ++y) {
    const float top = min.y + inset + float(y) * ch;
    for (int x = 0; x < kPreviewWidth; ++x) {
      const ZozureDidaruPreviewPixel& p = pixels[size_t(y) * kPreviewWidth + size_t(x)];
      const ImU32 colour = cellColour(p);
      // A fully transparent cell is skipped and leaves the card fill visible.
      if ((colour & IM_COL32_A_MASK) == 0) {
        continue;
      }
      const float left = min.x + inset + float(x) * cw;
      // Half a point over each neighbour: no seams between cells.
      list->AddRectFilled(ImVec2(left, top), ImVec2(left + cw + 0.5f, top + ch + 0.5f), colour);
    }
  }
  list->PopClipRect();
  // Drawn last so that the frame lies on top of the fill and the cells.
  list->AddRect(min, max, UITheme::semanticColor(UITheme::SemanticColor::Border), rounding, 0, inset);
}

// Every pixel is recomputed on each call from the untouched source, never from results already in
// live, so the loop order has no effect and the preview always matches t.
void drawCompositeSignalPreview(const ZozureDidaruTuning& t, float width, float scale) {
  const std::vector<ZozureDidaruPreviewPixel>& source = previewSource();
  std::vector<ZozureDidaruPreviewPixel> live(source.size());
  for (int y = 0; y < kPreviewHeight; ++y)
    for (int x = 0; x < kPreviewWidth; ++x)
      live[size_t(y) * kPreviewWidth + size_t(x)] =
          zozureDidaruCompositePreviewSample(source.data(), kPreviewWidth, kPreviewHeight, x, y, t);
  const PreviewLayout l = previewLayout(width, scale);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  drawPreviewStrip(UI::Text::Source, pos, source.data(), l.stripWidth, l.imageHeight, scale);
  drawPreviewStrip(UI::Text::LiveComposite, ImVec2(pos.x + l.secondOffset.x, pos.y + l.secondOffset.y),
                   live.data(), l.stripWidth, l.imageHeight, scale);
  // The strips submitted no items, so this makes the layout move past both of them.
  ImGui::Dummy(l.reserved);
}

}  // namespace CompositeControls

// Combines the shared tuning with the block controls kept in pictureTuning. pushPictureTuning
// calls it anew each time, so the uniforms always belong to the tuning sent with them.
ZozureDidaruProfileUniforms AppUI::zozureDidaruProfileUniformsForCurrentTuning() const {
  ZozureDidaruBlockControls controls;
  controls.algorithmMode = pictureTuning.zozureDidaruAlgorithmMode;
  controls.algorithmStrength = pictureTuning.zozureDidaruAlgorithmStrength;
  controls.applySprites = pictureTuning.zozureDidaruApplySprites;
  controls.reconstructionMix = pictureTuning.zozureDidaruReconstructionMix;
  controls.detectorMethod = pictureTuning.zozureDidaruDetectorMethod;
  controls.detectorStrength = pictureTuning.zozureDidaruDetectorStrength;
  controls.detectorThreshold = pictureTuning.zozureDidaruDetectorThreshold;
  return zozureDidaruProfileUniformsFor(tuning, pictureTuning.zozureDidaruProfile, controls);
}

// Sends the complete state, not a difference, so callers change ui.tuning first and push
// afterwards.
void AppUI::pushPictureTuning() {
  Action a;
  a.type = ApplyPictureTuning;
  a.value = pictureTuning.zozureDidaruDebugMode;
  a.tuning = tuning;
  a.profileUniforms = zozureDidaruProfileUniformsForCurrentTuning();
  pushAction(std::move(a));
}

void UI::Pages::drawCompositeSignalRow(AppUI& ui) {
  // Read before the row: the block follows the switch in the same frame.
  bool on = CompositeControls::active(ui.tuning);
  UI::Pages::drawSettingsRow(
      ui, UI::Text::CompositeSignal,
      "Simulate an analog video connection with softer detail, colour bleed and colour interference.",
      [&ui, &on](float) {
        if (on) {
          ui.recordGuiTourSurface("settings-video-composite");
        }
        if (UIWidgets::toggle("##composite_signal_switch", on)) {
          // The switch sets luma and chroma to full or zero and clears the crosstalk. The profile
          // and custom cut-offs stay, so switching on again returns to the chosen profile.
          ui.tuning.compositeLuma = ui.tuning.compositeChroma = on ? 1.0f : 0.0f;
          ui.tuning.compositeCross = 0.0f;
          ui.pushPictureTuning();
        }
        UI::Pages::noteTourFocus(ui, "settings-control");
      });
  // on was captured by reference, so a flip inside the row already counts here.
  if (on) {
    UI::Pages::drawCompositeCalibration(ui);
  }
}

void UI::Pages::drawCompositeCalibration(AppUI& ui) {
  const float s = ui.uiScale;
  const float x0 = ImGui::GetCursorPosX();
  const float width = std::min(600.0f * s, ImGui::GetContentRegionAvail().x);
  // A stored profile outside 0 to 3 is shown as the first entry, which keeps the table index
  // valid; the tuning itself is not altered.
  const int shown =
      ui.tuning.compositeProfile >= 0 && ui.tuning.compositeProfile < 4 ? ui.tuning.compositeProfile : 0;
  bool changed = false;
  ImGui::Dummy(ImVec2(0, 9.0f * s));
  ImGui::TextUnformatted(UI::tr(UI::Text::CalibratedFor));
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##composite_profile", UI::tr(kProfiles[shown].label))) {
    for (int i = 0; i < 4; ++i) {
      // Compared with the stored value, not with shown, so an unknown profile marks no entry as
      // current.
      const bool current = i == ui.tuning.compositeProfile;
      if (UIWidgets::selectable(UI::trLabel(kProfiles[i].label), current)) {
        ui.tuning.compositeProfile = i;
        changed = true;
      }
      if (current) {
        ImGui::SetItemDefaultFocus();
      }
    }
    ImGui::EndCombo();
  }
  UI::Pages::noteTourFocus(ui, "settings-control");

  char line[1024];
  CompositeControls::kernelLine(ui.tuning, line, sizeof line);
  // The wrap position is measured from the window's left edge, not from the cursor, hence the
  // added x0.
  ImGui::PushTextWrapPos(x0 + width);
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextMuted);
  UI::textWrapped(UI::tr(kProfiles[shown].description));
  UI::textWrapped(line);
  UI::textWrapped(
      UI::tr("The profile and cutoffs set luma and chroma. Crosstalk adds colour fringing "
             "from the composite signal."));
  ImGui::PopStyleColor();
  ImGui::PopTextWrapPos();

  // Tested after the combo, so choosing the last profile brings up its sliders in the same frame.
  if (ui.tuning.compositeProfile == 3) {
    ImGui::Dummy(ImVec2(0, 4.0f * s));
    ImGui::SetNextItemWidth(width);
    // |= always runs the slider, where a short-circuiting || would skip drawing it once something
    // had changed.
    changed |= UIWidgets::sliderFloat("##composite_custom_luma", ui.tuning.compositeCustomLumaMHz, 0.5f, 6.0f,
                                      UI::tr(UI::Text::LumaCutoffMHz));
    UI::Pages::noteTourFocus(ui, "settings-control");
    ImGui::SetNextItemWidth(width);
    changed |= UIWidgets::sliderFloat("##composite_custom_chroma", ui.tuning.compositeCustomChromaMHz, 0.1f,
                                      2.0f, UI::tr(UI::Text::ChromaCutoffMHz));
    UI::Pages::noteTourFocus(ui, "settings-control");
  }
  ImGui::Dummy(ImVec2(0, 7.0f * s));
  ImGui::SetNextItemWidth(width);
  changed |= UIWidgets::sliderFloat("##composite_cross", ui.tuning.compositeCross, 0.0f, 1.0f,
                                    UI::tr(UI::Text::Crosstalk));
  UI::Pages::noteTourFocus(ui, "settings-control");
  if (changed) {
    ui.pushPictureTuning();  // once, however many controls moved
  }

  ImGui::Dummy(ImVec2(0, 7.0f * s));
  // Drawn after the controls, so it already uses the values set in this frame.
  CompositeControls::drawCompositeSignalPreview(ui.tuning, width, s);

  ImGui::Dummy(ImVec2(0, 4.0f * s));
  ImGui::BeginDisabled(CompositeControls::atDefaults(ui.tuning));
  if (ui.roleButton(UI::Text::ResetToDefaults, UITheme::Secondary, ImVec2(width, 0))) {
    // Luma and chroma go to 1, not 0, so a reset leaves the effect on and this block in view.
    ui.tuning.compositeLuma = ui.tuning.compositeChroma = 1.0f;
    ui.tuning.compositeCross = 0.0f;
    ui.tuning.compositeProfile = 0;
    ui.tuning.compositeCustomLumaMHz = 3.2f;
    ui.tuning.compositeCustomChromaMHz = 0.487f;
    ui.pushPictureTuning();
  }
  UI::Pages::noteTourFocus(ui, "settings-control");
  ImGui::EndDisabled();
}
