// The Now Playing page (the in-game menu) and its States, Tools and Leave
// groups.
#include <gtest/gtest.h>

#include <cmath>

#include "input/sdl_input.h"
#include "ui/pages/tests/pages_fixture.h"

using pagetest::countType;
using pagetest::PageHost;

namespace {

// Binds PageHost to the Now Playing panel and starts on a chosen group: 0 is States, 1 Tools, 2
// Leave. Tests change AppUI state, run a frame, then read the logged text, item records and queued
// Actions of that last frame.
struct NowPlaying : PageHost {
  explicit NowPlaying(ImVec2 size = ImVec2(940, 660), int group = 0)
      : PageHost(&UI::Pages::drawNowPlayingPanel, size) {
    // Has to be set before showGroup() draws, because without a running game the panel shows the
    // "No ROM loaded" notice in place of its groups.
    h.ui.gameRunning = true;
    showGroup(group);
  }
  // Forces the tab as the shell does; the tab bar shows it a frame later.
  void showGroup(int group) {
    h.ui.nowPlaying.selectedPauseGroup = group;
    h.ui.nowPlaying.forcePauseGroupSelection = true;
    frame();
    frame();
  }
  // With thumbnail false the slot still counts as saved but gets null pixels, which is the state
  // whose tile reads "Preview unavailable".
  void saved(int slot, bool thumbnail = true, const std::string& time = "Mar 01, 2026 10:00") {
    const auto pixels = pagetest::picture();
    h.ui.setSlotInfo(slot, true, thumbnail ? pixels.data() : nullptr, time,
                     "/saves/g.ss" + std::to_string(slot));
  }
  // Scrolls the page until the item is in view (the picture block sits
  // above the Tools group's other rows).
  void reach(const std::string& label, size_t nth = 0) {
    // Each pass looks the item up again, as the frame in between may have scrolled it elsewhere.
    // Thirty passes bound the loop, so a row that cannot be reached ends in a test failure and not
    // a hang.
    for (int i = 0; i < 30; ++i) {
      if (imguiTestReachItem(GImGui, item(label, nth)) == ImGuiTestReach::Visible) return;
      frame();
    }
    ADD_FAILURE() << label << " never came into view";
  }
  // An item that was not drawn also gives false, so a false answer says nothing about the item
  // being there; callers check that separately.
  bool disabled(const std::string& label, size_t nth = 0) const {
    const ImGuiTestItemRecord* r = item(label, nth);
    return r && (r->itemFlags & ImGuiItemFlags_Disabled);
  }
  // Draw-list vertices of the commands that sample `texture`, as a rectangle.
  ImRect imageRect(ImTextureID texture) const {
    // Starts inside out, so the first vertex added sets both corners. If nothing samples the
    // texture, Min stays greater than Max, and callers can test for that.
    ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    ImGuiWindow* w = windowNamed("NowPlayingViewport");
    if (!w) return r;
    const ImDrawList* list = w->DrawList;
    for (const ImDrawCmd& cmd : list->CmdBuffer) {
      if (cmd.TexRef.GetTexID() != texture) continue;
      // ElemCount counts indices, not vertices, so each corner is fetched through the index
      // buffer. Corners shared by two triangles are added twice, which leaves the rectangle
      // unchanged.
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        r.Add(list->VtxBuffer[list->IdxBuffer[int(cmd.IdxOffset + i)]].pos);
      }
    }
    return r;
  }
};

// Makes a timeline whose frames run 100, 200, 300 and so on. Each picture holds 320 x 224 pixels
// of one value, and the value differs by one from checkpoint to checkpoint.
std::vector<AppUI::RewindTimelineItem> checkpoints(int count) {
  std::vector<AppUI::RewindTimelineItem> list(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    list[size_t(i)].frame = 100 * (i + 1);
    list[size_t(i)].width = 320;
    list[size_t(i)].height = 224;
    list[size_t(i)].pixels.assign(size_t(320) * 224, 0xFF000000u + uint32_t(i));
  }
  return list;
}

}  // namespace

