// The pages' common layout: the page header, the glass content card, buttons
// coloured by role, and the card shown in place of a page that needs a
// running game.
// ImVec2 arithmetic.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

// Replaces the alpha byte and ignores the one in the colour, so callers choose the opacity
// outright. alpha has to fit in 0..255, since higher bits are lost in the shift.
ImU32 rgbWithAlphaByte(uint32_t packed, uint32_t alpha) {
  return (packed & 0x00FFFFFFu) | alpha << 24;
}

}  // namespace

// Title, with an optional notice beside it and an optional wrapped subtitle below. A null title
// still takes up its line; a null or empty notice or subtitle adds nothing.
void AppUI::drawPageHeader(const char* title, const char* subtitle, const char* notice) {
  const float s = uiScale;
  ImGui::PushFont(fonts.semiBold, ImGui::GetStyle().FontSizeBase * 1.45f);
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextPrimary);
  ImGui::TextUnformatted(title ? UI::tr(title) : "");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  if (notice && notice[0]) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text,
                          UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Notice)));
    ImGui::TextUnformatted(UI::tr(notice));
    ImGui::PopStyleColor();
  }
  if (subtitle && subtitle[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // A wrap position of 0 means the right edge of the content region.
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(UI::tr(subtitle));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
  }
  // Makes the gap under the header exactly 12 scaled units whatever the item spacing is. With a
  // spacing of 8 at scale 1, the text has already moved the cursor 8; this adds 12 - 16 = -4, and
  // the empty item below adds 8, which makes 12.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 12.0f * s - 2.0f * ImGui::GetStyle().ItemSpacing.y);
  // Also submits an item after the cursor was moved by hand, which ImGui needs for the window's
  // extent to follow.
  ImGui::Dummy(ImVec2(0, 0));
}

// Returns true with the card open, and the caller must then call endContentCard. On false
// everything is already closed and popped, so calling it would unbalance ImGui's stacks.
bool AppUI::beginContentCard(const char* id, const ImVec2& size, ImGuiChildFlags childFlags,
                             ImGuiWindowFlags windowFlags, const ImVec2* padding) {
  const float s = uiScale;
  // The child paints no background of its own; the panel and glass drawn below take its place.
  // This colour and the three style variables after it stay pushed until the card is closed.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding ? *padding : ImVec2(16.0f * s, 16.0f * s));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 8.0f * s);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  const bool visible = ImGui::BeginChild(
      id, size, childFlags | ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened,
      windowFlags);
  if (!visible) {
    ImGui::EndChild();
    // The same counts as in endContentCard: a style pushed above has to be added to both places.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    return false;
  }
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  ImDrawList* list = w->DrawList;
  const ImVec2 min = w->Pos;
  const ImVec2 max = w->Pos + w->Size;
  // Clamped because it becomes an alpha byte below; a fade of 0.5 gives 127.
  const float fade = std::clamp(menuFade, 0.0f, 1.0f);
  if (currentPanel == Settings || currentPanel == Cheats || currentPanel == MemoryLab ||
      currentPanel == Controls) {
    // Text-heavy pages sit on an opaque panel so the game does not show
    // through their cards.
    const auto alpha = static_cast<uint32_t>(fade * 255.0f);
    if (alpha) {
      list->AddRectFilled(
          min, max, rgbWithAlphaByte(UITheme::semanticColor(UITheme::SemanticColor::Panel), alpha), 8.0f * s);
    }
  }
  // Goes into the card's own draw list before the caller adds anything, so the card's content lies
  // on top of it.
  UITheme::drawGlassPanel(list, min, max, 8.0f * s, menuFade);
  return true;
}

void AppUI::endContentCard() {
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
}

