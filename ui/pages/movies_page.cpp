// The Movies page: the Recording card (the auto-record switch with Record,
// Stop and Stop Playback) and the cards of the running game's recorded
// movies, each with Play. Without a game only the switch and Open ROM....
// Every request is an Action; the page itself changes only the switch's
// copy and the selected card.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/pages/settings_rows.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/ui_widgets.h"

using PlayPages::colorScaled;
using PlayPages::colorWithAlpha;
using UITheme::SemanticColor;

namespace {

// Both sizes are in unscaled units and are multiplied by uiScale where they are used. The card and
// the grid must read the same height, because the grid's row pitch is this height plus the gap.
// The text offsets inside the card are fixed numbers chosen to fit it, so a smaller height would
// cut the body text.
constexpr float kCardHeight = 190.0f;
constexpr float kCardGap = 16.0f;

// Blends each 8-bit channel separately, alpha included, so the channel order does not matter. t
// must lie in 0 to 1, since a result outside a byte would spill into the neighbouring channel. A
// channel going from 32 to 96 at t = 0.25 gives 48.
ImU32 lerpColor(ImU32 a, ImU32 b, float t) {
  ImU32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float ca = float((a >> shift) & 0xFFu);
    const float cb = float((b >> shift) & 0xFFu);
    out |= ImU32(std::lround(ca + (cb - ca) * t)) << shift;
  }
  return out;
}

// A rounded rectangle shaded from `top` to `bottom`. The fill is drawn
// white and its vertices recoloured, so the anti-aliased fringe keeps its
// fade (a multi-colour rectangle cannot be rounded).
void verticalGradient(ImDrawList* list, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom, float radius) {
  // Remembers where this rectangle's vertices begin, so the loop leaves everything drawn earlier
  // in the list untouched.
  const int first = list->VtxBuffer.Size;
  list->AddRectFilled(min, max, IM_COL32_WHITE, radius);
  const float h = max.y - min.y;
  for (int i = first; i < list->VtxBuffer.Size; ++i) {
    ImDrawVert& v = list->VtxBuffer[i];
    // The fringe vertices lie slightly outside the rectangle, hence the clamp. A rectangle without
    // height takes the top colour instead of dividing by zero.
    const float t = h > 0.0f ? std::clamp((v.pos.y - min.y) / h, 0.0f, 1.0f) : 0.0f;
    const ImU32 c = lerpColor(top, bottom, t);
    // Multiplies the two alphas with rounding: a fringe vertex with alpha 0 stays invisible, and
    // one with 255 takes the gradient's own alpha.
    const ImU32 alpha = ((c >> 24) * (v.col >> 24) + 127) / 255;
    v.col = (c & 0x00FFFFFFu) | alpha << 24;
  }
}

// The result may point into the string passed in, so it is valid only while that string lives
// unchanged.
const char* orDash(const std::string& text) {
  return text.empty() ? "-" : text.c_str();
}

// The button's width: its text and frame padding, at most the row's width.
float buttonWidth(const char* label, float limit) {
  return std::min(ImGui::CalcTextSize(UI::tr(label)).x + 2.0f * ImGui::GetStyle().FramePadding.x, limit);
}

