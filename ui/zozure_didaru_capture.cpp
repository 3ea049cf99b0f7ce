// The tuning panel's work over the game picture: the right-button problem
// region with its outline, the metadata pixel under the mouse, the
// "Capture" tab that asks the shell for a problem sample (Action 63) and
// the "Metadata" line of the "ZozureDidaru" tab.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"
#include "ui/zozure_didaru_panel.h"

namespace {

// The position in each table is the value stored in the panel and sent with a sample, so
// reordering entries changes what a stored number means. The counts 9, 2 and 5 are repeated by the
// label functions' bounds and by the combos in the Capture tab and must change together.
constexpr const char* kProblemTypes[9] = {"Checkerboard",    "Lattice",           "Staggered dots",
                                          "Line bands",      "Broad color bands", "Foam edge bands",
                                          "Wrong smoothing", "Destroyed artwork", "Other"};
constexpr const char* kRoles[2] = {"Target", "Guard"};
constexpr const char* kScopes[5] = {"Selected rectangle", "Complete background in region",
                                    "Plane B in region", "Plane A/Window in region",
                                    "Full frame with region"};

// A combo over `items` that stores the picked index; `shown` is the text
// the preview names.
void indexCombo(const char* label, float width, int32_t& value, const char* shown, const char* const* items,
                int count) {
  ImGui::SetNextItemWidth(width);
  // The preview text is passed in separately, so an out-of-range `value` still shows the fallback
  // label its caller chose, while no entry in the list is marked as selected.
  if (ImGui::BeginCombo(UI::trLabel(label), UI::tr(shown))) {
    for (int i = 0; i < count; ++i) {
      if (UIWidgets::selectable(UI::trLabel(items[i]), i == value, 0, ImVec2(-FLT_MIN, 0))) value = i;
      if (i == value) ImGui::SetItemDefaultFocus();
    }
    // Dear ImGui wants EndCombo only when BeginCombo returned true, so it stays inside the if.
    ImGui::EndCombo();
  }
}

// "<source> P<priority> pal<palette> idx<index>" after the prefix format.
std::string pixelText(const char* format, const ZozureDidaruPanel::MetadataPixel& p, bool withPosition) {
  // snprintf cuts a longer result at 255 characters. The translated format must keep the same
  // conversions in the same order, and `withPosition` must be true exactly when the format starts
  // with the two coordinates.
  char text[256];
  const char* source = UI::tr(ZozureDidaruPanel::metadataSourceName(p.source));
  if (withPosition) {
    std::snprintf(text, sizeof text, UI::tr(format), p.x, p.y, source, p.priority, p.palette, p.colorIndex);
  } else {
    std::snprintf(text, sizeof text, UI::tr(format), source, p.priority, p.palette, p.colorIndex);
  }
  return text;
}

}  // namespace

// Unpacks one metadata word: bits 0-1 source, bit 2 priority, bits 8-9 palette, bit 10 Mars, bits
// 12-15 colour index. For example 0x5206 gives source 2, priority 1, palette 2, index 5.
ZozureDidaruPanel::MetadataPixel ZozureDidaruPanel::decodeMetadataWord(uint32_t word, int32_t x, int32_t y) {
  MetadataPixel p;
  p.valid = true;
  p.x = x;
  p.y = y;
  p.word = word;
  // The result stays valid with word 0, which is how callers tell an unknown source from no pixel
  // at all.
  if (word == 0) return p;  // source -1: nothing drew there this frame
  const bool mars = (word & (1u << 10)) != 0;
  // The Mars bit overrides the two source bits, and priority, palette and index are then reported
  // as 0 whatever the word holds.
  p.source = mars ? 4 : int32_t(word & 3u);
  p.priority = !mars && (word & (1u << 2)) ? 1 : 0;
  p.palette = mars ? 0 : int32_t((word >> 8) & 3u);
  p.colorIndex = mars ? 0 : int32_t((word >> 12) & 15u);
  return p;
}

const char* ZozureDidaruPanel::metadataSourceName(int32_t source) {
  switch (source) {
    case 0: return "Backdrop";
    case 1: return "Plane B";
    case 2: return "Plane A / Window";
    case 3: return "Sprite";
    case 4: return "Mars";
    default: return "Any";
  }
}

const char* ZozureDidaruPanel::sampleProblemTypeLabel(int32_t type) {
  // Out-of-range types go to the nearest end: 12 reads as "Other", -3 as "Checkerboard".
  return kProblemTypes[std::clamp(type, 0, 8)];
}

const char* ZozureDidaruPanel::sampleRoleLabel(int32_t role) {
  return kRoles[role == 1 ? 1 : 0];
}

const char* ZozureDidaruPanel::sampleScopeLabel(int32_t scope) {
  // Unlike the problem type, a scope outside 1 to 4 falls back to entry 0 rather than the nearest
  // one.
  return kScopes[scope >= 1 && scope <= 4 ? scope : 0];
}

