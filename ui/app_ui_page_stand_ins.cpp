// The least each page needs until its own issue builds it: the header with
// the page's title, the fields other pieces of the interface write, and the
// page dialogs that return at once. Now Playing already offers Resume.
#include <utility>

#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

// Replaced by the Home page issue.
void AppUI::drawHomePanel() {
  drawPageHeader(pageTitle(Home));
}

// Replaced by the Now Playing page issue (the rewind issue adds its
// timeline).
void AppUI::drawNowPlayingPanel() {
  drawPageHeader(pageTitle(NowPlaying));
  if (pageFocusRequest == 6) {
    pageFocusRequest = 0;
    pageFocusServed = 6;
    ImGui::SetKeyboardFocusHere();
  }
  if (roleButton(UI::Text::Resume, UITheme::Primary)) {
    if (rewindTimelineOpen) {
      finishRewindTimeline(false, false);
    } else {
      setVisible(false);
      Action close;
      close.type = CloseMenu;
      pushAction(std::move(close));
    }
  }
  if (rewindTimelineOpen) {
    drawRewindPreview();
    drawRewindTimeline();
  }
}

// The selected checkpoint's picture beside the paused frame; the console
// itself changes only when the timeline is applied.
void AppUI::drawRewindPreview() {
  const float s = uiScale;
  const ImVec2 size(320.0f * 0.75f * s, 224.0f * 0.75f * s);
  const int selected = rewindTimelineSelection;
  const RewindTimelineItem* item = selected >= 0 && size_t(selected) < rewindTimelineItems.size()
                                       ? &rewindTimelineItems[size_t(selected)]
                                       : nullptr;
  if (item && item->texture) {
    ImGui::Image(item->texture->GetTexRef(),
                 ImVec2(size.x, size.x * float(item->height) / float(item->width)));
  } else {
    ImGui::Dummy(size);
  }
  if (frameSnapshotTexture && frameSnapshotWidth > 0) {
    ImGui::SameLine();
    ImGui::Image(frameSnapshotTexture->GetTexRef(),
                 ImVec2(size.x, size.x * float(frameSnapshotHeight) / float(frameSnapshotWidth)));
  }
  ImGui::TextWrapped("%s", UI::tr("Rewind preview; the current frame is unchanged until Apply."));
}

// Replaced by the Save States page issue.
void AppUI::drawSaveStatesPanel() {
  drawPageHeader(pageTitle(SaveStates));
}

// Replaced by the Movies page issue.
void AppUI::drawMoviesPanel() {
  drawPageHeader(pageTitle(Movies));
}

// Replaced by the Settings page issue; keeps the category and the System
// tab's video-standard fields as that page will.
void AppUI::drawSettingsPanel() {
  drawPageHeader(pageTitle(Settings));
  if (!videoStandardEditPending) {
    pendingVideoStandardMode = appliedVideoStandardMode;
  }
  requestedSettingsCategory = -1;
}
void AppUI::drawSettingsRestartModal() {}
void AppUI::drawAutosaveDeleteModal() {}

// Replaced by the About page issue.
void AppUI::drawAboutPanel() {
  drawPageHeader(pageTitle(About));
}

// Replaced by the Cheats, Memory Lab and Controls issues.
void AppUI::drawCheatsPanel() {
  drawPageHeader(pageTitle(Cheats));
}
void AppUI::drawMemoryLabPanel() {
  drawPageHeader(pageTitle(MemoryLab));
}
void AppUI::drawControlsPanel() {
  drawPageHeader(pageTitle(Controls));
}
void AppUI::drawCheatModals() {}
void AppUI::drawInputBindingModals() {}
