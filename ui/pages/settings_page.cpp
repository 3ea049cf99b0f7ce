// The Settings page: the header, the category rail (wide) or strip (narrow)
// and the chosen tab, plus the row kit every tab is built from. Controls
// change the interface's own copies and push one Action; nothing here
// writes the configuration file.
#include <algorithm>
#include <cmath>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/settings_rows.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

namespace {

// A category's number is its position in the array below; the id here only picks the drawing in
// drawCategoryIcon.
struct SettingsCategory {
  const char* label;  // English; translated when drawn
  int id;             // chooses the rail icon
};
// The order must match the switch in drawSelectedSettingsTab, where 1 to 4 are named and 0 falls
// to the default. The loops in drawSettingsPanel count to 5 by hand, so a new entry needs changes
// there and in the strip's column count too.
const SettingsCategory kSettingsCategories[5] = {
    {UI::Text::Video, 0},          {UI::Text::Audio, 1}, {UI::Text::Paths, 2},
    {UI::Text::SettingsSystem, 3}, {UI::Text::GUI, 4},
};

}  // namespace

// The tour's category wins over a request, and a request over the user's selection; a negative
// value means unset. With 2 selected and 4 requested the result is 4, until drawSettingsPanel
// clears the request at the end of its frame.
int UI::Pages::effectiveSettingsCategory(const AppUI& ui) {
  if (ui.tourMarks().settingsCategory >= 0) {
    return ui.tourMarks().settingsCategory;
  }
  if (ui.settingsPage.requestedSettingsCategory >= 0) {
    return ui.settingsPage.requestedSettingsCategory;
  }
  return ui.settingsPage.selectedSettingsCategory;
}

// The threshold grows with the scale: 640 at scale 1, 960 at 1.5. The width is the page's
// available content width, not the window's.
bool UI::Pages::settingsUsesRail(float width, float scale) {
  return width >= 640.0f * scale;
}

// Must directly follow the control it names, because IsItemFocused refers to the last item
// submitted. Outside an active tour it does nothing.
void UI::Pages::noteTourFocus(AppUI& ui, const char* name) {
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = name;
  }
}

namespace {

// Coordinates are fractions of a square with its top left at o and side f, so the icon grows with
// the font. With f = 20, the point (0.15, 0.22) lies 3 right of and 4.4 below o.
void drawCategoryIcon(ImDrawList* list, int id, ImVec2 o, float f, ImU32 color, float line) {
  auto p = [&](float x, float y) { return ImVec2(o.x + x * f, o.y + y * f); };
  switch (id) {
    case 0:  // monitor
      list->AddRect(p(0.15f, 0.22f), p(0.85f, 0.68f), color, 0.08f * f, 0, line);
      list->AddLine(p(0.5f, 0.68f), p(0.5f, 0.82f), color, line);
      list->AddLine(p(0.32f, 0.84f), p(0.68f, 0.84f), color, line);
      break;
    case 1: {  // speaker
      const ImVec2 pts[] = {p(0.12f, 0.38f), p(0.28f, 0.38f), p(0.52f, 0.22f),
                            p(0.52f, 0.78f), p(0.28f, 0.62f), p(0.12f, 0.62f)};
      list->AddConvexPolyFilled(pts, 6, color);
      // Two arcs around the right edge of the speaker body, each spanning 0.65 radians above and
      // below the horizontal.
      for (float r : {0.22f, 0.36f}) {
        list->PathArcTo(p(0.52f, 0.5f), r * f, -0.65f, 0.65f, 8);
        list->PathStroke(color, 0, line);
      }
      break;
    }
    case 2:  // folder
      list->AddRectFilled(p(0.12f, 0.36f), p(0.88f, 0.78f), color, 0.08f * f);
      list->AddRectFilled(p(0.12f, 0.25f), p(0.48f, 0.42f), color, 0.05f * f);
      break;
    case 3: {  // gear
      const ImVec2 c = p(0.5f, 0.5f);
      // The arc stops at 340 degrees after 17 segments of 20 degrees each, and the closed stroke
      // draws the eighteenth. A full turn would put a duplicate point on top of the first.
      list->PathArcTo(c, 0.28f * f - 0.5f, 0.0f, 5.9341197f, 17);
      list->PathStroke(color, ImDrawFlags_Closed, line);
      list->AddCircleFilled(c, 0.07f * f, color);
      const ImVec2 dirs[] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
      // The four teeth start at 0.32, just outside the ring of radius 0.28, and end at 0.43,
      // inside the icon's square.
      for (const ImVec2& d : dirs) {
        list->AddLine(ImVec2(c.x + d.x * 0.32f * f, c.y + d.y * 0.32f * f),
                      ImVec2(c.x + d.x * 0.43f * f, c.y + d.y * 0.43f * f), color, line);
      }
      break;
    }
    default:  // grid
      for (int row = 0; row < 2; ++row) {
        for (int col = 0; col < 2; ++col) {
          // Squares of 0.26 with a gap of 0.12 start at 0.2 and 0.58, so the grid ends at 0.84.
          const float x = 0.2f + float(col) * (0.26f + 0.12f), y = 0.2f + float(row) * (0.26f + 0.12f);
          list->AddRect(p(x, y), p(x + 0.26f, y + 0.26f), color, 0.04f * f, 0, line);
        }
      }
      break;
  }
}

}  // namespace

