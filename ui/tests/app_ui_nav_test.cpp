#include <gtest/gtest.h>

#include <cmath>

#include "ui/tests/menu_test_support.h"
#include "ui/ui_theme.h"

namespace {

// The row buttons of the last frame, in table order.
std::vector<ImGuiTestItemRecord> rows(const UiHarness& h) {
  return itemsLabelled(h, "##floating_nav_item");
}

}  // namespace

TEST(NavDrawer, TableOfRows) {
  const int panels[10] = {AppUI::Home,     AppUI::Library, AppUI::SaveStates, AppUI::Movies,
                          AppUI::Controls, AppUI::Cheats,  AppUI::MemoryLab,  AppUI::Debugger,
                          AppUI::Settings, AppUI::About};
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(UI::kNavItems[i].panel, panels[i]) << i;
    EXPECT_EQ(UI::kNavItems[i].action, i == 7 ? AppUI::OpenDebuggerWorkspace : 0) << i;
    EXPECT_STREQ(UI::kNavItems[i].label, AppUI::pageTitle(panels[i])) << i;
  }
  EXPECT_STREQ(UI::kNavItems[4].group, "PLAY");
  EXPECT_STREQ(UI::kNavItems[5].group, "TOOLS");
  EXPECT_STREQ(UI::kNavItems[8].group, "SYSTEM");
}

TEST(NavDrawer, PulseBreathesBetween32And44Every3_2Seconds) {
  int lo = 255, hi = 0;
  for (int i = 0; i <= 320; ++i) {
    const double t = i * 0.01;
    const int a = AppUI::navPulseAlpha(t);
    lo = std::min(lo, a);
    hi = std::max(hi, a);
    EXPECT_EQ(a, AppUI::navPulseAlpha(t + 3.2 * 7)) << t;
  }
  EXPECT_EQ(lo, 32);
  EXPECT_EQ(hi, 43);  // the 44/255 peak truncates to 43 at 255 x 44/255 in float
  EXPECT_EQ(AppUI::navPulseAlpha(0.0), 38);
}

TEST(NavDrawer, SlideTakesTenFramesOrOneWithReduceMotion) {
  for (bool reduce : {false, true}) {
    SCOPED_TRACE(reduce);
    UiHarness h(899, 672);
    ScriptedPointer ptr;
    ptr.attach(h);
    h.ui.reduceMotion = reduce;
    h.frame();
    ptr.pos = ImVec2(20, 300);  // over the rail
    int frames = 0;
    while (h.ui.nav.navOpenAmount < 1.0f && frames < 30) {
      h.frame();
      ++frames;
    }
    EXPECT_EQ(frames, reduce ? 1 : 10);
    ptr.pos = ImVec2(700, 300);
    frames = 0;
    while (h.ui.nav.navOpenAmount > 0.0f && frames < 30) {
      h.frame();
      ++frames;
    }
    // Sliding shut starts once the wide drawer is no longer under the pointer.
    EXPECT_LE(frames, reduce ? 1 : 10);
  }
}

TEST(NavDrawer, ARowClickedWhileOpeningClosesItUntilThePointerLeaves) {
  UiHarness h(899, 672);
  ScriptedPointer ptr;
  ptr.attach(h);
  h.frame();
  ptr.pos = ImVec2(20, 300);
  for (int i = 0; i < 5; ++i) {
    h.frame();
  }
  ASSERT_GT(h.ui.nav.navOpenAmount, 0.3f);
  ASSERT_LT(h.ui.nav.navOpenAmount, 1.0f);
  const int before = h.ui.currentPanel;
  ptr.down = true;
  h.frame();
  ptr.down = false;
  h.frame();
  EXPECT_NE(h.ui.currentPanel, before);
  EXPECT_EQ(h.ui.nav.navOpenAmount, 0.0f);
  for (int i = 0; i < 20; ++i) {
    h.frame();
    ASSERT_EQ(h.ui.nav.navOpenAmount, 0.0f) << "reopened under the pointer, frame " << i;
  }
  ptr.pos = ImVec2(700, 300);
  h.frame();
  EXPECT_FALSE(h.ui.nav.navDismissed);
  ptr.pos = ImVec2(20, 300);
  h.frame();
  h.frame();
  EXPECT_GT(h.ui.nav.navOpenAmount, 0.0f);
}

