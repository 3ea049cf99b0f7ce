// The recently played rail of the Home page: a grid of cards, one per
// recents entry, with the Auto-state picture, title, facts and the Resume,
// Play or Locate... links; the Auto-state preview cache behind it (also read
// by the Library's detail pane) and the switch to the Library page.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cmath>
#include <system_error>
#include <vector>

#include "imgui_internal.h"
#include "media/rom_path.h"
#include "ui/app_ui.h"
#include "ui/library_shelf.h"
#include "ui/pages/pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace fs = std::filesystem;
using UITheme::SemanticColor;

namespace {

// The top byte of a packed colour is its alpha. This replaces it rather than blending, so an alpha
// already in the colour is lost; alpha must lie in 0 to 255, as higher bits are shifted out.
ImU32 withAlpha(uint32_t packed, uint32_t alpha) {
  return (packed & 0x00FFFFFFu) | alpha << 24;
}

ImU32 semantic(SemanticColor c, uint32_t alpha = 255) {
  return withAlpha(UITheme::semanticColor(c), alpha);
}

// The link row of one card: where it sits and how it is coloured.
struct LinkRow {
  // y and height are screen pixels, already scaled; s is the interface scale that the link's own
  // offsets are multiplied by.
  float y = 0, height = 0, s = 1;
  ImDrawList* list = nullptr;
  ImU32 color = 0;
};

// An invisible button takes the click and the navigation focus, while icon and label are painted
// by hand over it. The label starts 15 units in, so callers ask for the text width plus 23: 15
// before the text and 8 after it.
bool drawRecentCardLink(const LinkRow& row, const char* id, const char* label, float x, float width) {
  const float s = row.s;
  ImGui::SetCursorScreenPos(ImVec2(x, row.y));
  // ImGui asserts on a zero-sized invisible button, hence the minimum width of one pixel. Without
  // EnableNav the keyboard and gamepad would skip the link.
  const bool pressed =
      ImGui::InvisibleButton(id, ImVec2(std::max(width, 1.0f), row.height), ImGuiButtonFlags_EnableNav);
  const float cy = row.y + row.height * 0.5f;
  row.list->AddTriangleFilled(ImVec2(x + 2 * s, cy - 5 * s), ImVec2(x + 2 * s, cy + 5 * s),
                              ImVec2(x + 9 * s, cy), row.color);
  if (label && label[0] && (row.color >> 24) != 0) {
    // On the icon's centre line.
    row.list->AddText(ImVec2(x + 15 * s, cy - ImGui::GetFontSize() * 0.5f), row.color, label);
  }
  // The IsItem and GetItemRect calls refer to the last submitted item, so no other widget may come
  // between the button and this test. Draw list calls are not items and do no harm.
  if (ImGui::IsItemFocused() && GImGui->NavCursorVisible) {
    row.list->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                      semantic(SemanticColor::AccentSoft, 234), 4 * s, 0, 1.3f * s);
  }
  return pressed;
}

// A fully transparent card colour adds no shape at all, and a corner radius under half a pixel is
// drawn square.
void fillBand(ImDrawList* list, ImVec2 mn, ImVec2 mx, float s) {
  const ImU32 card = UITheme::vec4ToU32(UITheme::colorFromU32(UITheme::semanticColor(SemanticColor::Card)),
                                        UITheme::surfaceOpacity);
  if ((card >> 24) != 0) list->AddRectFilled(mn, mx, card, 6 * s >= 0.5f ? 6 * s : 0.0f);
}

// The peak is two lines placed by fractions of the frame, so it follows any size: in an 18 by 16
// frame it runs from (2.7, 12.8) up to (8.1, 6.4) and down to (15.3, 12.8).
void pictureGlyph(ImDrawList* list, ImVec2 p, float w, float h, float s, ImU32 frame, ImU32 peak) {
  list->AddRect(p, p + ImVec2(w, h), frame, 2 * s, 0, s);
  list->AddLine(p + ImVec2(w * 0.15f, h * 0.8f), p + ImVec2(w * 0.45f, h * 0.4f), peak, s);
  list->AddLine(p + ImVec2(w * 0.45f, h * 0.4f), p + ImVec2(w * 0.85f, h * 0.8f), peak, s);
}