TEST(NowPlayingPage, WithoutAGameANoticeLeadsToTheLibrary) {
  NowPlaying page;
  page.h.ui.gameRunning = false;
  // surface() reads the list kept in guiTour, so the tour is made active for the frames whose
  // surfaces are checked.
  page.h.ui.guiTour.active = true;
  page.frame();
  EXPECT_TRUE(page.surface("pause-no-rom"));
  EXPECT_FALSE(page.surface("now-playing"));
  EXPECT_TRUE(page.logged("No ROM loaded"));
  EXPECT_NEAR(page.item("Open Library###Open Library")->rect.GetWidth(), 150 * page.s(), 1.0f);
  page.h.ui.guiTour.active = false;
  page.click("Open Library###Open Library");
  EXPECT_EQ(page.h.ui.currentPanel, AppUI::Library);

  page.h.ui.gameRunning = true;
  page.h.ui.guiTour.active = true;
  page.frame();
  EXPECT_TRUE(page.surface("now-playing"));
  EXPECT_FALSE(page.surface("pause-no-rom"));
}

TEST(NowPlayingPage, CardsSideBySideFromTwiceTheLeastWidth) {
  NowPlaying page;
  const float s = page.s();
  // T is the widest of the labels the cards' buttons carry. It is measured here with the current
  // font, so the expected width follows the font and scale in use.
  float T = 0;
  for (const char* t : {"Resume", "Save State", "Load State", "Manage saves", "Fast Forward", "Rewind",
                        "Screenshot", "Reset Console", "Close ROM"}) {
    T = std::max(T, ImGui::CalcTextSize(t).x);
  }
  // U is the least width of one card: 280 scaled points, or the widest label with its frame
  // padding and 32 scaled points more if that is larger.
  const float U = std::max(280 * s, T + 2 * ImGui::GetStyle().FramePadding.x + 32 * s);
  // The two widths straddle the switch. With a scale of 1 and U at 280, 576 points just hold two
  // cards and the 16 point gap, while 575 points make the cards stack.
  for (const float width : {2 * U + 16 * s, std::floor(2 * U + 16 * s) - 1.0f}) {
    page.size = ImVec2(width, 640);
    page.frame();
    ImGuiWindow* view = windowNamed("NowPlayingViewport");
    ImGuiWindow* transport = windowNamed("NowPlayingTransport");
    ASSERT_TRUE(view && transport);
    if (width >= 2 * U + 16 * s) {
      // Child windows take whole points.
      EXPECT_NEAR(transport->Pos.x, view->Pos.x + view->Size.x + 16 * s, 1.0f);
      EXPECT_EQ(transport->Pos.y, view->Pos.y);
      EXPECT_NEAR(transport->Size.x, U, 1.0f);
    } else {
      EXPECT_EQ(transport->Pos.x, view->Pos.x);
      // Stacked, the preview takes 45% of the height left after the gap: at scale 1 that is 0.45 *
      // (640 - 16) = 280.8 points, hence the tolerance of a point.
      EXPECT_NEAR(view->Size.y, 0.45f * (640 - 16 * s), 1.0f);
      EXPECT_NEAR(transport->Pos.y, view->Pos.y + view->Size.y + 16 * s, 1.0f);
    }
  }
}

