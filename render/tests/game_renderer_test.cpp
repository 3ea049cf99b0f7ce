/*
 * Checks the CPU-side work of the GameRenderer base class through a subclass whose backend
 * operations are empty, so no graphics context is needed. The tests build their own renderer and
 * hand it small planes or settings, then read the results back from its public fields. Frame data
 * goes in as raw pointers to locals, which have to outlive the calls that use them. Substitution
 * and the compact byte are first tested as plain functions, then again through prepareUpload,
 * which combines them.
 */
#include "render/game_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "render/tests/frame_planes.h"

namespace {

// The base behaviour alone: the backend operations do nothing.
class CpuRenderer : public GameRenderer {
 public:
  // The size is set here because init does nothing in this class, and the packing and upload code
  // needs it.
  CpuRenderer(int w, int h) {
    width = w;
    height = h;
  }
  void init(int, int) override {}
  void upload(const RenderFrameStreams&, bool) override {}
  void resize(int, int) override {}
  void draw(int, int, ScalingMode, AspectRatio) override {}
  RenderPreviewTexture renderPreview(int, int, ScalingMode, AspectRatio) override { return {}; }
  void setFilterMode(bool) override {}
  void setShaderMode(ShaderMode mode) override { shaderMode = mode; }
  void shutdown() override {}
};

// Only the colour plane is supplied; tests add the others they need. A stride of 0 means the rows
// are already packed.
RenderFrameStreams colourOnly(const uint32_t* color, int stride) {
  RenderFrameStreams f{};
  f.color = color;
  f.rowStride = stride;
  f.rowsPerLine = 1;
  return f;
}

// Zero, a negative stride and a stride equal to the width of 4 all count as packed. The caller's
// pointers and stride come back untouched, and the renderer's own storage stays empty.
TEST(PackedFrameStreams, PackedStridesAreUsedAsTheyAre) {
  CpuRenderer r(4, 2);
  std::vector<uint32_t> c(8, 7);
  std::vector<uint8_t> l(8, 1);
  for (int stride : {0, -3, 4}) {
    RenderFrameStreams f = colourOnly(c.data(), stride);
    f.layer = l.data();
    const RenderFrameStreams p = r.packedFrameStreams(f);
    EXPECT_EQ(p.color, c.data()) << stride;
    EXPECT_EQ(p.layer, l.data()) << stride;
    EXPECT_EQ(p.rowStride, stride);
  }
  EXPECT_TRUE(r.packedPlanes.color.empty());
}

// A stride of 347 leaves 64 padding pixels after each row of 283. The first pixel of row 1
// therefore moves from index 347 to index 283, and a copy that ignored the padding would go wrong
// from that row on.
TEST(PackedFrameStreams, WideStrideIsCopiedRowByRow) {
  const int w = 283, h = 3, stride = 347;
  CpuRenderer r(w, h);
  std::vector<uint32_t> c(size_t(stride) * h), rich(size_t(stride) * h);
  std::vector<uint8_t> layer(size_t(stride) * h);
  for (size_t i = 0; i < c.size(); ++i) {
    c[i] = uint32_t(i);
    rich[i] = uint32_t(i) * 3;
    layer[i] = uint8_t(i * 5);
  }
  RenderFrameStreams f = colourOnly(c.data(), stride);
  f.rawColor = c.data();
  f.layer = layer.data();
  f.richMetadata = rich.data();
  f.rowsPerLine = 2;
  f.activeWidth = 256;
  const RenderFrameStreams p = r.packedFrameStreams(f);
  EXPECT_EQ(p.rowStride, w);
  EXPECT_EQ(p.rowsPerLine, 2);
  EXPECT_EQ(p.activeWidth, 256);
  // The input passes one pointer for both colour planes, and that identity has to survive packing
  // without a second copy being made.
  EXPECT_EQ(p.rawColor, p.color) << "one packed plane for colour and raw colour";
  EXPECT_TRUE(r.packedPlanes.rawColor.empty());
  EXPECT_EQ(p.underlayColor, nullptr);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t src = size_t(y) * stride + x, dst = size_t(y) * w + x;
      // ASSERT stops at the first wrong pixel instead of reporting hundreds of follow-on
      // mismatches.
      ASSERT_EQ(p.color[dst], c[src]) << x << "," << y;
      ASSERT_EQ(p.richMetadata[dst], rich[src]);
      ASSERT_EQ(p.layer[dst], layer[src]);
    }
  // A steady size reuses the same storage.
  const uint32_t* before = p.color;
  EXPECT_EQ(r.packedFrameStreams(f).color, before);
}