// One category button; the rail draws its icon and label over it.
void UI::Pages::drawSettingsCategoryRow(AppUI& ui, int i, bool selected, float width, float height,
                                        bool rail) {
  const float s = ui.uiScale;
  const SettingsCategory& cat = kSettingsCategories[i];
  // All rail rows use the same hidden label, so the pushed index is what tells their ImGui ids
  // apart.
  ImGui::PushID(i);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const bool pressed = UIWidgets::selectable(rail ? "##settings_category" : UI::trLabel(cat.label), selected,
                                             0, ImVec2(width, height));
  // While the tour dictates a category, presses are ignored, so the user's selection is unchanged
  // when the tour ends.
  if (pressed && ui.tourMarks().settingsCategory < 0) {
    ui.settingsPage.selectedSettingsCategory = i;
  }
  char name[32];
  snprintf(name, sizeof name, "settings-tab-%d", i);
  UI::Pages::noteTourFocus(ui, name);
  if (rail) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float f = ImGui::GetFontSize();
    const ImU32 cyan = ImGui::GetColorU32(UITheme::Brand::Cyan);
    const ImU32 iconColor = selected ? cyan : ImGui::GetColorU32(ImGuiCol_TextDisabled);
    const ImU32 labelColor = selected ? cyan : ImGui::GetColorU32(ImGuiCol_Text);
    const float line = std::max(ImGui::GetStyle().FrameBorderSize, 1.0f);
    // Centres a line of font height in the row: with a height of 34 and a font of 16, the text
    // starts 9 below the row's top.
    const float top = origin.y + (height - f) * 0.5f;
    drawCategoryIcon(list, cat.id, ImVec2(origin.x + 16.0f * s, top), f, iconColor, line);
    list->AddText(ImVec2(origin.x + 40.0f * s, top), labelColor, UI::tr(cat.label));
  }
  ImGui::PopID();
}

void UI::Pages::drawSelectedSettingsTab(AppUI& ui) {
  // Evaluated again here, after the category rows have run, so a press on a row already changes
  // the tab in the same frame. A number without a case shows the Video tab.
  switch (UI::Pages::effectiveSettingsCategory(ui)) {
    case 1: UI::Pages::drawAudioTab(ui); break;
    case 2: UI::Pages::drawPathsTab(ui); break;
    case 3: UI::Pages::drawSystemTab(ui); break;
    case 4: UI::Pages::drawGUITab(ui); break;
    default: UI::Pages::drawVideoTab(ui); break;
  }
}

namespace {

// The tour asks for a fraction of the maximum scroll, else the top on a
// step's first frame.
void applyTourCaptureScroll(GuiTour::Config& tour) {
  if (!tour.active) {
    return;
  }
  // Both callers run this after the tab, when its content has been submitted: inside
  // SettingsContentColumn with the rail, in the page's own window with the strip.
  GuiTour::observeCaptureWindow(tour, true);
  GuiTour::applyStepScroll(tour);
}

}  // namespace

