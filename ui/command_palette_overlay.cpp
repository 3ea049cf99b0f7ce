// The open command palette: a dimmed backdrop, the search row, the ranked
// results in group bands as far as they fit, the footer, and the keys,
// gamepad buttons and clicks that move, run or close. k is the window
// layout scale, s the interface scale.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/command_palette.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

using UITheme::SemanticColor;

// Swaps the top byte of a packed colour, its alpha, for one given on a 0 to 255 scale, and keeps
// the three colour bytes below it. The clamp comes before the cast because converting a float
// outside the target's range is undefined. With alpha 184 and a surface opacity of 0.5 the caller
// passes 92, so the top byte becomes 0x5C; fractions are cut off, not rounded.
ImU32 semanticAlpha(SemanticColor c, float alpha) {
  const uint32_t packed = UITheme::semanticColor(c);
  const float a = std::clamp(alpha, 0.0f, 255.0f);
  return (packed & 0x00FFFFFFu) | (static_cast<uint32_t>(a) << 24);
}
// Here alpha is a factor with 1 as the default, unlike semanticAlpha, which takes 0 to 255. A byte
// value therefore has to be divided first, as in 204 / 255 = 0.8 for the selection bar.
ImU32 brand(const ImVec4& c, float alphaFactor = 1.0f) {
  return UITheme::vec4ToU32(c, alphaFactor);
}

// Matches by text and returns the caption constant, still untranslated: the caller passes it
// through UI::tr.
const char* groupCaption(const std::string& group) {
  if (group == UI::Text::GoTo) {
    return UI::Text::GOTO;
  }
  if (group == UI::Text::Games) {
    return UI::Text::GAMES;
  }
  if (group == UI::Text::Cheats_eea24682) {
    return UI::Text::CHEATS;
  }
  if (group == UI::Text::Actions) {
    return UI::Text::ACTIONS;
  }
  if (group == UI::Text::Settings) {
    return UI::Text::SETTINGS;
  }
  // An unlisted group is its own caption. The pointer borrows from the argument, so it must not
  // outlive the entry that holds the string.
  return group.c_str();
}

// Draws a square of side 12k centred on c, then marks that tell the groups apart. Everything is a
// multiple of k, so the icon keeps its proportions at any layout scale.
void drawGlyph(ImDrawList* l, const std::string& group, ImVec2 c, float k, ImU32 col) {
  const float h = 6.0f * k;
  const ImVec2 a(c.x - h, c.y - h), b(c.x + h, c.y + h);
  l->AddRect(a, b, col, 2.0f * k, 0, 1.0f * k);
  const float w = b.x - a.x, ht = b.y - a.y;
  if (group == UI::Text::Games) {
    l->AddLine(ImVec2(a.x + 2 * k, a.y + 0.72f * ht), ImVec2(b.x - 2 * k, a.y + 0.72f * ht), col, k);
    l->AddLine(ImVec2(c.x, a.y + 2.5f * k), ImVec2(c.x, a.y + 0.55f * ht), col, k);
  } else if (group == UI::Text::Cheats_eea24682) {
    l->AddLine(ImVec2(a.x + 3 * k, c.y), ImVec2(b.x - 3 * k, c.y), col, k);
    l->AddLine(ImVec2(c.x, a.y + 3 * k), ImVec2(c.x, b.y - 3 * k), col, k);
  } else if (group == UI::Text::Actions) {
    // This arrowhead sticks out of the box, its tip 10k from the centre. A row puts the centre at
    // 18k and its text at 36k, which leaves 8k of air; a longer tip would eat into that.
    l->AddTriangleFilled(ImVec2(b.x, c.y - 3 * k), ImVec2(b.x, c.y + 3 * k), ImVec2(b.x + 4 * k, c.y), col);
  } else if (group == UI::Text::Settings) {
    // Three lines at 28, 50 and 72 percent of the height, with knobs at 30, 50 and 70 percent of
    // the width, so the knobs step down to the right.
    for (int i = 0; i < 3; ++i) {
      const float y = a.y + (0.28f + 0.22f * static_cast<float>(i)) * ht;
      l->AddLine(ImVec2(a.x + 2 * k, y), ImVec2(b.x - 2 * k, y), col, k);
      l->AddCircleFilled(ImVec2(a.x + (0.3f + 0.2f * static_cast<float>(i)) * w, y), 1.3f * k, col, 8);
    }
  } else {
    l->AddLine(ImVec2(a.x, a.y + 0.3f * ht), ImVec2(b.x, a.y + 0.3f * ht), col, k);
  }
}

}  // namespace

