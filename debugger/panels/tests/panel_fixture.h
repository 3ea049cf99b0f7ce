#pragma once
// The debugger's panels in the null-mode harness: one panel drawn alone in
// a host window (PageHost), or the whole floating debugger panel as
// AppUI::draw draws it. Items are found by label or by the id a label
// makes (combos record no label).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "debugger/panels/debugger_panel.h"
#include "ui/pages/tests/pages_fixture.h"
#include "ui/ui_text.h"

namespace paneltest {

// Draws one pane alone, as a workspace draws it.
inline std::function<void(DebuggerPanel&)> drawPaneOf(const char* id) {
  return [id](DebuggerPanel& panel) { panel.drawPane(id); };
}

struct PanelHost : pagetest::PageHost {
  bool rightDown = false;
  // What the runtime would capture: the test fills it.
  DebuggerSnapshots snaps;
  // The panel registered with the host's interface over `snaps`.
  DebuggerPanel& panel;

  // The panel registered with the host's interface, and one of its parts
  // drawn alone.
  explicit PanelHost(std::function<void(DebuggerPanel&)> part, ImVec2 size = ImVec2(900, 640))
      : PageHost(nullptr, size), panel(DebuggerPanel::attach(h.ui, snaps)) {
    drawPage = [this, part] { part(panel); };
    SDL_SetWindowSize(h.window, 960, 1400);
    h.ui.testSeams.platformFrameHook = [this] {
      ImGuiIO& io = ImGui::GetIO();
      io.AddMousePosEvent(ptr.pos.x, ptr.pos.y);
      io.AddMouseButtonEvent(0, ptr.down);
      io.AddMouseButtonEvent(1, rightDown);
    };
    h.ui.guiTour.active = true;  // surfaces are recorded
    frame();
  }
  const ImGuiTestItemRecord* find(const std::string& spec) const { return imguiTestFindItem(h.items, spec); }
  bool disabled(const std::string& spec) const {
    const ImGuiTestItemRecord* r = find(spec);
    return r && (r->itemFlags & ImGuiItemFlags_Disabled);
  }
  // Press and release over the item found by `spec` (the right button with
  // `right`); the Actions of all the frames.
  std::vector<AppUI::Action> press(const std::string& spec, bool right = false) {
    std::vector<AppUI::Action> all;
    frame();
    const ImGuiTestItemRecord* r = find(spec);
    if (!r) {
      ADD_FAILURE() << "no item " << spec;
      return all;
    }
    ptr.pos = r->rect.GetCenter();
    for (bool down : {false, true, false}) {
      (right ? rightDown : ptr.down) = down;
      frame();
      all.insert(all.end(), acts.begin(), acts.end());
    }
    return all;
  }
  // Opens a combo (found by its label's id) and picks the item shown as
  // `shown`.
  void choose(const char* comboLabel, const std::string& shown) {
    press(comboLabel);
    press(shown);
  }
};

inline int countType(const std::vector<AppUI::Action>& all, int type) {
  return pagetest::countType(all, type);
}

inline const AppUI::Action* firstOf(const std::vector<AppUI::Action>& all, int type) {
  for (const AppUI::Action& a : all)
    if (a.type == type) return &a;
  return nullptr;
}

}  // namespace paneltest
