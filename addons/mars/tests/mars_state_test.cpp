/*
 * Saves a video chip and a PWM unit through visitState, loads the bytes into fresh units and saves
 * those again; equal bytes mean the load took in what the save wrote. A field the visitor skipped
 * would not show there, so a pointer, a clock and mixed samples are compared directly too. Input
 * cut short must make load return false.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "addons/mars/mars_pwm.h"
#include "addons/mars/mars_vdp.h"
#include "state/state_visitor.h"

namespace {

template <class T>
std::string saved(T& unit) {
  std::ostringstream os;
  state_visitor::BigEndianWriter w{os};
  unit.visitState(w);
  return os.str();
}

template <class T>
bool load(T& unit, const std::string& bytes) {
  std::istringstream is(bytes);
  state_visitor::BigEndianReader r{is};
  unit.visitState(r);
  return r.ok;
}

TEST(MarsState, VideoChipRoundTripsMidLineAndRefusesABadFrame) {
  MarsVdp v;
  v.writeRegister(0, 3);
  v.writeRegister(2, 4);
  v.writeRegister(4, 0x0102);
  v.advanceToMasterClock(3420 + 900, nullptr);
  v.notifyDisplayScanline(1);
  v.advanceToMasterClock(3420 + 1700, nullptr);
  const std::string a = saved(v);
  EXPECT_EQ(a.size(), 2 * 131072 + 512 + 8 + 2 + 4 + 5 + 2 + 1 + 8 + 2 + 16 + 8 + 2 + 640 + 320 + 4 + 2 + 2 +
                          2 + 2 + 2 + 9 + 2 + 4 + 3 + 30 + 15);
  MarsVdp w;
  ASSERT_TRUE(load(w, a));
  EXPECT_EQ(saved(w), a);
  EXPECT_EQ(w.nextEventClock, v.nextEventClock);
  // A raw pointer into the unit's own buffers: after a load it must point into w, not into the
  // unit that was saved.
  EXPECT_EQ(w.displayBuffer, w.frameBuffers[0].get());
  std::string bad = a;
  // The offset repeats the first terms of the size sum above, plus 1, so a change in the saved
  // order moves this byte.
  bad[2 * 131072 + 512 + 8 + 2 + 4 + 1] = 2;  // displayedFrame
  MarsVdp x;
  EXPECT_FALSE(load(x, bad));
  EXPECT_FALSE(load(x, a.substr(0, a.size() - 1)));
}

TEST(MarsState, PwmRoundTripsItsQueueAndFilter) {
  MarsPwm p;
  p.writeRegister(1, 1047);
  p.writeRegister(0, 0x5);
  p.tickClock = 100;
  p.pushMono(785);
  p.runPwmTick(nullptr);
  p.tickClock = 300;
  p.pushMono(262);
  p.runPwmTick(nullptr);
  int32_t l = 0, r = 0;
  p.mixSample(l, r, 200, 0, 48000);
  p.nowClock = 300;  // no transition lies ahead of the unit's clock
  const std::string a = saved(p);
  MarsPwm q;
  ASSERT_TRUE(load(q, a));
  EXPECT_EQ(saved(q), a);
  EXPECT_EQ(q.leftOutput, p.leftOutput);
  int32_t l1 = 0, r1 = 0, l2 = 0, r2 = 0;
  p.mixSample(l1, r1, 400, 0, 48000);
  q.mixSample(l2, r2, 400, 0, 48000);
  EXPECT_EQ(l1, l2);
  EXPECT_FALSE(load(q, a.substr(0, a.size() - 3)));
}

}  // namespace
