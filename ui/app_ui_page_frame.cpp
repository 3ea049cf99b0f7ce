// The page frame: the backdrop behind the menu, the full-window overlay with
// the top bar, the current page and the navigation drawer, then the palette
// and the confirmations as windows of their own.
// ImVec2 arithmetic.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

using UITheme::SemanticColor;

// Scales the colour's own alpha by a factor clamped to 0..1 and keeps the low 24 colour bits. The
// result is truncated: an alpha byte of 201 with a factor of 0.5 becomes 100.
ImU32 semanticAlpha(SemanticColor c, float alphaFactor) {
  const uint32_t packed = UITheme::semanticColor(c);
  const float a = static_cast<float>(packed >> 24) * std::clamp(alphaFactor, 0.0f, 1.0f);
  return (packed & 0x00FFFFFFu) | static_cast<uint32_t>(a) << 24;
}

#ifdef __APPLE__
constexpr const char* kPaletteHint = "Cmd+K";
#else
constexpr const char* kPaletteHint = "Ctrl+K";
#endif

}  // namespace

// Returns a text key, not finished text: callers pass it through UI::tr. Home has no case of its
// own and shares the default with unknown values.
const char* AppUI::pageTitle(int panel) {
  switch (panel) {
    case NowPlaying: return UI::Text::Paused_e159b061;
    case Library: return UI::Text::Library;
    case SaveStates: return UI::Text::SaveStates;
    case Settings: return UI::Text::Settings;
    case Cheats: return UI::Text::Cheats_eea24682;
    case MemoryLab: return UI::Text::MemoryLab;
    case Movies: return UI::Text::Movies;
    case Controls: return UI::Text::Controls;
    case Debugger: return UI::Text::Debugger;
    case About: return UI::Text::About;
    default: return UI::Text::Home;
  }
}

// Width of the top bar's search field, or 0 when it should not be drawn. At scale 1, content 1000
// wide leaves room 676 and gives 300; content 500 wide leaves 176, which caps the 240 minimum;
// below 444 the room falls under 120 and the field goes.
float AppUI::searchFieldWidth(float contentWidth, float scale) {
  const float room = contentWidth - 300.0f * scale - 24.0f * scale;
  if (room < 120.0f * scale) {
    return 0.0f;
  }
  return std::min(room, std::clamp(0.3f * contentWidth, 240.0f * scale, 420.0f * scale));
}

// Switches page and starts a new focus request. The served mark is cleared with it, so it cannot
// refer to the previous page's request.
void AppUI::showPage(int panel, int focusRequest) {
  currentPanel = panel;
  pageFocusRequest = focusRequest;
  pageFocusServed = 0;
}

