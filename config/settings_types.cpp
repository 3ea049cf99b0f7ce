/*
 * Turns an exact configuration word into an input preference, leaving the fallback for unknown
 * text to the caller.
 */
#include "config/settings_types.h"

namespace UI {

std::optional<InputPreference> parseUIInputPreference(const std::string& text) {
  if (text == "auto") return InputPreference::Auto;
  if (text == "controller_first") return InputPreference::ControllerFirst;
  if (text == "mouse_keyboard_first") return InputPreference::MouseKeyboardFirst;
  return std::nullopt;
}

}  // namespace UI
