// The game preview: the captured frame fitted into its pane and drawn as
// flat blocks straight into the draw list (no texture), the pixel under the
// pointer, the selected pixel, and the Paused / Live badge. A click on the
// active display selects a pixel for the inspector.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "debugger/panels/debugger_panel.h"
#include "debugger/panels/panel_support.h"
#include "ui/app_ui.h"
#include "ui/pages/play_pages.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace DebuggerPanels {

// Tries the full width first and falls back to the full height when that would be too tall. A
// 320x224 source in 400x300 gives 400x280, moved down by 10. In 400x200 the width's 280 lines do
// not fit, so the result is about 285.7x200, moved right by about 57.1.
DebuggerPreviewRect debuggerFitPreviewRect(float x, float y, float width, float height, int sourceWidth,
                                           int sourceHeight) {
  // Keeps the aspect division below away from zero. The zero size is what draw() tests through w
  // and h before it divides by them.
  if (height <= 0.0f || width <= 0.0f || sourceWidth < 1 || sourceHeight < 1) return {x, y, 0.0f, 0.0f};
  const float aspect = static_cast<float>(sourceWidth) / static_cast<float>(sourceHeight);
  float w = width, h = width / aspect;
  if (width / aspect > height) {
    w = height * aspect;
    h = height;
  }
  return {x + (width - w) * 0.5f, y + (height - h) * 0.5f, w, h};
}

}  // namespace DebuggerPanels

using namespace DebuggerPanels;

namespace {

// The hover outline is drawn before the selection outline, so the selection's colour lies on top
// when both mark the same pixel.
constexpr ImU32 kHoverColour = IM_COL32(255, 220, 80, 230);
constexpr ImU32 kSelectionColour = IM_COL32(66, 211, 255, 255);

ImU32 themeColour(UITheme::SemanticColor c) {
  return UITheme::semanticColor(c);
}

}  // namespace

