// The decorative drawing routines, the themed table header row and the
// compiled-in pictures.
#include <SDL3/SDL.h>

#include <cmath>
#include <cstring>

#include "imgui_internal.h"
#include "ui/embedded_ui_assets.h"
#include "ui/ui_theme.h"

namespace UITheme {
namespace {

// Paints the interface's decoration straight into a caller's draw list, taking colours from the
// Brand globals and the semantic table, so a theme change shows on the next draw. The decorative
// routines scale a colour's alpha first and leave out fills that would be invisible. The header
// row makes two passes over the current table, because every title has to be measured before any
// header is placed. Pictures go from compiled-in bytes to an SDL surface to an ImGui texture, and
// the caller's variables hold the result between calls.
constexpr double kTwoPi = 6.283185307179586;

void fillRect(ImDrawList* list, ImVec2 min, ImVec2 max, uint32_t color, float rounding) {
  // The packed colour keeps its alpha in the top byte; at zero the shape would be invisible, so no
  // vertices are spent on it.
  if ((color >> 24) == 0) {
    return;
  }
  list->AddRectFilled(min, max, color, rounding < 0.5f ? 0.0f : rounding);
}

void filledCircle(ImDrawList* list, ImVec2 centre, float radius, uint32_t color) {
  if (radius < 0.5f || (color >> 24) == 0) {
    return;
  }
  list->AddCircleFilled(centre, radius, color);
}

}  // namespace

void drawSynthwaveGrid(ImDrawList* list, ImVec2 min, ImVec2 max, float thickness, float intensity,
                       double time) {
  if (intensity <= 0.01f) {
    return;
  }
  // The horizon sits 72% of the way down: y = 72 in an area running from 0 to 100.
  const float h = min.y + (max.y - min.y) * 0.72f;
  const float cx = (min.x + max.x) * 0.5f;
  // One breath lasts 4 seconds, and wrapping the time first keeps the sine's argument small. The
  // pulse stays between 0.55 and 1: phase 1 gives sin = 1 and 1.0, phase 3 gives sin = -1 and
  // 0.55.
  const double phase = std::fmod(time, 4.0);
  const float pulse = static_cast<float>((std::sin(phase * 0.25 * kTwoPi) * 0.5 + 0.5) * 0.45 + 0.55);
  const uint32_t line = vec4ToU32(Brand::Cyan, intensity * 0.045f * pulse);
  const uint32_t glow = vec4ToU32(Brand::Cyan, intensity * 0.1f * pulse);
  fillRect(list, ImVec2(min.x, h - 2.0f * thickness), ImVec2(max.x, h + 3.0f * thickness), glow, 0.0f);
  for (int i = 0; i <= 14; ++i) {
    // Fans the lines out from the centre to suggest depth. In an area 1000 wide, o runs from -275
    // to 275, so the outermost lines start 22 from the centre at the horizon and end 550 from it
    // at the bottom.
    const float o = (max.x - min.x) * 0.55f * (i / 14.0f - 0.5f);
    list->AddLine(ImVec2(cx + o * 0.08f, h), ImVec2(cx + o * 2.0f, max.y), line, thickness);
  }
  for (int i = 0; i <= 10; ++i) {
    const float f = i / 10.0f;
    const float y = h + (max.y - h) * f;
    // Rows nearer the horizon are shorter; the inset shrinks to 0 at the bottom row.
    const float inset = (max.y - y) * 0.08f;
    list->AddLine(ImVec2(min.x + inset, y), ImVec2(max.x - inset, y), line,
                  i == 0 ? thickness * 1.6f : thickness);
  }
}

void drawAmbientGlow(ImDrawList* list, ImVec2 min, ImVec2 max, float intensity) {
  if (intensity <= 0.01f) {
    return;
  }
  const float w = max.x - min.x;
  const float hgt = max.y - min.y;
  // All radii derive from the width alone: a width of 1000 gives circles of 280, 126 and 154.
  const float r = 0.28f * w;
  const ImVec2 a(min.x + 0.18f * w, min.y + 0.12f * hgt);
  filledCircle(list, a, r, vec4ToU32(Brand::RoyalBlue, intensity * 0.04f));
  filledCircle(list, a, 0.45f * r, vec4ToU32(Brand::Cyan, intensity * 0.03f));
  const ImVec2 b(max.x - 0.12f * w, min.y + 0.35f * hgt);
  filledCircle(list, b, 0.55f * r, vec4ToU32(Brand::RoyalBlue, intensity * 0.03f));
}

void drawGlassPanel(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, float alpha) {
  const ImVec4& p = Brand::NavyPanel;
  // The colour's own alpha byte is masked out below and replaced by this one. Panel alpha 1, alpha
  // 0.5 and opacity 0.8 give 102. The product must stay within 0..1, since bits above the byte are
  // lost in the shift.
  const auto fillAlpha = static_cast<uint32_t>(alpha * p.w * surfaceOpacity * 255.0f);
  fillRect(list, min, max, (vec4ToU32(p) & 0x00FFFFFFu) | fillAlpha << 24, rounding);
  const uint32_t border = semanticColor(SemanticColor::Border);
  // The outline follows alpha but not the surface opacity, so it keeps its strength when the fill
  // is made more see-through.
  const auto borderAlpha = static_cast<uint32_t>(alpha * static_cast<float>(border >> 24));
  const uint32_t outline = (border & 0x00FFFFFFu) | borderAlpha << 24;
  if (borderAlpha != 0) {
    list->AddRect(min, max, outline, rounding, 0, 1.0f);
  }
}

void drawMediaCard(ImDrawList* list, const ImRect& rect, float rounding, bool selected, bool hovered,
                   bool focused) {
  ImVec4 fill = colorFromU32(semanticColor(SemanticColor::Panel));
  fill.w *= surfaceOpacity;
  fillRect(list, rect.Min, rect.Max, ImGui::ColorConvertFloat4ToU32(fill), rounding);
  uint32_t outline;
  // Focus wins over selection, and hover only matters when neither applies; it raises the border's
  // alpha from 158 to 242 of 255 before the surface opacity.
  if (focused) {
    outline = semanticColor(SemanticColor::AccentSoft);
  } else if (selected) {
    outline = semanticColor(SemanticColor::Accent);
  } else {
    ImVec4 b = colorFromU32(semanticColor(SemanticColor::Border));
    b.w = (hovered ? 242.0f / 255.0f : 158.0f / 255.0f) * surfaceOpacity;
    outline = ImGui::ColorConvertFloat4ToU32(b);
  }
  list->AddRect(rect.Min, rect.Max, outline, rounding, 0, selected || focused ? 1.8f : 1.0f);
}

void tableHeadersRow() {
  ImGuiContext& g = *GImGui;
  ImGuiTable* table = g.CurrentTable;
  if (!table) {
    return;
  }
  // The wrap widths below come from the columns, so their layout must be settled first.
  if (!table->IsLayoutLocked) {
    ImGui::TableUpdateLayout(table);
  }
  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, 0.0f);
  if (table->HostSkipItems) {
    return;
  }
  const int count = ImGui::TableGetColumnCount();
  const bool sortable = (table->Flags & ImGuiTableFlags_Sortable) != 0;
  const float fontSize = ImGui::GetFontSize();
  // Cuts the hidden id off a title: "Size##a" is measured and drawn as "Size", and "##a" as
  // nothing.
  auto labelEnd = [](const char* name) {
    const char* hash = std::strstr(name, "##");
    return hash ? hash : name + std::strlen(name);
  };
  // Keeps two font sizes free for the sort arrow in columns that can be sorted, for example 32 at
  // a font size of 16.
  auto room = [&](int column) {
    return sortable && !(ImGui::TableGetColumnFlags(column) & ImGuiTableColumnFlags_NoSort) ? 2.0f * fontSize
                                                                                            : 0.0f;
  };
  // Measure: the row becomes as tall as the tallest wrapped title.
  for (int n = 0; n < count; ++n) {
    if (!ImGui::TableSetColumnIndex(n)) {
      continue;
    }
    const char* name = ImGui::TableGetColumnName(n);
    if (!name) {
      name = "";
    }
    // The floor of 1 matters because ImGui takes a wrap width of 0 or less as no wrapping.
    const float wrap = std::max(ImGui::GetContentRegionAvail().x - room(n), 1.0f);
    if (name != labelEnd(name)) {
      // A zero-width item raises the row's height without widening the column.
      ImGui::Dummy(ImVec2(0.0f, ImGui::CalcTextSize(name, labelEnd(name), false, wrap).y));
    }
  }
  // Draw: ImGui's header keeps hover, sorting and the context menu; the
  // wrapped title is drawn over it.
  for (int n = 0; n < count; ++n) {
    if (!ImGui::TableSetColumnIndex(n)) {
      continue;
    }
    const char* name = ImGui::TableGetColumnName(n);
    if (!name) {
      name = "";
    }
    const char* end = labelEnd(name);
    const float wrap = std::max(ImGui::GetContentRegionAvail().x - room(n), 1.0f);
    // Taken before TableHeader, which moves the cursor on.
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushID(n);
    // The label shows nothing and is the same for each column, so the pushed index is what keeps
    // their ids apart.
    ImGui::TableHeader("##header");
    ImGui::PopID();
    const uint32_t textColor = ImGui::GetColorU32(ImGuiCol_Text);
    if (name != end && (textColor >> 24) != 0) {
      ImDrawList* list = ImGui::GetWindowDrawList();
      const ImVec4 clip = list->_CmdHeader.ClipRect;
      list->AddText(ImGui::GetFont(), fontSize, start, textColor, name, end, wrap, &clip);
    }
    ImGuiTableColumn& column = table->Columns[n];
    // Records the right edge of the unwrapped title, so that fitting a column can give it a single
    // line. A start at 100, a title 80 wide and 32 of room give 212.
    const float ideal = start.x + ImGui::CalcTextSize(name, end).x + room(n);
    column.ContentMaxXHeadersIdeal = std::max(column.ContentMaxXHeadersIdeal, ideal);
  }
}