void UI::Pages::drawSettingsPanel(AppUI& ui) {
  const float s = ui.uiScale;
  ui.drawPageHeader(UI::Text::Settings, UI::Text::TuneVideoAudioEmulationAndGUIBehavior);
  const bool firstTourFrame = ui.guiTour.active && ui.guiTour.frameInStep == 0;
  if (firstTourFrame) {
    ImGui::SetScrollY(0.0f);
  }
  // Read before the rows are drawn, so after a press the highlight follows one frame later than
  // the tab.
  const int effective = UI::Pages::effectiveSettingsCategory(ui);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const ImGuiStyle& style = ImGui::GetStyle();
  // Leaves room for the table's cell padding above and below: 600 available with a padding of 4
  // gives 592. The floor of 1 matters because ImGui reads a zero or negative height as relative to
  // the remaining space.
  const float height = std::max(avail.y - 2.0f * style.CellPadding.y, 1.0f);

  if (UI::Pages::settingsUsesRail(avail.x, s)) {
    if (ImGui::BeginTable("SettingsCategoryLayout", 2,
                          ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoPadOuterX,
                          ImVec2(avail.x, height))) {
      ImGui::TableSetupColumn(UI::trLabel(UI::Text::Categories), ImGuiTableColumnFlags_WidthFixed,
                              188.0f * s);
      ImGui::TableSetupColumn(UI::trLabel(UI::Text::Settings), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableNextRow();
      ImGui::TableSetColumnIndex(0);
      ImVec4 navy = UITheme::Brand::NavyPanel;
      // Only the panel's alpha is scaled, so the opacity setting fades the rail's background and
      // leaves its icons and labels opaque.
      navy.w *= UITheme::surfaceOpacity;
      ImGui::PushStyleColor(ImGuiCol_ChildBg, navy);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f * s, 16.0f * s));
      ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
      // EndChild must be called whatever BeginChild returns, unlike EndTable, which belongs inside
      // the successful branch. NavFlattened lets keyboard and gamepad navigation cross between the
      // rail and the content column.
      if (ImGui::BeginChild("SettingsCategoryRail", ImVec2(0, height),
                            ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened,
                            ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < 5; ++i) {
          UI::Pages::drawSettingsCategoryRow(ui, i, i == effective, ImGui::GetContentRegionAvail().x,
                                             34.0f * s, true);
        }
      }
      ImGui::EndChild();
      ImGui::PopStyleVar(2);
      ImGui::PopStyleColor();

      ImGui::TableSetColumnIndex(1);
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(16.0f * s, 16.0f * s));
      // A permanent scrollbar keeps the inner width the same for short and long tabs, so rows do
      // not shift when the content starts to overflow.
      if (ImGui::BeginChild("SettingsContentColumn", ImVec2(0, height),
                            ImGuiChildFlags_AlwaysUseWindowPadding | ImGuiChildFlags_NavFlattened,
                            ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
        // This child has its own scroll position, which the reset at the top of the function does
        // not reach.
        if (firstTourFrame) {
          ImGui::SetScrollY(0.0f);
        }
        const float inner = ImGui::GetContentRegionAvail().x;
        if (ImGui::BeginTable("SettingsSelectedTabWidth", 1)) {
          // The single fixed column holds the tab to the width measured just above, whatever its
          // contents ask for.
          ImGui::TableSetupColumn("###SettingsContent", ImGuiTableColumnFlags_WidthFixed, inner);
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          UI::Pages::drawSelectedSettingsTab(ui);
          ImGui::EndTable();
        }
        applyTourCaptureScroll(ui.guiTour);
      }
      ImGui::EndChild();
      ImGui::PopStyleVar();
      ImGui::PopStyleColor();
      ImGui::EndTable();
    }
  } else {
    // The 44s table fills the card's inner height exactly, and the spacing
    // Dear ImGui adds after it would scroll the card: it never scrolls.
    if (ui.beginContentCard("SettingsCategoryRail", ImVec2(0, 76.0f * s), ImGuiChildFlags_None,
                            ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
      if (ImGui::BeginTable("SettingsCategoryStrip", 5,
                            ImGuiTableFlags_SizingStretchSame | ImGuiTableFlags_NoPadOuterX,
                            ImVec2(0, 44.0f * s))) {
        ImGui::TableNextRow();
        for (int i = 0; i < 5; ++i) {
          ImGui::TableSetColumnIndex(i);
          // Without the rail the selectable shows the translated label itself and no icon is
          // drawn.
          UI::Pages::drawSettingsCategoryRow(ui, i, i == effective, ImGui::GetContentRegionAvail().x,
                                             38.0f * s, false);
        }
        ImGui::EndTable();
      }
      ui.endContentCard();
    }
    ImGui::Dummy(ImVec2(0, 16.0f * s));
    // There is no child window in this layout, so the tab scrolls together with the header and the
    // strip.
    UI::Pages::drawSelectedSettingsTab(ui);
    applyTourCaptureScroll(ui.guiTour);
  }
  // Cleared only after the rows and the tab have used it, so a request holds for one drawn frame
  // and never overwrites the stored selection.
  ui.settingsPage.requestedSettingsCategory = -1;
}

