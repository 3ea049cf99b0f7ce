// The Save States page: the slot cards of the running game (slots 0-9) or,
// without one, a load-only view of slots 0-3 under a notice that launches
// the newest recent game or opens the Library; a detail pane acts on the
// selected slot. Loads close the menu in the same frame.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/library_shelf.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

using PlayPages::colorVec;
using PlayPages::colorWithAlpha;
using UITheme::SemanticColor;

namespace {

// What the page hands its grid and cards.
struct SlotGridLayout {
  // The default describes a single-column grid. drawSaveStatesPanel sets 1 to 3 columns from the
  // free width and rounds the rows up so that lastSlot still has a place.
  int columns = 1;
  int rows = 1;
  // Inclusive: 9 with a game running, 3 without one.
  int lastSlot = 9;
  ImVec2 card;
  // The height kept free at the bottom of a card for the name and status; the picture gets what is
  // left of card.y. It grows when stacked is set.
  float footer = 0.0f;
  // The status under the name instead of beside it: a time beside a slot's
  // name does not fit the card ("スロット 3" and "2026/12/17 10:00" at
  // 960 x 672), and the whole time is what the player reads.
  bool stacked = false;
  float radius = 0.0f;
  ImU32 cardFill = 0;
  ImU32 badgeFill = 0;
  ImU32 symbol = 0;
};

// cx is the middle of the text. The left edge is floored to a whole pixel because half of an odd
// width would otherwise start the glyphs between pixels; top is used as given.
void centeredText(ImDrawList* list, float cx, float top, ImU32 color, const char* text) {
  const float w = ImGui::CalcTextSize(text).x;
  PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(std::floor(cx - w * 0.5f), top),
                      color, text);
}

// "Auto" for slot 0, "Slot %d" for the others.
void slotName(int slot, char* out, size_t size) {
  // The Auto text passes through "%s", so a percent sign in it prints as it is. The other text is
  // itself the format, so each translation of it must keep exactly one integer conversion for the
  // slot.
  if (slot == 0) {
    std::snprintf(out, size, "%s", UI::tr(UI::Text::Auto));
  } else {
    std::snprintf(out, size, UI::tr(UI::Text::Slot_7294ffa8), slot);
  }
}

// The card's status: the save's time, "ready" without one, or "empty".
const char* slotStatus(const AppUI::SaveSlotInfo& info) {
  // The result can point into info.modifiedText, so use it before that string changes and don't
  // keep it past the frame.
  return info.occupied ? (info.modifiedText.empty() ? UI::tr(UI::Text::Ready) : info.modifiedText.c_str())
                       : UI::tr(UI::Text::Empty);
}

