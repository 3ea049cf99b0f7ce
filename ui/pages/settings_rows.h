#pragma once
// The settings pages' folder row: a read-only path field with its buttons
// beside it when they leave the field room, else on the lines below.
#include <functional>
#include <initializer_list>
#include <string>

#include "imgui.h"

namespace UIPreferences {

struct PathRowAction {
  const char* label;  // English; translated to measure the button
  std::function<void(const ImVec2&)> draw;
};

// True when buttons B wide fit beside a field of max(0.55a, 24 x font size).
bool pathRowButtonsBeside(float avail, float buttonsWidth, float spacing, float fontSize);

void drawPathRow(const char* label, const char* help, const char* id, std::string path,
                 std::initializer_list<PathRowAction> actions, bool focusField);

}  // namespace UIPreferences