// Values outside 0 to 42 clamp to the nearer end, while 18 is a hole inside the range that becomes
// 0; 17 is there to show its neighbour is kept. The dirty flag is cleared before each call, so
// only the setter can have raised it.
TEST(DebugMode, StoredClampedWithEighteenAsZero) {
  CpuRenderer r(1, 1);
  const std::pair<int, int> cases[] = {{-5, 0}, {99, 42}, {18, 0}, {17, 17}, {42, 42}};
  for (auto [in, stored] : cases) {
    r.previewDirty = false;
    r.setZozureDidaruDebugMode(in);
    EXPECT_EQ(r.debugMode, stored) << in;
    EXPECT_TRUE(r.previewDirty);
  }
}

TEST(DebugTuning, EditsTheFieldOfTheView) {
  CpuRenderer r(1, 1);
  r.setZozureDidaruDebugMode(15);
  r.previewDirty = false;
  const ZozureDidaruTuning before = r.tuning;
  // View 15 has no field to edit: the call reports false, changes no tuning and leaves the preview
  // clean. Reading the value in that view still works and gives deposterize.
  EXPECT_FALSE(r.adjustZozureDidaruDebugTuning(0.5f));
  EXPECT_EQ(std::memcmp(&before, &r.tuning, sizeof before), 0);
  EXPECT_FALSE(r.previewDirty);
  EXPECT_FLOAT_EQ(r.zozureDidaruDebugTuningValue(), r.tuning.deposterize);

  r.setZozureDidaruDebugMode(1);
  // Steps are added and then limited, so +3 stops at 2.5 and -9 stops at 0. Reaching a limit still
  // counts as an edit and returns true.
  EXPECT_TRUE(r.adjustZozureDidaruDebugTuning(3.0f));
  EXPECT_FLOAT_EQ(r.tuning.ditherSensitivity, 2.5f);
  EXPECT_TRUE(r.adjustZozureDidaruDebugTuning(-9.0f));
  EXPECT_FLOAT_EQ(r.tuning.ditherSensitivity, 0.0f);

  struct Case {
    int mode;
    // A pointer to member lets each row name the field its view should edit, so one loop can check
    // them all.
    float ZozureDidaruTuning::*field;
    float limit;
  };
  const Case cases[] = {
      {4, &ZozureDidaruTuning::materialDetail, 2.0f},        {9, &ZozureDidaruTuning::spriteHD, 2.0f},
      {19, &ZozureDidaruTuning::busyArtworkRejection, 2.0f}, {36, &ZozureDidaruTuning::gradientRepair, 2.5f},
      {29, &ZozureDidaruTuning::edgeProtection, 2.0f},       {37, &ZozureDidaruTuning::deposterize, 2.5f},
      {38, &ZozureDidaruTuning::deposterize, 2.5f},          {0, &ZozureDidaruTuning::deposterize, 2.5f}};
  for (const Case& c : cases) {
    r.setZozureDidaruDebugMode(c.mode);
    // A step of 10 exceeds every limit in the table, so the field must end exactly on its own
    // limit whatever its default is.
    EXPECT_TRUE(r.adjustZozureDidaruDebugTuning(10.0f)) << c.mode;
    EXPECT_FLOAT_EQ(r.tuning.*c.field, c.limit) << c.mode;
    EXPECT_FLOAT_EQ(r.zozureDidaruDebugTuningValue(), c.limit) << c.mode;
    // Defaults are restored because three rows share deposterize; without this the later ones
    // would start at the 2.5 left by the row before and prove nothing about their own edit.
    r.tuning = ZozureDidaruTuning{};
  }
}