// The live preview is drawn at most one texel per framebuffer pixel and on
// whole framebuffer pixels (framebuffer scale 2 here).
TEST(NowPlayingPage, LivePreviewPlacement) {
  NowPlaying page;
  // Sets the framebuffer scale on each frame, along with the pointer position. Mouse buttons are
  // not passed on here, which is enough because nothing is clicked in this test.
  page.h.ui.testSeams.platformFrameHook = [&page] {
    ImGuiIO& io = ImGui::GetIO();
    io.AddMousePosEvent(page.ptr.pos.x, page.ptr.pos.y);
    io.DisplayFramebufferScale = ImVec2(2, 2);
  };
  page.frame();
  // The page writes this request while drawing, so a frame has to run first. It is in framebuffer
  // pixels, twice the size in points here.
  const int areaW = page.h.ui.nowPlaying.pausePreviewRequestSize[0];
  const int areaH = page.h.ui.nowPlaying.pausePreviewRequestSize[1];
  ASSERT_GT(areaW, 200);
  ASSERT_GT(areaH, 200);
  // Only a tag for imageRect() to find in the draw commands; no texture stands behind it.
  const ImTextureID live = 0x5EED;
  struct Case {
    int w, h;
  };
  // The first picture fits inside the area and has odd sides, so centring could land on half
  // pixels. The second is too large both ways, with height the tighter limit: in a 600 x 400 area,
  // 1200 x 1200 shrinks by a third to 400 x 400 pixels, or 200 x 200 points.
  for (const Case& c : {Case{133, 101}, Case{areaW * 2, areaH * 3}}) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    page.h.ui.pausePreviewTexture = {live, c.w, c.h};
    page.frame();
    const ImRect r = page.imageRect(live);
    // Fails when the picture was not drawn at all, since the rectangle is then still inside out.
    ASSERT_LT(r.Min.x, r.Max.x);
    if (c.w < areaW) {
      // Natural size: 133 x 101 pixels are 66.5 x 50.5 points.
      EXPECT_FLOAT_EQ(r.GetWidth(), 66.5f);
      EXPECT_FLOAT_EQ(r.GetHeight(), 50.5f);
    } else {
      // Scaled down into the area, keeping the shape.
      EXPECT_LE(r.GetWidth(), areaW / 2.0f + 1.0f);  // the request is truncated
      EXPECT_LE(r.GetHeight(), areaH / 2.0f + 1.0f);
      // At least one side has to fill the area to within a point. The larger of the two
      // differences belongs to that side, so a picture scaled down too far fails here.
      EXPECT_GE(std::max(r.GetWidth() - areaW / 2.0f, r.GetHeight() - areaH / 2.0f), -1.0f);
      EXPECT_NEAR(r.GetWidth() / r.GetHeight(), double(c.w) / c.h, 0.01);
    }
    // Doubling turns points into framebuffer pixels, so a whole number means the edge lies on a
    // pixel boundary. A position of 10.5 points passes as pixel 21, while 10.25 does not.
    EXPECT_FLOAT_EQ(r.Min.x * 2, std::round(r.Min.x * 2));
    EXPECT_FLOAT_EQ(r.Min.y * 2, std::round(r.Min.y * 2));
  }
}

