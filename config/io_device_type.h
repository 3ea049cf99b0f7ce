#pragma once
// What plugs into a controller port. The settings store it and the console's
// I/O chip drives it, so it sits below both.
#include <cstdint>

enum class IoDeviceType : uint8_t { Gamepad = 0, Mouse = 1, Menacer = 2, Justifier = 3 };

// "mouse", "menacer", "justifier"; anything else (also null or empty) is the pad.
IoDeviceType ioDeviceTypeFromConfig(const char* name);
// Display name; "Unknown" for values outside the enumeration.
const char* ioDeviceTypeName(IoDeviceType type);

inline bool ioDeviceIsLightgun(IoDeviceType type) {
  return type == IoDeviceType::Menacer || type == IoDeviceType::Justifier;
}