// Turns the two drag corners, which may lie in either order, into a top-left corner and a size
// inside width x height. Both corners count as part of the region: start 200 and end 40 in a width
// of 320 give x 40 and width 161, and a plain click gives 1x1.
ZozureDidaruPanel::SampleRegion ZozureDidaruPanel::normalisedSampleRegion(int32_t width,
                                                                          int32_t height) const {
  // The inner max keeps the upper bound at 0 or more for an empty picture, since std::clamp
  // requires low <= high.
  auto clampInto = [](int32_t v, int32_t size) { return std::clamp(v, 0, std::max(size - 1, 0)); };
  const int32_t x0 = clampInto(sampleRegionStart[0], width), x1 = clampInto(sampleRegionEnd[0], width);
  const int32_t y0 = clampInto(sampleRegionStart[1], height), y1 = clampInto(sampleRegionEnd[1], height);
  return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1};
}

// Maps the mouse to a picture pixel by going from ImGui units to framebuffer pixels relative to
// the main viewport, then scaling by the pick rectangle. With origin 100, scale 2, mouse x 260 and
// a 1280 wide rectangle at 0 showing 320 pixels, fx is 320 and hit.x is 80.
ZozureDidaruPanel::PictureHit ZozureDidaruPanel::pictureHitUnderMouse() const {
  const float x = zozureDidaruPickRect[0], y = zozureDidaruPickRect[1];
  const float w = zozureDidaruPickRect[2], h = zozureDidaruPickRect[3];
  const int32_t sw = zozureDidaruPickSourceWidth, sh = zozureDidaruPickSourceHeight;
  PictureHit hit;
  if (!(w > 0.0f && h > 0.0f) || sw < 1 || sh < 1) return hit;
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 origin = ImGui::GetMainViewport()->Pos;
  const float kx = std::max(io.DisplayFramebufferScale.x, 1.0f);
  const float ky = std::max(io.DisplayFramebufferScale.y, 1.0f);
  const float fx = (io.MousePos.x - origin.x) * kx, fy = (io.MousePos.y - origin.y) * ky;
  // Right and bottom edges are exclusive. The negated form also rejects the huge negative position
  // ImGui uses when there is no mouse.
  if (!(fx >= x && fx < x + w && fy >= y && fy < y + h)) return hit;
  hit.over = true;
  // Float rounding close to the right edge could reach `sw`, so the index is clamped to the last
  // pixel.
  hit.x = std::clamp(int32_t((fx - x) / w * float(sw)), 0, sw - 1);
  hit.y = std::clamp(int32_t((fy - y) / h * float(sh)), 0, sh - 1);
  return hit;
}

void ZozureDidaruPanel::handleZozureDidaruPicturePointer() {
  const PictureHit hit = pictureHitUnderMouse();
  const int32_t mw = zozureDidaruPickMetadataWidth, mh = zozureDidaruPickMetadataHeight;
  const bool plane = zozureDidaruPickMetadata && mw >= 1 && mh >= 1;
  // The metadata plane can have a different size from the picture, so the hit is checked against
  // it before it is used as an index.
  const bool readable = hit.over && plane && hit.x < mw && hit.y < mh;
  const bool overWindow = ImGui::IsWindowHovered(ImGuiHoveredFlags_AnyWindow);

  if (hit.over && !overWindow && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) {
    sampleRegionDragging = sampleRegionValid = true;
    sampleRegionStart[0] = sampleRegionEnd[0] = hit.x;
    sampleRegionStart[1] = sampleRegionEnd[1] = hit.y;
  }
  // While the mouse is off the picture the end corner keeps its last position inside it.
  if (sampleRegionDragging && hit.over) {
    sampleRegionEnd[0] = hit.x;
    sampleRegionEnd[1] = hit.y;
  }
  // Release is tested without `hit.over`, so letting go outside the picture still ends the drag.
  // Without a metadata plane the region is dropped.
  if (sampleRegionDragging && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
    sampleRegionDragging = false;
    sampleRegionValid = plane;
    if (plane) {
      const SampleRegion r = normalisedSampleRegion(mw, mh);
      char text[128];
      std::snprintf(text, sizeof text, UI::tr("ZozureDidaru sample region %d,%d %dx%d"), r.x, r.y, r.w, r.h);
      host.setStatus(text);
    }
  }

  const int32_t sw = zozureDidaruPickSourceWidth, sh = zozureDidaruPickSourceHeight;
  if (sampleRegionValid && sw >= 1 && sh >= 1) {
    const SampleRegion r = normalisedSampleRegion(sw, sh);
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 origin = ImGui::GetMainViewport()->Pos;
    const float kx = std::max(io.DisplayFramebufferScale.x, 1.0f);
    const float ky = std::max(io.DisplayFramebufferScale.y, 1.0f);
    const float rx = zozureDidaruPickRect[0], ry = zozureDidaruPickRect[1];
    const float rw = zozureDidaruPickRect[2], rh = zozureDidaruPickRect[3];
    // The inverse of the mapping in pictureHitUnderMouse. Adding r.w before scaling puts `b` at
    // the far edge of the last pixel, so x 40 with width 161 spans 160 to 804 framebuffer pixels
    // in that 1280 wide example.
    const ImVec2 a(origin.x + (rx + rw * float(r.x) / float(sw)) / kx,
                   origin.y + (ry + rh * float(r.y) / float(sh)) / ky);
    const ImVec2 b(origin.x + (rx + rw * float(r.x + r.w) / float(sw)) / kx,
                   origin.y + (ry + rh * float(r.y + r.h) / float(sh)) / ky);
    ImDrawList* list = ImGui::GetForegroundDrawList(ImGui::GetMainViewport());
    list->AddRectFilled(a, b, IM_COL32(255, 198, 60, 32));
    // The half-unit inset keeps the one-unit stroke inside the filled area.
    list->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), IM_COL32(255, 198, 60, 220),
                  0.0f, 0, 1.0f);
  }

  // Returning here leaves `hoverPixel` as it was, so the inspector line goes on showing the last
  // pixel read after the mouse leaves the picture.
  if (!pickPixelEnabled || !readable) return;
  hoverPixel =
      decodeMetadataWord(zozureDidaruPickMetadata[size_t(hit.y) * size_t(mw) + size_t(hit.x)], hit.x, hit.y);
  if (!overWindow && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    pickedPixel = hoverPixel;
    zozureDidaruPanelTabRequest = 1;
    host.setStatus(pickedPixel.word == 0 ? std::string("Source: unknown for current frame")
                                         : pixelText("Picked %s P%d pal%d idx%d", pickedPixel, false));
  }
}