TEST(NowPlayingPage, PreviewUnavailableCases) {
  struct Case {
    const char* name;
    bool timeline;
    int selection;
    bool liveZeroWide;
    bool unavailable;
  };
  const Case cases[] = {
      {"live preview", false, 0, false, false},
      {"timeline selection out of range", true, 5, false, true},
      {"timeline checkpoint", true, 1, false, false},
      {"zero-wide live picture", false, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Group 1 keeps the slot tiles off the page. They can print the same "Preview unavailable"
    // text and would upset the exact count below.
    NowPlaying page(ImVec2(940, 660), 1);
    page.h.ui.pausePreviewTexture = {ImTextureID(0x77), c.liveZeroWide ? 0 : 320, 224};
    if (c.timeline) {
      // Two checkpoints make 0 and 1 the valid selections, so 5 is out of range and 1 is the last
      // one.
      page.h.ui.setRewindTimelineItems(checkpoints(2));
      page.h.ui.timeline.rewindTimelineOpen = true;
      page.h.ui.timeline.rewindTimelineSelection = c.selection;
    }
    // drawRewindTimeline clamps the selection after the viewport is drawn.
    page.frame();
    EXPECT_EQ(page.drawnAs("Preview unavailable").size(), c.unavailable ? 1u : 0u);
  }
}

TEST(NowPlayingPage, ShoulderButtonsWalkTheGroupsUnlessSomethingIsOpen) {
  struct Case {
    const char* name;
    bool r1, l1;
    int from, to;
    int block;  // 0 none, 1 modal, 2 palette, 3 popup, 4 timeline
  };
  const Case cases[] = {
      {"R1", true, false, 0, 1, 0},    {"R1 wraps", true, false, 2, 0, 0},
      {"L1", false, true, 0, 2, 0},    {"both: R1 wins", true, true, 1, 2, 0},
      {"modal", true, false, 0, 0, 1}, {"palette", true, false, 0, 0, 2},
      {"popup", false, true, 0, 0, 3}, {"timeline", true, false, 1, 1, 4},
  };
  // A fresh page for each case keeps open dialogs, popups and the timeline from leaking into the
  // next one. R1 steps forward and L1 back among three groups, so 2 wraps to 0 and 0 to 2; a
  // blocked press leaves the group as it was.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NowPlaying page(ImVec2(940, 660), c.from);
    AppUI& ui = page.h.ui;
    switch (c.block) {
      case 1: ui.confirmations.sessionLeaveModalOpen = true; break;
      case 2: ui.palette.paletteOpen = true; break;
      case 3:
        // Runs inside the host window ahead of the page on every frame, so the popup is already
        // open when the page looks at the shoulder buttons.
        page.before = [] {
          ImGui::OpenPopup("##test_popup");
          if (ImGui::BeginPopup("##test_popup")) ImGui::EndPopup();
        };
        break;
      case 4:
        ui.setRewindTimelineItems(checkpoints(3));
        ui.timeline.rewindTimelineOpen = true;
        break;
      default: break;
    }
    // Draws the blocker once before the press, so the button meets a state that is already open.
    page.frame();
    if (c.r1) page.h.gamepadButton(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, true);
    if (c.l1) page.h.gamepadButton(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, true);
    page.frame();
    page.h.gamepadButton(SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, false);
    page.h.gamepadButton(SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, false);
    // One frame takes the release, and the next gives the tab bar time to show the newly selected
    // group.
    page.frame();
    page.frame();
    EXPECT_EQ(ui.nowPlaying.selectedPauseGroup, c.to);
    if (c.block == 0) {
      // The tab bar follows: the group's own controls are drawn.
      const char* mark[3] = {"Manage saves###Manage saves", "Frame Step###Frame Step",
                             "Close ROM###Close ROM"};
      EXPECT_NE(page.item(mark[c.to]), nullptr);
    }
  }
}

TEST(PauseGroups, StatesGroupSavesAndLoadsTheSelectedSlot) {
  NowPlaying page;
  page.saved(3);
  // Slot 2 is empty while slot 3 is saved, so the buttons must follow the selection: saving queues
  // at once, and loading is disabled.
  page.h.ui.selectedSaveSlot = 2;
  page.frame();
  EXPECT_TRUE(page.logged("Selected slot: Slot 2"));
  EXPECT_FALSE(page.logged("Saved Mar"));
  EXPECT_TRUE(page.disabled("Load State###Load State"));
  auto all = page.click("Save State###Save State");
  ASSERT_EQ(countType(all, AppUI::SaveStateSlot), 1);
  EXPECT_EQ(all[0].value, 2);

  page.h.ui.selectedSaveSlot = 3;
  page.frame();
  EXPECT_TRUE(page.logged("Saved Mar 01, 2026 10:00"));
  // Saving over an occupied slot queues nothing yet; it only opens the overwrite confirmation.
  EXPECT_TRUE(page.click("Save State###Save State").empty());
  EXPECT_TRUE(page.h.ui.confirmations.overwriteModalOpen);
  page.h.ui.confirmations.overwriteModalOpen = false;
  all = page.click("Load State###Load State");
  ASSERT_EQ(countType(all, AppUI::LoadStateSlot), 1);
  EXPECT_EQ(all[0].value, 3);
  // menuAfter is rewritten on every frame. A button acts on release, which is the last frame of
  // click(), so this still shows that loading closed the menu.
  EXPECT_FALSE(page.menuAfter);
}