// Draws one frame of the menu from back to front: backdrop, top bar, page, shade, drawer, then the
// separate windows. menuFade scales the backdrop, and surfaceOpacity scales the dim layer, bar and
// page surfaces.
void AppUI::drawOverlay() {
  const float s = uiScale;
  const float f = menuFade;
  const float o = UITheme::surfaceOpacity;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 vMin = vp->Pos;
  const ImVec2 vMax = vp->Pos + vp->Size;

  // Backdrop: weather, the dimmed game frame, glow and grid, the dim layer.
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  // w is the weather's share of the backdrop. It stays 0 when no weather is drawn, and the other
  // layers are weighted by 1 - w.
  float w = 0.0f;
  if (drawWeatherBackground(vMin, vMax, f)) {
    w = std::clamp(weather.weatherOpacity, 0.0f, 1.0f);
  }
  if (w < 1.0f) {
    if (frameSnapshot.frameSnapshotTexture) {
      // The snapshot is fainter while a game runs. With a full fade and w at 0.5, its alpha is 36
      // with a game and 80 without.
      const float k = gameRunning ? 72.0f : 160.0f;
      const auto a = static_cast<uint32_t>(std::clamp((1.0f - w) * f * k, 0.0f, 255.0f));
      bg->AddImage(frameSnapshot.frameSnapshotTexture->GetTexRef(), vMin, vMax, ImVec2(0, 0), ImVec2(1, 1),
                   IM_COL32(255, 255, 255, a));
    }
    if (!reduceMotion) {
      UITheme::drawAmbientGlow(bg, vMin, vMax, f * (1.0f - w));
      UITheme::drawSynthwaveGrid(bg, vMin, vMax, s, f * 0.35f * (1.0f - w), uiClock);
    }
  }
  const float a = gameRunning ? 0.54f : 0.9f;
  // Blends the dim strength from its weatherless value towards 0.28 as w rises. With a game
  // running it is 0.54 at w = 0, 0.41 at w = 0.5 and 0.28 at w = 1, before the fade and opacity
  // factors.
  const float dim = f * (a + w * (0.28f - a)) * UITheme::Brand::NavyDeep.w * o;
  // A dim layer whose alpha byte would round to 0 is not submitted.
  if (std::lround(dim * 255.0f) > 0) {
    bg->AddRectFilled(vMin, vMax,
                      UITheme::vec4ToU32(ImVec4(UITheme::Brand::NavyDeep.x, UITheme::Brand::NavyDeep.y,
                                                UITheme::Brand::NavyDeep.z, dim)));
  }

  ImGui::SetNextWindowPos(vMin, ImGuiCond_Always);
  ImGui::SetNextWindowSize(vp->Size, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImGuiWindowFlags overlayFlags =
      ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBackground |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
  const bool overlayVisible = ImGui::Begin("##overlay", nullptr, overlayFlags);
  // Begin has already taken the zero padding, so it is popped here and does not reach the windows
  // begun inside.
  ImGui::PopStyleVar();
  if (overlayVisible) {
    // Drawer geometry.
    const bool persistent = vp->Size.x >= 900.0f;
    // The window has just become too narrow for the fixed drawer while the drawer held focus. It
    // reopens fully as an overlay with focus on the current row, so the user keeps their place.
    // This must run before navPersistent is overwritten below.
    if (nav.navPersistent && !persistent && nav.navHadFocus) {
      nav.navOpenAmount = 1.0f;
      nav.navDismissed = false;
      nav.navFocusCurrentRow = true;
    }
    nav.navPersistent = persistent;
    if (persistent) {
      // A fixed drawer has no open amount, which also keeps the shade further down from being
      // drawn.
      nav.navOpenAmount = 0.0f;
    }
    const float rail = 60.0f * s;
    // D is the width the drawer covers now and L the width the layout reserves for it. They differ
    // only while an overlay drawer is wider than its rail.
    float D, L, openness;
    if (persistent) {
      D = L = 200.0f * s;
      openness = 1.0f;
    } else {
      const float t = std::clamp(nav.navOpenAmount, 0.0f, 1.0f);
      // Smoothstep easing from the rail to the full 288 units. At scale 1, t = 0.25 gives about 96
      // and t = 0.5 gives 174. openness keeps the linear t.
      D = rail + t * t * (3.0f - 2.0f * t) * (288.0f * s - rail);
      L = rail;
      openness = t;
    }
    const float cw = std::max(0.0f, vp->Size.x - L);
    const float T = 50.0f * s;
    // An opening overlay drawer covers the content rather than pushing it.
    ImGui::PushClipRect(ImVec2(vMin.x + D, vMin.y), vMax, true);

    // Top bar.
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float x0 = vMin.x + L, y0 = vMin.y;
    list->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + cw, y0 + T), semanticAlpha(SemanticColor::Panel, o));
    ImGui::SetCursorScreenPos(ImVec2(x0 + 24.0f * s, y0 + 15.0f * s));
    ImGui::TextColored(UITheme::Brand::TextPrimary, "TESMIR");
    // No spacing, so the two colours read as one word.
    ImGui::SameLine(0.0f, 0.0f);
    ImGui::TextColored(UITheme::Brand::Cyan, "MD");
    ImGui::SameLine();
    ImGui::TextDisabled("|");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", UI::tr(pageTitle(currentPanel)));

    const float W = searchFieldWidth(cw, s);
    // The toast's places while the menu is up: the bar's free span, else
    // the page under the bar.
    const float spanLeft = std::max(ImGui::GetItemRectMax().x, x0 + D - L) + 24.0f * s;
    // Leaves out the right margin and, when the field is drawn, its width plus a second margin.
    const float spanRight = x0 + cw - 24.0f * s - (W > 0.0f ? W + 24.0f * s : 0.0f);
    // The right edge is held at or beyond the left one, so a crowded bar gives an empty span and
    // not a negative one.
    overlay.statusSpan = ImVec4(spanLeft, y0, std::max(spanLeft, spanRight), y0 + T);
    overlay.statusPage = ImVec4(vMin.x + D, y0 + T, x0 + cw, vMax.y);
    // Stamps both rectangles with the frame they were measured in, so their age can be told.
    overlay.statusSpanFrame = ImGui::GetFrameCount();
    if (W > 0.0f) {
      const ImVec2 fMin(x0 + cw - 24.0f * s - W, y0 + 9.0f * s);
      const ImVec2 fMax(x0 + cw - 24.0f * s, y0 + 41.0f * s);
      const float r = 8.0f * s < 0.5f ? 0.0f : 8.0f * s;
      list->AddRectFilled(fMin, fMax, semanticAlpha(SemanticColor::Card, o), r);
      list->AddRect(fMin, fMax, UITheme::semanticColor(SemanticColor::Border), r, 0, s);
      const ImU32 accent = UITheme::semanticColor(SemanticColor::Accent);
      const ImVec2 c(fMin.x + 16.0f * s, (fMin.y + fMax.y) * 0.5f);
      // The radius is reduced by half a pixel below, so a lens smaller than that is skipped before
      // the radius turns negative.
      if (4.0f * s >= 0.5f) {
        // The arc stops at 330 degrees in 11 steps of 30; the closed stroke adds the twelfth side.
        list->PathArcTo(c, 4.0f * s - 0.5f, 0.0f, 5.7596f, 11);
        list->PathStroke(accent, ImDrawFlags_Closed, 1.25f * s);
      }
      list->AddLine(c + ImVec2(3.0f * s, 3.0f * s), c + ImVec2(6.0f * s, 6.0f * s), accent, 1.25f * s);
      const ImU32 muted = ImGui::GetColorU32(ImGuiCol_TextDisabled);
      const float textY = fMin.y + 9.0f * s;
      const float hintX = fMax.x - 10.0f * s - ImGui::CalcTextSize(kPaletteHint).x;
      list->AddText(ImVec2(hintX, textY), muted, kPaletteHint);
      const float placeX = fMin.x + 34.0f * s;
      const float space = hintX - 6.0f * s - placeX;
      const char* placeholder = UI::tr(UI::Text::SearchLibrarySettings);
      // Falls back to the other search text when this one does not fit before the shortcut hint.
      // The clip rectangle below still cuts whatever is too long.
      if (ImGui::CalcTextSize(placeholder).x > space) {
        placeholder = UI::tr(UI::Text::Search_7f553822);
      }
      const ImVec4 clip(placeX, fMin.y, std::max(placeX, hintX - 6.0f * s), fMax.y);
      list->AddText(nullptr, 0.0f, ImVec2(placeX, textY), muted, placeholder, nullptr, 0.0f, &clip);

      // The field is only painted; an invisible button over it takes clicks and keyboard or pad
      // activation, and typing happens in the palette.
      ImGui::SetCursorScreenPos(fMin);
      // Hides ImGui's own focus outline, because a ring matching the field's shape is drawn below.
      ImGui::PushStyleColor(ImGuiCol_NavCursor, ImVec4(0, 0, 0, 0));
      if (ImGui::InvisibleButton("##command_palette_trigger", fMax - fMin, ImGuiButtonFlags_EnableNav)) {
        if (timeline.rewindTimelineOpen) {
          finishRewindTimeline(false, true);
        }
        // Must be read before menuVisible is set, or it would record true even when the menu was
        // closed.
        palette.paletteKeepMenuOpen = menuVisible;
        menuVisible = true;
        palette.paletteOpen = true;
        palette.paletteFocusQuery = true;
        palette.paletteSelection = 0;
        // The query is emptied before the entries are rebuilt, so no text from the last use is
        // left at that point.
        palette.paletteQuery[0] = '\0';
        rebuildCommandPaletteEntries();
      }
      ImGui::PopStyleColor();
      // Asks about the last submitted item, so no other item may come between the button and this
      // test. The ring appears only while ImGui shows its navigation cursor.
      if (ImGui::IsItemFocused() && GImGui->NavCursorVisible) {
        list->AddRect(fMin - ImVec2(s, s), fMax + ImVec2(s, s),
                      (UITheme::semanticColor(SemanticColor::AccentSoft) & 0x00FFFFFFu) | 234u << 24,
                      9.0f * s, 0, 1.4f * s);
      }
    }

    // Content area and page body.
    ImGui::SetCursorScreenPos(ImVec2(x0, y0 + T));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    // At least one pixel each way, because BeginChild reads a size of 0 as "fill the space left".
    const ImVec2 contentSize(std::max(cw, 1.0f), std::max(1.0f, vp->Size.y - T));
    if (ImGui::BeginChild("##content", contentSize, ImGuiChildFlags_NavFlattened)) {
      ImGuiWindow* cwnd = ImGui::GetCurrentWindow();
      const bool game = gameRunning;
      // Alpha of the page gradient's top edge, blended towards 112 by the weather: with a game
      // running and w at 0.5 it is 158. The bottom edge below works the same way towards 132.
      const float topA = std::trunc((game ? 204.0f : 224.0f) + w * (112.0f - (game ? 204.0f : 224.0f)));
      const float botA = std::trunc((game ? 214.0f : 234.0f) + w * (132.0f - (game ? 214.0f : 234.0f)));
      const ImVec4& nd = UITheme::Brand::NavyDeep;
      const ImU32 topC = UITheme::vec4ToU32(ImVec4(nd.x, nd.y, nd.z, nd.w * o * topA / 255.0f));
      const ImU32 botC = UITheme::vec4ToU32(ImVec4(nd.x, nd.y, nd.z, nd.w * o * botA / 255.0f));
      cwnd->DrawList->AddRectFilledMultiColor(cwnd->Pos, cwnd->Pos + cwnd->Size, topC, topC, botC, botC);

      // Needs the AlwaysUseWindowPadding flag on the child below; ImGui ignores window padding for
      // a child without a border otherwise.
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f * s, 8.0f * s));
      if (ImGui::BeginChild("##content_page_body", ImVec2(0, 0),
                            ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened)) {
        // Only request 1 is answered here, before the page is drawn, so that the page's first
        // focusable item takes the focus. Other values, such as the 2 set by the prerequisite
        // card, are left pending.
        const bool focusBody = pageFocusRequest == 1;
        if (focusBody) {
          pageFocusRequest = 0;
          pageFocusServed = 1;
          ImGui::SetKeyboardFocusHere();
        }
        switch (currentPanel) {
          case Home: UI::Pages::drawHomePanel(*this); break;
          case NowPlaying: UI::Pages::drawNowPlayingPanel(*this); break;
          case Library: UI::Pages::drawROMPanel(*this); break;
          case SaveStates: UI::Pages::drawSaveStatesPanel(*this); break;
          case Settings: UI::Pages::drawSettingsPanel(*this); break;
          case Cheats: UI::Pages::drawCheatsPanel(*this); break;
          case MemoryLab: UI::Pages::drawMemoryLabPanel(*this); break;
          case Movies: UI::Pages::drawMoviesPanel(*this); break;
          case Controls: UI::Pages::drawControlsPanel(*this); break;
          case Debugger:
            // The debugger itself is its own workspace window.
            drawRomPrerequisiteCard("DebuggerRequiresRom", "Load a ROM to debug",
                                    "The debugger attaches to a running game's 68000 core.",
                                    UI::Text::OpenLibrary);
            if (!gameRunning) {
              recordGuiTourSurface("debugger-no-rom");
            }
            break;
          case About: UI::Pages::drawAboutPanel(*this); break;
          default: break;
        }
        // A page without a focusable item must not hand its focus on to the
        // drawer drawn after it (focus there would open it).
        ImGuiContext& g = *GImGui;
        // Tested after the page has submitted its items: a focus request that is still scoring
        // with no result ID was taken by none of them.
        if (focusBody && g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi) &&
            g.NavMoveResultLocal.ID == 0) {
          ImGui::NavMoveRequestCancel();
        }
        // Settings and Controls scroll their own main windows.
        if (guiTour.active && currentPanel != Settings && currentPanel != Controls) {
          GuiTour::observeCaptureWindow(guiTour, true);
          // A page that moved this window itself (the About page's
          // sections) keeps its scroll on the step's first frame.
          if (guiTour.stepScrollFraction >= 0.0f || ImGui::GetCurrentWindow()->ScrollTarget.y == FLT_MAX) {
            GuiTour::applyStepScroll(guiTour);
          }
        }
      }
      // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if, as
      // do the pops after it.
      ImGui::EndChild();
      ImGui::PopStyleVar();
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ImGui::PopClipRect();

    // Shade over the page, under the drawer.
    const float shade = nav.navOpenAmount > 1.0f ? 0.55f : 0.55f * nav.navOpenAmount;
    // At half open the shade is 0.275. Below about 0.02 open the child window is not created at
    // all.
    if (nav.navOpenAmount >= 0.0f && shade > 0.01f) {
      ImGui::SetCursorScreenPos(vMin);
      // A child of its own, because children paint over their parent's draw list: a rectangle
      // added to the overlay itself would lie under the page. It takes no mouse or navigation
      // input.
      if (ImGui::BeginChild("##nav_shade", vp->Size, 0,
                            ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNav |
                                ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar)) {
        ImGui::GetWindowDrawList()->AddRectFilled(vMin, vMax,
                                                  semanticAlpha(SemanticColor::Surface, shade * o));
      }
      ImGui::EndChild();
    }
    // Submitted last, so the drawer lies over both the page and the shade.
    drawFloatingNav(vMin, vp->Size.y, D, rail, openness);
  }
  ImGui::End();

  // Called after End, so these are not nested in the overlay, and they run even when Begin
  // reported it as not visible.
  drawCommandPaletteOverlay();
  UI::Pages::drawInputBindingModals(*this);
  UI::Pages::drawCheatModals(*this);
  UI::Pages::drawSettingsRestartModal(*this);
  UI::Pages::drawAutosaveDeleteModal(*this);
  drawConsoleResetModal();
  drawSaveOverwriteModal();
  drawSessionLeaveModal();
  drawQuitFailedModal();
}