// RenderTextEllipsis takes its colour from the style, not from an argument, so the colour is
// pushed around the call. Text wider than the given width is cut with an ellipsis instead of
// running out of the card.
void textLine(ImDrawList* list, ImVec2 at, float width, const std::string& text, ImU32 color) {
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::colorFromU32(color));
  const float h = ImGui::GetFontSize();
  ImGui::RenderTextEllipsis(list, at, ImVec2(at.x + width, at.y + h), at.x + width, text.c_str(), nullptr,
                            nullptr);
  ImGui::PopStyleColor();
}

}  // namespace

// Drops the whole preview cache when either stale flag is set, and otherwise costs two tests per
// frame. Nothing is reloaded here: the cards fill the cache again one by one through
// loadRecentRomStateInfo.
void AppUI::refreshRecentRomStateInfo() {
  if (!recentMedia.saveStateMediaStale && !recentMedia.recentPreviewsStale) return;
  // The map holds plain texture pointers, so the textures have to be released before clear() loses
  // them.
  for (auto& [path, preview] : recentMedia.autoStatePreviews) {
    releaseDynamicUserTexture(preview.texture);
  }
  recentMedia.autoStatePreviews.clear();
  for (RecentRom& rom : recentMedia.recentRoms) {
    // -1 means that no state is known, and 0 is the Auto slot. Going back to -1 is what lets
    // loadRecentRomStateInfo get past its first test and look again.
    rom.previewState = -1;
    rom.autoStateUpdatedText.clear();
  }
  recentMedia.saveStateMediaStale = false;
  recentMedia.recentPreviewsStale = false;
}

// Runs for each card on every draw, so it returns at once when the state is already known. A state
// file that does not exist yet leaves no cache entry, and one that appears later is found on the
// next draw without a stale flag.
void AppUI::loadRecentRomStateInfo(RecentRom& rom) {
  if (rom.previewState == 0 || rom.autoStatePath.empty()) return;
  std::error_code ec;
  if (!fs::is_regular_file(rom.autoStatePath, ec)) return;
  auto found = recentMedia.autoStatePreviews.find(rom.autoStatePath);
  if (found == recentMedia.autoStatePreviews.end()) {
    // The entry goes in before the load, so a failed load is remembered too and the loader is not
    // run again for that file until the cache is cleared.
    found = recentMedia.autoStatePreviews.emplace(rom.autoStatePath, AutoStatePreview{}).first;
    // The loader gets only a bare pointer, so these 71,680 pixels are the size it has to keep to.
    std::vector<uint32_t> pixels(320 * 224, 0);
    found->second.thumbnailLoaded = recentMedia.stateThumbnailLoader &&
                                    recentMedia.stateThumbnailLoader(rom.autoStatePath, pixels.data());
    if (found->second.thumbnailLoaded) {
      found->second.texture = createFramebufferTexture(pixels.data(), 320, 224);
    }
  }
  // This depends on the thumbnail, not on the texture: a state whose picture was read but got no
  // texture can still be resumed.
  if (found->second.thumbnailLoaded) {
    rom.previewState = 0;
    rom.autoStateUpdatedText = formatRecentStateUpdatedText(rom.autoStatePath);
  }
}

// An open rewind timeline is finished before the page changes. The directory is read only when the
// Library has no entries, so a list already loaded is kept as it is.
void AppUI::openLibraryPage() {
  if (timeline.rewindTimelineOpen) {
    finishRewindTimeline(false, true);
  }
  showPage(Library, 2);
  if (libraryPage.libraryEntries.empty()) {
    refreshDirectory();
  }
}