// Finite values outside a range go to the nearer limit, but non-finite ones are replaced: infinity
// in compositeLuma becomes 0, not the upper limit. A profile number out of range becomes 0 instead
// of being clamped to 3.
TEST(Tuning, ClampsAndMendsNonFiniteValues) {
  CpuRenderer r(1, 1);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  ZozureDidaruTuning t;
  t.ditherSensitivity = -1.0f;
  t.ditherBlend = 5.0f;
  t.gradientRepair = nan;
  t.compositeLuma = std::numeric_limits<float>::infinity();
  t.compositeProfile = 7;
  t.compositeCustomLumaMHz = 0.1f;
  t.compositeCustomChromaMHz = 3.0f;
  r.previewDirty = false;
  r.setZozureDidaruTuning(t);
  EXPECT_EQ(r.tuning.ditherSensitivity, 0.0f);
  EXPECT_EQ(r.tuning.ditherBlend, 4.0f);
  EXPECT_EQ(r.tuning.gradientRepair, 0.0f);
  EXPECT_EQ(r.tuning.compositeLuma, 0.0f);
  EXPECT_EQ(r.tuning.compositeProfile, 0);
  EXPECT_EQ(r.tuning.compositeCustomLumaMHz, 0.5f);
  EXPECT_EQ(r.tuning.compositeCustomChromaMHz, 2.0f);
  EXPECT_TRUE(r.previewDirty);

  t.compositeProfile = -1;  // above 3 as unsigned
  // For the custom bandwidths a non-finite value gives 3.2 and 0.487, not the lower limit: the
  // finite 0.1 above was raised to 0.5, while NaN here gives 3.2.
  t.compositeCustomLumaMHz = nan;
  t.compositeCustomChromaMHz = -std::numeric_limits<float>::infinity();
  r.setZozureDidaruTuning(t);
  EXPECT_EQ(r.tuning.compositeProfile, 0);
  EXPECT_EQ(r.tuning.compositeCustomLumaMHz, 3.2f);
  EXPECT_EQ(r.tuning.compositeCustomChromaMHz, 0.487f);
}

// A one-pixel frame with every plane, for the substitution.
struct Pixel {
  // Raw and underlay colour start equal, which is what makes a sprite count as invisible; a test
  // changes one of them to make it visible. The key holds 7 in its upper half and 3 in its lower
  // half, so the result shows which half was used.
  uint32_t color = 0x123456, raw = 0x123456, rich = 0, underColor = 0x123456, underMeta = 0, key = 0x00070003;
  uint8_t layer = 3;
  // The planes point at this object's own members, so the Pixel must stay alive while the frame is
  // in use. Calling it again after a change picks up the new values.
  RenderFrameStreams frame() const {
    RenderFrameStreams f{};
    f.color = &color;
    f.rawColor = &raw;
    f.layer = &layer;
    f.richMetadata = &rich;
    f.underlayColor = &underColor;
    f.underlayMetadata = &underMeta;
    f.patternKeys = &key;
    return f;
  }
};

TEST(PresentationMetadata, InvisibleSpriteTakesTheUnderlay) {
  Pixel p;
  p.rich = 0x00000033;  // sprite, colour count 3
  p.layer = 3;
  // With no underlay metadata the backdrop shows through: layer 64, rich word 0, and the upper
  // half of the key, 0x00070003 >> 16 = 7.
  ZozureDidaruPresentedPixel out = zozureDidaruPresentationMetadata(p.frame(), 0, 0);
  EXPECT_EQ(out.layer, 64);
  EXPECT_EQ(out.rich, 0u);
  EXPECT_EQ(out.patternKey, 7u);
  EXPECT_EQ(zozureDidaruCompactMetadataByte(out.layer, out.rich, false), 0);

  // Underlay plane B, priority, palette 2: layer (U AND 5) OR ((U >> 5) AND 0x18).
  p.underMeta = 0x00000245;
  // Traced for U = 0x245: U AND 5 is 5, U >> 5 is 0x12 and its AND with 0x18 is 0x10, so the layer
  // is 0x15.
  out = zozureDidaruPresentationMetadata(p.frame(), 0, 0);
  EXPECT_EQ(out.layer, 0x15);
  EXPECT_EQ(out.rich, 0x245u);

  // These underlay words have bit 1 set, bit 10 set, or both. Either bit blocks the substitution,
  // and then layer, rich word and key must all stay the sprite's own; a mix of the two sources
  // would be wrong.
  for (uint32_t u : {0x2u, 0x400u, 0x403u}) {
    p.underMeta = u;
    out = zozureDidaruPresentationMetadata(p.frame(), 0, 0);
    EXPECT_EQ(out.layer, 3) << u;
    EXPECT_EQ(out.rich, 0x33u) << u;
    EXPECT_EQ(out.patternKey, 0x00070003u) << u;
  }

  p.underMeta = 0;
  // These debug views show the sprite's own metadata even though it is invisible; view 15 is not
  // among them and still substitutes.
  for (int view : {10, 11, 12, 13, 14, 22, 23, 37, 38})
    EXPECT_EQ(zozureDidaruPresentationMetadata(p.frame(), 0, view).rich, 0x33u) << view;
  EXPECT_EQ(zozureDidaruPresentationMetadata(p.frame(), 0, 15).rich, 0u);

  // The raw colour decides what is visible; only the low 24 bits count.
  p.raw = 0x00123457;
  EXPECT_EQ(zozureDidaruPresentationMetadata(p.frame(), 0, 0).rich, 0x33u);
  p.raw = 0xFF123456;
  EXPECT_EQ(zozureDidaruPresentationMetadata(p.frame(), 0, 0).rich, 0u);
  // A 32X pixel (bit 10) is no VDP sprite.
  p.rich = 0x433;
  // The raw colour still matches the underlay from the step before, so bit 10 alone is what keeps
  // this pixel's word.
  EXPECT_EQ(zozureDidaruPresentationMetadata(p.frame(), 0, 0).rich, 0x433u);
}