TEST(PauseGroups, PreviewTilesLoadSavedSlotsAndSelectEmptyOnes) {
  NowPlaying page;
  page.saved(4);
  page.saved(6, false);
  page.frame();
  // Tiles: the thumbnail, "Preview unavailable" and "empty".
  const auto unavailable = page.drawnAs("Preview unavailable");
  ASSERT_FALSE(unavailable.empty());
  // The live viewport can print the same text and is drawn earlier, so the last match is the
  // tile's. Tiles are recorded in slot order from 0, which makes the index equal to the slot.
  EXPECT_TRUE(page.item("##preview", 6)->rect.Contains(unavailable.back().rect));
  // Ten tiles less the two saved ones; a saved slot without a thumbnail does not count as empty.
  EXPECT_EQ(page.drawnAs("empty").size(), 8u);
  auto all = page.click("##preview", 5);
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 5);
  EXPECT_TRUE(page.menuAfter);
  all = page.click("##preview", 4);
  ASSERT_EQ(countType(all, AppUI::LoadStateSlot), 1);
  EXPECT_EQ(all[0].value, 4);
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 4);
  EXPECT_FALSE(page.menuAfter);
  // The slot names only select.
  all = page.click("Slot 7###slot-name");
  EXPECT_TRUE(all.empty());
  EXPECT_EQ(page.h.ui.selectedSaveSlot, 7);
}

TEST(PauseGroups, SlotGridColumns) {
  NowPlaying page;
  float fh = 0, sp = 0;
  // Draws the States group alone, so the host's width is the grid's width. The font height and
  // spacing are captured inside the frame, where the group sees the same values.
  page.drawPage = [&] {
    fh = ImGui::GetFrameHeight();
    sp = ImGui::GetStyle().ItemSpacing.x;
    UI::Pages::drawPauseStatesGroup(page.h.ui, 100);
  };
  // Fills fh and sp before the case widths are worked out from them.
  page.frame();
  struct Case {
    float width;
    size_t columns;
  };
  // A tile is three frame heights wide, and n tiles need n * (3 * fh + sp) - sp points. With fh at
  // 20 and sp at 8, five need 332: 332.01 gives five columns and 331 gives four. Two need 128, so
  // 127 gives one, and a width of 20 still gives one.
  for (const Case& c : {Case{5 * (3 * fh + sp) - sp + 0.01f, 5}, Case{5 * (3 * fh + sp) - sp - 1, 4},
                        Case{2 * (3 * fh + sp) - sp - 1, 1}, Case{fh, 1}}) {
    SCOPED_TRACE(c.width);
    page.size.x = c.width;
    page.frame();
    std::vector<float> xs;
    for (const auto& r : itemsLabelled(page.h, "##preview")) {
      // Tiles in one column share a left edge, so the number of distinct edges is the number of
      // columns.
      if (std::find(xs.begin(), xs.end(), r.rect.Min.x) == xs.end()) xs.push_back(r.rect.Min.x);
    }
    EXPECT_EQ(xs.size(), c.columns);
  }
}

TEST(PauseGroups, AudioRowsFollowTheStream) {
  NowPlaying page(ImVec2(1000, 1400), 1);
  page.h.ui.systemCopies.audioAvailable = false;
  page.frame();
  // The slider carries no label: it is the item drawn just before Mute.
  const auto slider = [&page] { return page.itemBefore("Mute###Mute"); };
  ASSERT_NE(slider(), nullptr);
  EXPECT_TRUE(slider()->itemFlags & ImGuiItemFlags_Disabled);
  EXPECT_TRUE(page.disabled("Mute###Mute"));
  EXPECT_TRUE(page.logged("Audio output is unavailable or disabled."));

  page.h.ui.systemCopies.audioAvailable = true;
  page.h.ui.systemCopies.audioVolume = 50;
  page.frame();
  EXPECT_FALSE(slider()->itemFlags & ImGuiItemFlags_Disabled);
  EXPECT_FALSE(page.logged("Audio output is unavailable or disabled."));
  EXPECT_EQ(page.click("Mute###Mute").at(0).type, AppUI::ToggleMute);
  // Dragging the slider: one Action 14 in each frame the value moves.
  const ImRect bar = slider()->rect;
  page.ptr.pos = ImVec2(bar.Min.x + 2, bar.GetCenter().y);
  page.frame();
  // No frame runs between this and the first step, so the press lands a fifth of the way along the
  // bar. The four steps then reach about 20, 40, 60 and 80 percent.
  page.ptr.down = true;
  int moved = 0;
  for (int step = 0; step < 4; ++step) {
    const int before = page.h.ui.systemCopies.audioVolume;
    page.ptr.pos.x += bar.GetWidth() / 5;
    page.frame();
    const int after = page.h.ui.systemCopies.audioVolume;
    // Compares the value before and after the frame, so a step too small to change it must queue
    // nothing, and a real change must queue exactly one Action.
    EXPECT_EQ(page.count(AppUI::SetVolume), after != before ? 1 : 0) << "step " << step;
    if (after != before) {
      ++moved;
      EXPECT_EQ(page.acts.at(0).value, after);
    }
  }
  page.frame();
  EXPECT_EQ(page.count(AppUI::SetVolume), 0);  // held still
  page.ptr.down = false;
  page.frame();
  // Keeps the loop from passing on a slider that never moved, since a step without a change
  // satisfies the check above.
  EXPECT_GE(moved, 3);
}

