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

void AppUI::drawNowPlayingPanel() {
  const float s = uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!gameRunning) {
    recordGuiTourSurface("pause-no-rom");
    drawPageHeader(UI::Text::Paused_e159b061, UI::Text::ViewportTransportAndSessionTools);
    if (beginContentCard("NowPlayingEmpty", ImVec2(0, 176.0f * s))) {
      ImGui::PushStyleColor(ImGuiCol_Text, colorVec(SemanticColor::Accent));
      ImGui::TextUnformatted(UI::tr(UI::Text::NoROMLoaded));
      ImGui::PopStyleColor();
      ImGui::PushTextWrapPos(0.0f);
      UI::textWrapped(UI::tr(UI::Text::OpenAROMToStartANowPlayingSession));
      ImGui::PopTextWrapPos();
      if (roleButton(UI::Text::OpenLibrary, UITheme::Primary, ImVec2(150.0f * s, 0))) {
        openLibraryPage();
      }
      endContentCard();
    }
    return;
  }
  // The staged menus of one game look alike from the page's own state (the
  // quick menus, the Tools and Leave groups, the slot variants): the page
  // credits the staged step it is drawn for, in the group that step shows.
  {
    const int step = guiTour.currentStep;
    const int group = step >= 149 && step <= 155 ? 1 : step == 156 ? 2 : 0;
    const bool own = step == 69 || step == 70 || (step >= 149 && step <= 156) || (step >= 158 && step <= 160);
    recordGuiTourSurface(guiTour.active && own && nowPlaying.selectedPauseGroup == group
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
    drawNowPlayingViewport(ImVec2(A - G - Wt, H));
    ImGui::SameLine(0.0f, G);
    drawNowPlayingTransport(ImVec2(Wt, H));
  } else {
    const float R = std::max(H - G, 0.0f);
    drawNowPlayingViewport(ImVec2(A, 0.45f * R));
    PlayPages::gapAfterItem(G);
    drawNowPlayingTransport(ImVec2(A, 0.55f * R));
  }
}

void AppUI::drawNowPlayingViewport(const ImVec2& size) {
  const float s = uiScale;
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!beginContentCard("NowPlayingViewport", size)) {
    return;
  }
  ImGui::PushTextWrapPos(0.0f);
  UI::textWrapped(currentRomTitle.empty() ? UI::tr(UI::Text::UntitledROM) : currentRomTitle.c_str());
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
  nowPlaying.pausePreviewRequestSize[0] = std::max(1, int(fx * std::trunc(Pw)));
  nowPlaying.pausePreviewRequestSize[1] = std::max(1, int(fy * std::trunc(Ph)));
  const ImVec2 area = ImGui::GetCursorScreenPos();
  ImDrawList* list = ImGui::GetWindowDrawList();

  // The picture: the timeline's checkpoint, else the live preview, else
  // the still copy of the frame.
  ImTextureRef picture;
  int w = 0, h = 0;
  bool have = false, live = false;
  if (timeline.rewindTimelineOpen) {
    const int i = timeline.rewindTimelineSelection;
    if (i >= 0 && size_t(i) < timeline.rewindTimelineItems.size() &&
        timeline.rewindTimelineItems[size_t(i)].texture) {
      const RewindTimelineItem& item = timeline.rewindTimelineItems[size_t(i)];
      picture = item.texture->GetTexRef();
      w = item.width;
      h = item.height;
      have = true;
    }
  } else if (pausePreviewTexture.texture != ImTextureID_Invalid) {
    picture = ImTextureRef(pausePreviewTexture.texture);
    w = pausePreviewTexture.width;
    h = pausePreviewTexture.height;
    have = live = true;
  } else if (frameSnapshot.frameSnapshotTexture) {
    picture = frameSnapshot.frameSnapshotTexture->GetTexRef();
    w = frameSnapshot.frameSnapshotWidth;
    h = frameSnapshot.frameSnapshotHeight;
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
      nowPlaying.pausePreviewRect[0] = x * fx;
      nowPlaying.pausePreviewRect[1] = y * fy;
      nowPlaying.pausePreviewRect[2] = Dw * fx;
      nowPlaying.pausePreviewRect[3] = Dh * fy;
    }
    if (live && nowPlaying.pictureCompareEnabled && nowPlaying.pictureCompareAvailable) {
      drawPictureSplitHandle(ImVec2(x, y), ImVec2(x + Dw, y + Dh), nowPlaying.pictureCompareSplit, 12.0f * s,
                             std::max(s, 1.0f), !interfaceBlocked(*this));
    }
  }
  ImGui::SetCursorScreenPos(area);
  ImGui::Dummy(ImVec2(Pw, Ph));

  ImGui::TextColored(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), UI::tr(UI::Text::HzLines),
                     UI::tr(videoCopies.videoStandardShown == 1 ? "PAL" : "NTSC"), videoCopies.frameRateShown,
                     videoCopies.linesPerFrameShown);
  if (timeline.rewindTimelineOpen) {
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(UI::tr("Rewind preview; the current frame is unchanged until Apply."));
    ImGui::PopTextWrapPos();
  } else {
    drawPauseBindingHint(input::BindableAction::OpenMenu, UI::Text::Resume);
  }
  endContentCard();
}