// The cache is refreshed before the first card, because a card puts its texture in the draw list
// and a later release would pull it from under the frame.
void UI::Pages::drawHomeRecentRail(AppUI& ui) {
  ui.refreshRecentRomStateInfo();
  const float s = ui.uiScale;
  const ImU32 muted = UITheme::vec4ToU32(UITheme::Brand::TextMuted);
  ImGui::PushID("HomeRecentHeading");
  {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 c(p.x + 7 * s, p.y + 7 * s);
    if (4.5f * s >= 0.5f) list->AddCircle(c, 4.5f * s - 0.5f, withAlpha(muted, 204), 0, s);
    list->AddTriangleFilled(ImVec2(c.x - s, c.y - 6 * s), ImVec2(c.x + 5 * s, c.y - 5 * s),
                            ImVec2(c.x + 2 * s, c.y - s), muted);
    list->AddText(ImVec2(p.x + 18 * s, p.y), muted, UI::tr(UI::Text::RECENTLYPLAYED));
    // Drawing through the list does not move the layout cursor; the dummy item reserves the
    // heading's line.
    ImGui::Dummy(ImVec2(1, ImGui::GetFontSize()));
  }
  ImGui::PopID();

  const float g = 16 * s;
  const float A = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const int n = int(ui.recentMedia.recentRoms.size());
  // N columns need N card widths and N - 1 gaps, so one gap is added to the available width before
  // dividing. At scale 1 and 800 pixels, 816 / 160 gives 5 columns, each (800 - 64) / 5 = 147.2
  // wide.
  int columns = int(std::floor((A + g) / (144 * s + g)));
  // Fewer games than columns widen the cards to fill the row. The outer maximum keeps one column
  // when the list is empty, which would otherwise divide by zero below.
  columns = std::max(1, std::min(columns, n));
  const float W = (A - g * float(columns - 1)) / float(columns);
  // Has to agree with the bottom-up layout in drawHomeRecentCard. The fixed 101 units are the 68
  // of the picture band, 7 below it, the gaps of 4 and 6 between the lines, and 16 at the bottom.
  const float H = 2 * ImGui::GetFontSize() + ImGui::GetFrameHeight() + 101 * s;

  if (n == 0) {
    if (ui.beginContentCard("HomeEmptyRecentCard", ImVec2(A, H))) {
      ImGui::TextUnformatted(UI::tr(UI::Text::NoRecentGames));
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::PushTextWrapPos(0.0f);
      UI::textWrapped(UI::tr(UI::Text::OpenAROMFromLibraryToAddRecentGames));
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      ImGui::Spacing();
      if (ui.roleButton(UI::Text::OpenLibrary, UITheme::Primary, ImVec2(116 * s, 0))) {
        ui.openLibraryPage();
      }
      ui.endContentCard();
    }
    return;
  }
  for (int i = 0; i < n; ++i) {
    if (i % columns == 0) {
      // ImGui has already moved down by its item spacing after the last row, so only the rest of
      // the gap is added: with a gap of 16 and a spacing of 4, 12 more.
      if (i > 0) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + g - ImGui::GetStyle().ItemSpacing.y);
    } else {
      ImGui::SameLine(0.0f, g);
    }
    UI::Pages::drawHomeRecentCard(ui, i, ui.recentMedia.recentRoms[size_t(i)], ImVec2(W, H));
  }
}