void PreviewPane::draw() {
  if (host.guiTour.active && debuggerWorkspace.mode == 0) host.recordGuiTourSurface("debugger-visual");
  const float s = host.uiScale;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // ImGui asserts on an invisible button of zero size, so a collapsed pane still gets one point
  // each way.
  const ImVec2 size(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  ImGui::InvisibleButton("DebuggerGamePreview", size);
  // Refers to the item submitted last, so it has to follow the button directly.
  const bool hovered = ImGui::IsItemHovered();
  const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left, false);
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 regionMax(origin.x + size.x, origin.y + size.y);
  list->AddRectFilled(origin, regionMax, themeColour(UITheme::SemanticColor::Card));
  list->AddRect(origin, regionMax, themeColour(UITheme::SemanticColor::Border), 0.0f, 0, 1.0f);

  const VDPDebugStatusSnapshot& status = snaps.vdpStatusSnapshot;
  // Without a captured frame the size comes from the VDP status, and the active size below falls
  // back to the frame in turn. If both are missing the sizes stay below 1 and the message is
  // shown.
  const int fw =
      host.frameSnapshot.frameSnapshotWidth >= 1 ? host.frameSnapshot.frameSnapshotWidth : status.activeWidth;
  const int fh = host.frameSnapshot.frameSnapshotHeight >= 1 ? host.frameSnapshot.frameSnapshotHeight
                                                             : status.activeHeight;
  const int aw = status.activeWidth > 0 ? status.activeWidth : fw;
  const int ah = status.activeHeight > 0 ? status.activeHeight : fh;
  // A 448-row frame of a 224-line display gives 2; a 240-row frame of the same display gives 1.
  const int lineRows = fh >= 2 * ah ? 2 : 1;  // interlaced frames hold two rows a line
  // The side border is taken as equal left and right: a 256-pixel display in a 320-pixel frame
  // starts at column 32.
  const int bx = (fw - aw) / 2;
  const int top = status.activeLineOffset;
  const DebuggerPreviewRect fit = debuggerFitPreviewRect(origin.x, origin.y, size.x, size.y, fw, fh);
  const float x = fit.x, y = fit.y, w = fit.width, h = fit.height;

  if (fw < 1 || fh < 1 || host.frameSnapshot.frameSnapshotPixels.empty()) {
    PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(),
                        ImVec2(origin.x + 12.0f * s, origin.y + 12.0f * s),
                        themeColour(UITheme::SemanticColor::TextMuted), UI::tr(UI::Text::NoCapturedFrameYet));
  } else if (host.frameSnapshot.frameSnapshotWidth >= 1 && host.frameSnapshot.frameSnapshotHeight >= 1 &&
             w > 0.0f && h > 0.0f) {
    const int W = host.frameSnapshot.frameSnapshotWidth, H = host.frameSnapshot.frameSnapshotHeight;
    // The block edge, rounded up so that a row has at most 80 blocks: 320 pixels give 4, 321 give
    // 5. A 320x224 frame then costs 80 * 56 = 4480 rectangles. Each block shows the colour of its
    // top-left pixel.
    const int k = (W + 79) / 80;
    const size_t pixels = host.frameSnapshot.frameSnapshotPixels.size();
    for (int r = 0; r < H; r += k) {
      const float y0 = y + static_cast<float>(r) * h / static_cast<float>(H);
      // Cuts the last block at the frame's edge, so that a height which is not a multiple of k
      // does not paint below the fitted rectangle.
      const float y1 = y + static_cast<float>(std::min(r + k, H)) * h / static_cast<float>(H);
      for (int c = 0; c < W; c += k) {
        const size_t at = static_cast<size_t>(r) * static_cast<size_t>(W) + static_cast<size_t>(c);
        // Ends the row when the buffer holds fewer pixels than width times height, before the
        // read.
        if (at >= pixels) break;
        const uint32_t p = host.frameSnapshot.frameSnapshotPixels[at];
        // Red is taken from bits 16 to 23, green from 8 to 15 and blue from 0 to 7. The top byte
        // is ignored and the block drawn opaque.
        list->AddRectFilled(
            ImVec2(x + static_cast<float>(c) * w / static_cast<float>(W), y0),
            ImVec2(x + static_cast<float>(std::min(c + k, W)) * w / static_cast<float>(W), y1),
            IM_COL32(p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF, 255));
      }
    }
  }

  // Outlines one frame pixel, not one of the coarser blocks, so the marks stay exact where the
  // picture is simplified.
  const auto cellRect = [&](int column, int row, ImU32 colour, float thickness) {
    list->AddRect(ImVec2(x + static_cast<float>(column) * w / static_cast<float>(fw),
                         y + static_cast<float>(row) * h / static_cast<float>(fh)),
                  ImVec2(x + static_cast<float>(column + 1) * w / static_cast<float>(fw),
                         y + static_cast<float>(row + 1) * h / static_cast<float>(fh)),
                  colour, 0.0f, 0, thickness);
  };
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  if (hovered && fw > 0 && fh > 0 && w > 0.0f && h > 0.0f && mouse.x >= x && mouse.x < x + w &&
      mouse.y >= y && mouse.y < y + h) {
    // Pointer position to frame pixel: 101 points into a 640-point picture of 320 pixels is 50.5,
    // so pixel 50. The clamp catches float rounding at the far edge.
    const int px = std::clamp(static_cast<int>((mouse.x - x) / w * static_cast<float>(fw)), 0, fw - 1);
    const int py = std::clamp(static_cast<int>((mouse.y - y) / h * static_cast<float>(fh)), 0, fh - 1);
    const int dx = px - bx, dy = py / lineRows - top;
    // The border around the active display gets no outline, and a click there leaves the old
    // selection alone.
    if (dx >= 0 && dx < aw && dy >= 0 && dy < ah) {
      cellRect(px, py, kHoverColour, 1.5f * s);
      if (clicked) {
        view.selectedPixelValid = true;
        view.selectedDisplayX = dx;
        view.selectedDisplayY = dy;
        // The frame position is kept beside the display position because two frame rows can share
        // one display line, and only this tells which was clicked.
        view.selectedFrameX = px;
        view.selectedFrameY = py;
        char text[128];
        std::snprintf(text, sizeof text, UI::tr(UI::Text::DebuggerSelectedPixel), dx, dy);
        host.setStatus(text, 3.0f);
      }
    }
  }

  // Checked against the present display size. A selection at column 300 is not outlined while the
  // display is 256 wide, but it stays stored and shows again at 320.
  if (view.selectedDisplayX >= 0 && view.selectedDisplayY >= 0 && view.selectedDisplayX < aw &&
      view.selectedDisplayY < ah && fw > 0 && fh > 0) {
    // The stored frame position holds while the border geometry still maps
    // it to the stored display pixel; else it is derived again.
    int column = view.selectedFrameX, row = view.selectedFrameY;
    const int mappedX = view.selectedFrameX - bx, mappedY = view.selectedFrameY / lineRows - top;
    const bool stillMaps = mappedX >= 0 && mappedX < aw && mappedY >= 0 && mappedY < ah &&
                           mappedX == view.selectedDisplayX && mappedY == view.selectedDisplayY;
    bool drawable = true;
    if (!stillMaps) {
      column = view.selectedDisplayX + bx;
      row = (view.selectedDisplayY + top) * lineRows;
      // The offset can push the row past the frame's end, and an outline there would land outside
      // the picture.
      drawable = column < fw && row < fh;
    }
    if (drawable && view.selectedPixelValid && w > 0.0f && h > 0.0f)
      cellRect(column, row, kSelectionColour, 2.0f * s);
  }

  const char* badge = UI::tr(snaps.m68kSnapshot.paused ? UI::Text::Paused_e159b061 : UI::Text::Live);
  const ImVec2 textSize = ImGui::CalcTextSize(badge);
  const ImVec2 textPos(regionMax.x - textSize.x - 16.0f * s, origin.y + 8.0f * s);
  const float rounding = 3.0f * s < 0.5f ? 0.0f : 3.0f * s;
  // Scales the badge's backing with the theme's opacity: 0.5 gives alpha 105. At 0 the backing is
  // left out and the text drawn alone.
  const int alpha = static_cast<int>(std::lround(UITheme::surfaceOpacity * 210.0f));
  if (alpha > 0) {
    // Takes the surface colour's red, green and blue and replaces its alpha with the scaled one,
    // capped at 255.
    const ImU32 surface = themeColour(UITheme::SemanticColor::Surface);
    list->AddRectFilled(
        ImVec2(textPos.x - 4.0f * s, textPos.y - 2.0f * s),
        ImVec2(textPos.x + textSize.x + 4.0f * s, textPos.y + textSize.y + 2.0f * s),
        (surface & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::min(alpha, 255)) << IM_COL32_A_SHIFT),
        rounding);
  }
  PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(), textPos,
                      themeColour(UITheme::SemanticColor::Text), badge);
}