TEST(PauseGroups, CheatRows) {
  // The host fits the display: the rows below the picture block are
  // scrolled into view before they are clicked.
  NowPlaying page(ImVec2(1000, 660), 1);
  page.frame();
  EXPECT_TRUE(page.logged("No cheat codes added yet."));
  EXPECT_EQ(page.item("Enable cheats###Enable cheats"), nullptr);

  // Set straight into the state, as the shell would do. One code has a name and one has none, and
  // both rows share the label "##pause_cheat", so the index picks the row.
  page.h.ui.cheats.cheatItems = {{"FFFF01:0009", "Lives", true}, {"ABCD-EF01", "", false}};
  page.h.ui.cheats.cheatsEnabled = false;
  page.frame();
  EXPECT_TRUE(page.logged("Cheats are disabled. Enable cheats to use these selections."));
  EXPECT_TRUE(page.disabled("##pause_cheat", 0));
  EXPECT_TRUE(page.disabled("##pause_cheat", 1));
  // A named row shows its code as help; a nameless one shows the code alone.
  EXPECT_TRUE(page.logged("Lives"));
  EXPECT_TRUE(page.logged("FFFF01:0009"));
  const size_t at = page.log.find("ABCD-EF01");
  ASSERT_NE(at, std::string::npos);
  // The second search starts after the first hit and finds nothing, so the nameless code is
  // written once and not repeated as its own help.
  EXPECT_EQ(page.log.find("ABCD-EF01", at + 1), std::string::npos);
  page.reach("Enable cheats###Enable cheats");
  auto all = page.click("Enable cheats###Enable cheats");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::SetCheatsEnabled);
  // The flag carries the state asked for. The page does not apply it, so the test sets
  // cheatsEnabled itself before going on.
  EXPECT_TRUE(all[0].flag);

  page.h.ui.cheats.cheatsEnabled = true;
  page.frame();
  EXPECT_FALSE(page.disabled("##pause_cheat", 1));
  page.reach("##pause_cheat", 1);
  all = page.click("##pause_cheat", 1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::ToggleCheat);
  // The value is the row's index in cheatItems, here the nameless second code.
  EXPECT_EQ(all[0].value, 1);
  EXPECT_FALSE(page.h.ui.cheats.cheatItems[1].enabled);  // only the shell changes the list
}