// Paints the part of a card above the footer in one of three forms: the thumbnail, a drawn picture
// symbol for a save without one, or a plus for an empty slot. It only adds to the draw list, so
// the cursor and the card's hit area stay as they were.
void drawSlotPicture(AppUI& ui, const AppUI::SaveSlotInfo& info, const ImRect& area,
                     const SlotGridLayout& g) {
  const float s = ui.uiScale;
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Intersected with the current clip, so symbols and captions of fixed size cannot spill into the
  // footer or out of the scrolled view when a card is very low. The pop at the end must pair with
  // it.
  list->PushClipRect(area.Min, area.Max, true);
  const float cx = area.GetCenter().x;
  const float cy = area.GetCenter().y;
  if (info.occupied && info.thumbnail) {
    // 10:7 in the area inset by s at the sides and top.
    const ImRect inset(area.Min + ImVec2(s, s), ImVec2(area.Max.x - s, area.Max.y));
    // The tighter of the two sides decides. At scale 1 an area of 160 x 120 gives an inset of 158
    // x 119; 119 * 1.43 is 170, so the width stays 158 and the height becomes about 110.6. The max
    // stops a tiny area from giving a negative width.
    const float w = std::max(0.0f, std::min(inset.GetWidth(), inset.GetHeight() * 1.4285715f));
    const float h = w / 1.4285715f;
    const ImVec2 at(inset.GetCenter().x - w * 0.5f, inset.GetCenter().y - h * 0.5f);
    list->AddImageRounded(info.thumbnail->GetTexRef(), at, at + ImVec2(w, h), ImVec2(0, 0), ImVec2(1, 1),
                          IM_COL32_WHITE, g.radius, ImDrawFlags_RoundCornersTop);
  } else if (info.occupied) {
    list->AddRectFilled(area.Min, area.Max, g.cardFill, g.radius, ImDrawFlags_RoundCornersTop);
    // A framed picture: a sun in the corner and a mountain line.
    const ImVec2 fmin(cx - 10.0f * s, cy - 8.0f * s - 7.0f * s);
    const ImVec2 fmax = fmin + ImVec2(20.0f * s, 14.0f * s);
    // Keeps the three colour channels of g.symbol and replaces its alpha with 140 of 255. The
    // caption below uses g.symbol unchanged.
    const ImU32 frame = (g.symbol & 0x00FFFFFFu) | 140u << 24;
    list->AddRect(fmin, fmax, frame, 2.0f * s, 0, 1.4f * s);
    list->AddCircleFilled(ImVec2(fmax.x - 5.0f * s, fmin.y + 4.0f * s), 1.5f * s, frame);
    const ImVec2 mountain[3] = {ImVec2(fmin.x + 3.0f * s, fmax.y - 3.0f * s),
                                ImVec2(fmin.x + 8.0f * s, fmin.y + 5.0f * s),
                                ImVec2(fmax.x - 3.0f * s, fmax.y - 3.0f * s)};
    list->AddPolyline(mountain, 3, frame, 0, 1.4f * s);
    centeredText(list, cx, fmax.y + 7.0f * s, g.symbol, UI::tr(UI::Text::PreviewUnavailable));
  } else {
    list->AddRectFilled(area.Min, area.Max, g.cardFill, g.radius, ImDrawFlags_RoundCornersTop);
    // The centre of the plus sits six points above the middle, which leaves room for the caption
    // ten points below that centre.
    const ImVec2 c(cx, cy - 6.0f * s);
    list->AddLine(c - ImVec2(10.0f * s, 0), c + ImVec2(10.0f * s, 0), g.symbol, 1.8f * s);
    list->AddLine(c - ImVec2(0, 10.0f * s), c + ImVec2(0, 10.0f * s), g.symbol, 1.8f * s);
    centeredText(list, cx, c.y + 10.0f * s, g.symbol, UI::tr(UI::Text::EmptySlot));
  }
  list->PopClipRect();
}