TEST(CompactMetadataByte, CasesByHand) {
  struct Case {
    uint8_t layer;
    uint32_t rich;
    bool artwork;
    int byte;
  };
  // The palette sits in layer bits 3 and 4 and moves to bits 2 and 3 of the byte: 0x11 holds 2
  // there and adds 8, 0x1B holds 3 and adds 12. The artwork flag adds 16, turning 169 into 185,
  // yet layer 0x40 gives 0 even with the flag set.
  const Case cases[] = {
      {0x21, 0x31, false, 162},        // 32X pixel
      {0x40, 0x31, true, 0},           // no layer information
      {0x11, 0x00000231, false, 169},  // plane B, palette 2, count 3: 32|128|8|1
      {0x1B, 0x00000353, false, 108},  // sprite, palette 3, count 5: 96|12
      {0x1F, 0x00000353, false, 108},  // priority is not carried
      {0x11, 0x00000231, true, 185},   // artwork flag
      {0x02, 0x00000402, false, 192},  // bit 10 set: not low-colour
      {0x00, 0x00000008, false, 128},  // backdrop, count 0
      {0x02, 0x00000042, false, 193},  // plane A, count 4
  };
  for (const Case& c : cases)
    EXPECT_EQ(zozureDidaruCompactMetadataByte(c.layer, c.rich, c.artwork), c.byte)
        << int(c.layer) << " " << c.rich;
}

// The frame loop's tables give the function's byte for every layer byte,
// every count with and without the 32X flag, and bits the byte ignores.
TEST(CompactMetadataByte, TheTableAgreesWithTheFunction) {
  for (int layer = 0; layer < 256; ++layer)
    for (uint32_t count = 0; count < 16; ++count)
      for (uint32_t other : {0x0u, 0x400u, 0x3u, 0xB0B30Bu, 0xFFFFFB0Fu})
        for (bool artwork : {false, true}) {
          // None of the extra patterns touches bits 4 to 7, so the OR leaves the count exact. Only
          // 0x400 sets bit 10; the two long patterns fill other bits and leave it clear. The loops
          // cover 256 x 16 x 5 x 2 = 40960 combinations.
          const uint32_t rich = (count << 4) | other;
          ASSERT_EQ(kZozureDidaruCompactMetadata.byte(uint8_t(layer), rich, artwork),
                    zozureDidaruCompactMetadataByte(uint8_t(layer), rich, artwork))
              << layer << " " << rich << " " << artwork;
        }
}

TEST(CompactMetadataByte, ArtworkFlagOnlyWithMaskAndDetailProgram) {
  CpuRenderer r(2, 1);
  r.shaderMode = ShaderMode::ZozureDidaru;
  uint32_t color[2] = {0x102030, 0x405060};
  uint8_t layer[2] = {0x11, 0x11};
  uint32_t rich[2] = {0x231, 0x231};
  RenderFrameStreams f = colourOnly(color, 0);
  f.layer = layer;
  f.richMetadata = rich;
  r.prepareUpload(f, true);
  ASSERT_EQ(r.gameUploadBuffer.size(), 2u);
  // The compact byte takes the top 8 bits above the 24-bit colour: layer 0x11 with rich word 0x231
  // gives 169, which is 0xA9.
  EXPECT_EQ(r.gameUploadBuffer[0], 0xA9102030u);
  EXPECT_EQ(r.gameUploadBuffer[1], 0xA9405060u);
  EXPECT_EQ(r.presentedMetadata[0], 0x231u);
  // Two pixels hold no artwork for the mask, so bit 4 never appears here;
  // the byte function above shows the flag itself.
  EXPECT_FALSE(r.artworkMaskAny);
}

