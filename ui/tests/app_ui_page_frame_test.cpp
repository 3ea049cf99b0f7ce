#include <gtest/gtest.h>

#include <algorithm>

#include "ui/tests/menu_test_support.h"
#include "ui/ui_text.h"

TEST(PageFrame, DrawerPersistsFrom900Wide) {
  struct Case {
    int width;
    bool persistent;
    float contentX;  // in units of s
  };
  for (const Case c : {Case{900, true, 200.0f}, Case{899, false, 60.0f}}) {
    SCOPED_TRACE(c.width);
    UiHarness h(c.width, 672);
    h.frame();
    h.frame();
    EXPECT_EQ(h.ui.nav.navPersistent, c.persistent);
    ImGuiWindow* content = windowNamed("/##content_", "page_body");
    ASSERT_NE(content, nullptr);
    // ImGui places child windows on whole pixels.
    EXPECT_NEAR(content->Pos.x, c.contentX * h.ui.uiScale, 1.0f);
    EXPECT_NEAR(content->Size.x, c.width - c.contentX * h.ui.uiScale, 1.0f);
  }
}

TEST(PageFrame, SearchFieldWidth) {
  // room = cw - 324 s; W = min(room, clamp(0.3 cw, 240 s, 420 s)).
  const struct {
    float cw, s, width;
  } cases[] = {
      {1600, 1, 420}, {900, 1, 270}, {600, 1, 240},  // room 276
      {444, 1, 120},                                 // room 120: just enough
      {443.9f, 1, 0},                                // room below 120: no field
      {1600, 2, 480},                                // 0.3 cw
      {900, 2, 252},                                 // the room
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(AppUI::searchFieldWidth(c.cw, c.s), c.width) << c.cw << " at s=" << c.s;
  }
  // The drawn field: 1800 x 672 gives s = 1 and cw = 1600.
  UiHarness h(1800, 672);
  h.frame();
  h.recordItems(true);
  h.frame();
  const ImGuiTestItemRecord* trigger = h.items.find("##command_palette_trigger");
  ASSERT_NE(trigger, nullptr);
  EXPECT_FLOAT_EQ(trigger->rect.GetWidth(), 420.0f);
  EXPECT_FLOAT_EQ(trigger->rect.Max.x, 1800.0f - 24.0f);
  // (The scale model keeps s below 1.35 x min(w / 960, h / 672), so a real
  // window always has room for the field; the table covers the rule.)
}

TEST(PageFrame, TitlesAndAPanelOutsideTheTable) {
  EXPECT_STREQ(AppUI::pageTitle(AppUI::NowPlaying), "Paused");
  EXPECT_STREQ(AppUI::pageTitle(AppUI::About), "About");
  EXPECT_STREQ(AppUI::pageTitle(11), "Home");
  EXPECT_STREQ(AppUI::pageTitle(-1), "Home");
  UiHarness h;
  h.ui.currentPanel = 11;
  h.frame();
  h.frame([] {
    ImGuiWindow* body = windowNamed("##content_page_body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->DrawList->VtxBuffer.Size, 0);  // an empty page
  });
  h.ui.currentPanel = AppUI::Home;
  h.frame([] { EXPECT_GT(windowNamed("##content_page_body")->DrawList->VtxBuffer.Size, 0); });
}

TEST(PageFrame, NotDrawnUnderAStartupModal) {
  UiHarness h;
  h.ui.showWelcome = true;
  h.frame([] { EXPECT_EQ(windowNamed("##overlay"), nullptr); });
  h.ui.showWelcome = false;
  h.frame([] { EXPECT_NE(windowNamed("##overlay"), nullptr); });
}

TEST(PageFrame, DebuggerPageWithoutAGameShowsThePrerequisiteCard) {
  UiHarness h;
  h.ui.currentPanel = AppUI::Debugger;
  h.ui.guiTour.active = true;
  h.recordItems(true);
  h.frame();
  EXPECT_NE(h.items.find("Open Library###Open Library"), nullptr);
  EXPECT_NE(std::find(h.ui.guiTour.surfaces.begin(), h.ui.guiTour.surfaces.end(), "debugger-no-rom"),
            h.ui.guiTour.surfaces.end());
  h.ui.gameRunning = true;
  h.frame();
  EXPECT_EQ(std::find(h.ui.guiTour.surfaces.begin(), h.ui.guiTour.surfaces.end(), "debugger-no-rom"),
            h.ui.guiTour.surfaces.end());
  // Its button goes to the Library and rescans the empty listing.
  ScriptedPointer ptr;
  ptr.attach(h);
  const ImRect b = h.items.find("Open Library###Open Library")->rect;
  clickAt(h, ptr, b.GetCenter());
  EXPECT_EQ(h.ui.currentPanel, AppUI::Library);
  EXPECT_EQ(h.ui.libraryPage.libraryRescans, 1);
}

TEST(PageFrame, TheSearchTriggerOpensThePaletteWithoutAnAction) {
  UiHarness h;
  ScriptedPointer ptr;
  ptr.attach(h);
  h.ui.timeline.rewindTimelineOpen = true;
  h.recordItems(true);
  h.frame();
  const ImRect r = h.items.find("##command_palette_trigger")->rect;
  const std::vector<int> types = clickAt(h, ptr, r.GetCenter());
  EXPECT_TRUE(h.ui.palette.paletteOpen);
  EXPECT_FALSE(h.ui.palette.paletteFocusQuery);  // the palette's first frame took the focus
  EXPECT_TRUE(h.ui.palette.paletteKeepMenuOpen);
  EXPECT_TRUE(h.ui.lastFinishTimelineCall.called);
  EXPECT_FALSE(h.ui.lastFinishTimelineCall.apply);
  EXPECT_TRUE(std::all_of(types.begin(), types.end(), [](int t) { return t == 0; }));
}