// Draws one card as a child window filled by a single invisible button, with the look painted over
// it through the draw list. A click only selects; a double click or an activation key also leaves
// a load request in ui.pendingSlotCardLoad, which drawSaveStatesPanel sends later in the frame.
void drawSaveSlotCard(AppUI& ui, int slot, const char* badge, ImU32 badgeText, ImU32 badgeFill,
                      const SlotGridLayout& g) {
  const float s = ui.uiScale;
  const AppUI::SaveSlotInfo& info = ui.saveSlots[slot];
  const ImVec2 size = g.card;
  // Every card uses the same child and button names, so the slot number is what keeps their ids
  // apart.
  ImGui::PushID(slot);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // NavFlattened lets keyboard and gamepad navigation cross from card to card as if they were in
  // the parent window. Without it each child would have to be entered and left on its own.
  const bool open = ImGui::BeginChild(
      "SaveStateSlotCard", size, ImGuiChildFlags_NavFlattened,
      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar();
  if (open) {
    const bool selected = ui.selectedSaveSlot == slot;
    // Tour surfaces come from the selected card alone. Without a game only slot 0 records one;
    // with a game the occupied state decides, and the latest slot adds a second.
    if (selected) {
      if (!ui.gameRunning) {
        if (slot == 0) ui.recordGuiTourSurface("save-states-no-rom-slot0");
      } else if (!info.occupied) {
        ui.recordGuiTourSurface("save-states-empty-slot");
      } else {
        ui.recordGuiTourSurface("save-states-occupied-slot");
        if (slot == ui.latestSlot) ui.recordGuiTourSurface("save-states-latest-slot");
      }
    }
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImRect rect(min, min + size);
    // Request 3 is answered by the selected card. It must be handled before the button, since
    // SetKeyboardFocusHere targets the next item, and it stays pending while that card is clipped
    // away because this block is then skipped.
    if (selected && ui.pageFocusRequest == 3) {
      ui.pageFocusRequest = 0;
      ui.pageFocusServed = 3;
      ImGui::SetKeyboardFocusHere();
    }
    // An invisible button takes no part in navigation unless EnableNav is set; without the flag
    // the cards could not be reached by keyboard or gamepad.
    const bool pressed = ImGui::InvisibleButton("SaveStateSlotHit", size, ImGuiButtonFlags_EnableNav);
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    if (ui.guiTour.active && focused) {
      ui.tourMarks().focusLabel = "save-state-slot-" + std::to_string(slot);
    }
    // The keys are read here because pressed is also true for a plain mouse click, which must
    // select without loading. Text input elsewhere suppresses them, and the repeat argument means
    // a held key counts again.
    const bool activated =
        focused && !ImGui::GetIO().WantTextInput &&
        (ImGui::IsKeyPressed(ImGuiKey_Enter, true) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true) ||
         ImGui::IsKeyPressed(ImGuiKey_Space, true) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, true));
    const bool doubleClicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);

    ImDrawList* list = ImGui::GetWindowDrawList();
    // The draw list paints in call order: card, picture, badge, then footer text. Moving the
    // picture after the badge would cover the badge.
    UITheme::drawMediaCard(list, rect, g.radius, selected || pressed, hovered, focused);
    const ImRect picture(rect.Min, ImVec2(rect.Max.x, rect.Max.y - g.footer));
    drawSlotPicture(ui, info, picture, g);

    if (badge) {
      ImFont* font = ImGui::GetFont();
      const float fontSize = ImGui::GetFontSize() * 0.92f;
      const ImVec2 text = font->CalcTextSizeA(fontSize, FLT_MAX, 0.0f, badge);
      const ImVec2 at = rect.Min + ImVec2(10.0f * s, 9.0f * s);
      // The badge is sized from its text: 7 points at each side and 2 above and below, matching
      // the offset at which the text is drawn.
      const ImVec2 end = at + ImVec2(text.x + 14.0f * s, text.y + 4.0f * s);
      list->AddRectFilled(at, end, badgeFill, 5.0f * s);
      PlayPages::listText(list, font, fontSize, at + ImVec2(7.0f * s, 2.0f * s), badgeText, badge);
    }

    // Footer: the name at the left, the status right-aligned and cut with
    // an ellipsis before it would reach the name; stacked, the status on
    // its own line under the name.
    ImFont* nameFont = ui.fonts.semiBold ? ui.fonts.semiBold : ImGui::GetFont();
    // The name is measured with the font it is drawn in, which may be semi-bold, because the
    // status must start after its real end.
    const float fontSize = ImGui::GetFontSize();
    char name[64];
    slotName(slot, name, sizeof name);
    const float top = picture.Max.y + (g.stacked ? 8.0f : 10.0f) * s;
    const ImVec2 nameAt(rect.Min.x + 12.0f * s, top);
    const float nameEnd = nameAt.x + nameFont->CalcTextSizeA(fontSize, FLT_MAX, 0.0f, name).x;
    PlayPages::listText(list, nameFont, fontSize, nameAt, UITheme::semanticColor(SemanticColor::Text), name);
    const char* status = slotStatus(info);
    const float right = rect.Max.x - 12.0f * s;
    // The leftmost point the status may use: under the name when stacked, otherwise 12 points
    // after the name ends.
    const float left = g.stacked ? nameAt.x : nameEnd + 12.0f * s;
    const float statusTop = g.stacked ? top + fontSize + 4.0f * s : top;
    const float statusW = ImGui::CalcTextSize(status).x;
    // listText is handed its colour but listTextEllipsis is not, so the muted colour is also
    // pushed as the text style around both.
    ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::TextMuted));
    // The whole status fits: beside the name it ends at the right margin, stacked it starts at the
    // left one. On a 124-point card the right edge is 112, so a status 50 wide starts at 62 if the
    // name leaves that point free.
    if (right - statusW >= left) {
      PlayPages::listText(list, ImGui::GetFont(), fontSize,
                          ImVec2(g.stacked ? left : right - statusW, statusTop),
                          UITheme::semanticColor(SemanticColor::TextMuted), status);
    } else if (right > left) {
      // Cut to the space that is left. When the name already reaches the right margin, neither
      // branch runs and no status is drawn.
      PlayPages::listTextEllipsis(list, ImVec2(left, statusTop), ImVec2(right, statusTop + fontSize), status);
    }
    ImGui::PopStyleColor();

    // The selection changes during the grid, so the detail pane, which is drawn afterwards, shows
    // the new slot in the same frame.
    if (pressed || doubleClicked || activated) {
      ui.selectedSaveSlot = slot;
    }
    // Empty slots and the view without a game never ask for a load, so the sender doesn't check
    // occupancy again. One number holds the request, so at most one card load leaves per frame.
    if ((doubleClicked || activated) && info.occupied && ui.gameRunning) {
      ui.pendingSlotCardLoad = slot;
    }
  }
  // Must run even when BeginChild returned false, as must the PopID; only the contents may be
  // skipped.
  ImGui::EndChild();
  ImGui::PopID();
}

