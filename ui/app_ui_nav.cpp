// The navigation drawer: the column at the window's left edge through which
// the user moves between pages. Persistent and labelled in wide windows; a
// rail of icons in narrow ones that slides open over the page on hover,
// focus or its menu button.
// ImVec2 arithmetic.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

// Draws the drawer afresh each frame from the width and openness it is handed, and works out at
// the end of the frame how far open it should be next. This table sets the rows' order and
// grouping; the drawing loop walks it, and a pressed row goes by its index to activateNavRow,
// which queues an action or changes the page. The nav fields carry the state between frames: the
// open amount, a dismissal that keeps the drawer shut under a resting pointer, and a pending wish
// to focus the current row. Openness is eased once, and one threshold on it decides whether
// labels, the close button and keyboard focus are available.
const AppUI::NavItem UI::kNavItems[10] = {
    {AppUI::Home, UI::Text::Home, "PLAY", 0},
    {AppUI::Library, UI::Text::Library, "PLAY", 0},
    {AppUI::SaveStates, UI::Text::SaveStates, "PLAY", 0},
    {AppUI::Movies, UI::Text::Movies, "PLAY", 0},
    {AppUI::Controls, UI::Text::Controls, "PLAY", 0},
    {AppUI::Cheats, UI::Text::Cheats_eea24682, "TOOLS", 0},
    {AppUI::MemoryLab, UI::Text::MemoryLab, "TOOLS", 0},
    {AppUI::Debugger, UI::Text::Debugger, "TOOLS", AppUI::OpenDebuggerWorkspace},
    {AppUI::Settings, UI::Text::Settings, "SYSTEM", 0},
    {AppUI::About, UI::Text::About, "SYSTEM", 0},
};

