// The profile flattening, the detector controls, the interface's block and
// the runtime block the renderer uploads.
#include "vision/zozure_didaru_tuning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "tests/support/allocation_counter.h"

namespace {

using Block = ZozureDidaruProfileUniforms;

// Exact comparison, with no tolerance. A NaN equals nothing, itself included, so one that slips
// into the block fails the check.
bool same(const ZozureDidaruVec4& v, float x, float y, float z, float w) {
  return v.x == x && v.y == y && v.z == z && v.w == w;
}

// Puts both vectors in the failure text, which a bare bool from same() could not do.
testing::AssertionResult vecIs(const ZozureDidaruVec4& v, float x, float y, float z, float w) {
  if (same(v, x, y, z, w)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w
                                     << ") instead of (" << x << ", " << y << ", " << z << ", " << w << ")";
}

// Every vec4 of the block but the ones listed equals the flatten defaults.
testing::AssertionResult onlyChanged(const Block& b, std::initializer_list<const ZozureDidaruVec4*> changed) {
  const Block defaults;
  // Views the block as a plain array of vec4, which holds only while it consists of nothing else.
  // The 38 below must follow the block's size: too small leaves vectors unchecked, too large reads
  // past the end.
  const auto* got = reinterpret_cast<const ZozureDidaruVec4*>(&b);
  const auto* want = reinterpret_cast<const ZozureDidaruVec4*>(&defaults);
  for (int i = 0; i < 38; ++i) {
    bool listed = false;
    // Vectors are recognised by address, so the list must point into b itself and not into a copy.
    for (const ZozureDidaruVec4* c : changed) listed = listed || c == got + i;
    // A listed vector is merely exempt; nothing here demands that it differ, so callers check its
    // value with vecIs. The comparison is bytewise, which makes -0 differ from 0.
    if (!listed && std::memcmp(&got[i], &want[i], sizeof(ZozureDidaruVec4)) != 0)
      return testing::AssertionFailure() << "vec4 " << i << " changed";
  }
  return testing::AssertionSuccess();
}

ZozureDidaruRouteEntry route(int source, int priority = -1, int palette = -1, int colorIndex = -1,
                             int filter = 4) {
  ZozureDidaruRouteEntry e;
  // -1 stands for "matches anything". With the other three left at -1, sources 0 to 3 set a
  // layer's gains; other combinations become rules.
  e.source = source;
  e.priority = priority;
  e.palette = palette;
  e.colorIndex = colorIndex;
  e.filter = filter;
  // The first six values differ from each other and from 1, so a gain that lands in the wrong
  // vector shows up.
  e.effects = {2.0f, 0.5f, 3.0f, 0.25f, 1.5f, 0.75f, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  return e;
}

ZozureDidaruProfile profileOf(std::initializer_list<ZozureDidaruRouteEntry> entries) {
  ZozureDidaruProfile p;
  // The order of the list matters: a later layer route replaces an earlier one, and rules take
  // their slots in this order.
  p.entries = entries;
  return p;
}

}  // namespace

TEST(ZozureDidaruProfile, DefaultProfileIsNamedAndEmpty) {
  const ZozureDidaruProfile p;
  EXPECT_EQ(p.name, "Untitled ZozureDidaru Profile");
  EXPECT_TRUE(p.entries.empty());
}

TEST(ZozureDidaruProfile, FlatteningRoutes) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    ZozureDidaruProfile profile;
    // Returns a result with a message instead of asserting, so the loop at the end can add the
    // case's name.
    std::function<testing::AssertionResult(const Block&)> check;
  };
  ZozureDidaruRouteEntry disabled = route(-1), suppressedLayer = route(2), suppressedRule = route(-1, 1),
                         filterZero = route(-1, -1, -1, -1, 0), wild = route(1);
  // One route for each way of being switched off. The suppressed ones come in two forms because
  // source 2 alone would set layer gains, while the one with a priority would become a rule.
  disabled.enabled = false;
  suppressedLayer.suppressed = true;
  suppressedRule.suppressed = true;
  // A value for each side of the limits: NaN and infinity become 1, -2 becomes 0 and 9 becomes 4.
  wild.effects = {nan, -2.0f, 9.0f, std::numeric_limits<float>::infinity(), 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  ZozureDidaruProfile nine;
  // The colour index turns each of these into a rule and numbers it, so the check can tell which
  // eight of the nine were kept.
  for (int i = 0; i < 9; ++i) nine.entries.push_back(route(1, -1, -1, i));
  const Case cases[] = {
      {"the default profile", ZozureDidaruProfile{},
       [](const Block& b) {
         const Block defaults;
         if (std::memcmp(&b, &defaults, sizeof b) != 0)
           return testing::AssertionFailure() << "not the defaults";
         // The w of this vector is the number of rules, zero here.
         return vecIs(b.uPriorityControls, 1, 1, 1, 0);
       }},
      {"a layer route for plane B", profileOf({route(1)}),
       [](const Block& b) {
         // The route's fifth value, 1.5, has no layer vector; it appears only in a rule's second
         // effects vector.
         auto r = onlyChanged(b, {&b.uLayerGradient, &b.uLayerDeposterize, &b.uLayerMaterial,
                                  &b.uLayerColorExpansion, &b.uLayerSpriteHD});
         if (!r) return r;
         // The source picks the component: x, y, z and w stand for sources 0 to 3, so plane B,
         // source 1, changes y.
         r = vecIs(b.uLayerGradient, 1, 2, 1, 1);
         // Testing r before each step keeps the first mismatch as the reported one.
         if (r) r = vecIs(b.uLayerDeposterize, 1, 0.5f, 1, 1);
         if (r) r = vecIs(b.uLayerMaterial, 1, 3, 1, 1);
         if (r) r = vecIs(b.uLayerColorExpansion, 1, 0.25f, 1, 1);
         if (r) r = vecIs(b.uLayerSpriteHD, 1, 0.75f, 1, 1);
         return r;
       }},
      {"a later layer route for the same source wins, values clamped to 0..4, non-finite as 1",
       profileOf({route(1), wild}),
       [](const Block& b) {
         // The later route replaces the earlier one outright. Its NaN gives 1 here, not the 2 that
         // the first route had set.
         auto r = vecIs(b.uLayerGradient, 1, 1, 1, 1);
         if (r) r = vecIs(b.uLayerDeposterize, 1, 0, 1, 1);
         if (r) r = vecIs(b.uLayerMaterial, 1, 4, 1, 1);
         if (r) r = vecIs(b.uLayerColorExpansion, 1, 1, 1, 1);
         return r;
       }},
      {"a catch-all route is a rule matching everything", profileOf({route(-1)}),
       [](const Block& b) {
         auto r = vecIs(b.uRuleMatch0[0], -1, -1, -1, -1);
         if (r) r = vecIs(b.uRuleEffects0[0], 2, 0.5f, 3, 0.25f);
         // z carries the route's filter number, 4 being the default of route().
         if (r) r = vecIs(b.uRuleEffects1[0], 1.5f, 0.75f, 4, 1);
         if (r) r = vecIs(b.uPriorityControls, 1, 1, 1, 1);
         if (r)
           r = onlyChanged(
               b, {&b.uRuleMatch0[0], &b.uRuleEffects0[0], &b.uRuleEffects1[0], &b.uPriorityControls});
         return r;
       }},
      {"a 32X route is a rule on source 4", profileOf({route(4)}),
       [](const Block& b) { return vecIs(b.uRuleMatch0[0], 4, -1, -1, -1); }},
      {"a source beyond 4 is a rule on any source", profileOf({route(7, 0)}),
       [](const Block& b) { return vecIs(b.uRuleMatch0[0], -1, 0, -1, -1); }},
      {"nine specific routes give eight rules in list order", nine,
       [](const Block& b) {
         // Only eight rules fit, so the ninth route, with colour index 8, is dropped and the count
         // stays at 8.
         auto r = vecIs(b.uPriorityControls, 1, 1, 1, 8);
         for (int i = 0; i < 8 && r; ++i) r = vecIs(b.uRuleMatch0[i], 1, -1, -1, float(i));
         return r;
       }},
      {"filter 3 on a specific route: its fixed values, whatever the route's own",
       profileOf({route(2, -1, 3, -1, 3)}),
       [](const Block& b) {
         // The palette makes this a rule. Its own effects of 2, 0.5, 3 and 0.25 are ignored in
         // favour of the filter's.
         auto r = vecIs(b.uRuleEffects0[0], 1.15f, 1.85f, 0.35f, 1.25f);
         if (r) r = vecIs(b.uRuleEffects1[0], 1.0f, 0.35f, 3.0f, 1.0f);
         if (r) r = vecIs(b.uRuleMatch0[0], 2, -1, 3, -1);
         return r;
       }},
      {"filter 3 on a layer route: the layer gains", profileOf({route(3, -1, -1, -1, 3)}),
       [](const Block& b) {
         // Source 3 changes w. The gains are the same numbers that filter 3 gives a rule, without
         // the 1.0 that has no layer vector.
         auto r = vecIs(b.uLayerGradient, 1, 1, 1, 1.15f);
         if (r) r = vecIs(b.uLayerDeposterize, 1, 1, 1, 1.85f);
         if (r) r = vecIs(b.uLayerMaterial, 1, 1, 1, 0.35f);
         if (r) r = vecIs(b.uLayerColorExpansion, 1, 1, 1, 1.25f);
         if (r) r = vecIs(b.uLayerSpriteHD, 1, 1, 1, 0.35f);
         if (r) r = vecIs(b.uPriorityControls, 1, 1, 1, 0);
         return r;
       }},
      {"filters 1 and 2", profileOf({route(0, 1, -1, -1, 1), route(0, 0, -1, -1, 2)}),
       [](const Block& b) {
         // Both routes name source 0, but their priorities make them rules, so they fill slots 0
         // and 1 in list order.
         auto r = vecIs(b.uRuleEffects0[0], 0, 0, 0, 0);
         if (r) r = vecIs(b.uRuleEffects1[0], 1, 0, 1, 1);
         if (r) r = vecIs(b.uRuleEffects0[1], 0.2f, 0, 0.25f, 0.2f);
         if (r) r = vecIs(b.uRuleEffects1[1], 1.25f, 1, 2, 1);
         return r;
       }},
      {"disabled, filter 0 and suppressed routes do nothing",
       profileOf({disabled, filterZero, suppressedLayer, suppressedRule}),
       [](const Block& b) {
         const Block defaults;
         return std::memcmp(&b, &defaults, sizeof b) == 0 ? testing::AssertionSuccess()
                                                          : testing::AssertionFailure() << "changed";
       }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.check(zozureDidaruFlattenProfile(c.profile))) << c.what;
}

TEST(ZozureDidaruProfile, DetectorValuesAreClampedNonFiniteAsOne) {
  ZozureDidaruTuning t;
  t.checkerSensitivity = std::numeric_limits<float>::quiet_NaN();
  t.dotStippleSensitivity = std::numeric_limits<float>::infinity();
  t.lineSensitivity = -0.5f;
  t.loosePatternTolerance = 7.0f;
  t.rampCoherence = 0.25f;
  // Minus infinity has to become 1 and not the lower limit 0, so the test for finite values must
  // take effect before the clamp.
  t.confidenceGain = -std::numeric_limits<float>::infinity();
  // Exactly the upper limit, which must pass unchanged.
  t.confidenceKnee = 4.0f;
  t.maxDitherBlend = 2.5f;
  t.busyArtworkRejection = 1.5f;
  t.gradientRepair = 9.0f;  // the six gains of the tuning do not reach the block
  const Block b = zozureDidaruFlattenProfileForTuning(ZozureDidaruProfile{}, t);
  // In order: NaN to 1, infinity to 1, -0.5 to 0 and 7 to 4.
  EXPECT_TRUE(vecIs(b.uDitherControls0, 1, 1, 0, 4));
  EXPECT_TRUE(vecIs(b.uDitherControls1, 0.25f, 1, 4, 2.5f));
  EXPECT_TRUE(vecIs(b.uPriorityControls, 1.5f, 1, 1, 0));
  // Also shows that the gradientRepair of 9 left no trace, as the three vectors listed are fully
  // checked above.
  EXPECT_TRUE(onlyChanged(b, {&b.uDitherControls0, &b.uDitherControls1, &b.uPriorityControls}));
}

TEST(ZozureDidaruProfile, InterfaceBlockCarriesItsControlsUnclamped) {
  ZozureDidaruBlockControls c;
  const Block defaults = zozureDidaruProfileUniformsFor(ZozureDidaruTuning{}, ZozureDidaruProfile{}, c);
  EXPECT_TRUE(vecIs(defaults.uAlgorithmControls, 0, 1, 0, 1)) << "reconstruction mix on";
  EXPECT_TRUE(vecIs(defaults.uDetectorMethodControls, 0, 1, 0.35f, 0));
  c.algorithmMode = 3;
  // This and the two detector values below lie outside 0 to 4, so the clamp used for the tuning
  // would alter them.
  c.algorithmStrength = 9.5f;
  c.applySprites = true;
  c.reconstructionMix = false;
  c.detectorMethod = 6;
  c.detectorStrength = -2.0f;
  c.detectorThreshold = 7.0f;
  const Block b = zozureDidaruProfileUniformsFor(ZozureDidaruTuning{}, ZozureDidaruProfile{}, c);
  // The order is mode, strength, sprites and reconstruction mix, with the two switches written as
  // 1 or 0.
  EXPECT_TRUE(vecIs(b.uAlgorithmControls, 3, 9.5f, 1, 0));
  EXPECT_TRUE(vecIs(b.uDetectorMethodControls, 6, -2, 7, 0));
}

TEST(ZozureDidaruRuntimeUniforms, FactorsAndModeOnEveryFrame) {
  // One layer route and one rule, so both kinds of profile data can be followed into the runtime
  // block.
  ZozureDidaruProfile p = profileOf({route(2), route(-1, 1)});
  Block stored = zozureDidaruFlattenProfileForTuning(p, ZozureDidaruTuning{});
  // The mode is deliberately 0, so the 6 expected below cannot have come from the stored block.
  stored.uAlgorithmControls = {0, 0.7f, 1, 0};
  stored.uDetectorMethodControls = {4, 1.5f, 0.2f, 0};
  // Unlike the default 1, these two values show that y and z are carried over while x is changed.
  stored.uPriorityControls.y = 0.5f;
  stored.uPriorityControls.z = 2.0f;
  // The renderer's own members are left at the flatten defaults for it to fill.
  stored.uZozureDidaruCompositeSignalControls = {256, 1, 1, 1};
  stored.uZozureDidaruDeditherControls = {1, 1, 1, 1};
  const Block r = zozureDidaruRuntimeUniforms(stored);
  EXPECT_TRUE(vecIs(r.uDitherControls0, 1.4f, 1.2f, 1.18f, 1.35f));
  EXPECT_TRUE(vecIs(r.uDitherControls1, 1.15f, 1.45f, 0.85f, 1.22f));
  // w is still 1, the count for the single rule of the profile.
  EXPECT_TRUE(vecIs(r.uPriorityControls, 1.2f, 0.5f, 2.0f, 1));
  EXPECT_TRUE(vecIs(r.uAlgorithmControls, 6, 0.7f, 1, 0))
      << "ZozureDidaru's mode whatever the interface sent";
  EXPECT_TRUE(vecIs(r.uDetectorMethodControls, 4, 1.5f, 0.2f, 0));
  // The route on source 2 put its gradient gain of 2 in z, and it arrives unscaled.
  EXPECT_TRUE(vecIs(r.uLayerGradient, 1, 1, 2, 1));
  EXPECT_EQ(std::memcmp(r.uRuleMatch0, stored.uRuleMatch0, sizeof r.uRuleMatch0), 0);
  EXPECT_EQ(std::memcmp(r.uRuleEffects1, stored.uRuleEffects1, sizeof r.uRuleEffects1), 0);
  const Block defaults;
  // Compares four vec4 in one go, starting at the composite signal controls, so it depends on the
  // members being adjacent in the block. The values put into two of them above must not survive.
  EXPECT_EQ(std::memcmp(&r.uZozureDidaruCompositeSignalControls,
                        &defaults.uZozureDidaruCompositeSignalControls, 4 * sizeof(ZozureDidaruVec4)),
            0);
  // Never written back: the same stored block gives the same runtime block.
  const Block again = zozureDidaruRuntimeUniforms(stored);
  EXPECT_EQ(std::memcmp(&again, &r, sizeof r), 0);
  // A frame's call allocates nothing.
  const uint64_t before = AllocationCounter::count();
  for (int i = 0; i < 100; ++i) {
    const Block frame = zozureDidaruRuntimeUniforms(stored);
    // This check runs between the two counts, so it must not allocate either while it passes.
    EXPECT_EQ(frame.uAlgorithmControls.x, 6.0f);
  }
  EXPECT_EQ(AllocationCounter::count(), before);
}