// Places the cards row by row and picks each one's badge. g must be complete by now, because the
// positions use its card size and the loops its counts.
void drawSaveSlotGrid(AppUI& ui, const SlotGridLayout& g) {
  const float s = ui.uiScale;
  const float gap = 16.0f * s;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The group turns the whole grid into one item, so the caller's SameLine or vertical gap
  // positions the pane against all the cards and not just the last.
  ImGui::BeginGroup();
  for (int r = 0; r < g.rows; ++r) {
    for (int c = 0; c < g.columns; ++c) {
      // Slots run left to right, then down: with 3 columns, row 2 and column 1 is slot 7. The last
      // row may be short; ten slots leave slot 9 alone in row 3, and the break ends it at 10.
      const int slot = r * g.columns + c;
      if (slot > g.lastSlot) break;
      // Each position is worked out from the grid's origin, so the style's item spacing has no say
      // in the gaps.
      ImGui::SetCursorScreenPos(origin + ImVec2(float(c) * (g.card.x + gap), float(r) * (g.card.y + gap)));
      const char* badge = nullptr;
      ImU32 color = 0;
      // Slot 0 is tested first and so keeps its AUTO badge even when it is also the latest slot.
      if (slot == 0) {
        badge = UI::tr(UI::Text::AUTO);
        color = UITheme::semanticColor(SemanticColor::Success);
      } else if (slot == ui.latestSlot) {
        badge = UI::tr(UI::Text::LATEST);
        color = UITheme::semanticColor(SemanticColor::Accent);
      }
      drawSaveSlotCard(ui, slot, badge, color, g.badgeFill, g);
    }
  }
  ImGui::EndGroup();
}

}  // namespace