void AppUI::drawCommandPaletteOverlay() {
  if (!palette.paletteOpen) {
    return;
  }
  // The entries are rebuilt on every frame the palette is open, so an index into them holds for
  // this frame alone. What survives between frames is paletteSelection, a position in the ranked
  // list and not a particular entry.
  rebuildCommandPaletteEntries();
  std::vector<UI::CommandPalette::SearchItem> items;
  items.reserve(palette.commandPaletteEntries.size());
  for (const CommandPaletteEntry& e : palette.commandPaletteEntries) {
    // Items must keep the order of the entries, one for one: the ranked indices are computed on
    // items but used on commandPaletteEntries.
    items.push_back({e.group, e.title, e.keywords, e.disabled, e.order});
  }
  const std::vector<size_t> ranked = UI::CommandPalette::rankedIndices(items, palette.paletteQuery, 18);
  const int count = static_cast<int>(ranked.size());
  // The list may have shrunk since the last frame. Selection 7 with three results left becomes 2;
  // an empty list or a negative value gives 0. A tighter clamp follows once it is known how many
  // rows fit.
  if (count == 0 || palette.paletteSelection < 0) {
    palette.paletteSelection = 0;
  } else {
    palette.paletteSelection = std::min(palette.paletteSelection, count - 1);
  }

  const float k = scaleMetrics.layoutScale, s = uiScale, o = UITheme::surfaceOpacity;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Closing and running are noted while the windows are built and carried out after the last End,
  // so the entries and ranked indices stay put for both passes. An activate of -1 means nothing
  // was chosen.
  bool close = false;
  int activate = -1;
  int visible = 0;  // results that fit above the footer

  // Backdrop: a click anywhere outside the palette closes it.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse;
  if (ImGui::Begin("##command_palette_backdrop", nullptr, fixed | ImGuiWindowFlags_NoBackground)) {
    // The backdrop is raised here and the palette window after it. That order puts the palette on
    // top, so clicks inside it do not reach the backdrop's full-size button.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::GetWindowDrawList()->AddRectFilled(vp->Pos, vp->Pos + vp->Size,
                                              semanticAlpha(SemanticColor::Card, 184.0f * o));
    ImGui::SetCursorScreenPos(vp->Pos);
    if (ImGui::InvisibleButton("##command_palette_backdrop_close", vp->Size)) {
      close = true;
    }
  }
  ImGui::End();
  ImGui::PopStyleVar(2);

  // Leaves at least 24k free at each side, 90k above and 40k below. At k = 1, a 500 by 400
  // viewport gives 452 by 270 instead of the full 560 by 318.
  const float W = std::min(560.0f * k, vp->Size.x - 48.0f * k);
  const float H = std::min(318.0f * k, vp->Size.y - 90.0f * k - 40.0f * k);
  const ImVec2 pos(vp->Pos.x + vp->Size.x * 0.5f - W * 0.5f, vp->Pos.y + 90.0f * k);
  ImGui::SetNextWindowPos(pos);
  // A tiny viewport can make W or H zero or negative, and Dear ImGui reads a zero size as a
  // request to auto-fit that axis, hence the floor of 1.
  ImGui::SetNextWindowSize(ImVec2(std::max(W, 1.0f), std::max(H, 1.0f)));
  if (palette.paletteFocusQuery) {
    ImGui::SetNextWindowFocus();
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f * k);
  // The panel's alpha is forced to full so the dimmed page never shows through the results,
  // whatever the surface opacity. The border instead has its own alpha scaled by it: 128 at
  // opacity 0.5 becomes 64.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, UITheme::semanticColor(SemanticColor::Panel) | IM_COL32_A_MASK);
  const uint32_t border = UITheme::semanticColor(SemanticColor::Border);
  ImGui::PushStyleColor(ImGuiCol_Border,
                        semanticAlpha(SemanticColor::Border, static_cast<float>(border >> 24) * o));
  const bool shown = ImGui::Begin(
      "##command_palette", nullptr,
      fixed | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar);
  // Begin has already used these values. They are popped before any content so the widgets inside
  // do not inherit them, and outside the branch so the stacks balance when the window is not
  // shown.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  if (shown) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    // A null font keeps the current face and changes the size alone. The matching PopFont is at
    // the end of this same branch.
    ImGui::PushFont(nullptr, ImGui::GetStyle().FontSizeBase * 0.92f);
    ImDrawList* l = ImGui::GetWindowDrawList();
    const float f = ImGui::GetFontSize();
    const ImVec2 wMin = ImGui::GetWindowPos(), wMax = wMin + ImGui::GetWindowSize();
    const float left = wMin.x + 18.0f * k, right = wMax.x - 18.0f * k;
    // Padding that brings the query field to about 24 pixels, but never below 4k. At k = 1, a 14
    // pixel font gets 5 and a field of 24; a 20 pixel font would get 2, so the floor makes it 4
    // and the field 28.
    const float p = std::max(std::trunc((24.0f - f) / 2.0f), 4.0f * k);
    const float searchTop = wMin.y + 14.0f * k;
    const float searchH = std::max(f + 2.0f * p + 16.0f * k, 40.0f * k);
    const float searchMid = searchTop + searchH * 0.5f;
    const float rowH = std::max(f + 32.0f * k, 44.0f * k);
    const float headerH = 22.0f * k;
    const float resultsTop = searchTop + searchH + 14.0f * k;
    // The footer's top edge, and the line no result row may cross. The 58k below it have to hold
    // two lines of text, for when the legend does not fit beside the hints.
    const float limit = wMax.y - 58.0f * k;

    recordGuiTourSurface(palette.paletteQuery[0] ? "command-palette-search" : "command-palette-default");

    // Measuring pass.
    {
      // Counts the rows that fit, with the same heights and caption rule as the drawing pass;
      // change one and the other must follow. At k = 1 with a 14 pixel font and the full 318
      // height, 192 remain. The first row takes 22 + 46 = 68 and the next two in its group 46
      // each, making 160; a fourth would need 206, so visible is 3.
      float y = resultsTop;
      const std::string* group = nullptr;
      for (int i = 0; i < count; ++i) {
        const CommandPaletteEntry& e = palette.commandPaletteEntries[ranked[static_cast<size_t>(i)]];
        float need = rowH;
        // A caption is due whenever the group differs from the row before, so a group that comes
        // back later in the ranking is captioned again.
        if (!group || *group != e.group) {
          need += headerH;
        }
        // Stops at the first row that does not fit, even if a later one without a caption would.
        // The visible rows are thus the leading part of the ranked list, and one index serves
        // both.
        if (y + need > limit) {
          break;
        }
        y += need;
        group = &e.group;
        ++visible;
      }
    }
    // Keeps the selection on a row that is drawn. There is no scrolling, so a result past this
    // point can be reached only by narrowing the query.
    if (visible >= 1) {
      palette.paletteSelection = std::min(palette.paletteSelection, visible - 1);
    }

    // Search row: magnifier, the ESC key cap, the query field.
    const ImU32 cyan = brand(UITheme::Brand::Cyan);
    const ImVec2 mc(left + 18.0f * k, searchMid);
    l->AddCircle(mc, 5.0f * k, cyan, 16, 1.5f * k);
    // The handle runs at 45 degrees from 4k to 8k off the centre (0.7071 turns the equal x and y
    // offsets into distances), so it starts just inside the 5k ring.
    l->AddLine(mc + ImVec2(4.0f, 4.0f) * (k * 0.7071f), mc + ImVec2(8.0f, 8.0f) * (k * 0.7071f), cyan,
               1.5f * k);

    const ImVec2 escText = ImGui::CalcTextSize("ESC");
    const ImVec2 capSize(std::max({escText.x + 12.0f * k, 24.0f}), std::max({escText.y + 6.0f * k, 24.0f}));
    const ImVec2 capMax(right - 6.0f * k, searchMid + capSize.y * 0.5f);
    const ImVec2 capMin = capMax - capSize;
    ImGui::SetCursorScreenPos(capMin);
    // An invisible button is skipped by keyboard and gamepad navigation unless EnableNav is given;
    // the result rows need it for the same reason.
    if (ImGui::InvisibleButton("##command_palette_close", capSize, ImGuiButtonFlags_EnableNav)) {
      close = true;
    }
    const bool capHovered = ImGui::IsItemHovered();
    const bool capFocused = ImGui::IsItemFocused() && GImGui->NavCursorVisible;
    l->AddRectFilled(capMin, capMax,
                     capHovered ? semanticAlpha(SemanticColor::Accent, 28.0f * o)
                                : semanticAlpha(SemanticColor::Card, 96.0f * o),
                     4.0f * k);
    l->AddRect(capMin, capMax, capHovered ? cyan : UITheme::semanticColor(SemanticColor::Border), 4.0f * k, 0,
               k);
    l->AddText(capMin + (capSize - escText) * 0.5f, capHovered ? cyan : brand(UITheme::Brand::TextMuted),
               "ESC");
    // The focus ring appears during keyboard or gamepad navigation, not after a mouse click. Its
    // alpha is not multiplied by the surface opacity, so it stays visible on faint surfaces.
    if (capFocused) {
      l->AddRect(capMin, capMax, semanticAlpha(SemanticColor::AccentSoft, 234.0f), 4.0f * k, 0, 1.2f * k);
    }

    const float fieldLeft = left + 38.0f * k;
    // The field ends 8k short of the key cap. The floor matters because Dear ImGui takes a
    // negative item width as a distance from the right edge.
    const float fieldW = std::max(capMin.x - 8.0f * k - fieldLeft, 1.0f);
    const float fieldH = f + 2.0f * p;
    ImGui::SetCursorScreenPos(ImVec2(fieldLeft, searchMid - fieldH * 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, p));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, ImVec4(0, 0, 0, 0));
    ImGui::SetNextItemWidth(fieldW);
    // The focus call applies to the next item, so it has to come right before the input. Clearing
    // the flag makes this a single request; left set, it would pull focus back to the field on
    // every frame.
    if (palette.paletteFocusQuery) {
      ImGui::SetKeyboardFocusHere();
      palette.paletteFocusQuery = false;
    }
    ImGui::InputTextWithHint("##command_palette_query", UI::tr(UI::Text::SearchGamesSettingsActions),
                             palette.paletteQuery, sizeof palette.paletteQuery);
    // Up and Down move the selection while typing, not the focus.
    if (ImGui::IsItemActive()) {
      // The mask holds back Dear ImGui's own focus movement; IsKeyPressed below still sees both
      // arrows.
      GImGui->ActiveIdUsingNavDirMask |= (1u << ImGuiDir_Up) | (1u << ImGuiDir_Down);
    }
    // Read here because it describes the last submitted item, and the rows drawn later would
    // replace it.
    const ImRect queryRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::PopStyleColor(3);
    ImGui::PopStyleVar();

    // Keys, with repeat; the selection does not wrap.
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, true) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, true)) {
      close = true;
    }
    // With no visible row the Down clamp would yield -1. The keys are handled before the drawing
    // pass, so the highlight moves in the same frame, and Enter picks the row an arrow key has
    // just reached.
    if (visible >= 1) {
      if (ImGui::IsKeyPressed(ImGuiKey_DownArrow, true) ||
          ImGui::IsKeyPressed(ImGuiKey_GamepadDpadDown, true) ||
          ImGui::IsKeyPressed(ImGuiKey_GamepadLStickDown, true)) {
        palette.paletteSelection = std::min(palette.paletteSelection + 1, visible - 1);
      }
      if (ImGui::IsKeyPressed(ImGuiKey_UpArrow, true) || ImGui::IsKeyPressed(ImGuiKey_GamepadDpadUp, true) ||
          ImGui::IsKeyPressed(ImGuiKey_GamepadLStickUp, true)) {
        palette.paletteSelection = std::max(palette.paletteSelection - 1, 0);
      }
      if (ImGui::IsKeyPressed(ImGuiKey_Enter, true) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true) ||
          ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, true)) {
        activate = palette.paletteSelection;
      }
    }

    l->AddLine(ImVec2(left, searchTop + searchH + 12.0f * k), ImVec2(right, searchTop + searchH + 12.0f * k),
               UITheme::semanticColor(SemanticColor::Border), k);

    const ImU32 disabledText = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    // Shown when nothing matched, not when matches exist but the window is too short for a row.
    if (count == 0) {
      const std::string line =
          std::string(UI::tr(UI::Text::NoResultsFor)) + "\"" + palette.paletteQuery + "\"";
      l->AddText(ImVec2(left, resultsTop), disabledText, line.c_str());
    }

    // Drawing pass.
    std::array<ImRect, 4> targetRows{};  // the first result rows, for a capture's receipt
    {
      float y = resultsTop;
      const std::string* group = nullptr;
      for (int i = 0; i < visible; ++i) {
        const CommandPaletteEntry& e = palette.commandPaletteEntries[ranked[static_cast<size_t>(i)]];
        if (!group || *group != e.group) {
          l->AddText(ImVec2(left + 12.0f * k, y + 5.0f * k), disabledText, UI::tr(groupCaption(e.group)));
          y += headerH;
        }
        group = &e.group;
        const ImVec2 rMin(left, y), rMax(right, y + rowH);
        if (i < int(targetRows.size())) {
          // Slots beyond the visible rows keep their zero rectangles.
          targetRows[size_t(i)] = ImRect(rMin, rMax);
        }
        const bool selected = i == palette.paletteSelection;
        if (selected) {
          l->AddRectFilled(rMin, rMax, semanticAlpha(SemanticColor::Accent, 31.0f * o), 8.0f * k);
          l->AddRectFilled(rMin, ImVec2(rMin.x + 2.0f * k, rMax.y),
                           brand(UITheme::Brand::Cyan, 204.0f / 255.0f), 2.0f * k);
        }
        const ImU32 dis = UITheme::semanticColor(SemanticColor::TextDisabled);
        const ImU32 titleCol = e.disabled ? dis : brand(UITheme::Brand::TextPrimary);
        const ImU32 subCol = e.disabled ? dis : brand(UITheme::Brand::TextMuted);
        const ImU32 glyphCol = e.disabled ? dis : (selected ? cyan : brand(UITheme::Brand::TextMuted));
        drawGlyph(l, e.group, ImVec2(rMin.x + 18.0f * k, (rMin.y + rMax.y) * 0.5f), k, glyphCol);
        // Game and cheat titles are shown exactly as stored; titles of the other groups are text
        // keys and go through UI::tr.
        const bool asStored = e.group == UI::Text::Games || e.group == UI::Text::Cheats_eea24682;
        l->AddText(ImVec2(rMin.x + 36.0f * k, rMin.y + 7.0f * k), titleCol,
                   asStored ? e.title.c_str() : UI::tr(e.title.c_str()));
        const char* subtitle;
        // Tested ahead of the group, so a disabled row tells why it cannot run instead of what
        // kind it is.
        if (e.disabled) {
          const int t = e.action.type;
          subtitle = t == ResetConsole || t == SaveStateSlot || t == LoadStateSlot || t == RecordMovie
                         ? UI::Text::NeedsARunningROM
                         : UI::Text::Unavailable;
        } else if (e.group == UI::Text::GoTo) {
          subtitle = UI::Text::Section;
        } else if (e.group == UI::Text::Games) {
          subtitle = UI::Text::Game;
        } else if (e.group == UI::Text::Cheats_eea24682) {
          subtitle = UI::Text::Cheat;
        } else if (e.group == UI::Text::Settings) {
          subtitle = UI::Text::PathSettings;
        } else {
          subtitle = UI::Text::Command;
        }
        l->AddText(ImVec2(rMin.x + 36.0f * k, rMin.y + 25.0f * k), subCol, UI::tr(subtitle));
        // A return-key arrow, left off disabled rows even when they are selected.
        if (selected && !e.disabled) {
          const float x = rMax.x - 14.0f * k, m = (rMin.y + rMax.y) * 0.5f, t = 1.25f * k;
          l->AddLine(ImVec2(x, m - 3.85f * k), ImVec2(x, m), cyan, t);
          l->AddLine(ImVec2(x, m), ImVec2(x - 8.0f * k, m), cyan, t);
          l->AddLine(ImVec2(x - 8.0f * k, m), ImVec2(x - 5.0f * k, m - 3.0f * k), cyan, t);
          l->AddLine(ImVec2(x - 8.0f * k, m), ImVec2(x - 5.0f * k, m + 3.0f * k), cyan, t);
        }
        // All rows use the same button label, so the index on the ID stack is what keeps their IDs
        // distinct.
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(rMin);
        if (ImGui::InvisibleButton("##command_palette_row", rMax - rMin, ImGuiButtonFlags_EnableNav)) {
          activate = i;
        }
        const bool focused = ImGui::IsItemFocused() && GImGui->NavCursorVisible;
        if (ImGui::IsItemHovered() || focused) {
          // Hover and navigation focus both move the one selection the arrow keys use. This row's
          // background is already drawn, so its highlight follows on the next frame.
          palette.paletteSelection = i;
        }
        if (focused) {
          l->AddRect(rMin, rMax, semanticAlpha(SemanticColor::AccentSoft, 234.0f), 6.0f * k, 0, 1.3f * k);
          if (guiTour.active) {
            tourMarks().focusLabel = "command-palette-row";
          }
        }
        ImGui::PopID();
        if (e.disabled) {
          recordGuiTourSurface("command-palette-disabled");
        }
        y += rowH;
      }
    }

    // Footer: key hints, and the group legend beside them or below.
    l->AddLine(ImVec2(left, limit), ImVec2(right, limit), UITheme::semanticColor(SemanticColor::Border), k);
    const char* hint = UI::tr(UI::Text::UpDownNavEnterAOpenEscBClose);
    const char* legend = UI::tr(UI::Text::GamesSectionsSettingsCheatsActions);
    const float hintW = ImGui::CalcTextSize(hint).x, legendW = ImGui::CalcTextSize(legend).x;
    l->AddText(ImVec2(left, limit + 9.0f * k), disabledText, hint);
    // Both texts share a line if at least 18k stays between them. At k = 1 and full width there
    // are 524 pixels: 260 + 240 + 18 = 518 fits, while a legend of 250 makes 528 and drops to the
    // second line.
    if (18.0f * k + hintW + legendW <= right - left) {
      l->AddText(ImVec2(right - legendW, limit + 9.0f * k), disabledText, legend);
    } else {
      l->AddText(ImVec2(left, limit + 29.0f * k), disabledText, legend);
    }

    if (guiTour.active) {
      auto rect = [](ImVec2 a, ImVec2 b) { return GuiTour::Rect{a.x, a.y, b.x, b.y}; };
      guiTour.paletteInputBounds = rect(queryRect.Min, queryRect.Max);
      guiTour.palettePanelBounds = rect(wMin, wMax);
      guiTour.paletteFooterTop = limit;
      // targetRows and the tour's paletteTargetRects both hold four rectangles; the loop runs on
      // the first one's size, so they must be resized together.
      for (size_t i = 0; i < targetRows.size(); ++i)
        guiTour.paletteTargetRects[i] = rect(targetRows[i].Min, targetRows[i].Max);
    }
    ImGui::PopFont();
  }
  ImGui::End();

  // A chosen row wins over a close request from the same frame. The entry is copied, not
  // referenced, so it stays valid even if running it changes the entry list.
  if (activate >= 0 && activate < visible) {
    const CommandPaletteEntry entry = palette.commandPaletteEntries[ranked[static_cast<size_t>(activate)]];
    activateCommandPaletteEntry(entry);
  } else if (close) {
    closeCommandPalette();
  }
}