// A card is two separate items: an invisible button over its upper part and the Play button below.
// A mouse click on the upper part only selects the movie, while a confirm key on it selects and
// plays. While busy, selecting still works but neither way of playing pushes an action. The index
// must be valid in movieItems.
void drawMovieCard(AppUI& ui, int index, float width, bool busy) {
  const float s = ui.uiScale;
  const AppUI::MovieItem& movie = ui.movies.movieItems[size_t(index)];
  const float h = ImGui::GetFrameHeight();
  const float height = kCardHeight * s;
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImRect rect(min, min + ImVec2(width, height));
  const bool selected = ui.movies.selectedMovieIndex == index;
  // The grid may also submit a row that is out of view for navigation, so being drawn is not
  // enough to count as shown.
  if (selected && ImGui::IsRectVisible(rect.Min, rect.Max)) {
    ui.recordGuiTourSurface("movies-selected");
  }

  // All cards use the same widget names; the index keeps their IDs apart until PopID at the end.
  ImGui::PushID(index);
  // The hit area ends above Play so the two never overlap. With a scale of 1 and a frame height of
  // 25 it is 145 high, and Play starts at 155. An invisible button takes no keyboard or gamepad
  // focus without the EnableNav flag.
  const bool pressed = ImGui::InvisibleButton("MovieLibraryCard", ImVec2(width, height - h - 20.0f * s),
                                              ImGuiButtonFlags_EnableNav);
  const bool hovered = ImGui::IsItemHovered();
  const bool focused = ImGui::IsItemFocused();
  // The keys are read directly because `pressed` is also true for a mouse click, which must not
  // start playback. Nothing is activated while a text field wants the keyboard.
  const bool activated =
      focused && !ImGui::GetIO().WantTextInput &&
      (ImGui::IsKeyPressed(ImGuiKey_Enter, true) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, true) ||
       ImGui::IsKeyPressed(ImGuiKey_Space, true) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceDown, true));
  if (pressed || activated) {
    ui.movies.selectedMovieIndex = index;
  }
  if (activated && !busy) {
    AppUI::Action play;
    play.type = AppUI::PlayMovie;
    play.text = movie.path;
    ui.pushAction(std::move(play));
  }

  ImDrawList* list = ImGui::GetWindowDrawList();
  // The background can only be drawn after the button, as it depends on the hover and focus state
  // found there.
  UITheme::drawMediaCard(list, rect, 8.0f * s, selected, hovered, focused);

  // The header band: accent (selected) or card colour fading to the
  // surface, one line high, with the word MOVIE and the video standard.
  const ImVec2 stripMin = min + ImVec2(10.0f * s, 10.0f * s);
  const ImVec2 stripMax = min + ImVec2(width - 10.0f * s, 38.0f * s);
  const float opacity = UITheme::surfaceOpacity;
  verticalGradient(list, stripMin, stripMax,
                   colorScaled(selected ? SemanticColor::Accent : SemanticColor::Card, opacity),
                   colorScaled(SemanticColor::Surface, opacity), 5.0f * s);
  list->AddRect(stripMin, stripMax, UITheme::semanticColor(SemanticColor::Border), 5.0f * s, 0, s);
  ImFont* font = ImGui::GetFont();
  const float size = ImGui::GetFontSize();
  const ImU32 muted = colorWithAlpha(SemanticColor::TextMuted, 198);
  const ImU32 text = UITheme::semanticColor(SemanticColor::Text);
  const float bandTextY = stripMin.y + (stripMax.y - stripMin.y - size) * 0.5f;
  PlayPages::listText(list, font, size, ImVec2(stripMin.x + 8.0f * s, bandTextY),
                      UITheme::semanticColor(SemanticColor::Accent), UI::tr(UI::Text::MOVIE));
  const float videoW = ImGui::CalcTextSize(movie.video.c_str()).x;
  PlayPages::listText(list, font, size, ImVec2(stripMax.x - 8.0f * s - videoW, bandTextY), muted,
                      movie.video.c_str());

  // The body, clipped above the Play button: the file, the game it was
  // recorded on and when, each cut with "..." where it does not fit.
  list->PushClipRect(min + ImVec2(12.0f * s, 40.0f * s),
                     min + ImVec2(width - 12.0f * s, height - h - 8.0f * s), true);
  const float right = min.x + width - 12.0f * s;
  // Takes y in unscaled units from the card's top. The colour goes through the style stack because
  // listTextEllipsis has no colour parameter.
  const auto line = [&](float y, ImU32 color, const std::string& value) {
    ImGui::PushStyleColor(ImGuiCol_Text, UITheme::colorFromU32(color));
    PlayPages::listTextEllipsis(list, min + ImVec2(12.0f * s, y * s), ImVec2(right, min.y + y * s + size),
                                value.c_str());
    ImGui::PopStyleColor();
  };
  line(46.0f, text, movie.name);
  line(66.0f, UITheme::semanticColor(SemanticColor::TextMuted),
       ui.currentRomTitle.empty() ? std::string(UI::tr(UI::Text::UntitledROM)) : ui.currentRomTitle);
  line(86.0f, muted, movie.modified);
  // Three equal columns inside the 12-unit side margins: a card 240 wide at scale 1 has columns of
  // 72, starting at 12, 84 and 156.
  const float column = (width - 24.0f * s) / 3.0f;
  const char* const labels[3] = {UI::Text::TIME, UI::Text::FRAMES, UI::Text::INPUTS};
  const std::string* const values[3] = {&movie.duration, &movie.frames, &movie.inputs};
  for (int k = 0; k < 3; ++k) {
    const float x = 12.0f * s + column * float(k);
    PlayPages::listText(list, font, size, min + ImVec2(x, 108.0f * s), muted, UI::tr(labels[k]));
    PlayPages::listText(list, font, size, min + ImVec2(x, 125.0f * s), text, orDash(*values[k]));
  }
  // The clip has to end before Play is drawn, or it would cut off nearly the whole button.
  list->PopClipRect();

  ImGui::SetCursorScreenPos(min + ImVec2(10.0f * s, height - h - 10.0f * s));
  const ImVec2 playSize(width - 20.0f * s, 0.0f);
  if (busy) {
    ImGui::BeginDisabled();
    ui.roleButton(UI::Text::Play, UITheme::Disabled, playSize);
    ImGui::EndDisabled();
  } else if (ui.roleButton(UI::Text::Play, UITheme::Secondary, playSize)) {
    ui.movies.selectedMovieIndex = index;
    AppUI::Action play;
    play.type = AppUI::PlayMovie;
    play.text = movie.path;
    ui.pushAction(std::move(play));
  }
  ImGui::PopID();
}