// Draws one card in a child window: state and file are looked up first, then the band, the two
// text lines and the link row are placed by screen position. The file is checked on each draw, so
// a card recovers by itself once its file is back.
void UI::Pages::drawHomeRecentCard(AppUI& ui, int index, AppUI::RecentRom& rom, const ImVec2& size) {
  const float s = ui.uiScale;
  ui.loadRecentRomStateInfo(rom);
  const std::string title = rom.title.empty() ? fs::path(rom.path).filename().string() : rom.title;
  std::error_code ec;
  bool missing = false;
  if (!rom.path.empty()) {
    const fs::file_status st = fs::status(rom.path, ec);
    // An error while asking counts as missing too, for instance a folder that may not be entered.
    missing = ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none;
  }
  ImTextureData* texture = nullptr;
  if (const auto found = ui.recentMedia.autoStatePreviews.find(rom.autoStatePath);
      found != ui.recentMedia.autoStatePreviews.end()) {
    texture = found->second.texture;
  }

  // The widget names inside are the same on each card; the index keeps their IDs apart, even for
  // two entries with the same path.
  ImGui::PushID(index + 17000);
  // The child's own background and border are made invisible because drawMediaCard paints both,
  // with the hover and focus looks.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16 * s, 16 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8 * s);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
  const bool visible =
      ImGui::BeginChild("HomeRecentCard", size, ImGuiChildFlags_Borders | ImGuiChildFlags_NavFlattened,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  if (visible) {
    if (!ui.gameRunning && !ui.recentMedia.recentRoms.empty()) ui.recordGuiTourSurface("home-no-rom-recents");
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* list = window->DrawList;
    const ImVec2 mn = window->Pos, mx = window->Pos + size;
    const bool hovered = ImGui::IsMouseHoveringRect(mn, mx);
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
    UITheme::drawMediaCard(list, ImRect(mn, mx), 8 * s, false, hovered, focused);

    const ImU32 muted = UITheme::vec4ToU32(UITheme::Brand::TextMuted);
    const ImU32 text = semantic(SemanticColor::Text);
    const ImVec2 bandMin = mn, bandMax(mx.x, mn.y + 68 * s);
    const float bandW = bandMax.x - bandMin.x;
    const float fontH = ImGui::GetFontSize();
    auto centredText = [&](const char* t, float top, ImU32 color) {
      const float w = ImGui::CalcTextSize(t).x;
      list->AddText(ImVec2(bandMin.x + (bandW - w) * 0.5f, bandMin.y + top), color, t);
    };
    const std::string typeLabel = RomPath::romTypeLabel(rom.path);
    // The order of the cases matters: a missing file hides even a cached picture, then comes the
    // picture, then a known state without a texture, and last the plain cartridge.
    if (missing) {
      fillBand(list, bandMin, bandMax, s);
      list->AddRect(bandMin, bandMax, withAlpha(muted, 71), 6 * s);
      pictureGlyph(list, ImVec2(bandMin.x + (bandW - 18 * s) * 0.5f, bandMin.y + 11 * s), 18 * s, 16 * s, s,
                   withAlpha(muted, 178), withAlpha(muted, 158));
      centredText(UI::tr(UI::Text::FILEMISSING), 34 * s, withAlpha(muted, 209));
    } else if (texture) {
      fillBand(list, bandMin, bandMax, s);
      // 320 by 224 is 10:7, so the full band height of 68 gives a width of about 97. A narrower
      // band limits the width instead and the height follows: 80 wide gives 56 high, centred with
      // 6 above and below.
      const float w = std::min(68 * s * 10.0f / 7.0f, bandW), h = w * 7.0f / 10.0f;
      const ImVec2 a(bandMin.x + (bandW - w) * 0.5f, bandMin.y + (68 * s - h) * 0.5f);
      list->AddImageRounded(texture->GetTexRef(), a, a + ImVec2(w, h), ImVec2(0, 0), ImVec2(1, 1),
                            IM_COL32_WHITE, 8 * s, ImDrawFlags_RoundCornersTop);
    } else if (rom.previewState == 0) {
      fillBand(list, bandMin, bandMax, s);
      pictureGlyph(list, ImVec2(bandMin.x + (bandW - 18 * s) * 0.5f, bandMin.y + 12 * s), 18 * s, 13 * s, s,
                   withAlpha(muted, 140), withAlpha(muted, 140));
      centredText(UI::tr(UI::Text::PreviewUnavailable), 37 * s, muted);
    } else {
      // A cartridge: the title and the type are on the lines below.
      fillBand(list, bandMin, bandMax, s);
      const ImVec2 box(bandMin.x + (bandW - 24 * s) * 0.5f, bandMin.y + 22 * s);
      const ImU32 glyph = withAlpha(muted, 209);
      list->AddRect(box, box + ImVec2(24 * s, 24 * s), glyph, 3 * s, 0, 1.3f * s);
      list->AddCircleFilled(box + ImVec2(12 * s, 9 * s), 2 * s, glyph);
      for (int k = 0; k < 3; ++k) {
        const float x = box.x + (7 + 5 * k) * s;
        list->AddLine(ImVec2(x, box.y + 17 * s), ImVec2(x, box.y + 21 * s), glyph, s);
      }
    }

    // Title and meta lines above the link row.
    const float frameH = ImGui::GetFrameHeight();
    const float x0 = mn.x + 16 * s;
    const float inner = std::max(size.x - 32 * s, 1.0f);
    // The lines are placed upwards from the bottom edge, so the link row keeps its place whatever
    // the font size.
    const float rowY = mn.y + size.y - 16 * s - frameH;
    const float metaY = rowY - 6 * s - fontH;
    const float titleY = metaY - 4 * s - fontH;
    std::string meta;
    if (missing) {
      meta = UI::tr(UI::Text::FileNotFoundOnDisk);
    } else {
      meta = typeLabel;
      // On failure file_size returns the largest value, not 0, so the error code is tested before
      // the number is used.
      const uintmax_t bytes = fs::file_size(rom.path, ec);
      if (!ec && bytes > 0) meta += " - " + formatFileSize(uint64_t(bytes));
      if (rom.previewState >= 0) meta += " - " + saveSlotLabel(rom.previewState);
    }
    textLine(list, ImVec2(x0, titleY), inner, title, text);
    textLine(list, ImVec2(x0, metaY), inner, meta, text);

    LinkRow row{rowY, frameH, s, list, semantic(SemanticColor::Accent)};
    if (missing) {
      ImGui::SetCursorScreenPos(ImVec2(x0, rowY));
      const bool pressed = ImGui::InvisibleButton("Locate##home_recent_locate", ImVec2(inner, frameH),
                                                  ImGuiButtonFlags_EnableNav);
      // The lens sits one unit above the row's centre to leave room for its handle; the label adds
      // that unit back.
      const ImVec2 c(x0 + 6 * s, rowY + frameH * 0.5f - s);
      list->AddCircle(c, 3 * s - 0.5f, row.color, 0, s);
      list->AddLine(c + ImVec2(2 * s, 2 * s), c + ImVec2(6 * s, 6 * s), row.color, s);
      list->AddText(ImVec2(x0 + 15 * s, c.y + s - ImGui::GetFontSize() * 0.5f), row.color,
                    UI::tr(UI::Text::Locate));
      if (ImGui::IsItemFocused() && GImGui->NavCursorVisible) {
        list->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                      semantic(SemanticColor::AccentSoft, 234), 4 * s, 0, 1.3f * s);
      }
      if (pressed) ui.openLibraryPage();
    } else {
      float x = x0;
      if (rom.previewState == 0) {
        const char* resume = UI::tr(UI::Text::Resume);
        // Also the distance by which Play moves right. Without a loaded Auto state there is no
        // Resume, and Play takes the left edge.
        const float w = ImGui::CalcTextSize(resume).x + 23 * s;
        if (drawRecentCardLink(row, "Resume##home_recent_resume", resume, x, w)) {
          // Resume is the same action as Play, with the flag set and the state's path added.
          AppUI::Action a = ui.recentPlayAction(rom);
          a.flag = true;
          a.text2 = rom.autoStatePath;
          ui.pushAction(std::move(a));
        }
        x += w + 8 * s;
      }
      const char* play = UI::tr(UI::Text::Play);
      if (drawRecentCardLink(row, "Play##home_recent_play", play, x, ImGui::CalcTextSize(play).x + 23 * s)) {
        ui.pushAction(ui.recentPlayAction(rom));
        ui.menuVisible = false;
      }
    }
  }
  // ImGui wants EndChild even when BeginChild returned false, so this and the pops stay outside
  // the test. The counts must match the three style variables and two colours pushed above.
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
  ImGui::PopID();
}