// Draws a translated button in the role's colours and returns true on the frame it is pressed. It
// adds no item after the button, so callers can still use ImGui's last-item queries on it.
bool AppUI::roleButton(const char* label, int role, ImVec2 size) {
  ImGuiContext& g = *GImGui;
  const float s = uiScale;
  // Picks up an enclosing BeginDisabled, so callers need not pass the Disabled role themselves.
  const bool disabledRegion = (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0;
  if (disabledRegion) {
    role = UITheme::Disabled;
  }
  // Zero or negative height becomes the normal frame height. The width goes to ImGui unchanged,
  // where 0 means fit the label.
  if (size.y <= 0.0f) {
    size.y = ImGui::GetFrameHeight();
  }
  const UITheme::ButtonStyle st = UITheme::buttonStyle(role);
  UITheme::pushButtonColors(st);
  // Inside a disabled region ImGui would multiply by its disabled alpha; the
  // Disabled role already looks disabled, so only a light fade is added.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, disabledRegion ? g.DisabledAlphaBackup * 0.85f : g.Style.Alpha);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 8.0f * s);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, st.borderSize);
  const bool pressed = ImGui::Button(UI::trLabel(label), size);
  // A disabled button never gets the ring, since its role was replaced above. The ring is stronger
  // while the button is held than while it is hovered.
  if (role == UITheme::Primary) {
    const bool held = ImGui::IsItemActive();
    if (held || ImGui::IsItemHovered()) {
      ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                          UITheme::vec4ToU32(UITheme::Brand::Cyan, held ? 0.7f : 0.45f),
                                          8.0f * s, 0, 2.0f * s);
    }
  }
  ImGui::PopStyleVar(3);
  // The five colours come from pushButtonColors, so this count has to follow what that helper
  // pushes.
  ImGui::PopStyleColor(5);
  return pressed;
}

