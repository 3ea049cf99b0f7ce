// The About page's update block and the update-consent question, in the
// null-mode interface: which Actions the controls push and when they show.
#include <gtest/gtest.h>

#include "ui/tests/menu_test_support.h"

namespace {

constexpr const char* kWebsite = "Website###Website";
constexpr const char* kCheck = "Check for updates###Check for updates";
constexpr const char* kAutomatic = "Automatically check for updates###Automatically check for updates";
constexpr const char* kDownload = "Open download page###Open download page";
constexpr const char* kDismiss = "Dismiss###Dismiss";
constexpr const char* kKeep = "Keep disabled###Keep disabled";
constexpr const char* kEnable = "Enable update checks###Enable update checks";

// The About block alone in a window of its own, over a hidden menu.
struct AboutHarness {
  UiHarness h;
  ScriptedPointer ptr;
  std::vector<std::string> opened;
  bool opens = true;
  AboutHarness() {
    ptr.attach(h);
    h.recordItems(true);
    h.ui.menuVisible = false;
    h.ui.gameRunning = true;
    h.ui.updates.websiteUrl = "https://example.invalid/";
    h.ui.updates.urlOpener = [this](const std::string& url) {
      opened.push_back(url);
      return opens;
    };
    // Inside the interface's frame, where the About page draws it.
    h.ui.testSeams.drawHook = [this] {
      ImGui::SetNextWindowPos(ImVec2(20, 20));
      ImGui::SetNextWindowSize(ImVec2(700, 400));
      ImGui::Begin("About test");
      h.ui.drawAboutActions();
      ImGui::End();
    };
  }
  AppUI::Action frame() { return h.frame(); }
  // Clicks the control; the Actions the next frames hand out.
  std::vector<AppUI::Action> click(const char* label) {
    h.items.items.clear();
    frame();
    const ImGuiTestItemRecord* item = h.items.find(label);
    EXPECT_NE(item, nullptr) << label;

    std::vector<AppUI::Action> got;
    if (!item) return got;
    ptr.pos = item->rect.GetCenter();
    for (bool down : {false, true, false, false}) {
      ptr.down = down;
      if (AppUI::Action a = frame(); a.type) got.push_back(a);
    }
    ptr.pos = ImVec2(-FLT_MAX, -FLT_MAX);
    return got;
  }
  bool shown(const char* label) {
    h.items.items.clear();
    frame();
    return h.items.find(label) != nullptr;
  }
};

TEST(AboutActions, ButtonsPushTheirActions) {
  AboutHarness a;
  a.h.ui.updates.updateChecksSupported = true;
  a.h.ui.updates.updateConsent = 1;
  a.h.ui.updates.updateStatus = 3;  // update available
  a.h.ui.updates.availableVersion = "2.0.0";
  a.h.ui.updates.updateAvailable = true;
  struct Case {
    const char* control;
    int type;
    bool flag;
  } cases[] = {{kCheck, AppUI::CheckForUpdates, false},
               {kAutomatic, AppUI::SetUpdateConsent, true},
               {kDownload, AppUI::OpenDownloadPage, false},
               {kDismiss, AppUI::DismissUpdateNotice, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    const std::vector<AppUI::Action> got = a.click(c.control);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, c.type);
    EXPECT_EQ(got[0].flag, c.flag);
  }
  // Ticked (consent enabled), the box sends false.
  a.h.ui.updates.updateConsent = 2;
  std::vector<AppUI::Action> got = a.click(kAutomatic);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].flag);
  // Without a notification there is nothing to dismiss; while a check runs
  // the button does nothing.
  a.h.ui.updates.updateAvailable = false;
  EXPECT_TRUE(a.shown(kDownload));
  EXPECT_FALSE(a.shown(kDismiss));
  a.h.ui.updates.updateCheckInFlight = true;
  EXPECT_TRUE(a.click(kCheck).empty());
}

TEST(AboutActions, WebsiteLinkAndTheInactiveState) {
  AboutHarness a;
  // Inactive (a build that cannot check): only the website.
  EXPECT_TRUE(a.shown(kWebsite));
  EXPECT_FALSE(a.shown(kCheck));
  EXPECT_FALSE(a.shown(kAutomatic));
  EXPECT_TRUE(a.click(kWebsite).empty());
  ASSERT_EQ(a.opened.size(), 1u);
  EXPECT_EQ(a.opened[0], "https://example.invalid/");
  EXPECT_EQ(a.h.ui.updates.aboutLinkStatus, "Opened Website");
  a.opens = false;
  SDL_SetError("no browser");
  a.click(kWebsite);
  EXPECT_EQ(a.h.ui.updates.aboutLinkStatus, "Could not open link: no browser");
  // The status lines and the tour surfaces of the two outcomes that have one.
  a.h.ui.updates.updateChecksSupported = true;
  a.h.ui.guiTour.active = true;
  const std::pair<int, const char*> surfaces[] = {{3, "update-available"}, {5, "update-error"}};
  for (const auto& [status, surface] : surfaces) {
    a.h.ui.updates.updateStatus = status;
    a.frame();
    EXPECT_EQ(std::count(a.h.ui.guiTour.surfaces.begin(), a.h.ui.guiTour.surfaces.end(), surface), 1)
        << surface;
  }
}

TEST(UpdateConsent, TheQuestionDefaultsToKeepingChecksOff) {
  struct Case {
    const char* answer;  // null: Escape closes the question
    bool enable;
  } cases[] = {{kKeep, false}, {kEnable, true}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer ? c.answer : "Escape");
    UiHarness h;
    ScriptedPointer ptr;
    ptr.attach(h);
    h.recordItems(true);
    h.ui.updates.updateChecksSupported = true;
    h.ui.showUpdateConsent = true;
    h.ui.guiTour.active = true;
    h.frame();
    h.frame();
    EXPECT_EQ(std::count(h.ui.guiTour.surfaces.begin(), h.ui.guiTour.surfaces.end(), "update-consent"), 1);
    const ImGuiTestItemRecord* keep = h.items.find(kKeep);
    const ImGuiTestItemRecord* enable = h.items.find(kEnable);
    ASSERT_TRUE(keep && enable);
    EXPECT_EQ(GImGui->NavId, keep->id);
    EXPECT_FLOAT_EQ(keep->rect.GetWidth(), enable->rect.GetWidth());
    EXPECT_NEAR((keep->rect.Min.x + enable->rect.Max.x) * 0.5f, 480.0f, 1.5f);
    std::vector<AppUI::Action> got;
    if (c.answer) {
      for (int type : clickAt(h, ptr, h.items.find(c.answer)->rect.GetCenter()))
        if (type) got.push_back(h.ui.pendingAction);
    } else {
      h.ui.guiTour.active = false;  // a screenshot tour's staged question ignores Escape
      h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
      if (AppUI::Action a = h.frame(); a.type) got.push_back(a);
      h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
    }
    for (int i = 0; i < 2; ++i)
      if (AppUI::Action a = h.frame(); a.type) got.push_back(a);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, AppUI::SetUpdateConsent);
    EXPECT_EQ(got[0].flag, c.enable);
    EXPECT_FALSE(h.ui.showUpdateConsent);
  }
  // A build that cannot check never asks.
  UiHarness h;
  h.recordItems(true);
  h.ui.showUpdateConsent = true;
  h.frame();
  EXPECT_EQ(h.items.find(kKeep), nullptr);
}

}  // namespace