TEST(PauseGroups, BindingHints) {
  // The page holds only a pointer to the bindings. Declared first, they are destroyed last and
  // outlive it.
  input::InputBindings bindings;
  bindings.loadDefaults();
  // The hotkey arrays start at the first hotkey action and not at the first action of all, so its
  // number is subtracted to get the index.
  const size_t quickSave = size_t(int(input::BindableAction::QuickSave) - input::kFirstHotkeyAction);
  bindings.hotkeyKeyboard[quickSave] = input::InputSource::none();
  NowPlaying page;
  page.h.ui.inputBindings = &bindings;
  page.frame();
  // The escapes spell an em dash in UTF-8. The space after them also ends the last hex escape,
  // which would otherwise take in any hex digits that followed.
  EXPECT_TRUE(page.logged("Unbound \xE2\x80\x94 Quick Save"));
  EXPECT_TRUE(page.logged("F7 \xE2\x80\x94 Quick Load"));
  EXPECT_TRUE(page.logged("Escape \xE2\x80\x94 Resume"));
  {
    // English comes back when this scope closes. The expected strings call UI::tr() inside it, so
    // they are in the same language as the frame.
    pagetest::LanguageScope japanese(UI::Japanese);
    page.frame();
    EXPECT_TRUE(page.logged(std::string(UI::tr("Unbound")) + " \xE2\x80\x94 " + UI::tr("Quick Save")));
    // Without a real translation UI::tr() could hand back the English text, and the check above
    // would prove nothing about the language.
    EXPECT_NE(std::string(UI::tr("Unbound")), "Unbound");
    EXPECT_TRUE(page.logged(std::string("F7 \xE2\x80\x94 ") + UI::tr("Quick Load")));
  }
}

TEST(PauseGroups, LeaveGroupOpensTheConfirmations) {
  NowPlaying page(ImVec2(940, 660), 2);
  // A status message that is still showing, so that its removal can be seen once the dialog opens.
  page.h.ui.overlay.statusText = "Saved slot 2";
  page.h.ui.overlay.statusSeconds = 2;
  page.frame();
  EXPECT_TRUE(page.click("Close ROM###Close ROM").empty());
  EXPECT_TRUE(page.h.ui.confirmations.sessionLeaveModalOpen);
  // The dialog keeps what to do once confirmed; the click itself queues no Action.
  EXPECT_EQ(page.h.ui.confirmations.sessionLeaveAction, AppUI::CloseRom);
  EXPECT_TRUE(page.h.ui.overlay.statusText.empty());
  page.h.ui.confirmations.sessionLeaveModalOpen = false;
  page.click("Save and quit###Save and quit");
  EXPECT_TRUE(page.h.ui.confirmations.sessionLeaveModalOpen);
  EXPECT_EQ(page.h.ui.confirmations.sessionLeaveAction, AppUI::SaveAutoStateAndQuit);
  page.h.ui.confirmations.sessionLeaveModalOpen = false;
  // With the confirmation turned off, the reset is queued straight from the click.
  page.h.ui.confirmConsoleReset = false;
  EXPECT_EQ(page.click("Reset Console###Reset Console").at(0).type, AppUI::ResetConsole);
}

TEST(PauseGroups, ToolsShowOnlyTheTimelineWhileItIsOpen) {
  NowPlaying page(ImVec2(940, 660), 1);
  page.h.ui.setRewindTimelineItems(checkpoints(3));
  page.h.ui.timeline.rewindTimelineOpen = true;
  page.frame();
  EXPECT_NE(page.item("Cancel###Cancel"), nullptr);  // the timeline's
  EXPECT_EQ(page.item("Frame Step###Frame Step"), nullptr);
  EXPECT_TRUE(page.logged("Rewind preview; the current frame is unchanged until Apply."));
  // Leaving the Tools tab by hand gives up the timeline but keeps the menu.
  page.ptr.pos = page.tabRect(0).GetCenter();
  // Hover, press and release on the States tab, one frame each. click() finds items by label,
  // while tabRect() gives the tab's place by index.
  for (bool down : {false, true, false}) {
    page.ptr.down = down;
    page.frame();
  }
  EXPECT_FALSE(page.h.ui.timeline.rewindTimelineOpen);
  EXPECT_TRUE(page.h.ui.lastFinishTimelineCall.keepMenu);
  EXPECT_FALSE(page.h.ui.lastFinishTimelineCall.apply);
}