// Draws the icon, title, body and button as one centred column. A press opens the Library right
// here; the return value only reports it.
bool AppUI::drawRomPrerequisiteCard(const char* id, const char* title, const char* body,
                                    const char* buttonLabel) {
  const float s = uiScale;
  const char* titleText = UI::tr(title);
  const char* bodyText = body && body[0] ? UI::tr(body) : "";
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float W = std::min(430.0f * s, avail.x);
  const float I = 42.0f * s;
  // Measured with the same wrap width as the drawing below, so a body of several lines is counted
  // in the vertical placing.
  const float bodyH = bodyText[0] ? ImGui::CalcTextSize(bodyText, nullptr, false, W).y : 0.0f;
  // Puts 48 percent of the spare height above the block, slightly higher than centre: 600
  // available and a block of 300 give 144. A block taller than the space starts at the top.
  const float top = std::max(0.0f, (avail.y - (ImGui::GetFrameHeight() + 14.0f * s + bodyH + I + 14.0f * s +
                                               ImGui::GetFontSize() + style.ItemSpacing.y + 6.0f * s)) *
                                       0.48f);
  ImGui::Dummy(ImVec2(0, top));
  const float L = ImGui::GetCursorPosX() + std::max(0.0f, (avail.x - W) * 0.5f);

  ImGui::SetCursorPosX(L + (W - I) * 0.5f);
  // The id serves only to choose the icon; a null id gets the magnifier drawing.
  const bool debugger = id && std::strstr(id, UI::Text::Debugger) != nullptr;
  // Without a usable logo the debugger card falls through to the drawn terminal window.
  if (debugger && brandTextures.logoTexture && brandTextures.logoWidth > 0 && brandTextures.logoHeight > 0) {
    ImGui::Image(brandTextures.logoTexture->GetTexRef(), ImVec2(I, I));
  } else {
    // Reserves the icon's square in the layout; the shapes below are then placed on its item
    // rectangle.
    ImGui::Dummy(ImVec2(I, I));
    const ImVec2 mn = ImGui::GetItemRectMin();
    const ImVec2 mx = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(mn, mx, rgbWithAlphaByte(UITheme::semanticColor(UITheme::SemanticColor::Panel), 0xD1),
                        8.0f * s);
    list->AddRect(mn, mx, rgbWithAlphaByte(UITheme::semanticColor(UITheme::SemanticColor::Border), 0xC6),
                  8.0f * s, 0, s);
    const uint32_t muted = UITheme::semanticColor(UITheme::SemanticColor::TextMuted);
    const ImU32 G = rgbWithAlphaByte(muted, 0xD1);
    if (debugger) {
      // Positions are fractions of the icon size, so the drawing scales with it.
      const float x0 = mn.x + 0.24f * I, y0 = mn.y + 0.30f * I, x1 = mn.x + 0.76f * I, y1 = mn.y + 0.68f * I;
      list->AddRect(ImVec2(x0, y0), ImVec2(x1, y1), G, 2.0f * s, 0, 1.4f * s);
      const ImVec2 tip(x0 + 0.2f * I, (y0 + y1) * 0.5f);
      list->AddLine(ImVec2(x0 + 0.1f * I, y0 + 0.12f * I), tip, G, 1.3f * s);
      list->AddLine(tip, ImVec2(x0 + 0.1f * I, y1 - 0.12f * I), G, 1.3f * s);
      list->AddLine(ImVec2(x0 + 0.28f * I, y1 - 0.11f * I), ImVec2(x0 + 0.48f * I, y1 - 0.11f * I), G,
                    1.3f * s);
    } else {
      const ImVec2 c = mn + ImVec2(0.43f * I, 0.43f * I);
      // The lens is left out once its radius is under half a pixel; at scale 1 it is 6.3.
      if (0.15f * I >= 0.5f) {
        list->AddCircle(c, 0.15f * I, G, 20, 1.5f * s);
      }
      list->AddLine(c + ImVec2(0.1f * I, 0.1f * I), mn + ImVec2(0.7f * I, 0.7f * I), G, 1.5f * s);
      list->AddRect(mn + ImVec2(0.25f * I, 0.25f * I), mn + ImVec2(0.62f * I, 0.62f * I),
                    rgbWithAlphaByte(muted, 0x6B), 2.0f * s, 0, s);
    }
  }

  ImGui::Dummy(ImVec2(0, 14.0f * s));
  // A title wider than the column starts at its left edge and does not move further left.
  ImGui::SetCursorPosX(L + std::max(0.0f, (W - ImGui::CalcTextSize(titleText).x) * 0.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextPrimary);
  ImGui::TextUnformatted(titleText);
  ImGui::PopStyleColor();
  if (bodyText[0]) {
    ImGui::Dummy(ImVec2(0, 2.0f * s));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // The width without wrapping. A body that fits is centred; a longer one is wrapped from the
    // column's left edge.
    const float width = ImGui::CalcTextSize(bodyText).x;
    if (width > W) {
      ImGui::SetCursorPosX(L);
      // Wrap positions are window-local, the same space as L, which came from GetCursorPosX.
      ImGui::PushTextWrapPos(L + W);
      UI::textWrapped(bodyText);
      ImGui::PopTextWrapPos();
    } else {
      ImGui::SetCursorPosX(L + (W - width) * 0.5f);
      ImGui::TextUnformatted(bodyText);
    }
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 12.0f * s));
  ImGui::SetCursorPosX(L + (W - 150.0f * s) * 0.5f);
  const bool pressed = roleButton(buttonLabel, UITheme::Primary, ImVec2(150.0f * s, 0.0f));
  // Works because the button is still the last item after roleButton returns.
  if (guiTour.active && ImGui::IsItemFocused()) {
    tourMarks().focusLabel = "home-action";
  }
  if (pressed) {
    // An open rewind timeline is finished before the page changes.
    if (timeline.rewindTimelineOpen) {
      finishRewindTimeline(false, true);
    }
    // Into the list, as the drawer's Library row lands: a keyboard or pad
    // user continues from the rows, not from nowhere.
    currentPanel = Library;
    // drawOverlay answers only request 1, so this one stays pending when the Library page is
    // drawn.
    pageFocusRequest = 2;
    pageFocusServed = 0;
    // A list that is already loaded is kept; only an empty one is read again.
    if (libraryPage.libraryEntries.empty()) {
      refreshDirectory();
    }
  }
  return pressed;
}
