// The Home page: without a game a welcome card with Open ROM... and Open
// Library (and the recently played rail when there are recents); with a
// game the continue card (thumbnail of the newest state, timing, Resume,
// Play, Reset) and the rail.
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <span>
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
using UITheme::SemanticColor;

namespace {

// A row of buttons within `room` (their widths, gaps excluded): the widths
// asked for when they fit; else all narrowed in one proportion, none below
// its label's own width.
void fitButtonRow(std::span<float> width, std::span<const float> least, float room) {
  const size_t n = width.size();
  float asked = 0.0f;
  for (float w : width) asked += w;
  if (asked <= room) return;
  // A button that the proportion would take below its label keeps its
  // label's width; the others share what is left. Each pass settles at
  // least one more button, so n + 1 passes always end.
  bool atLeast[3] = {};
  IM_ASSERT(n <= std::size(atLeast));
  for (size_t pass = 0; pass <= n; ++pass) {
    float scaled = 0.0f, kept = 0.0f;
    for (size_t i = 0; i < n; ++i) {
      if (atLeast[i]) {
        kept += least[i];
      } else {
        scaled += width[i];
      }
    }
    const float k = scaled > 0.0f ? std::max(room - kept, 0.0f) / scaled : 0.0f;
    bool settled = true;
    for (size_t i = 0; i < n; ++i) {
      if (!atLeast[i] && width[i] * k < least[i]) {
        atLeast[i] = true;
        settled = false;
      }
    }
    if (settled) {
      for (size_t i = 0; i < n; ++i) width[i] = atLeast[i] ? least[i] : width[i] * k;
      return;
    }
  }
}

float labelWidth(const char* label) {
  return ImGui::CalcTextSize(UI::tr(label)).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

}  // namespace

void UI::Pages::drawHomePanel(AppUI& ui) {
  ui.followRecentRomsFile();
  if (!ui.gameRunning) {
    UI::Pages::drawHomeNoRom(ui);
    return;
  }
  ui.recordGuiTourSurface("home-loaded");
  ui.drawPageHeader(UI::Text::Home, UI::Text::YourDashboardAndRecentGames);
  UI::Pages::drawHomeContinueCard(ui);
  PlayPages::gapAfterItem(16.0f * ui.uiScale - ImGui::GetStyle().ItemSpacing.y);
  ImGui::Dummy(ImVec2(0, 0));
  UI::Pages::drawHomeRecentRail(ui);
}

void UI::Pages::drawHomeNoRom(AppUI& ui) {
  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  ui.drawPageHeader(UI::Text::Home, UI::Text::YourDashboardAndRecentGames);
  if (ui.beginContentCard("HomeWelcomeCard", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    ui.recordGuiTourSurface(ui.recentMedia.recentRoms.empty() ? "home-no-rom-empty" : "home-no-rom-recents");
    ui.loadBrandTextures();
    const float A = ImGui::GetContentRegionAvail().x;
    const bool logo = A >= 430.0f * s && ui.brandTextures.logoTexture != nullptr;
    const float T = logo ? std::max(A - (58.0f * s + 22.0f * s), 1.0f) : std::max(A, 1.0f);

    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + T);
    ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::Accent));
    UI::textWrapped(UI::tr(UI::Text::WelcomeToZudaroDI));
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::Text));
    UI::textWrapped(UI::tr(UI::Text::AROMIsAGameCartridgeStoredAsAFile));
    UI::textWrapped(UI::tr(UI::Text::DropAROMOrDiscImageIntoThisWindowOrChooseOpenROM));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    const float B = std::min(T, 148.0f * s);
    if (ui.roleButton(UI::Text::OpenROM_4859b154, UITheme::Primary, ImVec2(B, 0))) {
      AppUI::Action open;
      open.type = AppUI::OpenRomDialog;
      open.text = ui.libraryPage.libraryFolder.string();
      ui.pushAction(std::move(open));
    }
    if (ui.guiTour.active && ImGui::IsItemFocused()) {
      ui.tourMarks().focusLabel = "home-open-rom";
    }
    if (T >= 2.0f * B + style.ItemSpacing.x) {
      ImGui::SameLine();
    }
    if (ui.roleButton(UI::Text::OpenLibrary, UITheme::Secondary, ImVec2(B, 0))) {
      ui.openLibraryPage();
    }
    ImGui::EndGroup();

    if (logo) {
      const ImGuiWindow* card = ImGui::GetCurrentWindow();
      const ImVec2 at(card->Pos.x + card->Size.x - 22.0f * s - 58.0f * s, card->Pos.y + 18.0f * s);
      ImGui::GetWindowDrawList()->AddImage(ui.brandTextures.logoTexture->GetTexRef(), at,
                                           at + ImVec2(58.0f * s, 58.0f * s));
    }
    ui.endContentCard();
  }
  if (!ui.recentMedia.recentRoms.empty()) {
    PlayPages::gapAfterItem(16.0f * s - style.ItemSpacing.y);
    ImGui::Dummy(ImVec2(0, 0));
    UI::Pages::drawHomeRecentRail(ui);
  }
}