namespace {

using UITheme::SemanticColor;

// Scales the theme colour's own alpha, held in the top byte, and keeps its red, green and blue.
// The factor is clamped so the product cannot overflow the byte; an alpha of 255 at 0.5 gives
// 127.5, cut to 127.
ImU32 semanticAlpha(SemanticColor c, float alphaFactor) {
  const uint32_t packed = UITheme::semanticColor(c);
  const float a = static_cast<float>(packed >> 24) * std::clamp(alphaFactor, 0.0f, 1.0f);
  return (packed & 0x00FFFFFFu) | static_cast<uint32_t>(a) << 24;
}

// Replaces the colour's alpha instead of scaling it. The new value runs from 0 to 255, not 0 to 1,
// and loses its fraction.
ImU32 rgbAlphaByte(SemanticColor c, float alpha255) {
  return (UITheme::semanticColor(c) & 0x00FFFFFFu) | static_cast<uint32_t>(std::clamp(alpha255, 0.0f, 255.0f))
                                                         << 24;
}

float smoothstep(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

// The row glyphs: line art in a 24 s box centred on c.
void drawGlyph(ImDrawList* l, int panel, ImVec2 c, float s, ImU32 col) {
  const float u = 12.0f * s;  // half the box
  const float t = 1.4f * s;
  // Maps glyph coordinates, where -1 to 1 spans the box and y grows downward, to screen pixels, so
  // that each shape below scales with s and moves with c.
  auto P = [&](float x, float y) { return ImVec2(c.x + x * u, c.y + y * u); };
  switch (panel) {
    case AppUI::Home: l->AddTriangleFilled(P(-0.45f, -0.6f), P(-0.45f, 0.6f), P(0.6f, 0.0f), col); break;
    case AppUI::Library:
      l->AddLine(P(-0.75f, -0.5f), P(-0.2f, -0.5f), col, t);
      l->AddLine(P(-0.2f, -0.5f), P(0.0f, -0.3f), col, t);
      l->AddRect(P(-0.75f, -0.3f), P(0.75f, 0.6f), col, 2.0f * s, 0, t);
      break;
    case AppUI::SaveStates:
      l->AddRect(P(-0.65f, -0.65f), P(0.65f, 0.65f), col, 2.0f * s, 0, t);
      l->AddRect(P(-0.35f, -0.65f), P(0.3f, -0.2f), col, 0.0f, 0, t);
      l->AddRect(P(-0.4f, 0.15f), P(0.4f, 0.65f), col, 0.0f, 0, t);
      break;
    case AppUI::Movies:
      l->AddCircle(c, 0.7f * u, col, 24, t);
      l->AddTriangleFilled(P(-0.2f, -0.32f), P(-0.2f, 0.32f), P(0.35f, 0.0f), col);
      break;
    case AppUI::Controls:
      l->AddRect(P(-0.22f, -0.7f), P(0.22f, 0.7f), col, 2.0f * s, 0, t);
      l->AddRect(P(-0.7f, -0.22f), P(0.7f, 0.22f), col, 2.0f * s, 0, t);
      break;
    case AppUI::Cheats:
      l->AddLine(P(-0.2f, -0.55f), P(-0.65f, 0.0f), col, t);
      l->AddLine(P(-0.65f, 0.0f), P(-0.2f, 0.55f), col, t);
      l->AddLine(P(0.2f, -0.55f), P(0.65f, 0.0f), col, t);
      l->AddLine(P(0.65f, 0.0f), P(0.2f, 0.55f), col, t);
      break;
    case AppUI::MemoryLab:
      l->AddCircle(P(-0.12f, -0.12f), 0.45f * u, col, 20, t);
      l->AddLine(P(0.2f, 0.2f), P(0.65f, 0.65f), col, t);
      break;
    case AppUI::Debugger:
      l->AddRect(P(-0.75f, -0.6f), P(0.75f, 0.35f), col, 2.0f * s, 0, t);
      l->AddLine(P(-0.45f, -0.35f), P(-0.2f, -0.12f), col, t);
      l->AddLine(P(-0.2f, -0.12f), P(-0.45f, 0.1f), col, t);
      l->AddLine(P(-0.3f, 0.65f), P(0.3f, 0.65f), col, t);
      l->AddLine(P(0.0f, 0.35f), P(0.0f, 0.65f), col, t);
      break;
    case AppUI::Settings:
      for (int i = 0; i < 3; ++i) {
        const float y = -0.5f + 0.5f * static_cast<float>(i);
        // The middle slider's knob sits to the right and the outer two to the left.
        const float knob = i == 1 ? 0.3f : -0.3f;
        l->AddLine(P(-0.7f, y), P(0.7f, y), col, t);
        l->AddCircleFilled(P(knob, y), 0.16f * u, col, 12);
      }
      break;
    case AppUI::About:
      l->AddCircle(c, 0.7f * u, col, 24, t);
      l->AddLine(P(0.0f, -0.1f), P(0.0f, 0.4f), col, t);
      l->AddCircleFilled(P(0.0f, -0.35f), 0.1f * u, col, 8);
      break;
    default: break;
  }
}

}  // namespace

int AppUI::navPulseAlpha(double clock) {
  const double phase = std::fmod(clock, 3.2) / 3.2;
  const double p = std::clamp(((std::sin(2.0 * IM_PI * phase) * 0.5 + 0.5) * 12.0 + 32.0) / 255.0, 0.0, 1.0);
  return static_cast<int>(p * 255.0);
}

// The index must be a valid position in kNavItems; it is not checked. Whichever branch runs, the
// drawer is closed afterwards.
void AppUI::activateNavRow(int index) {
  const NavItem& item = UI::kNavItems[index];
  // The Debugger row depends on the game: while one runs it queues the action from the table,
  // otherwise it opens as an ordinary page.
  if (item.panel == Debugger && gameRunning) {
    Action a;
    a.type = item.action;
    pushAction(std::move(a));
  } else if (item.panel == Debugger) {
    if (timeline.rewindTimelineOpen) {
      finishRewindTimeline(false, true);
    }
    showPage(Debugger, 1);
    // The row's highlight then depends on currentPanel alone, as drawFloatingNav also marks the
    // Debugger row while this flag is set.
    debuggerVisible = false;
  } else if (item.action != 0) {
    Action a;
    a.type = item.action;
    pushAction(std::move(a));
  } else {
    if (timeline.rewindTimelineOpen) {
      finishRewindTimeline(false, true);
    }
    const int request = item.panel == Library      ? 2
                        : item.panel == SaveStates ? 3
                        : item.panel == Settings   ? 4
                        : item.panel == Controls   ? 5
                                                   : 1;
    showPage(item.panel, request);
    // The directory is read here only when there are no entries yet; a filled list is shown as it
    // stands.
    if (item.panel == Library && libraryPage.libraryEntries.empty()) {
      refreshDirectory();
    }
    if (item.panel == Cheats) {
      cheats.cheatsPageField = 0;
    }
  }
  nav.navOpenAmount = 0.0f;
  // Without this the pointer, still resting on the clicked row, would slide the drawer open again
  // at once. drawFloatingNav clears it when the drawer has neither hover nor focus.
  nav.navDismissed = true;
  nav.navFocusCurrentRow = false;
  // Takes the focus off the drawer, which would otherwise count as focused and keep the dismissal
  // in force.
  ImGui::FocusWindow(nullptr);
}

void AppUI::drawFloatingNav(const ImVec2& origin, float height, float width, float railWidth,
                            float openness) {
  const float s = uiScale;
  const float o = UITheme::surfaceOpacity;
  // Shares the height left by the 72 header, the 64 footer and two 8 unit group gaps among ten
  // rows, within 34 to 48. At scale 1 a height of 600 gives 448 / 10 = 44.8; 720 would give 56.8
  // and is held to 48; 400 would give 24.8 and is raised to 34, so the last rows are clipped.
  const float rowH =
      std::max(34.0f * s, std::min(48.0f * s, (height - 72.0f * s - 64.0f * s - 16.0f * s) / 10.0f));
  const float e = smoothstep(openness);
  // Turns true just past halfway, at an openness of about 0.53. It is fixed for the whole frame,
  // so a button that changes navOpenAmount below does not mix the two layouts.
  const bool expanded = e > 0.55f;
  // A base size of 13 becomes 14.
  const float rowFont = ImGui::GetStyle().FontSizeBase * 1.0769231f;

  if (GuiTour::screenshotCapture(guiTour) && guiTour.currentStep == GuiTour::NavHoverOpen) {
    guiTour.navHoverX = origin.x + railWidth * 0.5f;
    guiTour.navHoverY = origin.y + height * 0.5f;
  }

  ImGui::SetCursorScreenPos(origin);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // With no spacing the rows stack without gaps, as the row height calculation assumes. The nested
  // list inherits this, so the styles are popped only after the outer child ends.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ImGuiWindowFlags noScroll = ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  // NavFlattened lets keyboard and gamepad navigation cross between the drawer and the window
  // around it, as if they were one.
  const bool visible =
      ImGui::BeginChild("##floating_nav", ImVec2(width, height), ImGuiChildFlags_NavFlattened, noScroll);
  bool hovered = false, focused = false;
  if (visible) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The child's own right edge: ImGui gives it whole pixels, so a sliding
    // drawer's fractional width would clip the edge line away.
    const float left = origin.x, top = origin.y, bottom = origin.y + height;
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x;
    list->AddRectFilled(origin, ImVec2(right, bottom), semanticAlpha(SemanticColor::Surface, o));
    // Inset by half its thickness, so that the whole line falls inside the child's clip rectangle.
    list->AddLine(ImVec2(right - 0.5f * s, top), ImVec2(right - 0.5f * s, bottom),
                  UITheme::semanticColor(SemanticColor::Border), s);
    // The tint covers only the part beyond the rail and grows with the eased openness, so the rail
    // itself keeps one colour while the drawer slides.
    if (e > 0.02f) {
      list->AddRectFilled(ImVec2(left + railWidth, top), ImVec2(right, bottom),
                          UITheme::vec4ToU32(UITheme::Brand::NavyPanel, e * 28.0f / 255.0f * o));
    }

    // Menu glyph square, centred on the rail, in the header.
    const float sq = 30.0f * s;
    const ImVec2 sqMin(left + railWidth * 0.5f - sq * 0.5f, top + 21.0f * s);
    const ImVec2 sqMax = sqMin + ImVec2(sq, sq);
    const ImVec2 sqC = (sqMin + sqMax) * 0.5f;
    if (!nav.navPersistent) {
      const ImU32 back = expanded ? semanticAlpha(SemanticColor::Card, o)
                                  : UITheme::vec4ToU32(UITheme::Brand::Cyan, 229.0f / 255.0f * o);
      list->AddRectFilled(sqMin, sqMax, back, 8.0f * s);
    }
    ImU32 strokes = UITheme::vec4ToU32(UITheme::Brand::TextMuted);
    if (!expanded) {
      ImVec4 accent = UITheme::Brand::Cyan;
      strokes = UIWidgets::contrastText(accent, 1.0f);
    }
    for (int i = -1; i <= 1; ++i) {
      const float y = sqC.y + static_cast<float>(i) * 4.0f * s;
      list->AddLine(ImVec2(sqC.x - 7.0f * s, y), ImVec2(sqC.x + 7.0f * s, y), strokes, 1.4f * s);
    }
    // Collapsed, the menu square is a button; expanded, it is only a drawing, and a drawer that is
    // not persistent is closed by the cross at its right.
    if (!expanded) {
      ImGui::SetCursorScreenPos(sqMin);
      if (ImGui::InvisibleButton("navDrawerMenuButton", ImVec2(sq, sq), ImGuiButtonFlags_EnableNav)) {
        nav.navOpenAmount = 1.0f;
        nav.navDismissed = false;
        // The request stays pending until the rows are expanded, because a collapsed row cannot
        // take the focus.
        nav.navFocusCurrentRow = true;
      }
      // The ring is tied to ImGui's navigation cursor, so focus gained by a mouse click alone does
      // not show it.
      if (ImGui::IsItemFocused() && GImGui->NavCursorVisible) {
        list->AddRect(sqMin, sqMax, rgbAlphaByte(SemanticColor::AccentSoft, 234.0f), 7.0f * s, 0, 1.3f * s);
      }
    } else {
      // Draw list calls ignore the style alpha by themselves; the colours below fade because they
      // pass through GetColorU32, which multiplies it in.
      ImGui::PushStyleVar(ImGuiStyleVar_Alpha, e);
      ImGui::PushFont(nullptr, rowFont);
      list->AddText(ImVec2(left + 60.0f * s, top + 24.0f * s),
                    ImGui::GetColorU32(UITheme::Brand::TextPrimary), UI::tr(UI::Text::Navigation));
      ImGui::PopFont();
      if (!nav.navPersistent) {
        const ImVec2 cMin(right - 38.0f * s, top + 20.0f * s);
        const ImVec2 cMax = cMin + ImVec2(24.0f * s, 24.0f * s);
        const ImU32 x = ImGui::GetColorU32(UITheme::Brand::TextMuted);
        list->AddLine(cMin + ImVec2(6 * s, 6 * s), cMax - ImVec2(6 * s, 6 * s), x, 1.2f * s);
        list->AddLine(ImVec2(cMin.x + 6 * s, cMax.y - 6 * s), ImVec2(cMax.x - 6 * s, cMin.y + 6 * s), x,
                      1.2f * s);
        ImGui::SetCursorScreenPos(cMin);
        if (ImGui::InvisibleButton("navDrawerCloseButton", cMax - cMin, ImGuiButtonFlags_EnableNav)) {
          nav.navOpenAmount = 0.0f;
          // The pointer is still over the drawer after the click, so hover must be overruled until
          // it leaves.
          nav.navDismissed = true;
          nav.navFocusCurrentRow = false;
        }
        if (ImGui::IsItemFocused() && GImGui->NavCursorVisible) {
          list->AddRect(cMin, cMax, rgbAlphaByte(SemanticColor::AccentSoft, 234.0f), 7.0f * s, 0, 1.3f * s);
        }
      }
      ImGui::PopStyleVar();
    }

    // Rows: clipped to their region, never scrolled.
    ImGui::SetCursorScreenPos(ImVec2(left, top + 72.0f * s));
    if (ImGui::BeginChild("##floating_nav_items",
                          ImVec2(width, std::max(height - 72.0f * s - 64.0f * s, 72.0f * s)),
                          ImGuiChildFlags_NavFlattened, noScroll | ImGuiWindowFlags_NoBackground)) {
      ImDrawList* rows = ImGui::GetWindowDrawList();
      const auto pulse = static_cast<float>(navPulseAlpha(uiClock));
      // The separators fade in with the drawer, up to about 86 of 255, and are invisible on the
      // closed rail.
      const float sepAlpha = std::clamp(e * 0.34f, 0.0f, 1.0f) * 255.0f;
      const char* group = "PLAY";
      for (int i = 0; i < 10; ++i) {
        const NavItem& item = UI::kNavItems[i];
        // Rows of one group must stand next to each other in the table, since a separator is drawn
        // wherever the group's text differs from the row before.
        if (i > 0 && std::strcmp(item.group, group) != 0) {
          const float y = ImGui::GetCursorScreenPos().y + 4.0f * s;
          rows->AddLine(ImVec2(left + 46.0f * s, y), ImVec2(right - 10.0f * s, y),
                        rgbAlphaByte(SemanticColor::Border, sepAlpha), s);
          // The gap is kept even while its line is invisible, so rows do not shift vertically as
          // the drawer opens.
          ImGui::Dummy(ImVec2(0, 8.0f * s));
        }
        group = item.group;
        // Two rows can be selected at once: with the debugger visible over another page, that
        // page's row and the Debugger's both light up. The earlier one in the table then takes a
        // pending focus request.
        const bool selected = currentPanel == item.panel || (item.panel == Debugger && debuggerVisible);
        const float y = ImGui::GetCursorScreenPos().y;
        const ImVec2 pillMin(left + 6.0f * s, y + 3.0f * s);
        const ImVec2 pillMax(right - 6.0f * s, y + rowH - 3.0f * s);
        const float pillR = (pillMax.y - pillMin.y) * 0.5f;

        // The rows share one button label, so the index is what keeps their ImGui IDs apart.
        ImGui::PushID(i);
        ImGui::SetCursorScreenPos(ImVec2(left + 3.0f * s, y));
        // Only a navigable (expanded) row can take the focus; a request made
        // this frame by the menu button waits for the next.
        if (selected && nav.navFocusCurrentRow && expanded) {
          // Applies to the next item submitted, so it has to come before the row's button.
          ImGui::SetKeyboardFocusHere();
          nav.navFocusCurrentRow = false;
          tourMarks().navRowFocused = true;
        }
        // Hides ImGui's own rectangular focus frame; the pill-shaped ring drawn further down
        // stands in for it.
        ImGui::PushStyleColor(ImGuiCol_NavCursor, ImVec4(0, 0, 0, 0));
        // Collapsed rows still answer the mouse, but navigation skips an invisible button without
        // EnableNav.
        const bool pressed = ImGui::InvisibleButton("##floating_nav_item", ImVec2(width - 6.0f * s, rowH),
                                                    expanded ? ImGuiButtonFlags_EnableNav : 0);
        ImGui::PopStyleColor();
        // These queries concern the last submitted item, so they must be read before another item
        // follows.
        const bool rowHovered = ImGui::IsItemHovered();
        const bool rowFocused = expanded && ImGui::IsItemFocused() && GImGui->NavCursorVisible;
        ImGui::PopID();

        if (selected) {
          rows->AddRectFilled(pillMin, pillMax, rgbAlphaByte(SemanticColor::Accent, pulse * o), pillR);
        } else if (rowHovered) {
          rows->AddRectFilled(pillMin, pillMax, rgbAlphaByte(SemanticColor::Accent, 14.0f), pillR);
        }
        // Centred on the rail's width, not the drawer's, so the icons stay still while the drawer
        // slides.
        drawGlyph(rows, item.panel, ImVec2(left + railWidth * 0.5f, y + rowH * 0.5f), s,
                  UITheme::semanticColor(selected ? SemanticColor::Accent : SemanticColor::TextMuted));
        if (expanded) {
          ImGui::PushStyleVar(ImGuiStyleVar_Alpha, e);
          ImGui::PushFont(nullptr, rowFont);
          const char* label = UI::tr(item.label);
          const float th = ImGui::CalcTextSize(label).y;
          rows->AddText(ImVec2(left + railWidth + 3.0f * s, y + (rowH - th) * 0.5f),
                        ImGui::GetColorU32(selected ? UITheme::Brand::Cyan : UITheme::Brand::TextMuted),
                        label);
          ImGui::PopFont();
          ImGui::PopStyleVar();
        }
        if (rowFocused) {
          rows->AddRect(pillMin, pillMax, UITheme::semanticColor(SemanticColor::AccentSoft), pillR, 0,
                        1.4f * s);
          if (guiTour.active) {
            tourMarks().focusLabel = selected ? "nav-current-row" : "nav-row";
          }
        }
        if (pressed) {
          // Runs with both children still open, and the remaining rows are still drawn. The focus
          // it drops is already gone when the focused flag is read below.
          activateNavRow(i);
        }
      }
    }
    ImGui::EndChild();

    // Quit row.
    const ImVec2 qMin(left, top + height - 56.0f * s);
    const ImVec2 qMax(right, top + height - 8.0f * s);
    ImGui::SetCursorScreenPos(qMin);
    // Belongs to the outer child, below the clipped list. It is 48 units tall and leaves 8 free
    // above and below within the 64 unit footer.
    const bool quit =
        ImGui::InvisibleButton("##floating_nav_quit", qMax - qMin, expanded ? ImGuiButtonFlags_EnableNav : 0);
    const bool quitHovered = ImGui::IsItemHovered();
    const bool quitFocused = expanded && ImGui::IsItemFocused() && GImGui->NavCursorVisible;
    if (quitHovered) {
      list->AddRectFilled(qMin, qMax, rgbAlphaByte(SemanticColor::Danger, 22.0f * o));
    }
    const ImU32 danger =
        UITheme::semanticColor(quitHovered ? SemanticColor::DangerHover : SemanticColor::Danger);
    const ImVec2 qc(left + railWidth * 0.5f, (qMin.y + qMax.y) * 0.5f);
    const float r = 0.38f * 24.0f * s - 0.5f;
    // At a very small scale the half pixel taken off would make the radius zero or negative; the
    // symbol is then left out.
    if (r > 0.0f) {
      // Angles run clockwise from the right, so -pi/2 points up. Stopping 0.6 radians short on
      // either side leaves a gap at the top, through which the upright stroke passes.
      list->PathArcTo(qc, r, -IM_PI * 0.5f + 0.6f, IM_PI * 1.5f - 0.6f, 24);
      list->PathStroke(danger, 0, 1.4f * s);
      list->AddLine(ImVec2(qc.x, qc.y - r - s), ImVec2(qc.x, qc.y - 0.15f * r), danger, 1.4f * s);
    }
    if (expanded) {
      ImGui::PushStyleVar(ImGuiStyleVar_Alpha, e);
      ImGui::PushFont(nullptr, rowFont);
      const char* label = UI::tr(UI::Text::Quit);
      const float th = ImGui::CalcTextSize(label).y;
      ImVec4 dc = UITheme::colorFromU32(danger);
      list->AddText(ImVec2(left + railWidth, qc.y - th * 0.5f), ImGui::GetColorU32(dc), label);
      ImGui::PopFont();
      ImGui::PopStyleVar();
    }
    if (quitFocused) {
      list->AddRect(qMin, qMax, UITheme::semanticColor(SemanticColor::AccentSoft), 7.0f * s, 0, 1.4f * s);
    }
    if (quit) {
      Action a;
      a.type = Quit;
      pushAction(std::move(a));
    }

    // Has to be read before EndChild, while the drawer is the current window. The ChildWindows
    // flags count the nested row list as part of it.
    hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows);
    focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  // A drawer that was not drawn keeps its open amount, dismissal and focus state unchanged.
  // EndChild and the pops come first because they are due whatever BeginChild returned.
  if (!visible) {
    return;
  }

