#include "cpu/debug_mode.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

namespace {

constexpr const char* kSwitch = "ZUDARODI_TEST_DEV_SWITCH";

// A value that begins with a number reads as that number, however long: past
// the range of int it stays at that end (atoi cut "4294967296" to 0, which
// switched a trace off); anything else reads as 0.
TEST(DevSwitch, ValuesReadAsTheWholeNumberTheyBeginWith) {
  const struct {
    const char* value;
    int number;
    bool on;
  } cases[] = {
      {"1", 1, true},
      {"0", 0, false},
      {"4294967296", INT_MAX, true},
      {"4294967297", INT_MAX, true},
      {"99999999999999999999", INT_MAX, true},
      {"2147483647", INT_MAX, true},
      {"2147483648", INT_MAX, true},
      {"-5", -5, true},
      {"-2147483648", INT_MIN, true},
      {"-4294967296", INT_MIN, true},
      {"+7", 7, true},
      {" \t12 frames", 12, true},
      {"0x10", 0, false},
      {"000", 0, false},
      {"off", 0, false},
      {"yes", 0, false},
      {"-", 0, false},
      {"- 5", 0, false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(::setenv(kSwitch, c.value, 1), 0);
    EXPECT_EQ(zudarodi::devSwitchInteger(kSwitch, 99), c.number) << '"' << c.value << '"';
    EXPECT_EQ(zudarodi::devSwitchOn(kSwitch), c.on) << '"' << c.value << '"';
    // A switch that is on by default goes off only at a value that reads as 0.
    EXPECT_EQ(zudarodi::devSwitchOn(kSwitch, true), c.on) << '"' << c.value << '"';
  }
  ::unsetenv(kSwitch);
}

TEST(DevSwitch, UnsetOrEmptyKeepsTheDefaultAndTracesWaitForDebugMode) {
  ::unsetenv(kSwitch);
  EXPECT_EQ(zudarodi::devSwitchInteger(kSwitch, -1), -1);
  EXPECT_TRUE(zudarodi::devSwitchOn(kSwitch, true));
  ASSERT_EQ(::setenv(kSwitch, "", 1), 0);
  EXPECT_EQ(zudarodi::devSwitchInteger(kSwitch, 996), 996);
  EXPECT_FALSE(zudarodi::devSwitchOn(kSwitch));
  EXPECT_TRUE(zudarodi::devSwitchOn(kSwitch, true));

  ASSERT_EQ(::setenv(kSwitch, "4294967296", 1), 0);
  zudarodi::g_debugMode = false;
  EXPECT_FALSE(zudarodi::debugSwitchOn(kSwitch));
  zudarodi::g_debugMode = true;
  EXPECT_TRUE(zudarodi::debugSwitchOn(kSwitch));
  zudarodi::g_debugMode = false;
  ::unsetenv(kSwitch);
}

}  // namespace