TEST(NavDrawer, CollapsedRowsTakeClicksButKeysReachOnlyTheMenuButton) {
  {  // one interface at a time: the harness shuts down the current one
    UiHarness h(899, 672);
    h.recordItems(true);
    h.frame();
    h.frame();
    ASSERT_EQ(h.ui.nav.navOpenAmount, 0.0f);
    const ImGuiID menuButton = h.items.find("navDrawerMenuButton")->id;
    std::vector<ImGuiID> rowIds;
    for (const ImGuiTestItemRecord& r : rows(h)) {
      rowIds.push_back(r.id);
    }
    ASSERT_EQ(rowIds.size(), 10u);
    // From the search field, arrows find no row (a persistent drawer's rows
    // lie below it); Tab walks on to the menu button, the rail's one
    // keyboard target.
    for (int i = 0; i < 3; ++i) {
      tapKey(h, SDL_SCANCODE_DOWN, SDLK_DOWN);
      ASSERT_EQ(std::count(rowIds.begin(), rowIds.end(), GImGui->NavId), 0)
          << "a collapsed row took keyboard focus";
    }
    ASSERT_EQ(h.ui.nav.navOpenAmount, 0.0f);
    tapKey(h, SDL_SCANCODE_TAB, SDLK_TAB);
    const char* at = ImGuiTestEngine_FindItemDebugLabel(GImGui, GImGui->NavId);
    ASSERT_EQ(GImGui->NavId, menuButton) << (at ? at : "?");
    h.frame();
    EXPECT_GT(h.ui.nav.navOpenAmount, 0.0f);  // focus in the rail opens it
    // Pressing the button opens it fully and the next frame focuses the
    // current page's row.
    h.ui.nav.navOpenAmount = 0.0f;
    h.ui.reduceMotion = true;
    tapKey(h, SDL_SCANCODE_RETURN, SDLK_RETURN);
    h.frame();  // ImGui moves the focus at the frame start after the request
    EXPECT_EQ(h.ui.nav.navOpenAmount, 1.0f);
    EXPECT_FALSE(h.ui.nav.navFocusCurrentRow);
    at = ImGuiTestEngine_FindItemDebugLabel(GImGui, GImGui->NavId);
    EXPECT_EQ(GImGui->NavId, rows(h)[0].id) << (at ? at : "?");  // Home
  }
  // A click on a row of the collapsed rail still switches the page.
  UiHarness m(899, 672);
  ScriptedPointer ptr;
  ptr.attach(m);
  m.ui.reduceMotion = true;
  m.recordItems(true);
  m.frame();
  const ImRect about = rows(m)[9].rect;
  ptr.pos = ImVec2(about.Min.x + 5.0f, about.GetCenter().y);
  ptr.down = true;
  m.frame();  // hover and press in one frame, before the drawer opens
  ptr.down = false;
  m.frame();
  EXPECT_EQ(m.ui.currentPanel, AppUI::About);
}

TEST(NavDrawer, ADebuggerShownHighlightsTwoRowsAndFocusTakesTheFirst) {
  UiHarness h(899, 672);
  h.ui.reduceMotion = true;
  h.ui.uiClock = 0.0;
  h.ui.currentPanel = AppUI::Library;
  h.ui.nav.navOpenAmount = 1.0f;
  h.ui.nav.navFocusCurrentRow = true;
  h.recordItems(true);
  const uint32_t pill = (UITheme::semanticColor(UITheme::SemanticColor::Accent) & 0x00FFFFFFu) |
                        static_cast<uint32_t>(38 * UITheme::surfaceOpacity) << 24;
  const auto pillVertices = [&] {
    int n = 0;
    for (const ImDrawVert& v : windowNamed("##floating_nav_items")->DrawList->VtxBuffer) {
      n += v.col == pill;
    }
    return n;
  };
  int one = 0, two = 0;
  h.frame([&] { one = pillVertices(); });
  h.ui.debuggerVisible = true;
  h.ui.nav.navFocusCurrentRow = true;
  h.ui.nav.navOpenAmount = 1.0f;
  h.frame([&] { two = pillVertices(); });
  EXPECT_GT(one, 0);
  EXPECT_EQ(two, 2 * one);
  h.frame();
  EXPECT_EQ(GImGui->NavId, rows(h)[1].id);  // Library, drawn before Debugger
}