TEST(CompactMetadataByte, UploadSubstitutesInvisibleSprites) {
  CpuRenderer r(3, 1);
  r.shaderMode = ShaderMode::ZozureDidaru;
  // Pixel 0: a sprite showing exactly its underlay (plane B, palette 2,
  // count 3); pixel 1: the same sprite visible over another colour; pixel 2:
  // the sprite over an underlay without metadata.
  uint32_t color[3] = {0x112233, 0x445566, 0x778899};
  uint32_t under[3] = {0xFF112233, 0x000000, 0x778899};
  uint32_t underMeta[3] = {0x231, 0x231, 0};
  uint8_t layer[3] = {0x1B, 0x1B, 0x1B};
  uint32_t rich[3] = {0x353, 0x353, 0x353};
  RenderFrameStreams f = colourOnly(color, 0);
  f.rawColor = color;
  f.layer = layer;
  f.richMetadata = rich;
  f.underlayColor = under;
  f.underlayMetadata = underMeta;
  r.prepareUpload(f, true);
  // The underlay word 0x231 gives layer 1 | 0x10 = 0x11, so the byte is 169, as in the hand-worked
  // case. The 0xFF in the top bits of the underlay colour must not spoil the match.
  EXPECT_EQ(r.gameUploadBuffer[0] >> 24, 169u);
  EXPECT_EQ(r.presentedMetadata[0], 0x231u);
  EXPECT_EQ(r.gameUploadBuffer[1] >> 24, 108u);
  EXPECT_EQ(r.presentedMetadata[1], 0x353u);
  EXPECT_EQ(r.gameUploadBuffer[2], 0x00778899u) << "layer 64: byte 0";
  EXPECT_EQ(r.presentedMetadata[2], 0u);
  r.setZozureDidaruDebugMode(10);  // a metadata view shows the sprite itself
  // The upload has to be prepared again, since the bytes and presented words are made there and
  // not when the view changes.
  r.prepareUpload(f, true);
  EXPECT_EQ(r.gameUploadBuffer[0] >> 24, 108u);
  EXPECT_EQ(r.presentedMetadata[0], 0x353u);
}

TEST(CompositeEffect, GainAndThreshold) {
  CpuRenderer r(1, 1);
  // The threshold applies to the three strengths together: each is 0.0002, below 0.0005, but their
  // sum is above it.
  r.tuning.compositeLuma = r.tuning.compositeChroma = r.tuning.compositeCross = 0.0002f;
  EXPECT_TRUE(r.zozureDidaruCompositeEffectOn()) << "mode none: g = 1, 0.0006 > 0.0005";
  r.shaderMode = ShaderMode::ZozureDidaru;
  // In this mode the gain comes from uAlgorithmControls.y instead of being 1, so a gain of 0 turns
  // off the same strengths that passed above.
  r.profileUniforms.uAlgorithmControls.y = 0.0f;
  EXPECT_FALSE(r.zozureDidaruCompositeEffectOn());
  r.profileUniforms.uAlgorithmControls.y = 3.0f;
  r.tuning.compositeLuma = 0.4f;
  r.tuning.compositeChroma = r.tuning.compositeCross = 0.0f;
  float v[3];
  r.zozureDidaruCompositeVector(v);
  EXPECT_FLOAT_EQ(v[0], 1.0f) << "y = 3 counts as 2.5";
  r.tuning.compositeLuma = 0.00021f;
  EXPECT_TRUE(r.zozureDidaruCompositeEffectOn()) << "2.5 x 0.00021 = 0.000525";
  r.tuning.compositeLuma = 0.0002f;
  EXPECT_FALSE(r.zozureDidaruCompositeEffectOn()) << "exactly 0.0005 is not above it";
}

