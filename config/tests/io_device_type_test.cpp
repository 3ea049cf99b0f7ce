// The port-device words of config.ini and the names the interface shows.
#include "config/io_device_type.h"

#include <gtest/gtest.h>

namespace {

TEST(IoDeviceNames, ConfigNamesAndDisplayNames) {
  EXPECT_EQ(ioDeviceTypeFromConfig("mouse"), IoDeviceType::Mouse);
  EXPECT_EQ(ioDeviceTypeFromConfig("menacer"), IoDeviceType::Menacer);
  EXPECT_EQ(ioDeviceTypeFromConfig("justifier"), IoDeviceType::Justifier);
  // Matching is case-sensitive, and an empty, unknown or null word falls back to the pad. The cast
  // gives the list one element type, which a bare nullptr would break.
  for (const char* other : {"", "Mouse", "6button", static_cast<const char*>(nullptr)})
    EXPECT_EQ(ioDeviceTypeFromConfig(other), IoDeviceType::Gamepad);
  EXPECT_STREQ(ioDeviceTypeName(IoDeviceType::Gamepad), "3/6-button pad");
  // A value outside the known devices must still give printable text.
  EXPECT_STREQ(ioDeviceTypeName(IoDeviceType(7)), "Unknown");
}

}  // namespace
