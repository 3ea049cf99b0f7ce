// The debug views' vocabulary and the legend window drawn over the game
// while a view replaces the final picture.
#include <algorithm>

#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/zozure_didaru_debug_views.h"
#include "ui/zozure_didaru_panel.h"

namespace {

// #RRGGBB as the draw list's colour word, opaque.
constexpr uint32_t rgb(uint32_t hex) {
  // ImGui's colour word keeps red in the low byte, so red and blue trade places while green stays
  // put and alpha becomes 255. 0x1EDC50 turns into 0xFF50DC1E: 1E moves down to the low byte and
  // 50 moves up to bits 16 to 23.
  return 0xFF000000u | (hex & 0xFFu) << 16 | (hex & 0xFF00u) | (hex >> 16 & 0xFFu);
}

// The rows follow the numbering of MetadataPixel::source, 0 for the backdrop up to 4 for a 32X
// pixel. Modes 10 and 37 share this table.
const ZozureDidaruLegendRow kSourceLayer[] = {{rgb(0x000000), "Backdrop"},
                                              {rgb(0x1EDC50), "Plane B"},
                                              {rgb(0x3C78FF), "Plane A / Window"},
                                              {rgb(0xFF4646), "Sprite"},
                                              {rgb(0xD250FF), "Mars"}};
const ZozureDidaruLegendRow kPaletteLine[] = {{rgb(0xFF3C3C), "Palette 0"},
                                              {rgb(0x3CDC5A), "Palette 1"},
                                              {rgb(0x5078FF), "Palette 2"},
                                              {rgb(0xFFE146), "Palette 3"}};
const ZozureDidaruLegendRow kColourIndex[] = {
    {rgb(0x141414), "Index 0"}, {rgb(0x969696), "Middle"}, {rgb(0xFFFFFF), "Index 15"}};
const ZozureDidaruLegendRow kPriority[] = {
    {rgb(0xFF3C3C), "Backdrop"}, {rgb(0x464646), "Low priority"}, {rgb(0xFFFFFF), "High priority"}};
const ZozureDidaruLegendRow kRawMetadata[] = {{rgb(0xFF0000), "R byte"},
                                              {rgb(0x00FF00), "G byte"},
                                              {rgb(0x0000FF), "B byte"},
                                              {rgb(0xDCDCDC), "A byte"}};
// One scale serves twelve modes, so the texts stay general and do not say what is being measured.
const ZozureDidaruLegendRow kHeatMap[] = {
    {rgb(0x2850FF), "Low"}, {rgb(0x50E650), "Medium"}, {rgb(0xFF461E), "High"}};
const ZozureDidaruLegendRow kRoute[] = {{rgb(0x000000), "Preserve"},    {rgb(0xFF00FF), "Reconstruct edge"},
                                        {rgb(0x00A5FF), "Soft edge"},   {rgb(0x00FF40), "Gradient"},
                                        {rgb(0xFFD100), "Deposterize"}, {rgb(0xFF8C00), "Sprite edge"},
                                        {rgb(0xFF0000), "Protected"},   {rgb(0xFFD900), "Transparency"}};
const ZozureDidaruLegendRow kTileLocal[] = {
    {rgb(0x000000), "Unknown"}, {rgb(0xFF0000), "Tile X"}, {rgb(0x00FF00), "Tile Y"}};
const ZozureDidaruLegendRow kTileIdentity[] = {{rgb(0x000000), "Unknown/zero"},
                                               {rgb(0x50E650), "Pattern identity"}};

// Modes 39 to 42 are explained by a sentence, not by colour rows. These strings are handed out as
// the legend's note, with a row count of 0.
constexpr const char* kGuardNote =
    "Neon green: mask >= 0.5 (inverse-halftone veto); dark green: partial; dim: inactive";
constexpr const char* kDeditherOutputNote = "Native dedither RGB before detail processing";
constexpr const char* kDeditherDecisionsNote =
    "Red: changed; green: gap protected; black: unchanged. Dedither must be enabled.";
constexpr const char* kArtworkHoldNote =
    "Yellow: CPU artwork held raw; cyan: direct comb correction; dim: neither";
constexpr const char* kCycleHint = "Press J to cycle overlays.";

// Indexed directly by debug mode, so the order is the numbering. The size comes from
// kZozureDidaruLastDebugMode: one text too many does not compile, but one too few leaves a null
// pointer at the end that zozureDidaruDebugModeLabel() would return. Raise the constant and add
// the label together.
constexpr const char* kModeLabels[kZozureDidaruLastDebugMode + 1] = {
    "Final",
    "Dedither confidence",
    "Material gate",
    "Deposterize",
    "Natural material",
    "Sprite mask",
    "Sprite silhouette",
    "Sprite edge confidence",
    "Sprite detail protection",
    "Sprite modified pixels",
    "Source layer",
    "Palette line",
    "Color index",
    "Priority/backdrop",
    "Raw metadata",
    "Matched profile route",
    "Checker detector",
    "Dot/stipple detector",
    "Unknown",
    "Blocked/busy artwork",
    "Pattern confidence before",
    "Pattern confidence after",
    "Active detector method",
    "Rejected pixels",
    "Final affected pixels",
    "Route class",
    "Soft edge confidence",
    "Deposterize gate",
    "Gradient repair gate",
    "Edge style comparison",
    "Tile local",
    "Tile identity",
    "Gradient residual cleanup",
    "Artwork protection cap",
    "Residual texture kept",
    "Complex art mask",
    "Transparency overlay",
    "Transparent candidate",
    "Transparent candidate identity",
    "Tile artwork guard (green)",
    "Native dedither output",
    "Native dedither decisions",
    "CPU artwork hold",
};

// The tuning field each mode is tied to; modes not listed use deposterize.
enum class Tune { Dither, Material, Deposterize, SpriteHD, Profile, Checker, Dot, Busy, Gradient, Edge };

// Both tune functions below go through this mapping, which keeps a mode's label and its value on
// the same field. They reject modes outside 1 to 38 first, so the default is reached by the hybrid
// modes and by 18, 20 to 24 and 35.
Tune tuneOf(int mode) {
  switch (mode) {
    case 1: return Tune::Dither;
    case 2:
    case 4: return Tune::Material;
    case 5:
    case 6:
    case 7:
    case 8:
    case 9: return Tune::SpriteHD;
    case 15: return Tune::Profile;
    case 16: return Tune::Checker;
    case 17: return Tune::Dot;
    case 19: return Tune::Busy;
    case 28:
    case 32:
    case 33:
    case 34:
    case 36:
    case 37:
    case 38: return Tune::Gradient;
    case 29: return Tune::Edge;
    default: return Tune::Deposterize;
  }
}

// Modes whose tune label is "Hybrid" (their value is deposterize too).
bool hybridMode(int mode) {
  // This affects the label alone. Mode 3, for example, is labelled "Hybrid" while its value still
  // comes from tuneOf(), which gives deposterize for the modes listed here.
  return mode == 3 || (mode >= 10 && mode <= 14) || mode == 25 || mode == 26 || mode == 27 || mode == 30 ||
         mode == 31;
}

}  // namespace