AssetSpan embeddedUiAsset(const char* name) {
  // A null name is looked up as an empty one, because a string_view must not be built from a null
  // pointer.
  const EmbeddedUiAssets::Asset a =
      EmbeddedUiAssets::find(name ? std::string_view(name) : std::string_view());
  return {a.data, a.size};
}

SDL_Surface* loadUiBmp(const char* name) {
  const AssetSpan a = embeddedUiAsset(name);
  if (!a.data) {
    return nullptr;
  }
  SDL_IOStream* io = SDL_IOFromConstMem(a.data, a.size);
  if (!io) {
    return nullptr;
  }
  // Passing true makes SDL close the stream even when decoding fails. The caller owns the returned
  // surface.
  return SDL_LoadBMP_IO(io, true);
}

bool loadBmpUserTexture(const char* name, ImTextureData*& texture, int& width, int& height, bool& attempted) {
  // An existing texture returns at once without writing width and height, so the caller must keep
  // all three together.
  if (texture) {
    return true;
  }
  if (attempted) {
    return false;
  }
  SDL_Surface* decoded = loadUiBmp(name);
  if (!decoded) {
    return false;
  }
  SDL_Surface* rgba = SDL_ConvertSurface(decoded, SDL_PIXELFORMAT_RGBA32);
  if (!rgba) {
    SDL_DestroySurface(decoded);
    return false;
  }
  if (!rgba->pixels || rgba->w < 1 || rgba->h < 1) {
    SDL_DestroySurface(rgba);
    SDL_DestroySurface(decoded);
    return false;
  }
  attempted = true;
  auto* tex = IM_NEW(ImTextureData)();
  tex->Create(ImTextureFormat_RGBA32, rgba->w, rgba->h);
  tex->UseColors = true;
  for (int y = 0; y < rgba->h; ++y) {
    // Copied row by row, because a surface's pitch may be larger than width x 4.
    std::memcpy(tex->GetPixelsAt(0, y), static_cast<const unsigned char*>(rgba->pixels) + y * rgba->pitch,
                static_cast<size_t>(rgba->w) * 4);
  }
  // ImGui keeps the pointer, so the texture has to stay alive until it is unregistered.
  ImGui::RegisterUserTexture(tex);
  texture = tex;
  width = rgba->w;
  height = rgba->h;
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(decoded);
  return true;
}

}  // namespace UITheme