TEST(CompositeKernels, DotClockProfilesAndCache) {
  CpuRenderer r(320, 224);
  // Width 288 is the first to get the faster dot clock and 287 the last to get the slower. Width 0
  // also gets the faster one, on a renderer 320 wide.
  const std::pair<int, double> clocks[] = {
      {287, 5369317.5}, {1, 5369317.5}, {288, 6711646.875}, {0, 6711646.875}};
  for (auto [w, hz] : clocks) {
    const ZozureDidaruCompositeKernels& k = r.zozureDidaruCompositeKernels(w);
    EXPECT_EQ(r.compositeKernelCache.dotClockHz, hz) << w;
    // Consumer TV's chroma taps differ between the two clocks.
    EXPECT_EQ(k.chroma[0], hz < 6e6 ? 0.282876f : 0.246922f) << w;
  }
  // The loop ended on width 0, so asking for 0 again repeats the last key and the derivation count
  // must not move.
  const uint64_t derived = r.compositeKernelCache.derivations;
  const ZozureDidaruCompositeKernels& k = r.zozureDidaruCompositeKernels(0);
  EXPECT_EQ(r.compositeKernelCache.derivations, derived) << "unchanged key";
  EXPECT_FLOAT_EQ(k.chroma[0], 0.246922f);
  EXPECT_FLOAT_EQ(k.luma[2], -0.0625f);

  r.tuning.compositeProfile = 2;
  r.zozureDidaruCompositeKernels(0);
  EXPECT_EQ(r.compositeKernelCache.derivations, derived + 1);
  EXPECT_EQ(r.compositeKernelCache.targets.lumaHz, 2.25e6);
  EXPECT_EQ(r.compositeKernelCache.targets.chromaHz, 487e3);
  r.tuning.compositeProfile = 1;
  r.zozureDidaruCompositeKernels(0);
  EXPECT_EQ(r.compositeKernelCache.targets.lumaHz, 4.2e6);
  EXPECT_EQ(r.compositeKernelCache.targets.chromaHz, 1.3e6);
  r.tuning.compositeProfile = 3;
  // The fields are written directly, past the setter and its limits, so the derivation has to
  // apply bounds of its own: 9 MHz becomes 6 and 0.05 MHz becomes 0.1. The tolerance on chroma
  // allows for 0.1 as a float not being exact.
  r.tuning.compositeCustomLumaMHz = 9.0f;
  r.tuning.compositeCustomChromaMHz = 0.05f;
  r.zozureDidaruCompositeKernels(0);
  EXPECT_EQ(r.compositeKernelCache.targets.lumaHz, 6e6);
  EXPECT_NEAR(r.compositeKernelCache.targets.chromaHz, 0.1e6, 0.01);
  r.tuning.compositeCustomLumaMHz = 5.0f;  // a bandwidth change is a new key
  r.zozureDidaruCompositeKernels(0);
  EXPECT_EQ(r.compositeKernelCache.targets.lumaHz, 5e6);
  // Leaving the custom profile brings back 3.2 MHz although the custom field still holds 5, so
  // that field counts only under profile 3.
  r.tuning.compositeProfile = 0;
  r.zozureDidaruCompositeKernels(0);
  EXPECT_EQ(r.compositeKernelCache.targets.lumaHz, 3.2e6);
}

TEST(ArtworkMask, EligibilityAndCompositeGate) {
  CpuRenderer r(2, 1);
  uint32_t color[2] = {1, 2};
  uint8_t layer[2] = {1, 1};
  RenderFrameStreams f = colourOnly(color, 0);
  f.layer = layer;
  r.shaderMode = ShaderMode::ZozureDidaru;
  r.deditherEnabled = true;
  // No raw plane is given here, and that does not rule the mask out; only a raw plane distinct
  // from the colour plane does, as the next step shows.
  r.prepareUpload(f, true);
  EXPECT_TRUE(r.artworkMaskEligible);
  EXPECT_EQ(r.artworkMask.size(), 2u) << "the mask ran";

  uint32_t raw[2] = {3, 4};
  f.rawColor = raw;  // a distinct raw plane: no mask
  r.prepareUpload(f, true);
  EXPECT_FALSE(r.artworkMaskEligible);
  // The mask from the previous upload has to be emptied, or later passes could take it for this
  // frame's artwork.
  EXPECT_TRUE(r.artworkMask.empty());

  f.rawColor = color;
  r.tuning.compositeLuma = 1.0f;
  r.prepareUpload(f, true);
  // Eligibility and running the mask are separate: the frame qualifies again once both pointers
  // agree, but the composite effect still stops the mask from being built.
  EXPECT_TRUE(r.artworkMaskEligible);
  EXPECT_TRUE(r.artworkMask.empty()) << "composite effect on: no mask";
  EXPECT_FALSE(r.artworkMaskAny);
}