// The cards in rows; only the rows in view (and the one navigation is
// moving to) are drawn, so a thousand movies cost what a screenful does.
void drawMovieCardGrid(AppUI& ui) {
  const float s = ui.uiScale;
  const float W = ImGui::GetContentRegionAvail().x;
  const int n = UI::Pages::movieGridColumns(W, s);
  const float gap = kCardGap * s;
  // The cards share the width left over by the gaps. A width of 700 at scale 1 gives 3 columns of
  // (700 - 32) / 3, about 222.7 each.
  const float c = (W - gap * float(n - 1)) / float(n);
  const float height = kCardHeight * s;
  const int count = int(ui.movies.movieItems.size());
  // Rounds up so a partly filled last row counts: 7 movies in 3 columns make 3 rows, and no movies
  // make none.
  const int rows = (count + n - 1) / n;
  const bool busy = ui.movies.movieRecordingActive || ui.movies.moviePlaybackActive;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGuiListClipper clipper;
  // Given the row pitch, the clipper need not measure a first row, but every row must then have
  // exactly this height.
  clipper.Begin(rows, height + gap);
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      for (int col = 0; col < n; ++col) {
        const int i = r * n + col;
        if (i >= count) break;
        // Each card is placed from the grid's origin, so neither item spacing nor skipped rows can
        // shift it.
        ImGui::SetCursorScreenPos(origin + ImVec2(float(col) * (c + gap), float(r) * (height + gap)));
        drawMovieCard(ui, i, c, busy);
      }
    }
  }
  clipper.End();
  // The clipper reserves a gap under the last row too; the grid ends at
  // the last card.
  ImGui::GetCurrentWindow()->DC.CursorMaxPos = origin;
  // CursorMaxPos only grows as items are added, so it is set back first and one item then claims
  // the whole grid. The scroll range therefore does not depend on which rows were drawn. Three
  // rows at scale 1 take 3 * 190 + 2 * 16 = 602.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(W, rows > 0 ? float(rows) * height + float(rows - 1) * gap : 0.0f));
}

}  // namespace

// A column takes 226 units: a card of at least 210 plus a gap. One gap is added to the width
// because n columns have only n - 1 gaps: at scale 1, 436 fits two columns and 435 only one. A
// narrower area still gets one column, whose card may be under 210. The scale must be above zero.
int UI::Pages::movieGridColumns(float width, float scale) {
  return std::max(1, int(std::floor((width + kCardGap * scale) / (226.0f * scale))));
}

void UI::Pages::drawMovieAutoRecordSwitch(AppUI& ui, float) {
  // The toggle works on the page's copy directly, so the action carries the value after the
  // change.
  if (UIWidgets::toggle("##movie_auto_record_switch", ui.movies.recordMovieOnStart)) {
    ui.pushAction(UIPreferences::flagAction(AppUI::SetRecordMovieOnStart, ui.movies.recordMovieOnStart));
  }
}

void UI::Pages::drawMovieRecordControls(AppUI& ui, float width) {
  // Taken before the switch moves the cursor, because the buttons are placed relative to the row's
  // left edge.
  const float start = ImGui::GetCursorScreenPos().x;
  UI::Pages::drawMovieAutoRecordSwitch(ui, width);
  // The width is computed once so that placing and drawing agree. Type 0 stands for no action: the
  // button is drawn disabled and pushes nothing.
  auto button = [&](const char* label, int role, int type) {
    const float w = buttonWidth(label, width);
    PlayPages::placeButton(start, width, w);
    if (type == 0) {
      ImGui::BeginDisabled();
      ui.roleButton(label, role, ImVec2(w, 0));
      ImGui::EndDisabled();
    } else if (ui.roleButton(label, role, ImVec2(w, 0))) {
      AppUI::Action a;
      a.type = type;
      ui.pushAction(std::move(a));
    }
  };
  // Recording is tested first, so with both active Stop comes before Stop Playback. Record can be
  // pressed only when neither is running.
  if (ui.movies.movieRecordingActive) {
    button(UI::Text::Stop, UITheme::Danger, AppUI::StopMovieRecording);
    if (ui.movies.moviePlaybackActive)
      button(UI::Text::StopPlayback, UITheme::Secondary, AppUI::StopMoviePlayback);
  } else if (ui.movies.moviePlaybackActive) {
    button(UI::Text::Record, UITheme::Disabled, 0);
    button(UI::Text::StopPlayback, UITheme::Secondary, AppUI::StopMoviePlayback);
  } else {
    button(UI::Text::Record, UITheme::Danger, AppUI::RecordMovie);
  }
}

