// The rewind timeline's items, its controls on the Now Playing page, the
// Action its close queues, and the transport overlay.
#include <gtest/gtest.h>

#include "imgui_internal.h"
#include "ui/tests/ui_harness.h"

namespace {

// Builds checkpoints 300 frames apart, oldest first, with deltas counted back from the last one.
// For count = 3 the frames are 300, 600 and 900, the frame deltas -600, -300 and 0, and the first
// time delta is -600 x 16688 = -10012800.
std::vector<AppUI::RewindTimelineItem> items(int count, bool pictures = true) {
  std::vector<AppUI::RewindTimelineItem> list;
  for (int i = 0; i < count; ++i) {
    AppUI::RewindTimelineItem item;
    item.frame = 300 * (i + 1);
    item.frameDelta = item.frame - 300 * count;
    // The cast comes before the multiplication, so the product is formed in 64 bits.
    item.timeDelta = int64_t(item.frameDelta) * 16688;
    if (pictures) {
      item.width = 320;
      item.height = 224;
      // Exactly width x height pixels, which is what earns an item its texture; adding i gives
      // each picture its own colour.
      item.pixels.assign(size_t(320) * 224, 0xFF202020u + uint32_t(i));
    }
    list.push_back(std::move(item));
  }
  return list;
}

// The timeline as the shell leaves it open on the Now Playing page.
void openTimeline(UiHarness& h, int count, bool menuWasHidden = false) {
  h.ui.gameRunning = true;
  h.ui.setVisible(true);
  h.ui.currentPanel = AppUI::NowPlaying;
  h.ui.nowPlaying.selectedPauseGroup = 1;  // the Tools group, forced as the shell does
  h.ui.nowPlaying.forcePauseGroupSelection = true;
  // The items go in before the selection is set below, because the setter clamps the selection to
  // the list it receives.
  h.ui.setRewindTimelineItems(items(count));
  h.ui.timeline.rewindTimelineOpen = true;
  h.ui.timeline.rewindTimelineMenuWasHidden = menuWasHidden;
  // Starts on the newest item; the max keeps an empty list at 0 instead of -1.
  h.ui.timeline.rewindTimelineSelection = std::max(0, count - 1);
  h.frame();  // a new tab bar shows its tab's contents from its second frame
}

// ImGui keeps a window's record after the window stops being drawn, so finding the name is not
// enough. Active is set when the window is begun in the current frame, which is why the callers
// ask from inside a frame.
bool windowShown(const char* name) {
  ImGuiWindow* w = ImGui::FindWindowByName(name);
  return w && w->Active;
}

}  // namespace

TEST(RewindTimeline, ItemsGetTexturesOnlyForMatchingPicturesAndClampTheSelection) {
  UiHarness h;
  h.frame();
  std::vector<AppUI::RewindTimelineItem> list = items(5);
  // 320 x 223 = 71360 pixels are now declared while 71680 are held, so the sizes disagree and no
  // texture is made.
  list[1].height = 223;  // one row short of its pixels
  list[2].pixels.clear();
  h.ui.setRewindTimelineItems(list);
  ASSERT_EQ(h.ui.timeline.rewindTimelineItems.size(), 5u);
  EXPECT_NE(h.ui.timeline.rewindTimelineItems[0].texture, nullptr);
  EXPECT_EQ(h.ui.timeline.rewindTimelineItems[1].texture, nullptr);
  EXPECT_EQ(h.ui.timeline.rewindTimelineItems[2].texture, nullptr);
  // Item 3 is 300 x 4 = 1200: the two items without a texture stay in the list and shift nothing.
  EXPECT_EQ(h.ui.timeline.rewindTimelineItems[3].frame, 1200);
  h.ui.timeline.rewindTimelineSelection = 4;
  // The selection 4 is pulled back to 1, the last of two items; the empty list after it leaves 0,
  // not -1.
  h.ui.setRewindTimelineItems(items(2));
  EXPECT_EQ(h.ui.timeline.rewindTimelineSelection, 1);
  h.ui.setRewindTimelineItems({});
  EXPECT_EQ(h.ui.timeline.rewindTimelineSelection, 0);
  EXPECT_TRUE(h.ui.timeline.rewindTimelineItems.empty());
}

