// The Now Playing page, the in-game menu: without a game a notice that
// leads to the Library; with one the viewport card (title, a live picture
// of the paused game, timing) and the transport card (Resume, the status
// line and the States, Tools and Leave groups).
#define IMGUI_DEFINE_MATH_OPERATORS
#include <algorithm>
#include <cmath>
#include <utility>

#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"
#include "ui/zozure_didaru_controls.h"

using PlayPages::colorVec;
using UITheme::SemanticColor;

namespace {

// A dialog or a capture of the interface is open: the shoulder buttons and
// the divider leave the page alone then.
bool interfaceBlocked(const AppUI& ui) {
  return pictureDividerBlocked(ui) || ui.startupModalActive || ui.confirmations.quitFailedModalOpen;
}

}  // namespace

void UI::Pages::drawNowPlayingPanel(AppUI& ui) {
  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!ui.gameRunning) {
    ui.recordGuiTourSurface("pause-no-rom");
    ui.drawPageHeader(UI::Text::Paused_e159b061, UI::Text::ViewportTransportAndSessionTools);
    if (ui.beginContentCard("NowPlayingEmpty", ImVec2(0, 176.0f * s))) {
      ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::Accent));
      ImGui::TextUnformatted(UI::tr(UI::Text::NoROMLoaded));
      ImGui::PopStyleColor();
      ImGui::PushTextWrapPos(0.0f);
      UI::textWrapped(UI::tr(UI::Text::OpenAROMToStartANowPlayingSession));
      ImGui::PopTextWrapPos();
      if (ui.roleButton(UI::Text::OpenLibrary, UITheme::Primary, ImVec2(150.0f * s, 0))) {
        ui.openLibraryPage();
      }
      ui.endContentCard();
    }
    return;
  }
  // The staged menus of one game look alike from the page's own state (the
  // quick menus, the Tools and Leave groups, the slot variants): the page
  // credits the staged step it is drawn for, in the group that step shows.
  {
    const int step = ui.guiTour.currentStep;
    const int group = step >= 149 && step <= 155 ? 1 : step == 156 ? 2 : 0;
    const bool own = step == 69 || step == 70 || (step >= 149 && step <= 156) || (step >= 158 && step <= 160);
    ui.recordGuiTourSurface(ui.guiTour.active && own && ui.nowPlaying.selectedPauseGroup == group
                                ? GuiTour::stepSlug(step)
                                : "now-playing");
  }

  // Side by side when both cards get their least width, else stacked.
  float T = 0.0f;
  for (const char* t :
       {UI::Text::Resume, UI::Text::SaveState, UI::Text::LoadState, UI::Text::ManageSaves, "Fast Forward",
        "Rewind", UI::Text::Screenshot, UI::Text::ResetConsole, UI::Text::CloseROM}) {
    T = std::max(T, ImGui::CalcTextSize(UI::tr(t)).x);
  }
  const float U = std::max(280.0f * s, T + 2.0f * style.FramePadding.x + 32.0f * s);
  const float G = 16.0f * s;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float A = avail.x, H = avail.y;
  if (A >= 2.0f * U + G) {
    const float Wt = 0.34f * A < U ? U : std::min({0.34f * A, A - G - U, (A - G) / 2.0f});
    UI::Pages::drawNowPlayingViewport(ui, ImVec2(A - G - Wt, H));
    ImGui::SameLine(0.0f, G);
    UI::Pages::drawNowPlayingTransport(ui, ImVec2(Wt, H));
  } else {
    const float R = std::max(H - G, 0.0f);
    UI::Pages::drawNowPlayingViewport(ui, ImVec2(A, 0.45f * R));
    PlayPages::gapAfterItem(G);
    UI::Pages::drawNowPlayingTransport(ui, ImVec2(A, 0.55f * R));
  }
}

