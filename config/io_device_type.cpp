/*
 * Maps case-sensitive configuration words to port devices, and devices to display names.
 */
#include "config/io_device_type.h"

#include <cstring>

IoDeviceType ioDeviceTypeFromConfig(const char* name) {
  if (!name) return IoDeviceType::Gamepad;
  if (std::strcmp(name, "mouse") == 0) return IoDeviceType::Mouse;
  if (std::strcmp(name, "menacer") == 0) return IoDeviceType::Menacer;
  if (std::strcmp(name, "justifier") == 0) return IoDeviceType::Justifier;
  return IoDeviceType::Gamepad;
}

const char* ioDeviceTypeName(IoDeviceType type) {
  switch (type) {
    case IoDeviceType::Gamepad: return "3/6-button pad";
    case IoDeviceType::Mouse: return "Mega Mouse";
    case IoDeviceType::Menacer: return "Menacer";
    case IoDeviceType::Justifier: return "Justifier";
  }
  // Kept outside the switch instead of under a default label, so that a compiler can warn about an
  // enumerator without a case.
  return "Unknown";
}