TEST(RewindTimeline, ShouldersStepTheSelectionWithinTheItems) {
  struct Case {
    int count;
    SDL_GamepadButton button;
    int from, to;
  };
  // The right shoulder moves towards newer items and the left towards older ones. Both stop at the
  // ends without wrapping, and with a single item neither moves.
  const Case cases[] = {
      {1, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0, 0}, {1, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, 0},
      {3, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 2, 1},  {3, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 2, 2},
      {3, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, 0, 1}, {3, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " items from " << c.from);
    UiHarness h;
    h.frame();
    openTimeline(h, c.count);
    // openTimeline left the selection on the last item, so the case's start is written afterwards.
    h.ui.timeline.rewindTimelineSelection = c.from;
    h.frame();
    h.gamepadButton(c.button, true);
    h.frame();
    h.gamepadButton(c.button, false);
    h.frame();
    EXPECT_EQ(h.ui.timeline.rewindTimelineSelection, c.to);
    EXPECT_TRUE(h.ui.timeline.rewindTimelineOpen);
  }
}

TEST(RewindTimeline, TheSliderTakesFocusOnceForRequestSeven) {
  UiHarness h;
  h.frame();
  openTimeline(h, 3);
  h.ui.pageFocusRequest = 7;
  h.ui.pageFocusServed = 0;
  h.frame();
  // Serving a request moves its number from pageFocusRequest to pageFocusServed, so the next frame
  // does not take the focus again.
  EXPECT_EQ(h.ui.pageFocusRequest, 0);
  EXPECT_EQ(h.ui.pageFocusServed, 7);
  EXPECT_NE(ImGui::GetFocusID(), 0u) << "nothing took the focus";
  // Focused, not activated: an activated slider turns into a text field.
  h.frame();
  EXPECT_FALSE(ImGui::TempInputIsActive(ImGui::GetFocusID()));
  EXPECT_EQ(ImGui::GetActiveID(), 0u);
  // Without items there is no slider to serve the request.
  h.ui.setRewindTimelineItems({});
  h.ui.pageFocusRequest = 7;
  h.frame();
  EXPECT_EQ(h.ui.pageFocusRequest, 7);
}

TEST(RewindTimeline, FinishQueuesItsActionBehindOlderOnesAndNeverInItsFrame) {
  UiHarness h;
  h.frame();
  openTimeline(h, 3);
  h.ui.timeline.rewindTimelineSelection = 1;
  AppUI::Action older;
  older.type = AppUI::FrameStep;
  // Queued directly, so that the timeline's own Action has something to wait behind.
  h.ui.actionQueue.push_back(older);
  h.ui.finishRewindTimeline(false, true);
  EXPECT_FALSE(h.ui.timeline.rewindTimelineOpen);
  EXPECT_TRUE(h.ui.timeline.rewindTimelineItems.empty());
  EXPECT_TRUE(h.ui.menuVisible);
  ASSERT_EQ(h.ui.actionQueue.size(), 2u);
  const AppUI::Action cancel = h.ui.actionQueue.back();
  EXPECT_EQ(cancel.type, AppUI::CancelTimeline);
  // The Action carries the selection as it was at the close, even though the items are already
  // gone.
  EXPECT_EQ(cancel.value, 1);
  EXPECT_TRUE(cancel.flag);
  // A frame hands out one Action, oldest first, so the cancel needs a second frame.
  EXPECT_EQ(h.frame().type, AppUI::FrameStep);
  EXPECT_EQ(h.frame().type, AppUI::CancelTimeline);

  // Apply with the selection outside the items does nothing; a menu hidden at
  // the open is hidden again by the apply.
  openTimeline(h, 2, true);
  // Index 5 of two items: an apply has no checkpoint to name, so the timeline stays open and the
  // queue stays empty.
  h.ui.timeline.rewindTimelineSelection = 5;
  h.ui.finishRewindTimeline(true, false);
  EXPECT_TRUE(h.ui.timeline.rewindTimelineOpen);
  EXPECT_TRUE(h.ui.actionQueue.empty());
  h.ui.timeline.rewindTimelineSelection = 0;
  h.ui.finishRewindTimeline(true, false);
  EXPECT_FALSE(h.ui.menuVisible);
  ASSERT_EQ(h.ui.actionQueue.size(), 1u);
  EXPECT_EQ(h.ui.actionQueue.front().type, AppUI::ApplyTimelineCheckpoint);
  EXPECT_FALSE(h.ui.actionQueue.front().flag);
  // Closed, a second finish queues nothing.
  h.ui.finishRewindTimeline(false, true);
  EXPECT_EQ(h.ui.actionQueue.size(), 1u);
}