// Draws from the current state and leaves every change but the switch to the pushed actions. A
// card is ended only when beginContentCard returned true, so the early return below skips
// endContentCard on purpose.
void UI::Pages::drawMoviesPanel(AppUI& ui) {
  const float s = ui.uiScale;
  ui.drawPageHeader(UI::Text::Movies, UI::Text::RecordAndReplayColdBootInputMovies);
  ui.recordGuiTourSurface("movies");

  // The Recording card; its identity stays English.
  if (ui.beginContentCard("Recording", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    if (!ui.gameRunning) {
      ui.recordGuiTourSurface("movies-no-rom");
      ImGui::PushFont(ui.fonts.semiBold ? ui.fonts.semiBold : ImGui::GetFont(),
                      ImGui::GetStyle().FontSizeBase * 1.06f);
      ImGui::TextUnformatted(UI::tr(UI::Text::Recording));
      ImGui::PopFont();
      PlayPages::gapAfterItem(8.0f * s);
      UI::Pages::drawSettingsRow(ui, UI::Text::RecordMovieWhenROMStarts, nullptr,
                                 [&ui](float w) { UI::Pages::drawMovieAutoRecordSwitch(ui, w); });
      PlayPages::gapAfterItem(24.0f * s);
      PlayPages::wrappedColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled),
                                UI::tr(UI::Text::LoadAROMToRecordOrPlayMovies));
      if (ui.roleButton(UI::Text::OpenROM_4859b154, UITheme::Primary)) {
        AppUI::Action open;
        open.type = AppUI::OpenRomDialog;
        open.text = ui.libraryPage.libraryFolder.string();
        ui.pushAction(std::move(open));
      }
      UI::Pages::noteTourFocus(ui, "movies-open-rom");
    } else {
      if (ui.movies.movieRecordingActive) ui.recordGuiTourSurface("movies-recording");
      if (ui.movies.moviePlaybackActive) ui.recordGuiTourSurface("movies-playback");
      UI::Pages::drawSettingsRow(ui, UI::Text::RecordNextROMLaunch,
                                 UI::Text::CapturesAFreshColdBootInputMovie,
                                 [&ui](float w) { UI::Pages::drawMovieRecordControls(ui, w); });
    }
    ui.endContentCard();
  }
  if (!ui.gameRunning) {
    return;
  }

  // The recorded movies.
  PlayPages::gapAfterItem(16.0f * s);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // The card fills the rest of the page but keeps at least 150 units: with 90 left at scale 1 it
  // is still 150 high.
  if (!ui.beginContentCard("SavedMovies", ImVec2(avail.x, std::max(150.0f * s, avail.y)))) {
    return;
  }
  if (ui.movies.movieItems.empty()) ui.recordGuiTourSurface("movies-loaded-empty");
  // Measured while the cursor is at the start of the line, in window coordinates as SameLine
  // expects, to set Refresh against the right edge.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::PushFont(ui.fonts.semiBold ? ui.fonts.semiBold : ImGui::GetFont(),
                  ImGui::GetStyle().FontSizeBase * 1.06f);
  ImGui::TextUnformatted(UI::tr(UI::Text::RecordedMovies));
  ImGui::PopFont();
  if (!ui.movies.movieItems.empty()) {
    ImGui::SameLine();
    // The translated text is used as the format, so each translation must keep exactly one %d.
    ImGui::TextDisabled(UI::tr("- %d"), int(ui.movies.movieItems.size()));
  }
  // With the right edge at 600 and scale 1 the button starts at 504; in a narrow card it stops at
  // 220 instead of moving further left over the heading.
  ImGui::SameLine(std::max(220.0f * s, right - 96.0f * s));
  if (ui.roleButton(UI::Text::Refresh, UITheme::Subtle, ImVec2(96.0f * s, 0))) {
    AppUI::Action refresh;
    refresh.type = AppUI::RefreshMovies;
    ui.pushAction(std::move(refresh));
  }
  if (ui.movies.movieItems.empty()) {
    PlayPages::wrappedColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled),
                              UI::tr(UI::Text::NoSavedMoviesForThisROMYetRecordCreatesTheFirstReplay));
  } else {
    PlayPages::gapAfterItem(4.0f * s);
    if (ImGui::BeginChild("MovieCardGrid", ImVec2(0, 0), ImGuiChildFlags_NavFlattened,
                          ImGuiWindowFlags_NoBackground)) {
      drawMovieCardGrid(*&ui);
      PlayPages::tourScroll(*&ui);
    }
    // ImGui requires EndChild even when BeginChild returned false, unlike the content cards here.
    ImGui::EndChild();
  }
  PlayPages::tourScroll(*&ui);
  ui.endContentCard();
}