TEST(NavDrawer, RowActivation) {
  struct Case {
    const char* name;
    int row;
    bool game, timeline, emptyListing;
    int action, panel, request, rescans;
    bool timelineCancelled;
  };
  const Case cases[] = {
      {"debugger with a rom", 7, true, true, true, AppUI::OpenDebuggerWorkspace, AppUI::Movies, 0, 0, false},
      {"debugger without a rom", 7, false, true, true, 0, AppUI::Debugger, 1, 0, true},
      {"library, empty listing", 1, false, false, true, 0, AppUI::Library, 2, 1, false},
      {"library, listing kept", 1, false, false, false, 0, AppUI::Library, 2, 0, false},
      {"save states, timeline open", 2, true, true, true, 0, AppUI::SaveStates, 3, 0, true},
      {"settings", 8, false, false, true, 0, AppUI::Settings, 4, 0, false},
      {"controls", 4, false, false, true, 0, AppUI::Controls, 5, 0, false},
      {"about", 9, false, false, true, 0, AppUI::About, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiHarness h(899, 672, false);
    h.ui.initNull(h.window);
    h.frame();
    h.ui.currentPanel = AppUI::Movies;
    h.ui.gameRunning = c.game;
    h.ui.timeline.rewindTimelineOpen = c.timeline;
    h.ui.debuggerVisible = true;
    h.ui.nav.navOpenAmount = 0.7f;
    h.ui.pageFocusServed = 9;
    if (!c.emptyListing) {
      h.ui.libraryPage.libraryEntries.push_back({"sonic.md"});
    }
    ImGui::NewFrame();
    h.ui.activateNavRow(c.row);
    ImGui::EndFrame();
    EXPECT_EQ(h.ui.pendingAction.type, c.action);
    // A cancelled timeline queues its Action 83 (menu kept) behind the others.
    ASSERT_EQ(h.ui.actionQueue.size(), c.timelineCancelled ? 1u : 0u);
    if (c.timelineCancelled) {
      EXPECT_EQ(h.ui.actionQueue.front().type, AppUI::CancelTimeline);
      EXPECT_TRUE(h.ui.actionQueue.front().flag);
    }
    EXPECT_EQ(h.ui.currentPanel, c.panel);
    EXPECT_EQ(h.ui.pageFocusRequest, c.request);
    EXPECT_EQ(h.ui.pageFocusServed, c.panel == AppUI::Movies ? 9 : 0);
    EXPECT_EQ(h.ui.libraryPage.libraryRescans, c.rescans);
    EXPECT_EQ(h.ui.lastFinishTimelineCall.called, c.timelineCancelled);
    EXPECT_FALSE(h.ui.lastFinishTimelineCall.apply);
    EXPECT_EQ(h.ui.debuggerVisible, c.panel != AppUI::Debugger);
    EXPECT_EQ(h.ui.nav.navOpenAmount, 0.0f);
    EXPECT_TRUE(h.ui.nav.navDismissed);
  }
  // The Cheats row resets the page's field.
  UiHarness h;
  h.ui.cheats.cheatsPageField = 3;
  ImGui::NewFrame();
  h.ui.activateNavRow(5);
  ImGui::EndFrame();
  EXPECT_EQ(h.ui.cheats.cheatsPageField, 0);
}

TEST(NavDrawer, QuitPushesOneAndChangesNothingElse) {
  UiHarness h(899, 672);
  ScriptedPointer ptr;
  ptr.attach(h);
  h.ui.reduceMotion = true;
  h.recordItems(true);
  h.frame();
  const ImRect quit = h.items.find("##floating_nav_quit")->rect;
  ptr.pos = ImVec2(quit.Min.x + 10.0f, quit.GetCenter().y);
  h.frame();  // hover opens the drawer at once
  ASSERT_EQ(h.ui.nav.navOpenAmount, 1.0f);
  const std::vector<int> types = clickAt(h, ptr, ptr.pos);
  EXPECT_EQ(std::count(types.begin(), types.end(), AppUI::Quit), 1);
  EXPECT_EQ(h.ui.currentPanel, AppUI::Home);
  EXPECT_EQ(h.ui.nav.navOpenAmount, 1.0f);
  EXPECT_FALSE(h.ui.nav.navDismissed);
}

TEST(NavDrawer, RowsNeverShrinkBelow34InAShortWindow) {
  // The scale model keeps real windows tall enough for 34 s rows, so the
  // drawer is drawn by hand into a 300-point-high space at s = 1.
  UiHarness h;
  h.ui.menuVisible = false;
  h.ui.uiScale = 1.0f;
  h.recordItems(true);
  h.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("short");
    h.ui.drawFloatingNav(ImVec2(0, 0), 300.0f, 288.0f, 60.0f, 1.0f);
    ImGui::End();
  });
  const std::vector<ImGuiTestItemRecord> r = rows(h);
  ASSERT_FALSE(r.empty());
  EXPECT_LT(r.size(), 10u);                       // the rest are clipped away
  EXPECT_FLOAT_EQ(r[0].rect.GetHeight(), 34.0f);  // (300 - 152) / 10 = 14.8 would be less
  // The rows region (300 - 136 high) is clipped, not scrolled.
  h.frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("short");
    h.ui.drawFloatingNav(ImVec2(0, 0), 300.0f, 288.0f, 60.0f, 1.0f);
    ImGuiWindow* region = windowNamed("##floating_nav_items");
    EXPECT_FLOAT_EQ(region->Size.y, 164.0f);
    EXPECT_EQ(region->Scroll.y, 0.0f);
    ImGui::End();
  });
}