// The mask's presentation planes give each pixel what
// zozureDidaruPresentationMetadata gives it: one pixel per substitution case.
TEST(ArtworkMask, PresentationPlanesFollowTheSubstitution) {
  struct Case {
    uint32_t raw, rich, underColor, underMeta;
  };
  const Case cases[] = {
      {0x123456, 0x33, 0x123456, 0x245},      // invisible sprite over plane B: underlay, key >> 16
      {0x123456, 0x33, 0x123456, 0},          // over the backdrop: 0
      {0x123456, 0x33, 0x123457, 0x245},      // visible sprite: kept
      {0xFF123456, 0x33, 0x00123456, 0x245},  // only the low 24 bits compare
      {0x123456, 0x33, 0x123456, 0x402},      // underlay sprite or 32X: kept
      {0x123456, 0x433, 0x123456, 0x245},     // a 32X pixel: kept
      {0x123456, 0x31, 0x123456, 0x245},      // plane A: kept
  };
  const int n = int(std::size(cases));
  FramePlanes planes;
  planes.allocate(n, 1, n);
  for (size_t i = 0; i < size_t(n); ++i) {
    planes.color[i] = cases[i].raw;
    planes.rich[i] = cases[i].rich;
    planes.underColor[i] = cases[i].underColor;
    planes.underMeta[i] = cases[i].underMeta;
    // The upper half of the key rises by one per pixel, from 7 at pixel 0 to 9 at pixel 2, so a
    // result taken from the wrong pixel shows up as a wrong key.
    planes.keys[i] = 0x00070003u + uint32_t(i) * 0x10000u;
    planes.layer[i] = 3;
  }
  // The frame points into the vectors of planes, so it is made after they are sized, and they must
  // not be resized while it is in use.
  RenderFrameStreams f = planes.streams();
  f.transparentCandidateMetadata = nullptr;
  CpuRenderer r(n, 1);
  r.shaderMode = ShaderMode::ZozureDidaru;
  r.deditherEnabled = true;
  r.prepareUpload(f, true);
  // The sizes are asserted first because the loops below index both planes up to n.
  ASSERT_EQ(r.presentationMetadata.size(), size_t(n));
  ASSERT_EQ(r.presentationPatternKeys.size(), size_t(n));
  // The expected words are written out by hand and checked against the function as well as the
  // planes, so an error shared by both cannot pass unnoticed.
  const uint32_t wantRich[] = {0x245, 0, 0x33, 0x245, 0x33, 0x433, 0x31};
  for (int i = 0; i < n; ++i) {
    const ZozureDidaruPresentedPixel p = zozureDidaruPresentationMetadata(f, size_t(i), 0);
    EXPECT_EQ(p.rich, wantRich[i]) << i;
    EXPECT_EQ(r.presentationMetadata[size_t(i)], p.rich) << i;
    EXPECT_EQ(r.presentationPatternKeys[size_t(i)], p.patternKey) << i;
  }
  EXPECT_EQ(r.presentationPatternKeys[0], 7u);
  EXPECT_EQ(r.presentationPatternKeys[2], 0x00090003u);

  // Without pattern keys every key is 0.
  f.patternKeys = nullptr;
  // The second upload must overwrite the keys of the first; pixel 2, for one, held 0x00090003
  // until now.
  r.prepareUpload(f, true);
  for (int i = 0; i < n; ++i) EXPECT_EQ(r.presentationPatternKeys[size_t(i)], 0u) << i;
}

TEST(Upload, RowsPerLineAndActiveWidth) {
  CpuRenderer r(4, 2);
  std::vector<uint32_t> c(8);
  RenderFrameStreams f = colourOnly(c.data(), 0);
  f.rowsPerLine = 0;
  f.activeWidth = -1;
  // Unusable values fall back instead of being stored: 0 rows per line becomes 1, and an active
  // width of -1 becomes the renderer's full width of 4. The second upload shows that usable values
  // pass through unchanged.
  r.prepareUpload(f, false);
  EXPECT_EQ(r.rowsPerLine, 1);
  EXPECT_EQ(r.activeWidth, 4);
  f.rowsPerLine = 2;
  f.activeWidth = 3;
  r.prepareUpload(f, false);
  EXPECT_EQ(r.rowsPerLine, 2);
  EXPECT_EQ(r.activeWidth, 3);
  EXPECT_TRUE(r.gameUploadBuffer.empty()) << "mode none prepares no compact bytes";
}

}  // namespace