// Runs in a fixed order: clear last frame's card request, repair the selection, draw header and
// notice, measure, draw the grid, draw the pane, then send a card's load. The grid writes the
// selection and request that the later steps read.
void UI::Pages::drawSaveStatesPanel(AppUI& ui) {
  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  // 1. The card load of this frame, and a selection the view can show.
  ui.pendingSlotCardLoad = -1;
  // The selection later indexes ui.saveSlots, so it must be in range before the grid and pane.
  // Without a game only slots 0 to 3 have cards; a selection of 6 left from a running game falls
  // back to 0.
  if (ui.selectedSaveSlot < 0 || ui.selectedSaveSlot > 9 || (!ui.gameRunning && ui.selectedSaveSlot >= 4)) {
    ui.selectedSaveSlot = 0;
  }

  // 2. Header, guide and accent bar.
  ui.drawPageHeader(UI::Text::SaveStates, UI::Text::SaveAndLoadLocalSlotsForTheCurrentGame);
  PlayPages::wrappedColored(
      colorVec(SemanticColor::Text),
      UI::tr(UI::Text::AutoIsTheAutomaticCheckpointAndCanAlsoBeSavedManuallySlots19AreManualSaves));
  if (ui.gameRunning) {
    ui.recordGuiTourSurface("save-states");
  }
  {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(p, p + ImVec2(84.0f * s, 2.0f * s),
                                              UITheme::semanticColor(SemanticColor::Accent), s);
    // Item spacing is added after every item, so it is taken off here; what follows starts 16
    // points below the top of the bar.
    ImGui::Dummy(ImVec2(84.0f * s, 16.0f * s - style.ItemSpacing.y));
  }

  bool anySaved = false;
  // Looks at every slot, including those that have no card while no game runs.
  for (const AppUI::SaveSlotInfo& slot : ui.saveSlots) anySaved = anySaved || slot.occupied;

  // 3. The notice without a game.
  if (!ui.gameRunning) {
    const float W = ImGui::GetContentRegionAvail().x;
    // The first recent entry counts as the newest. The pointer refers into the list itself, so the
    // list must not change before the button below has used it.
    const AppUI::RecentRom* newest =
        ui.recentMedia.recentRoms.empty() ? nullptr : &ui.recentMedia.recentRoms.front();
    std::string title;
    if (newest) {
      title = newest->title.empty() ? romDisplayName(newest->path) : newest->title;
    }
    const std::string launch = UI::tr(UI::Text::Launch);
    std::string text = newest ? launch + title : std::string(UI::tr(UI::Text::OpenLibrary));
    // What the button adds around its text, padding and border on both sides. Text width plus
    // insets is the width at which nothing is cut.
    const float insets = 2.0f * style.FramePadding.x + 2.0f * style.FrameBorderSize;
    // The width inside the notice's 14-point side margins, never below 120 points however narrow
    // the page gets.
    const float I = std::max(120.0f * s, W - 28.0f * s);
    const float natural = ImGui::CalcTextSize(text.c_str()).x + insets;
    const float B = std::clamp(natural, 96.0f * s, 240.0f * s);
    // One row needs the icon (18), a gap (10), at least 96 for the message, another gap (10) and
    // the button. At scale 1 with a 200-point button that is 334; with less, the button goes below
    // the message.
    const bool wide = I >= 18.0f * s + 10.0f * s + 96.0f * s + 10.0f * s + B;
    float buttonW = 0.0f, wrap = 0.0f;
    if (wide) {
      const float M = std::max(96.0f * s, I - 38.0f * s - 96.0f * s);
      buttonW = std::min(B, M);
      wrap = std::max(96.0f * s, I - 38.0f * s - buttonW);
    } else {
      // The button has its own row, so the message gets all the width after the icon and its gap,
      // 28 points in total.
      buttonW = std::min(I, B);
      wrap = std::max(96.0f * s, I - 28.0f * s);
    }
    // In either layout the title is shortened against the button's own
    // width (at most 240 points): a longer one would be clipped mid-glyph.
    const bool shortened = natural > buttonW && newest;
    if (shortened) {
      // Whole code points go, so a Japanese or accented title never ends
      // in half a character.
      size_t keep = title.size();
      std::string shown;
      do {
        // Each pass drops one more code point and measures the full label with prefix, dots and
        // insets. It also stops at an empty title, so it ends even if the prefix alone is wider
        // than the button.
        keep = PlayPages::dropLastCodePoint(title, keep);
        shown = launch + title.substr(0, keep) + "...";
      } while (keep > 0 && ImGui::CalcTextSize(shown.c_str()).x + insets > buttonW);
      text = shown;
    }
    const char* message = UI::tr(UI::Text::NoGameRunningYouCanLoadExistingStatesButSavingNeedsARunningROM);
    // Measured with the same wrap width the text is drawn with, so the box fits the lines that
    // really appear.
    const float messageH = UI::wrappedTextSize(message, wrap).y;
    const float frameH = ImGui::GetFrameHeight();
    // Ten points above and below, and a content height of at least the 18-point icon. At scale 1 a
    // 16-point message gives 38 in one row; the narrow form with a 24-point button gives 72.
    const float boxH = 20.0f * s + std::max(18.0f * s, messageH) + (wide ? 0.0f : 10.0f * s + frameH);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const ImVec2 p1 = p0 + ImVec2(W, boxH);
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(p0, p1, colorWithAlpha(SemanticColor::Warning, 20), 9.0f * s);
    list->AddRect(p0, p1, colorWithAlpha(SemanticColor::Warning, 89), 9.0f * s, 0, s);
    const ImVec2 inner = p0 + ImVec2(14.0f * s, 10.0f * s);
    const ImVec2 iconCentre = inner + ImVec2(9.0f * s, 9.0f * s);
    const ImU32 warning = UITheme::semanticColor(SemanticColor::Warning);
    list->AddCircleFilled(iconCentre, 7.0f * s, colorWithAlpha(SemanticColor::Warning, 40), 16);
    list->AddCircle(iconCentre, 7.0f * s, warning, 16, 1.1f * s);
    const ImVec2 iSize = ImGui::CalcTextSize("i");
    list->AddText(iconCentre - iSize * 0.5f, warning, "i");
    const ImVec2 messageAt = inner + ImVec2(28.0f * s, 0.0f);
    const ImVec4 clip(messageAt.x, messageAt.y, messageAt.x + wrap,
                      messageAt.y + std::max(18.0f * s, messageH));
    PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(), messageAt,
                        UITheme::semanticColor(SemanticColor::TextMuted), message, wrap, &clip);
    // Centred vertically at the right edge when it shares the row, otherwise at the lower left
    // inside the margins.
    const ImVec2 buttonAt = wide ? ImVec2(p1.x - 14.0f * s - buttonW, p0.y + (boxH - frameH) * 0.5f)
                                 : ImVec2(p0.x + 14.0f * s, p1.y - 10.0f * s - frameH);
    ImGui::SetCursorScreenPos(buttonAt);
    // The id stays "Launch " and the whole title whatever is shown.
    const std::string label = newest ? text + "###Launch " + title : std::string(UI::Text::OpenLibrary);
    const bool pressed = ui.roleButton(label.c_str(), UITheme::Subtle, ImVec2(buttonW, 0));
    // Gives back the full title that the label had to drop. It goes through "%s" because a game
    // title may contain percent signs.
    if (shortened && ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip))
      ImGui::SetTooltip("%s", (launch + title).c_str());
    if (pressed) {
      // Launching queues the play action and closes the menu at once; opening the Library is a
      // page change, so menuVisible is left alone here.
      if (newest) {
        ui.pushAction(ui.recentPlayAction(*newest));
        ui.menuVisible = false;
      } else {
        ui.openLibraryPage();
      }
    }
    // The box came from the draw list and the cursor was moved for the button, so the next
    // position is set by hand to 16 points below the box. The empty Dummy then submits an item
    // there, which ImGui needs for a moved cursor to extend the window's content.
    ImGui::SetCursorScreenPos(ImVec2(p0.x, p1.y + 16.0f * s - style.ItemSpacing.y));
    ImGui::Dummy(ImVec2(0, 0));
    ui.recordGuiTourSurface("save-states-no-rom");
    if (!anySaved) {
      ui.recordGuiTourSurface("save-states-empty");
    }
  }

  // 4. Layout of the grid and the pane.
  SlotGridLayout g;
  g.footer = ImGui::GetFontSize() + 20.0f * s;
  g.radius = 8.0f * s;
  g.cardFill = PlayPages::colorScaled(SemanticColor::Card, UITheme::surfaceOpacity);
  g.badgeFill = PlayPages::colorScaled(SemanticColor::Panel, UITheme::surfaceOpacity);
  g.symbol = UITheme::semanticColor(SemanticColor::TextMuted);
  float widest = 0.0f;
  // The pane must fit the widest of these labels in the current language, so they are measured
  // after translation.
  for (const char* t : {UI::Text::SaveState, UI::Text::LoadState, UI::Text::Overwrite}) {
    widest = std::max(widest, ImGui::CalcTextSize(UI::tr(t)).x);
  }
  const float P = std::max(180.0f * s, widest + 32.0f * s + 2.0f * style.FramePadding.x);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float W = avail.x;
  // From 480 points the pane stands beside the grid; below that it takes the full width under it.
  const bool side = W >= 480.0f * s;
  // A long label cannot take more than 40 percent of the page from the cards. At scale 1, W of 600
  // and P of 180 give a pane of 180 and a grid of 404.
  const float paneW = side ? std::min(0.4f * W, P) : W;
  const float G = side ? W - paneW - 16.0f * s : W;
  // A column needs 100 points plus a 16-point gap; adding one gap to G makes up for the last
  // column having none. A grid of 404 gives 420 / 116, so 3 columns, each (404 - 32) / 3 = 124
  // wide.
  g.columns = std::clamp(int(std::floor((G + 16.0f * s) / (116.0f * s))), 1, 3);
  g.card.x = (G - 16.0f * s * float(g.columns - 1)) / float(g.columns);
  g.lastSlot = ui.gameRunning ? 9 : 3;
  // Every card stacks when one card's name and status cannot stand side
  // by side whole, so that the grid's footers stay level.
  ImFont* nameFont = ui.fonts.semiBold ? ui.fonts.semiBold : ImGui::GetFont();
  // Stops at the first slot that doesn't fit. Names and fonts are the same as in drawSaveSlotCard,
  // and the 36 points are its two 12-point margins and the 12-point gap before the status.
  for (int slot = 0; slot <= g.lastSlot && !g.stacked; ++slot) {
    char name[64];
    slotName(slot, name, sizeof name);
    const float nameW = nameFont->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, name).x;
    // The card's child window is a whole number of pixels wide.
    g.stacked =
        nameW + ImGui::CalcTextSize(slotStatus(ui.saveSlots[slot])).x + 36.0f * s > std::floor(g.card.x);
  }
  // Two lines of text with 8 points above, 4 between and 12 below. This must come before card.y,
  // which includes the footer.
  if (g.stacked) {
    g.footer = 2.0f * ImGui::GetFontSize() + 24.0f * s;
  }
  // Aims at two rows filling the free height, but never below 32 points of picture and never above
  // what a 10:7 picture needs. With a 124-point card, a 34-point footer and 400 free, two rows
  // would allow 192; the picture limits it to about 120.8.
  g.card.y = std::min(std::max(32.0f * s + g.footer, (avail.y - 16.0f * s) / 2.0f),
                      g.card.x / 1.4285715f + g.footer);
  // Integer division rounded up: ten slots in 3 columns take 4 rows, four slots take 2.
  g.rows = (g.lastSlot + 1 + g.columns - 1) / g.columns;
  drawSaveSlotGrid(*&ui, g);
  if (side) {
    ImGui::SameLine(0.0f, 16.0f * s);
  } else {
    PlayPages::gapAfterItem(16.0f * s);
  }

  // 5-6. The detail pane.
  const int slot = ui.selectedSaveSlot;
  // Read after the grid so that a click made this frame is already included; the index is in range
  // thanks to the check at the top and the cards writing only their own slot.
  const AppUI::SaveSlotInfo& info = ui.saveSlots[slot];
  char title[64];
  if (slot == 0) {
    std::snprintf(title, sizeof(title), "%s", UI::tr(UI::Text::Auto));
  } else {
    std::snprintf(title, sizeof(title), UI::tr(UI::Text::Slot_7294ffa8), slot);
  }
  const ImVec4 disabled = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  if (ui.gameRunning) {
    if (ui.beginContentCard("SaveStateDetailPane", ImVec2(paneW, 0), ImGuiChildFlags_AutoResizeY)) {
      ImGui::PushFont(ui.fonts.semiBold, style.FontSizeBase);
      ImGui::TextUnformatted(title);
      ImGui::PopFont();
      ImGui::PushStyleColor(ImGuiCol_Text, disabled);
      ImGui::PushTextWrapPos(0.0f);
      // A save without a known time reads as ready to load; an empty slot explains that saving
      // will create it.
      if (info.occupied && !info.modifiedText.empty()) {
        UI::textWrappedF(UI::tr(UI::Text::Updated), info.modifiedText.c_str());
      } else {
        UI::textWrapped(UI::tr(info.occupied ? UI::Text::ReadyToLoad : UI::Text::SavingWillCreateThisSlot));
      }
      ImGui::PopTextWrapPos();
      ImGui::PopStyleColor();
      PlayPages::gapAfterItem(16.0f * s);
      const float full = ImGui::GetContentRegionAvail().x;
      // Saving goes through requestSaveState instead of a queued Action, and unlike a load it
      // doesn't close the menu here.
      if (ui.roleButton(UI::Text::SaveState, UITheme::Primary, ImVec2(full, 0))) {
        ui.requestSaveState(slot, false);
      }
      PlayPages::gapAfterItem(4.0f * s);
      if (info.occupied) {
        if (ui.roleButton(UI::Text::LoadState, UITheme::Secondary, ImVec2(full, 0))) {
          AppUI::Action load;
          load.type = AppUI::LoadStateSlot;
          load.value = slot;
          ui.pushAction(std::move(load));
          ui.menuVisible = false;
        }
      } else {
        // An empty slot still shows the button, greyed out, so the pane keeps its shape as the
        // selection moves between slots.
        ImGui::BeginDisabled();
        ui.roleButton(UI::Text::LoadState, UITheme::Disabled, ImVec2(full, 0));
        ImGui::EndDisabled();
      }
      PlayPages::tourScroll(*&ui);
      ui.endContentCard();
    }
  } else if (ui.beginContentCard("SaveStateNoRomDetailPane", ImVec2(paneW, 0), ImGuiChildFlags_AutoResizeY)) {
    ui.recordGuiTourSurface("save-states-no-rom");
    if (!anySaved) {
      ui.recordGuiTourSurface("save-states-empty");
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::Text));
    ImGui::TextUnformatted(title);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    ImGui::TextColored(disabled, "%s", UI::tr(info.occupied ? UI::Text::LoadOnly : UI::Text::Empty));
    ImGui::PushTextWrapPos(0.0f);
    if (info.occupied) {
      UI::textWrappedF(UI::tr(UI::Text::Saved_a1feb3dc),
                       info.modifiedText.empty() ? UI::tr(UI::Text::Recently) : info.modifiedText.c_str());
    } else {
      ImGui::TextColored(disabled, "%s", UI::tr(UI::Text::ThisSlotHasNoSavedSnapshotYet));
    }
    ImGui::PopTextWrapPos();
    PlayPages::gapAfterItem(4.0f * s);
    const float full = ImGui::GetContentRegionAvail().x;
    // Without a game both buttons are there for show: they are disabled and their results ignored.
    // The hint between them says what is needed first.
    ImGui::BeginDisabled();
    ui.roleButton(UI::Text::LoadState, UITheme::Disabled, ImVec2(full, 0));
    PlayPages::wrappedColored(colorVec(SemanticColor::TextMuted),
                              UI::tr(UI::Text::LoadTheMatchingROMBeforeLoadingThisState));
    PlayPages::gapAfterItem(4.0f * s);
    ui.roleButton(UI::Text::Overwrite, UITheme::Disabled, ImVec2(full, 0));
    ImGui::EndDisabled();
    PlayPages::tourScroll(*&ui);
    ui.endContentCard();
  }

  // 7. A card asked for a load.
  if (ui.gameRunning && ui.pendingSlotCardLoad >= 0) {
    // Sent once the grid and pane are complete, so closing the menu doesn't interrupt the drawing
    // of this frame. It is the same Action the pane's Load button queues.
    AppUI::Action load;
    load.type = AppUI::LoadStateSlot;
    load.value = ui.pendingSlotCardLoad;
    ui.pushAction(std::move(load));
    ui.menuVisible = false;
  }
}