void UI::Pages::drawNowPlayingViewport(AppUI& ui, const ImVec2& size) {
  const float s = ui.uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!ui.beginContentCard("NowPlayingViewport", size)) {
    return;
  }
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrapped(ui.currentRomTitle.empty() ? UI::tr(UI::Text::UntitledROM) : ui.currentRomTitle.c_str());
  ImGui::PopTextWrapPos();
  ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), "%s",
                     UI::tr(UI::Text::Paused_e159b061));

  // The preview area leaves room for the timing line and the hint.
  const float lineH = ImGui::GetFontSize() + style.ItemSpacing.y;
  const ImVec2 room = ImGui::GetContentRegionAvail();
  const float Pw = std::max(room.x, 1.0f);
  const float Ph = std::max(ImGui::GetFrameHeight(), room.y - 3.0f * lineH);
  const ImVec2 fb = ImGui::GetIO().DisplayFramebufferScale;
  const float fx = fb.x > 0.0f ? fb.x : 1.0f, fy = fb.y > 0.0f ? fb.y : 1.0f;
  ui.nowPlaying.pausePreviewRequestSize[0] = std::max(1, int(fx * std::trunc(Pw)));
  ui.nowPlaying.pausePreviewRequestSize[1] = std::max(1, int(fy * std::trunc(Ph)));
  const ImVec2 area = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();

  // The picture: the timeline's checkpoint, else the live preview, else
  // the still copy of the frame.
  ImTextureRef picture;
  int w = 0, h = 0;
  bool have = false, live = false;
  if (ui.timeline.rewindTimelineOpen) {
    const int i = ui.timeline.rewindTimelineSelection;
    if (i >= 0 && size_t(i) < ui.timeline.rewindTimelineItems.size() &&
        ui.timeline.rewindTimelineItems[size_t(i)].texture) {
      const AppUI::RewindTimelineItem& item = ui.timeline.rewindTimelineItems[size_t(i)];
      picture = item.texture->GetTexRef();
      w = item.width;
      h = item.height;
      have = true;
    }
  } else if (ui.pausePreviewTexture.texture != ImTextureID_Invalid) {
    picture = ImTextureRef(ui.pausePreviewTexture.texture);
    w = ui.pausePreviewTexture.width;
    h = ui.pausePreviewTexture.height;
    have = live = true;
  } else if (ui.frameSnapshot.frameSnapshotTexture) {
    picture = ui.frameSnapshot.frameSnapshotTexture->GetTexRef();
    w = ui.frameSnapshot.frameSnapshotWidth;
    h = ui.frameSnapshot.frameSnapshotHeight;
    have = true;
  }
  if (!have || w < 1 || h < 1) {
    const char* text = UI::tr(UI::Text::PreviewUnavailable);
    const ImVec2 t = ImGui::CalcTextSize(text);
    PlayPages::listText(list, ImGui::GetFont(), ImGui::GetFontSize(),
                        area + ImVec2(std::max((Pw - t.x) / 2.0f, 0.0f), std::max((Ph - t.y) / 2.0f, 0.0f)),
                        PlayPages::faintTextColor(), text);
  } else {
    float Dw, Dh;
    if (live) {
      // Never more than one texel per framebuffer pixel, so a preview
      // rendered at the area's size is drawn 1:1.
      const float nw = float(w) / fx, nh = float(h) / fy;
      const float k = std::min({1.0f, Pw / nw, Ph / nh});
      Dw = nw * k;
      Dh = nh * k;
    } else {
      const float a = float(w) / float(h);
      Dw = std::min(Ph * a, Pw);
      Dh = Dw / a;
    }
    float x = area.x + (Pw - Dw) / 2.0f;
    float y = area.y + (Ph - Dh) / 2.0f;
    if (live) {
      x = std::round(x * fx) / fx;
      y = std::round(y * fy) / fy;
    }
    list->AddImage(picture, ImVec2(x, y), ImVec2(x + Dw, y + Dh));
    if (live) {
      ui.nowPlaying.pausePreviewRect[0] = x * fx;
      ui.nowPlaying.pausePreviewRect[1] = y * fy;
      ui.nowPlaying.pausePreviewRect[2] = Dw * fx;
      ui.nowPlaying.pausePreviewRect[3] = Dh * fy;
    }
    if (live && ui.nowPlaying.pictureCompareEnabled && ui.nowPlaying.pictureCompareAvailable) {
      drawPictureSplitHandle(ImVec2(x, y), ImVec2(x + Dw, y + Dh), ui.nowPlaying.pictureCompareSplit,
                             12.0f * s, std::max(s, 1.0f), !interfaceBlocked(*&ui));
    }
  }
  ImGui::SetCursorScreenPos(area);
  ImGui::Dummy(ImVec2(Pw, Ph));

  ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), UI::tr(UI::Text::HzLines),
                     UI::tr(ui.videoCopies.videoStandardShown == 1 ? "PAL" : "NTSC"),
                     ui.videoCopies.frameRateShown, ui.videoCopies.linesPerFrameShown);
  if (ui.timeline.rewindTimelineOpen) {
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(UI::tr("Rewind preview; the current frame is unchanged until Apply."));
    ImGui::PopTextWrapPos();
  } else {
    UI::Pages::drawPauseBindingHint(ui, input::BindableAction::OpenMenu, UI::Text::Resume);
  }
  ui.endContentCard();
}

