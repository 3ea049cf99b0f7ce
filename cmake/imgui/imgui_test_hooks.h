#pragma once
// Dear ImGui is compiled with IMGUI_ENABLE_TEST_ENGINE so that tests can find
// controls by label. The hooks record each submitted item into the list a
// test hangs on its context; while ImGuiContext::TestEngineHookItems is false
// (always, outside tests) ImGui does not call them at all.
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

struct ImGuiTestItemRecord {
  ImGuiID id = 0;
  std::string label;
  ImRect rect;
  ImGuiItemStatusFlags status = 0;
  ImGuiItemFlags itemFlags = 0;  // as submitted (ImGuiItemFlags_Disabled inside a disabled block)
  ImGuiID window = 0;            // the window it was submitted in
  ImGuiID scope = 0;             // the id scope its id was made in: "##name" is found without a label
};

struct ImGuiTestItemLog {
  std::vector<ImGuiTestItemRecord> items;
  // A tab gives its label before its item is added: kept for the next item
  // added, taken when that item has the id.
  ImGuiID pendingId = 0;
  std::string pendingLabel;
  const ImGuiTestItemRecord* find(const char* label) const {
    for (const ImGuiTestItemRecord& r : items) {
      if (r.label == label) {
        return &r;
      }
    }
    return nullptr;
  }
};

// LABEL[#N]: the N-th item (from 0) whose label, or the part before or
// after "###" (the shown text, or the id that stays in every language), is
// LABEL, or whose id LABEL makes in the scope the item was made in (combos
// and sliders record no label, and clipped items none either). When no
// item is named so, the N-th whose id LABEL makes, labelled or not (the
// English "text###id" of an item shown in another language).
const ImGuiTestItemRecord* imguiTestFindItem(const ImGuiTestItemLog& log, const std::string& spec);

// Between frames, for a script that clicks an item it may not see: brings
// `found` (null when the last frame did not draw it) nearer to view by the
// next frame. Visible: its centre is inside every window around it (and,
// with `before`, the frame before that drew it at the same place: a page
// that is still taking its size moves it). Wait: a window will scroll (the
// item's windows to show it; when not drawn, the largest window that can
// still scroll down, by most of its height), an open popup may draw it, or
// it is still moving. Stuck: nothing left to scroll. With `centre` (an
// item searched for below the fold) it is scrolled to the middle of the
// window first, so what it opens under it is in view too.
enum class ImGuiTestReach { Visible, Wait, Stuck };
ImGuiTestReach imguiTestReachItem(ImGuiContext* ctx, const ImGuiTestItemRecord* found,
                                  const ImGuiTestItemLog* before = nullptr, bool centre = false);

// The test tools' scripted pointer and its click on an item named
// LABEL[#N], made as a person makes one, a frame at a time: the item found
// and brought into view (imguiTestReachItem), the pointer resting on it for
// a frame (an item that others may overlap, a tab among them, is hovered
// only when it was hovered the frame before), the button pressed for a
// frame and let go in the next.
class ImGuiTestPointer {
 public:
  enum class Click { Wait, Last, Missing };

  // The pointer stays where it is placed for the frames after.
  void moveTo(ImVec2 at) {
    placed_ = true;
    at_ = at;
  }
  bool placed() const { return placed_; }

  // Starts a click on the item `spec` names (imguiTestFindItem).
  void clickItem(const std::string& spec, ImGuiMouseButton button);

  // Before each frame while a click goes on: Wait (the frame is part of the
  // click), Last (the frame lets the button go and ends the click) or
  // Missing (the item never came into view; the click is over). `last`
  // holds the items of the frame just drawn, `before` the frame's before.
  Click nextFrame(ImGuiContext* ctx, const ImGuiTestItemLog& last, const ImGuiTestItemLog* before);

  // From the frame's platform hook, after the backend's own input (which
  // reads the display's pointer): this frame's position and button change.
  void apply(ImGuiIO& io);

 private:
  enum class Phase { None, Reach, Rest, Press, Release };
  Phase phase_ = Phase::None;
  std::string spec_;
  ImGuiMouseButton button_ = ImGuiMouseButton_Left;
  int waited_ = 0;
  bool searched_ = false;  // not drawn at first: scrolled for, then centred
  bool placed_ = false;
  ImVec2 at_;
};

// The selected tab of every tab bar the last frame drew, top to bottom (an
// outer bar before the bar inside its tab): "<shown label>[ > <shown
// label>]...", "-" for a bar in its first frame (none selected yet).
std::string imguiTestSelectedTabs(ImGuiContext* ctx);

// Starts (log non-null) or stops recording for the context.
inline void imguiTestRecordItems(ImGuiContext* ctx, ImGuiTestItemLog* log) {
  ctx->TestEngine = log;
  ctx->TestEngineHookItems = log != nullptr;
}