  // State update.
  nav.navHadFocus = focused;
  if (nav.navPersistent) {
    recordGuiTourSurface("nav-persistent");
  } else if (!expanded) {
    recordGuiTourSurface("nav-collapsed");
  }
  if (expanded) {
    if (hovered && !nav.navPersistent) {
      recordGuiTourSurface("nav-hover-open");
    }
    if (focused) {
      // Focus that came by neither keyboard nor gamepad records no surface here.
      const ImGuiInputSource src = GImGui->NavInputSource;
      if (src == ImGuiInputSource_Keyboard) {
        recordGuiTourSurface("nav-keyboard-open");
      } else if (src == ImGuiInputSource_Gamepad) {
        recordGuiTourSurface("nav-gamepad-open");
      }
    }
  }
  const bool keyboardOpen = expanded && focused;
  // A dismissal lasts until both hover and focus are gone. After a click on a row the drawer stays
  // shut under the pointer; once the pointer leaves, the next hover opens it again.
  if (!keyboardOpen && !hovered && !focused) {
    nav.navDismissed = false;
  }
  // The tour's request can hold the drawer open with no hover or focus at all, but a dismissal
  // overrules every reason to open.
  const bool wantOpen = keyboardOpen
                            ? !nav.navDismissed
                            : (hovered || focused || tourMarks().navOpenRequest) && !nav.navDismissed;
  // A full slide takes 0.16 seconds: at 60 frames a second each step is about 0.104, so ten
  // frames. With reduced motion one step covers the whole range.
  const float step = reduceMotion ? 1.0f : ImGui::GetIO().DeltaTime / 0.16f;
  // A persistent drawer does not slide, so hover and focus leave its open amount alone.
  if (!nav.navPersistent) {
    nav.navOpenAmount = std::clamp(nav.navOpenAmount + (wantOpen ? step : -step), 0.0f, 1.0f);
  }
}