void UI::Pages::drawHomeContinueCard(AppUI& ui) {
  const float s = ui.uiScale;
  const char* title = ui.currentRomTitle.empty() ? UI::tr(UI::Text::UntitledROM) : ui.currentRomTitle.c_str();
  // Its content is laid out to the card's height (the button row ends a few
  // points into the bottom padding): a scroll bar would only take the
  // button row's width.
  if (!ui.beginContentCard("HomeContinueCard", ImVec2(0, 152.0f * s), 0,
                           ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
    return;
  }
  ui.recordGuiTourSurface("resume");
  const int L = ui.latestSlot;
  const bool hasState = L >= 0 && L <= 9 && ui.saveSlots[L].occupied;

  // The newest state's picture; without a state the game's last frame, so
  // the card shows what plays; else a placeholder box; in the 320:224 shape.
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 box(171.43f * s, 120.0f * s);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImTextureData* picture = hasState ? ui.saveSlots[L].thumbnail : ui.frameSnapshot.frameSnapshotTexture;
  if (picture) {
    list->AddImageRounded(picture->GetTexRef(), p, p + box, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                          8.0f * s);
  } else {
    const ImU32 fill = PlayPages::colorScaled(SemanticColor::Card, UITheme::surfaceOpacity);
    if ((fill >> 24) != 0) {
      list->AddRectFilled(p, p + box, fill, 6.0f * s < 0.5f ? 0.0f : 6.0f * s);
    }
  }
  list->AddRect(p, p + box, UITheme::semanticColor(SemanticColor::Border), 6.0f * s, 0, s);
  ImGui::Dummy(box);

  ImGui::SameLine(0.0f, 18.0f * s);
  ImGui::BeginGroup();
  ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::Accent));
  ImGui::TextUnformatted(UI::tr(hasState ? UI::Text::ResumeSave : UI::Text::NowPlaying));
  ImGui::PopStyleColor();
  ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::Text));
  ImGui::TextUnformatted(title);
  ImGui::PopStyleColor();
  const ImVec4 disabled = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
  ImGui::TextColored(disabled, UI::tr(UI::Text::HzLines),
                     UI::tr(ui.videoCopies.videoStandardShown == 1 ? "PAL" : "NTSC"),
                     ui.videoCopies.frameRateShown, ui.videoCopies.linesPerFrameShown);
  if (hasState) {
    const std::string label = saveSlotLabel(L);
    const std::string& time = ui.saveSlots[L].modifiedText;
    if (!time.empty()) {
      ImGui::TextColored(disabled, "%s - %s", label.c_str(), time.c_str());
    } else {
      ImGui::TextColored(disabled, UI::tr(UI::Text::LatestSave), label.c_str());
    }
  } else {
    ImGui::TextColored(disabled, "%s", UI::tr(UI::Text::NoSaveStateYet));
  }
  ImGui::Spacing();
  auto play = [&ui] {
    AppUI::Action resume;
    resume.type = AppUI::CloseMenu;
    ui.pushAction(std::move(resume));
    // Gone in this frame, not after the handler's turn.
    ui.menuVisible = false;
  };
  // Beside the picture the row has less room than its widths at a user
  // scale above 1 (the default 125 % in the 960 x 672 window): it narrows
  // rather than lose Reset past the card's edge.
  const size_t first = hasState ? 0 : 1;  // Resume is there with a state only
  float width[3] = {118.0f * s, (hasState ? 96.0f : 118.0f) * s, 96.0f * s};
  const float least[3] = {labelWidth(UI::Text::Resume), labelWidth(UI::Text::Play),
                          labelWidth(UI::Text::Reset)};
  fitButtonRow(std::span(width).subspan(first), std::span(least).subspan(first),
               ImGui::GetContentRegionAvail().x - float(2 - first) * ImGui::GetStyle().ItemSpacing.x);
  if (hasState) {
    if (ui.roleButton(UI::Text::Resume, UITheme::Primary, ImVec2(width[0], 0))) {
      AppUI::Action load;
      load.type = AppUI::LoadStateSlot;
      load.value = L;
      load.flag = true;
      ui.pushAction(std::move(load));
    }
    ImGui::SameLine();
  }
  if (ui.roleButton(UI::Text::Play, hasState ? UITheme::Secondary : UITheme::Primary, ImVec2(width[1], 0))) {
    play();
  }
  ImGui::SameLine();
  if (ui.roleButton(UI::Text::Reset, UITheme::Subtle, ImVec2(width[2], 0))) {
    ui.requestConsoleReset();
  }
  ImGui::EndGroup();
  ui.endContentCard();
}
