// The About page's link and update block, and the update-consent question
// with its callbacks. Both only push Actions 59-62 (the shell carries them
// out on the update checker) and read the state the shell mirrors.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdio>

#include "imgui.h"
#include "ui/app_ui.h"
#include "ui/text_wrap.h"
#include "ui/ui_text.h"
#include "ui/ui_widgets.h"

namespace {

// The checker's status values as the shell mirrors them.
enum : int { Idle = 0, Checking, UpToDate, UpdateAvailable, Offline, Failed, UnsupportedBuild };
// Only this value of updateConsent ticks the About page's checkbox; every other value shows it
// unticked.
constexpr int kConsentEnabled = 2;

}  // namespace

// Two exits share one tail: a build without update checks shows the link button and its status and
// stops, while the others go on to the check button, the consent box and the status line.
void AppUI::drawAboutActions() {
  const float s = uiScale;
  // Both buttons take this width, measured from the translated check label so that it fits. At
  // scale 1 a label 100 wide gives max(118, 132) = 132, and a label 60 wide keeps the minimum of
  // 118.
  const float width =
      std::max(118.0f * s, ImGui::CalcTextSize(UI::tr(UI::Text::CheckForUpdates)).x + 32.0f * s);
  if (roleButton(UI::Text::Website, UITheme::Secondary, ImVec2(width, 0))) {
    const bool opened =
        updates.urlOpener ? updates.urlOpener(updates.websiteUrl) : SDL_OpenURL(updates.websiteUrl.c_str());
    // The translations serve as the format string here, so each may hold one %s and no other
    // conversion. Text beyond 511 bytes is cut off.
    char text[512];
    if (opened)
      std::snprintf(text, sizeof(text), UI::tr(UI::Text::Opened), UI::tr(UI::Text::Website));
    else
      std::snprintf(text, sizeof(text), UI::tr(UI::Text::CouldNotOpenLink), SDL_GetError());
    updates.aboutLinkStatus = text;
  }
  auto linkStatus = [this] {
    if (!updates.aboutLinkStatus.empty()) ImGui::TextDisabled("%s", updates.aboutLinkStatus.c_str());
  };
  if (!updates.updateChecksSupported) {
    linkStatus();
    return;
  }
  ImGui::SameLine();
  // Greyed out while a check runs, so a second press cannot queue another one.
  ImGui::BeginDisabled(updates.updateCheckInFlight);
  if (roleButton(UI::Text::CheckForUpdates, UITheme::Secondary, ImVec2(width, 0))) {
    Action a;
    a.type = CheckForUpdates;
    pushAction(std::move(a));
  }
  ImGui::EndDisabled();
  // The checkbox flips only this local copy. The Action carries the new value out, and the next
  // frame shows whatever updateConsent holds by then.
  bool automatic = updates.updateConsent == kConsentEnabled;
  if (UIWidgets::checkbox(UI::trLabel(UI::Text::AutomaticallyCheckForUpdates), automatic)) {
    Action a;
    a.type = SetUpdateConsent;
    a.flag = automatic;
    pushAction(std::move(a));
  }
  linkStatus();
  // Stays null for Idle, which shows nothing, and for UpdateAvailable, which draws its own text
  // and buttons inside the switch.
  const char* line = nullptr;
  switch (updates.updateStatus) {
    case Checking: line = UI::Text::CheckingForUpdates; break;
    case UpToDate: line = UI::Text::ZudaroDIIsUpToDate; break;
    case Offline: line = UI::Text::NoUsableNetworkConnectionWasFoundNoUpdateRequestWasSent; break;
    case Failed:
      recordGuiTourSurface("update-error");
      line = UI::Text::CouldNotCheckForUpdatesTryAgainLater;
      break;
    case UnsupportedBuild: line = UI::Text::UpdateCheckingIsAvailableInReleaseBuilds; break;
    case UpdateAvailable: {
      recordGuiTourSurface("update-available");
      ImGui::PushTextWrapPos(0.0f);
      UI::textWrappedF(UI::tr(UI::Text::UpdateAvailable), updates.availableVersion.c_str());
      ImGui::PopTextWrapPos();
      if (roleButton(UI::Text::OpenDownloadPage, UITheme::Secondary)) {
        Action a;
        a.type = OpenDownloadPage;
        pushAction(std::move(a));
      }
      // The status can still say UpdateAvailable when this flag is off; the download button then
      // stays, but there is no notice left to dismiss.
      if (updates.updateAvailable) {
        ImGui::SameLine();
        if (roleButton(UI::Text::Dismiss, UITheme::Secondary)) {
          Action a;
          a.type = DismissUpdateNotice;
          pushAction(std::move(a));
        }
      }
      break;
    }
    default: break;
  }
  if (line) {
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrapped(UI::tr(line));
    ImGui::PopTextWrapPos();
  }
}

// ---- The consent question ----

void AppUI::drawUpdateConsentModal() {
  ModalDialogSpec spec;
  spec.title = UI::Text::UpdateChecks;
  spec.body = UI::Text::UpdateConsentBody;
  spec.preferredWidth = 500;
  spec.minWidth = 360;
  spec.maxWidth = 560;
  drawModalDialog(
      spec, [this] { recordUpdateConsentSurface(); }, [this] { drawUpdateConsentFooter(); },
      [this] { dismissUpdateConsent(); });
}

void AppUI::recordUpdateConsentSurface() {
  recordGuiTourSurface("update-consent");
}

// Splits the row into two equal, centred buttons. With 500 available, spacing 8 and scale 1, each
// is 168 wide and the row of 344 starts 78 in; with 200 available each shrinks to 96 and the
// offset is 0.
void AppUI::drawUpdateConsentFooter() {
  const float avail = ImGui::GetContentRegionAvail().x;
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  // The floor of 1 matters because ImGui reads a zero width as automatic and a negative one as
  // measured from the right edge.
  const float w = std::max(std::min(168.0f * uiScale, (avail - spacing) * 0.5f), 1.0f);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((avail - (2.0f * w + spacing)) * 0.5f, 0.0f));
  // The default focus below applies to the item submitted last, so nothing may be drawn between
  // this button and that call.
  if (roleButton(UI::Text::KeepDisabled, UITheme::Secondary, ImVec2(w, 0))) submitUpdateConsent(false);
  // Enter on the question keeps checking off.
  ImGui::SetItemDefaultFocus();
  ImGui::SameLine();
  if (roleButton(UI::Text::EnableUpdateChecks, UITheme::Primary, ImVec2(w, 0))) submitUpdateConsent(true);
}

// Closing the question without choosing counts as a refusal, so it sends the same Action as the
// Keep Disabled button.
void AppUI::dismissUpdateConsent() {
  submitUpdateConsent(false);
}

// Each answer ends here. The flag drops at once, but draw() has already latched startupModalActive
// for this frame, so the normal interface returns only on the next one.
void AppUI::submitUpdateConsent(bool enable) {
  showUpdateConsent = false;
  Action a;
  a.type = SetUpdateConsent;
  a.flag = enable;
  pushAction(std::move(a));
}