void UI::Pages::drawNowPlayingTransport(AppUI& ui, const ImVec2& size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!ui.beginContentCard("NowPlayingTransport", size)) {
    return;
  }
  if (ui.pageFocusRequest == 6) {
    ui.pageFocusRequest = 0;
    ui.pageFocusServed = 6;
    ImGui::SetKeyboardFocusHere();
  }
  if (ui.roleButton(UI::Text::Resume, UITheme::Primary, ImVec2(ImGui::GetContentRegionAvail().x, 0))) {
    if (ui.timeline.rewindTimelineOpen) {
      ui.finishRewindTimeline(false, false);
    } else {
      ui.setVisible(false);
      AppUI::Action resume;
      resume.type = AppUI::CloseMenu;
      ui.pushAction(std::move(resume));
    }
  }
  if (ui.guiTour.active && ImGui::IsItemFocused()) {
    ui.tourMarks().focusLabel = "now-playing-resume";
  }
  const float half = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2.0f;

  // The shoulder buttons walk the groups; R1 wins when both come at once.
  if (!ui.timeline.rewindTimelineOpen && !interfaceBlocked(*&ui)) {
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false)) {
      ui.nowPlaying.selectedPauseGroup = (ui.nowPlaying.selectedPauseGroup + 1) % 3;
      ui.nowPlaying.forcePauseGroupSelection = true;
    } else if (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false)) {
      ui.nowPlaying.selectedPauseGroup = (ui.nowPlaying.selectedPauseGroup + 2) % 3;
      ui.nowPlaying.forcePauseGroupSelection = true;
    }
  }
  const bool forced = ui.nowPlaying.forcePauseGroupSelection;
  if (ImGui::BeginTabBar("##pause_groups",
                         ImGuiTabBarFlags_NoTooltip | ImGuiTabBarFlags_FittingPolicyScroll)) {
    static const char* const kGroups[3] = {UI::Text::States, UI::Text::PauseTools, UI::Text::Leave};
    for (int group = 0; group < 3; ++group) {
      const ImGuiTabItemFlags flags =
          forced && ui.nowPlaying.selectedPauseGroup == group ? ImGuiTabItemFlags_SetSelected : 0;
      if (!ImGui::BeginTabItem(UI::trLabel(kGroups[group]), nullptr, flags)) {
        continue;
      }
      // A forced group shows from the next frame on (the tab bar switches
      // then); until it does, the forced number stands.
      if (!forced) {
        ui.nowPlaying.selectedPauseGroup = group;
      }
      if (ui.guiTour.active && ImGui::IsItemFocused()) {
        ui.tourMarks().focusLabel = "pause-group";
      }
      // Leaving the Tools tab by hand gives up the timeline.
      if (group != 1 && ui.timeline.rewindTimelineOpen && !forced) {
        ui.finishRewindTimeline(false, true);
      }
      switch (group) {
        case 0: UI::Pages::drawPauseStatesGroup(ui, half); break;
        case 1: UI::Pages::drawPauseToolsGroup(ui, half); break;
        default: UI::Pages::drawPauseLeaveGroup(ui); break;
      }
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  ui.nowPlaying.forcePauseGroupSelection = false;
  PlayPages::tourScroll(*&ui);
  ui.endContentCard();
}