void AppUI::drawNowPlayingTransport(const ImVec2& size) {
  const ImGuiStyle& style = ImGui::GetStyle();
  if (!beginContentCard("NowPlayingTransport", size)) {
    return;
  }
  if (pageFocusRequest == 6) {
    pageFocusRequest = 0;
    pageFocusServed = 6;
    ImGui::SetKeyboardFocusHere();
  }
  if (roleButton(UI::Text::Resume, UITheme::Primary, ImVec2(ImGui::GetContentRegionAvail().x, 0))) {
    if (timeline.rewindTimelineOpen) {
      finishRewindTimeline(false, false);
    } else {
      setVisible(false);
      Action resume;
      resume.type = CloseMenu;
      pushAction(std::move(resume));
    }
  }
  if (guiTour.active && ImGui::IsItemFocused()) {
    focusLabel = "now-playing-resume";
  }
  const float half = (ImGui::GetContentRegionAvail().x - style.ItemSpacing.x) / 2.0f;

  // The shoulder buttons walk the groups; R1 wins when both come at once.
  if (!timeline.rewindTimelineOpen && !interfaceBlocked(*this)) {
    if (ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false)) {
      nowPlaying.selectedPauseGroup = (nowPlaying.selectedPauseGroup + 1) % 3;
      nowPlaying.forcePauseGroupSelection = true;
    } else if (ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false)) {
      nowPlaying.selectedPauseGroup = (nowPlaying.selectedPauseGroup + 2) % 3;
      nowPlaying.forcePauseGroupSelection = true;
    }
  }
  const bool forced = nowPlaying.forcePauseGroupSelection;
  if (ImGui::BeginTabBar("##pause_groups",
                         ImGuiTabBarFlags_NoTooltip | ImGuiTabBarFlags_FittingPolicyScroll)) {
    static const char* const kGroups[3] = {UI::Text::States, UI::Text::PauseTools, UI::Text::Leave};
    for (int group = 0; group < 3; ++group) {
      const ImGuiTabItemFlags flags =
          forced && nowPlaying.selectedPauseGroup == group ? ImGuiTabItemFlags_SetSelected : 0;
      if (!ImGui::BeginTabItem(UI::trLabel(kGroups[group]), nullptr, flags)) {
        continue;
      }
      // A forced group shows from the next frame on (the tab bar switches
      // then); until it does, the forced number stands.
      if (!forced) {
        nowPlaying.selectedPauseGroup = group;
      }
      if (guiTour.active && ImGui::IsItemFocused()) {
        focusLabel = "pause-group";
      }
      // Leaving the Tools tab by hand gives up the timeline.
      if (group != 1 && timeline.rewindTimelineOpen && !forced) {
        finishRewindTimeline(false, true);
      }
      switch (group) {
        case 0: drawPauseStatesGroup(half); break;
        case 1: drawPauseToolsGroup(half); break;
        default: drawPauseLeaveGroup(); break;
      }
      ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
  }
  nowPlaying.forcePauseGroupSelection = false;
  PlayPages::tourScroll(*this);
  endContentCard();
}
