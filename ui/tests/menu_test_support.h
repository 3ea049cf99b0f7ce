#pragma once
// Small helpers for the menu tests: a scripted pointer, items by label and
// windows by name.
#include <cstring>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "ui/tests/ui_harness.h"

// The pointer the harness feeds ImGui after the platform backend's frame
// start (position, then the left button).
struct ScriptedPointer {
  ImVec2 pos{-FLT_MAX, -FLT_MAX};
  bool down = false;
  void attach(UiHarness& h) {
    h.ui.testSeams.platformFrameHook = [this] {
      ImGuiIO& io = ImGui::GetIO();
      io.AddMousePosEvent(pos.x, pos.y);
      io.AddMouseButtonEvent(0, down);
    };
  }
};

// Press and release at p; returns the Action types the three frames gave.
inline std::vector<int> clickAt(UiHarness& h, ScriptedPointer& ptr, ImVec2 p) {
  std::vector<int> types;
  ptr.pos = p;
  types.push_back(h.frame().type);
  ptr.down = true;
  types.push_back(h.frame().type);
  ptr.down = false;
  types.push_back(h.frame().type);
  return types;
}

// Every recorded item with this label, in drawing order.
inline std::vector<ImGuiTestItemRecord> itemsLabelled(const UiHarness& h, const char* label) {
  std::vector<ImGuiTestItemRecord> out;
  for (const ImGuiTestItemRecord& r : h.items.items) {
    if (r.label == label) {
      out.push_back(r);
    }
  }
  return out;
}

// The active window whose name contains `part` (child names carry their
// parents' names and a hash); null when none.
inline ImGuiWindow* windowNamed(const char* part, const char* butNot = nullptr) {
  for (ImGuiWindow* w : GImGui->Windows) {
    if (w->Active && std::strstr(w->Name, part) && !(butNot && std::strstr(w->Name, butNot))) {
      return w;
    }
  }
  return nullptr;
}

// One frame; `acts` gets the frame's Action and whatever it queued behind
// it, in order. Returns the first, or an empty Action.
inline AppUI::Action frameCollectingActions(UiHarness& h, std::vector<AppUI::Action>& acts) {
  acts.clear();
  AppUI::Action first = h.frame();
  if (first.type != 0) acts.push_back(first);
  while (!h.ui.actionQueue.empty()) {
    acts.push_back(std::move(h.ui.actionQueue.front()));
    h.ui.actionQueue.pop_front();
  }
  return acts.empty() ? AppUI::Action() : acts.front();
}

inline void tapKey(UiHarness& h, SDL_Scancode sc, SDL_Keycode key) {
  h.key(sc, key, true);
  h.frame();
  h.key(sc, key, false);
  h.frame();
}

inline void tapPad(UiHarness& h, SDL_GamepadButton b) {
  h.gamepadButton(b, true);
  h.frame();
  h.gamepadButton(b, false);
  h.frame();
}
