#include "config/settings_types.h"

#include <cstring>

IoDeviceType ioDeviceTypeFromConfig(const char* name) {
  if (name == nullptr) return IoDeviceType::Gamepad;
  if (std::strcmp(name, "mouse") == 0) return IoDeviceType::Mouse;
  if (std::strcmp(name, "menacer") == 0) return IoDeviceType::Menacer;
  if (std::strcmp(name, "justifier") == 0) return IoDeviceType::Justifier;
  return IoDeviceType::Gamepad;
}

namespace UI {

std::optional<InputPreference> parseUIInputPreference(const std::string& text) {
  if (text == "auto") return InputPreference::Auto;
  if (text == "controller_first") return InputPreference::ControllerFirst;
  if (text == "mouse_keyboard_first") return InputPreference::MouseKeyboardFirst;
  return std::nullopt;
}

}  // namespace UI