// Painting into the draw list does not move ImGui's cursor, so the caller has to reserve the space
// itself. Corners become square once the scale drops below 0.25, where the radius would be under
// half a pixel.
void drawZozureDidaruLegendSwatch(ImDrawList* list, ImVec2 at, uint32_t rgba, float s) {
  const float rounding = 2.0f * s < 0.5f ? 0.0f : 2.0f * s;
  const ImVec2 to(at.x + 12.0f * s, at.y + 12.0f * s);
  if (rgba >> 24) list->AddRectFilled(at, to, rgba, rounding);
  list->AddRect(at, to, ImGui::GetColorU32(ImGuiCol_Border), rounding, 0, 1.0f);
}

const char* zozureDidaruDebugModeLabel(int mode) {
  return mode >= 0 && mode <= kZozureDidaruLastDebugMode ? kModeLabels[mode] : "Unknown";
}

const char* zozureDidaruDebugTuneLabel(int mode) {
  // The limit is 38 and not the last mode, because the views from 39 on have no tuning value of
  // their own.
  if (mode < 1 || mode > 38) return "Final Mix";
  // This has to come before the switch: tuneOf() reports the hybrid modes as Deposterize, and they
  // would otherwise end up as "Final Mix".
  if (hybridMode(mode)) return "Hybrid";
  switch (tuneOf(mode)) {
    case Tune::Dither: return "Dither/Ramp";
    case Tune::Material: return "Material";
    case Tune::SpriteHD: return "SpriteHD";
    case Tune::Profile: return "Profile";
    case Tune::Checker: return "Checker";
    case Tune::Dot: return "Dot/Stipple";
    case Tune::Busy: return "Busy Reject";
    case Tune::Gradient: return "Gradient";
    case Tune::Edge: return "Edge Protect";
    case Tune::Deposterize: break;
  }
  // Reached by the modes tied to deposterize that are not hybrid: 18, 20 to 24 and 35.
  return "Final Mix";
}

float zozureDidaruDebugTuneValueForMode(const ZozureDidaruTuning& t, int mode) {
  if (mode < 1 || mode > 38) return t.deposterize;
  switch (tuneOf(mode)) {
    case Tune::Dither: return t.ditherSensitivity;
    case Tune::Material: return t.materialDetail;
    case Tune::SpriteHD: return t.spriteHD;
    case Tune::Profile:
      // The largest of the five fields stands for the whole route. With the Strong preset they are
      // 1.8, 1.65, 1.35, 1.55 and 1.45, so the result is 1.8.
      return std::max({t.gradientRepair, t.deposterize, t.materialDetail, t.colorExpansion, t.spriteHD});
    case Tune::Checker: return t.checkerSensitivity;
    case Tune::Dot: return t.dotStippleSensitivity;
    case Tune::Busy: return t.busyArtworkRejection;
    case Tune::Gradient: return t.gradientRepair;
    case Tune::Edge: return t.edgeProtection;
    case Tune::Deposterize: break;
  }
  return t.deposterize;
}