TEST(NowPlayingPage, ResumeAndShortcutsWithTheStatusLeftToTheToast) {
  NowPlaying page;
  page.h.ui.overlay.statusText = "";
  page.h.ui.overlay.statusSeconds = 2;
  page.frame();
  // The log with an empty status is the baseline. An equal length afterwards shows the page added
  // no text of its own for the message.
  const std::string quiet = page.log;
  page.h.ui.overlay.statusText = "Loaded slot 3";
  page.frame();
  EXPECT_FALSE(page.logged("Loaded slot 3"));
  EXPECT_EQ(page.log.size(), quiet.size());
  page.h.ui.pageFocusRequest = 6;
  page.frame();
  EXPECT_EQ(page.h.ui.pageFocusServed, 6);
  // The request is marked served in the frame that sees it, but the navigation focus lands one
  // frame later.
  page.frame();
  EXPECT_EQ(GImGui->NavId, page.item("Resume###Resume")->id);
  const auto all = page.click("Resume###Resume");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].type, AppUI::CloseMenu);
  EXPECT_FALSE(page.menuAfter);

  page.click("Manage saves###Manage saves");
  EXPECT_EQ(page.h.ui.currentPanel, AppUI::SaveStates);
  // Switching panels also files a focus request, replacing the 6 set above.
  EXPECT_EQ(page.h.ui.pageFocusRequest, 3);
}

// The Raw / look divider: over the live preview only while the comparison
// is on and available, dragged only while no dialog is open.
// The page's own divider (the host leaves the menu hidden, so the frame
// draws the comparison overlay's divider over the display too).
const ImGuiTestItemRecord* divider(const NowPlaying& page) {
  const ImGuiWindow* view = windowNamed("NowPlayingViewport");
  // Matching the window as well as the label leaves out the overlay's divider. Null means the
  // viewport or its divider was not drawn in the last frame.
  for (const ImGuiTestItemRecord& r : page.h.items.items)
    if (r.label == "##picture-divider" && view && r.window == view->ID) return &r;
  return nullptr;
}

TEST(NowPlayingPage, PictureDividerOverTheLivePreview) {
  NowPlaying page;
  page.h.ui.pausePreviewTexture = {ImTextureID(0x51), 320, 224};
  page.frame();
  EXPECT_EQ(divider(page), nullptr);  // the comparison is off
  // Both flags are needed: the comparison has to be switched on and also be available.
  page.h.ui.nowPlaying.pictureCompareEnabled = page.h.ui.nowPlaying.pictureCompareAvailable = true;
  page.frame();
  const ImGuiTestItemRecord* handle = divider(page);
  ASSERT_NE(handle, nullptr);
  const ImRect picture = page.imageRect(ImTextureID(0x51));
  EXPECT_NEAR(handle->rect.GetCenter().x, picture.GetCenter().x, 1.0f);  // at 0.5
  // Dragged three quarters across; pulled past the edge it stops at 1.
  page.ptr.pos = handle->rect.GetCenter();
  page.frame();
  page.ptr.down = true;
  page.frame();
  // The split is the pointer's share of the picture's width, so a quarter short of the right edge
  // gives 0.75.
  page.ptr.pos.x = picture.Min.x + picture.GetWidth() * 0.75f;
  page.frame();
  EXPECT_NEAR(page.h.ui.nowPlaying.pictureCompareSplit, 0.75f, 0.01f);
  page.ptr.pos.x = picture.Max.x + 50;
  page.frame();
  EXPECT_FLOAT_EQ(page.h.ui.nowPlaying.pictureCompareSplit, 1.0f);
  // Lets go of the divider first, so the blocked frames below start without a drag in progress.
  page.ptr.down = false;
  page.frame();
  // Under an open dialog (the overlay's blockers, the clear-cheats
  // confirmation among them) it is drawn disabled.
  for (bool* blocker :
       {&page.h.ui.confirmations.sessionLeaveModalOpen, &page.h.ui.cheats.clearCheatsModalOpen}) {
    *blocker = true;
    page.frame();
    // Looked up again for each blocker, each of which is raised alone, so either one must be
    // enough to disable the divider.
    const ImGuiTestItemRecord* blocked = divider(page);
    ASSERT_NE(blocked, nullptr);
    EXPECT_TRUE(blocked->itemFlags & ImGuiItemFlags_Disabled);
    *blocker = false;
  }
  // Not over a still picture.
  page.h.ui.pausePreviewTexture = {};
  page.frame();
  EXPECT_EQ(divider(page), nullptr);
}