// When this returns true the caller must finish with endContentCard; on false nothing was opened
// for it to close. The card's height follows its content, which is why its own scrolling is
// switched off.
bool UI::Pages::beginSettingsSection(AppUI& ui, const char* id, const char* title, const char* description) {
  const float s = ui.uiScale;
  if (!ui.beginContentCard(id, ImVec2(0, 0), ImGuiChildFlags_AutoResizeY,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    return false;
  }
  ImFont* font = ui.fonts.semiBold ? ui.fonts.semiBold : ImGui::GetFont();
  // PushFont expects the size before global scaling, so the factor is applied to FontSizeBase; the
  // already scaled font size would be scaled twice.
  ImGui::PushFont(font, ImGui::GetStyle().FontSizeBase * 1.06f);
  ImGui::TextUnformatted(UI::tr(title));
  ImGui::PopFont();
  if (description && description[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextMuted);
    UI::textWrapped(UI::tr(description));
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0, 12.0f * s));
  return true;
}

void UI::Pages::drawSettingsRow(AppUI& ui, const char* label, const char* help,
                                const std::function<void(float)>& control) {
  // A focus request is answered only by rows on the page it was made for: 5 on the Controls panel,
  // 4 elsewhere.
  const int request = ui.currentPanel == AppUI::Controls ? 5 : 4;
  UIWidgets::formRow(UI::tr(label), help ? UI::tr(help) : nullptr, [&](float width) {
    if (ui.pageFocusRequest == request) {
      // Clearing the request lets the first row drawn take it and keeps later rows from moving the
      // focus again. SetKeyboardFocusHere targets the next item, so it has to precede the control.
      ui.pageFocusRequest = 0;
      ui.pageFocusServed = request;
      ImGui::SetKeyboardFocusHere();
    }
    control(width);
  });
}

namespace UIPreferences {

// The field must keep at least 55% of the row and 24 font heights. With a font of 16, a spacing of
// 8 and 200 of buttons, 1000 is enough (208 + 550 = 758), while 500 is not (208 + 384 = 592).
bool pathRowButtonsBeside(float avail, float buttonsWidth, float spacing, float fontSize) {
  return avail >= buttonsWidth + spacing + std::max(0.55f * avail, 24.0f * fontSize);
}

// The path is taken by value because InputText wants a writable buffer, even for a read-only
// field.
void drawPathRow(const char* label, const char* help, const char* id, std::string path,
                 std::initializer_list<PathRowAction> actions, bool focusField) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const float a = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const float sp = style.ItemSpacing.x;
  const float left = ImGui::GetCursorScreenPos().x;
  const float right = left + a;
  float widths[8] = {};
  float total = 0.0f;
  size_t n = 0;
  for (const PathRowAction& action : actions) {
    // Widths are kept for eight actions; any beyond that are neither measured here nor drawn
    // below.
    if (n == 8) {
      break;
    }
    widths[n] = std::min(ImGui::CalcTextSize(UI::tr(action.label)).x + 2.0f * style.FramePadding.x, a);
    total += widths[n] + (n > 0 ? sp : 0.0f);
    ++n;
  }
  const bool beside = n > 0 && pathRowButtonsBeside(a, total, sp, ImGui::GetFontSize());

  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + a);
  UI::textWrapped(UI::tr(label));
  if (help && help[0]) {
    const char* text = UI::tr(help);
    const float labelEnd = ImGui::GetItemRectMax().x;
    // The help text joins the label's line only if it fits there unwrapped; otherwise it starts on
    // its own line and wraps. The label's end has to be read before another item is submitted.
    if (sp + labelEnd + ImGui::CalcTextSize(text).x <= right) {
      ImGui::SameLine();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, UITheme::Brand::TextMuted);
    UI::textWrapped(text);
    ImGui::PopStyleColor();
  }
  ImGui::PopTextWrapPos();
  if (focusField) {
    ImGui::SetKeyboardFocusHere();
  }
  ImGui::SetNextItemWidth(beside ? a - total - sp : a);
  // The size includes the string's terminating null, so an empty path still passes a buffer of one
  // byte.
  ImGui::InputText(id, path.data(), path.size() + 1, ImGuiInputTextFlags_ReadOnly);
  size_t i = 0;
  for (const PathRowAction& action : actions) {
    if (i == n) {
      break;
    }
    // The first button follows the decision already used for the field's width. Each later one
    // stays on the line if it fits: with the right edge at 500, the last item ending at 350 and a
    // spacing of 8, a width of 120 ends at 478 and stays, while 150 would reach 508 and wraps.
    if (i == 0 ? beside : sp + ImGui::GetItemRectMax().x + widths[i] <= right) {
      ImGui::SameLine();
    }
    action.draw(ImVec2(widths[i], 0.0f));
    ++i;
  }
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0, style.ItemSpacing.y));
}

}  // namespace UIPreferences