ZozureDidaruLegend zozureDidaruDebugLegendForMode(int mode) {
  // The table arrives as a reference to an array, which lets std::size count its rows; a plain
  // pointer would not compile. The legend keeps a pointer to the table without copying it, which
  // is fine because the tables live as long as the program.
  auto rows = [](const auto& table) { return ZozureDidaruLegend{table, int(std::size(table)), nullptr}; };
  auto note = [](const char* text) { return ZozureDidaruLegend{nullptr, 0, text}; };
  switch (mode) {
    case 10:
    case 37: return rows(kSourceLayer);
    case 11: return rows(kPaletteLine);
    case 12: return rows(kColourIndex);
    case 13: return rows(kPriority);
    case 14: return rows(kRawMetadata);
    case 15:
    case 16:
    case 17:
    case 19:
    case 26:
    case 27:
    case 28:
    case 29:
    case 32:
    case 33:
    case 34:
    case 36: return rows(kHeatMap);
    case 25: return rows(kRoute);
    case 30: return rows(kTileLocal);
    case 31:
    case 38: return rows(kTileIdentity);
    case 39: return note(kGuardNote);
    case 40: return note(kDeditherOutputNote);
    case 41: return note(kDeditherDecisionsNote);
    case 42: return note(kArtworkHoldNote);
    // Modes 0 to 9, 18, 20 to 24 and 35 have no legend of their own and get the key hint, as does
    // a number outside the known range.
    default: return note(kCycleHint);
  }
}

void AppUI::drawZozureDidaruDebugLegend() {
  // The legend gives way to the menu and to the tuning panel, and it needs a debug mode of at
  // least 1 because mode 0 is the final picture. ZozureDidaruPanel::of() creates and registers the
  // panel when it does not exist yet, so this test can have that side effect.
  if (menuDrawnThisFrame || ZozureDidaruPanel::of(*this).zozureDidaruPanelOpen ||
      shaderMode != ShaderMode::ZozureDidaru || pictureTuning.zozureDidaruDebugMode < 1) {
    return;
  }
  const float s = uiScale;
  const int mode = pictureTuning.zozureDidaruDebugMode;
  // The pivot (1, 0) pins the window's top-right corner, so an automatically sized window grows to
  // the left and downwards as texts change. On a display 1280 wide at scale 1 the right edge stays
  // at 1268.
  ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x - 12.0f * s, 12.0f * s), ImGuiCond_Always,
                          ImVec2(1.0f, 0.0f));
  // The window is for reading alone: without mouse input, navigation or focus on appearing, it
  // leaves clicks and keys to what lies beneath it.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##zozuredidaru_debug_legend", nullptr, flags)) {
    // The translated text is itself the format string, so a translation must keep both %d in this
    // order.
    ImGui::Text(UI::tr("ZozureDidaru Debug %d/%d"), mode, kZozureDidaruLastDebugMode);
    const ImVec4 dim = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
    ImGui::TextColored(dim, "%s", UI::tr(zozureDidaruDebugModeLabel(mode)));
    if (mode == 15) {
      // Mode 15 depends on five fields, so there is no single value to print here and the line
      // points to the sliders instead.
      ImGui::TextColored(dim, "%s", UI::tr("Use panel route sliders"));
    } else if (mode >= 39) {
      ImGui::TextColored(dim, "%s", UI::tr("Read-only guard diagnostic"));
    } else {
      // The factor is shown as a percentage, so a materialDetail of 0.45 reads "Material 45%". A
      // translation of this format has to keep %s before %.0f and the doubled percent sign.
      ImGui::TextColored(dim, UI::tr("%s %.0f%%  (- / =)"), UI::tr(zozureDidaruDebugTuneLabel(mode)),
                         double(zozureDidaruDebugTuneValueForMode(tuning, mode) * 100.0f));
    }
    ImGui::Separator();
    const ZozureDidaruLegend legend = zozureDidaruDebugLegendForMode(mode);
    // A count of 0 means the legend carries a note, and the loop below then does nothing.
    if (legend.count == 0) ImGui::TextColored(dim, "%s", UI::tr(legend.note));
    for (int i = 0; i < legend.count; ++i) {
      const ZozureDidaruLegendRow& row = legend.rows[i];
      drawZozureDidaruLegendSwatch(ImGui::GetWindowDrawList(), ImGui::GetCursorScreenPos(), row.rgba, s);
      // Reserves the place of the swatch just painted: 12 units for the square and 4 more as a
      // gap. Without it the text would be drawn on top of the colour.
      ImGui::Dummy(ImVec2(16.0f * s, 12.0f * s));
      ImGui::SameLine();
      ImGui::TextUnformatted(UI::tr(row.text));
    }
  }
  // ImGui wants End() for each Begin(), including one that returned false, so it stays outside the
  // if.
  ImGui::End();
}