void ZozureDidaruPanel::drawZozureDidaruCaptureTab() {
  const float s = host.uiScale;
  const ImVec4 dim = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  ImGui::TextColored(dim, "%s", UI::tr("Right-drag on the game image to mark a problem region."));
  indexCombo("Problem type", 240.0f * s, sampleProblemType, sampleProblemTypeLabel(sampleProblemType),
             kProblemTypes, 9);
  indexCombo("Sample role", 240.0f * s, sampleRole, sampleRoleLabel(sampleRole), kRoles, 2);
  indexCombo("Source scope", 240.0f * s, sampleScope, sampleScopeLabel(sampleScope), kScopes, 5);
  ImGui::InputTextMultiline(UI::trLabel("Notes"), sampleNotes, sizeof sampleNotes,
                            ImVec2(360.0f * s, 80.0f * s));
  SampleRegion r;
  if (sampleRegionValid) {
    // Uses the metadata size, as the status message on release does, so the numbers shown and sent
    // are metadata coordinates, while the outline is clamped to the picture size.
    r = normalisedSampleRegion(zozureDidaruPickMetadataWidth, zozureDidaruPickMetadataHeight);
    ImGui::TextColored(dim, UI::tr("Region: x%d y%d %dx%d"), r.x, r.y, r.w, r.h);
  } else {
    ImGui::TextColored(dim, "%s", UI::tr("Region: none"));
  }
  // `r` is filled only for a valid region, and disabling the button keeps an unfilled one from
  // being sent.
  ImGui::BeginDisabled(!sampleRegionValid);
  if (host.roleButton("Save Problem Sample", UITheme::Secondary)) {
    AppUI::Action a;
    a.type = AppUI::SaveZozureDidaruSample;
    a.sampleX = r.x;
    a.sampleY = r.y;
    a.sampleWidth = r.w;
    a.sampleHeight = r.h;
    a.sampleProblem = sampleProblemType;
    a.sampleRole = sampleRole;
    a.sampleScope = sampleScope;
    a.text5 = sampleNotes;
    host.pushAction(std::move(a));
  }
  ImGui::EndDisabled();
}

std::string ZozureDidaruPanel::metadataInspectorLine() const {
  // A picked pixel takes precedence over the hovered one, so hovering no longer changes this line
  // once a pick is held.
  if (pickedPixel.valid) {
    return pickedPixel.word == 0 ? UI::tr("Source: unknown for current frame")
                                 : pixelText("Picked: %d,%d %s P%d pal%d idx%d", pickedPixel, true);
  }
  if (hoverPixel.valid) {
    return hoverPixel.word == 0 ? UI::tr("Source: unknown for current frame")
                                : pixelText("Hover: %d,%d %s P%d pal%d idx%d", hoverPixel, true);
  }
  return UI::tr(pickPixelEnabled ? "Hover over the game image." : "Enable Pick Pixel to inspect metadata.");
}

void ZozureDidaruPanel::drawZozureDidaruMetadataSection() {
  UIWidgets::checkbox(UI::trLabel("Pick Pixel"), pickPixelEnabled);
  // The line goes through "%s" because it is finished text, and a percent sign in a translation
  // must not be read as a conversion.
  ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "%s", metadataInspectorLine().c_str());
}