TEST(NavDrawer, NarrowingAFocusedPersistentDrawerOpensItOnTheCurrentRow) {
  UiHarness h(960, 672);
  h.frame();
  h.ui.nav.navHadFocus = true;
  SDL_SetWindowSize(h.window, 899, 672);
  h.frame();
  EXPECT_FALSE(h.ui.nav.navPersistent);
  EXPECT_GT(h.ui.nav.navOpenAmount, 0.0f);
}

namespace {

// "row N" for a drawer row, else the focused item's label ("" for none).
std::string focusName(const UiHarness& h) {
  int row = 0;
  for (const ImGuiTestItemRecord& r : h.items.items) {
    const bool isRow = r.label == "##floating_nav_item";
    if (r.id == GImGui->NavId) {
      return isRow ? "row " + std::to_string(row) : r.label;
    }
    row += isRow;
  }
  return "";
}

}  // namespace

TEST(MenuNavigation, KeyboardAndGamepadWalkTheMenuAndBClimbsBack) {
  // A persistent drawer (960 wide, s = 1): rows 48 high from y = 72, the
  // Debugger page's "Open Library" button level with the Debugger row (7).
  struct Step {
    const char* input;
    SDL_Scancode key;
    SDL_GamepadButton pad;
    const char* focus;  // null: not checked
    const char* tourLabel;
    int panel;
    int action;
  };
  constexpr SDL_Scancode kNoKey = SDL_SCANCODE_UNKNOWN;
  constexpr SDL_GamepadButton kNoPad = SDL_GAMEPAD_BUTTON_INVALID;
  const Step steps[] = {
      {"start", kNoKey, kNoPad, "Open Library###Open Library", "home-action", AppUI::Debugger, 0},
      {"left", SDL_SCANCODE_LEFT, kNoPad, "row 7", "nav-current-row", AppUI::Debugger, 0},
      {"up", SDL_SCANCODE_UP, kNoPad, "row 6", "nav-row", AppUI::Debugger, 0},
      {"up", SDL_SCANCODE_UP, kNoPad, "row 5", "nav-row", AppUI::Debugger, 0},
      {"up", SDL_SCANCODE_UP, kNoPad, "row 4", "nav-row", AppUI::Debugger, 0},
      {"up", SDL_SCANCODE_UP, kNoPad, "row 3", "nav-row", AppUI::Debugger, 0},
      {"up", SDL_SCANCODE_UP, kNoPad, "row 2", "nav-row", AppUI::Debugger, 0},
      {"up", SDL_SCANCODE_UP, kNoPad, "row 1", "nav-row", AppUI::Debugger, 0},
      {"up", SDL_SCANCODE_UP, kNoPad, "row 0", "nav-row", AppUI::Debugger, 0},
      {"up to the search field", SDL_SCANCODE_UP, kNoPad, "##command_palette_trigger", "", AppUI::Debugger,
       0},
      {"pad down", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_DOWN, "row 0", "nav-row", AppUI::Debugger, 0},
      {"pad down", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_DOWN, "row 1", "nav-row", AppUI::Debugger, 0},
      {"pad down", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_DOWN, "row 2", "nav-row", AppUI::Debugger, 0},
      {"pad up", kNoKey, SDL_GAMEPAD_BUTTON_DPAD_UP, "row 1", "nav-row", AppUI::Debugger, 0},
      {"down", SDL_SCANCODE_DOWN, kNoPad, "row 2", "nav-row", AppUI::Debugger, 0},
      {"down", SDL_SCANCODE_DOWN, kNoPad, "row 3", "nav-row", AppUI::Debugger, 0},
      {"down", SDL_SCANCODE_DOWN, kNoPad, "row 4", "nav-row", AppUI::Debugger, 0},
      {"down", SDL_SCANCODE_DOWN, kNoPad, "row 5", "nav-row", AppUI::Debugger, 0},
      {"down", SDL_SCANCODE_DOWN, kNoPad, "row 6", "nav-row", AppUI::Debugger, 0},
      {"down", SDL_SCANCODE_DOWN, kNoPad, "row 7", "nav-current-row", AppUI::Debugger, 0},
      {"right into the page", SDL_SCANCODE_RIGHT, kNoPad, "Open Library###Open Library", "home-action",
       AppUI::Debugger, 0},
      // The button lands in the Library's list, as the drawer's Library row does.
      {"enter: the page's button", SDL_SCANCODE_RETURN, kNoPad, "##library_file_row", "library-row-0",
       AppUI::Library, 0},
      // The ladder without a game: a page climbs to Home, Home closes the menu.
      {"pad B", kNoKey, SDL_GAMEPAD_BUTTON_EAST, nullptr, nullptr, AppUI::Home, 0},
      {"pad B", kNoKey, SDL_GAMEPAD_BUTTON_EAST, nullptr, nullptr, AppUI::Home, AppUI::CloseMenu},
  };
  UiHarness h(960, 672);
  h.ui.uiScale = 1.0f;
  h.ui.currentPanel = AppUI::Debugger;
  h.ui.pageFocusRequest = 1;
  h.ui.guiTour.active = true;
  h.ui.guiTour.active = true;
  h.recordItems(true);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.input);
    int action = 0;
    const auto frame = [&] { action = std::max(action, h.frame().type); };
    if (s.key != kNoKey) {
      h.key(s.key, SDL_GetKeyFromScancode(s.key, SDL_KMOD_NONE, false), true);
    } else if (s.pad != kNoPad) {
      h.gamepadButton(s.pad, true);
    }
    frame();
    if (s.key != kNoKey) {
      h.key(s.key, SDL_GetKeyFromScancode(s.key, SDL_KMOD_NONE, false), false);
    } else if (s.pad != kNoPad) {
      h.gamepadButton(s.pad, false);
    }
    frame();
    frame();  // a pushed Action comes back from the next frame
    if (s.focus) {
      EXPECT_EQ(focusName(h), s.focus);
      EXPECT_EQ(h.ui.tourMarks().focusLabel, s.tourLabel);
    }
    EXPECT_EQ(h.ui.currentPanel, s.panel);
    EXPECT_EQ(action, s.action);
  }
  EXPECT_FALSE(h.ui.menuVisible);
}
