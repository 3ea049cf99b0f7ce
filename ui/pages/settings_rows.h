#pragma once
// The settings pages' folder row: a read-only path field with its buttons
// beside it when they leave the field room, else on the lines below.
#include <functional>
#include <initializer_list>
#include <string>

#include "imgui.h"
#include "ui/app_ui.h"

namespace UIPreferences {

// The one Action a settings control pushes: a value or a switch.
inline AppUI::Action valueAction(int type, int value) {
  AppUI::Action a;
  a.type = type;
  a.value = value;
  return a;
}
inline AppUI::Action flagAction(int type, bool flag) {
  AppUI::Action a;
  a.type = type;
  a.flag = flag;
  return a;
}

struct PathRowAction {
  const char* label;  // English; translated to measure the button
  std::function<void(const ImVec2&)> draw;
};

// True when buttons B wide fit beside a field of max(0.55a, 24 x font size).
bool pathRowButtonsBeside(float avail, float buttonsWidth, float spacing, float fontSize);

void drawPathRow(const char* label, const char* help, const char* id, std::string path,
                 std::initializer_list<PathRowAction> actions, bool focusField);

}  // namespace UIPreferences