TEST(RewindTimeline, EscapeCancelsKeepingTheMenuItWasOpenedFrom) {
  UiHarness h;
  h.frame();
  openTimeline(h, 2);
  h.frame();
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
  // The cancel may come out of the press's frame or the one after it. The sum equals
  // CancelTimeline when one frame returns it and the other returns type 0, no Action.
  int type = h.frame().type;
  h.key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false);
  type += h.frame().type;
  EXPECT_EQ(type, AppUI::CancelTimeline);
  EXPECT_FALSE(h.ui.timeline.rewindTimelineOpen);
  EXPECT_TRUE(h.ui.menuVisible);
}

TEST(RewindTimeline, TransportOverlayHidesBehindTheMenuAndTheTimeline) {
  UiHarness h;
  h.frame();
  // The transport itself stays switched on through the first three checks, so only the menu and
  // then the open timeline can hide it. The last check has both out of the way and switches off
  // the flag itself.
  h.ui.timeline.timelineTransportShown = true;
  h.ui.timeline.timelineTransportMode = 3;
  h.ui.timeline.timelineTransportSpeed = 4;
  h.ui.timeline.timelineHintSeconds = 1.0f;
  h.ui.setVisible(true);
  h.frame([&] {
    h.ui.drawStatusOverlay();
    EXPECT_FALSE(windowShown("##timeline_transport"));
  });
  h.ui.setVisible(false);
  h.frame();
  h.frame([&] {
    h.ui.drawStatusOverlay();
    EXPECT_TRUE(windowShown("##timeline_transport"));
  });
  h.ui.timeline.rewindTimelineOpen = true;
  h.frame();
  h.frame([&] {
    h.ui.drawStatusOverlay();
    EXPECT_FALSE(windowShown("##timeline_transport"));
  });
  h.ui.timeline.rewindTimelineOpen = false;
  h.ui.timeline.timelineTransportShown = false;
  h.frame();
  h.frame([&] {
    h.ui.drawStatusOverlay();
    EXPECT_FALSE(windowShown("##timeline_transport"));
  });
}

TEST(Movies, SetMoviesKeepsTheSelectionInsideTheList) {
  AppUI ui;
  const std::vector<AppUI::MovieItem> three(3), one(1);
  ui.setMovies(three);
  ui.movies.selectedMovieIndex = 1;
  ui.setMovies(one);
  EXPECT_EQ(ui.movies.selectedMovieIndex, 0);
  ui.setMovies({});
  EXPECT_EQ(ui.movies.selectedMovieIndex, -1);
  // A list that fills again does not select anything by itself: -1 stays until a movie is chosen.
  ui.setMovies(three);
  EXPECT_EQ(ui.movies.selectedMovieIndex, -1);
  ui.movies.selectedMovieIndex = 2;
  // Handing the setter its own list must neither empty the list nor move the selection.
  ui.setMovies(ui.movies.movieItems);
  EXPECT_EQ(ui.movies.selectedMovieIndex, 2);
  EXPECT_EQ(ui.movies.movieItems.size(), 3u);
}
