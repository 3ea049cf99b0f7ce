#pragma once
// The presentation shader's tuning and the 608-byte uniform block the passes
// read as ZozureDidaruProfileBlock (std140: 38 vec4, uploaded byte for byte).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZozureDidaruTuning {
  float ditherSensitivity = 1.0f;
  float ditherBlend = 1.0f;
  float gradientRepair = 1.0f;
  float colorExpansion = 1.0f;
  float materialDetail = 1.0f;
  float deposterize = 1.0f;
  float edgeProtection = 1.0f;
  float spriteHD = 1.0f;
  float checkerSensitivity = 1.0f;
  float dotStippleSensitivity = 1.0f;
  float lineSensitivity = 1.0f;
  float loosePatternTolerance = 1.0f;
  float rampCoherence = 1.0f;
  float confidenceGain = 1.0f;
  float confidenceKnee = 1.0f;
  float maxDitherBlend = 1.0f;
  float busyArtworkRejection = 1.0f;
  float compositeLuma = 0.0f;
  float compositeChroma = 0.0f;
  float compositeCross = 0.0f;
  int32_t compositeProfile = 0;
  float compositeCustomLumaMHz = 3.2f;
  float compositeCustomChromaMHz = 0.487f;
};
static_assert(sizeof(ZozureDidaruTuning) == 23 * 4);

struct ZozureDidaruVec4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// Defaults are what flattening an empty profile leaves in the block.
struct ZozureDidaruProfileUniforms {
  ZozureDidaruVec4 uLayerGradient{1, 1, 1, 1};
  ZozureDidaruVec4 uLayerDeposterize{1, 1, 1, 1};
  ZozureDidaruVec4 uLayerMaterial{1, 1, 1, 1};
  ZozureDidaruVec4 uLayerColorExpansion{1, 1, 1, 1};
  ZozureDidaruVec4 uLayerSpriteHD{1, 1, 1, 1};
  ZozureDidaruVec4 uDitherControls0{1, 1, 1, 1};
  ZozureDidaruVec4 uDitherControls1{1, 1, 1, 1};
  ZozureDidaruVec4 uPriorityControls{1, 1, 1, 0};
  ZozureDidaruVec4 uAlgorithmControls{0, 1, 0, 0};
  ZozureDidaruVec4 uDetectorMethodControls{0, 1, 0.35f, 0};
  ZozureDidaruVec4 uRuleMatch0[8] = {};
  ZozureDidaruVec4 uRuleEffects0[8] = {};
  ZozureDidaruVec4 uRuleEffects1[8] = {};
  ZozureDidaruVec4 uZozureDidaruCompositeSignalControls{0, 0, 0, 0};
  ZozureDidaruVec4 uZozureDidaruCompositeChromaTaps{0.246922f, 0.190208f, 0.126539f, 0.059792f};
  ZozureDidaruVec4 uZozureDidaruCompositeLumaTaps{0.625f, 0.25f, -0.0625f, 0};
  ZozureDidaruVec4 uZozureDidaruDeditherControls{0, 0, 0, 0};
};
static_assert(sizeof(ZozureDidaruProfileUniforms) == 608);
static_assert(offsetof(ZozureDidaruProfileUniforms, uDitherControls0) == 80);
static_assert(offsetof(ZozureDidaruProfileUniforms, uAlgorithmControls) == 128);
static_assert(offsetof(ZozureDidaruProfileUniforms, uDetectorMethodControls) == 144);
static_assert(offsetof(ZozureDidaruProfileUniforms, uRuleMatch0) == 160);
static_assert(offsetof(ZozureDidaruProfileUniforms, uRuleEffects0) == 288);
static_assert(offsetof(ZozureDidaruProfileUniforms, uRuleEffects1) == 416);
static_assert(offsetof(ZozureDidaruProfileUniforms, uZozureDidaruCompositeSignalControls) == 544);
static_assert(offsetof(ZozureDidaruProfileUniforms, uZozureDidaruCompositeChromaTaps) == 560);
static_assert(offsetof(ZozureDidaruProfileUniforms, uZozureDidaruCompositeLumaTaps) == 576);
static_assert(offsetof(ZozureDidaruProfileUniforms, uZozureDidaruDeditherControls) == 592);

// The 15 effect values one profile route applies: six gains, then the nine
// detector values (the meaning of tuning fields 8 to 16).
struct ZozureDidaruEffectSettings {
  float gradient = 1.0f;
  float deposterize = 1.0f;
  float material = 1.0f;
  float colorExpansion = 1.0f;
  float edgeProtection = 1.0f;
  float spriteHD = 1.0f;
  float checkerSensitivity = 1.0f;
  float dotStippleSensitivity = 1.0f;
  float lineSensitivity = 1.0f;
  float loosePatternTolerance = 1.0f;
  float rampCoherence = 1.0f;
  float confidenceGain = 1.0f;
  float confidenceKnee = 1.0f;
  float maxDitherBlend = 1.0f;
  float busyArtworkRejection = 1.0f;
};

// How a route obtains its six gains: 0 ignored by flattening, 1 no
// processing, 2 and 3 fixed sets, 4 (and any other value) the route's own.
using ZozureDidaruRouteFilter = int32_t;

// One route of a profile. Nothing in the program fills routes yet; the
// defaults make a catch-all route that applies its own (neutral) values.
struct ZozureDidaruRouteEntry {
  bool enabled = true;
  ZozureDidaruRouteFilter filter = 4;
  int32_t source = -1;      // -1 any, 0 backdrop, 1 plane B, 2 plane A or window, 3 sprite, 4 a 32X pixel
  int32_t priority = -1;    // -1 any, else 0 or 1
  int32_t palette = -1;     // -1 any, else 0 to 3
  int32_t colorIndex = -1;  // -1 any, else 0 to 15
  bool suppressed = false;
  ZozureDidaruEffectSettings effects;
};

struct ZozureDidaruProfile {
  std::string name = "Untitled ZozureDidaru Profile";
  std::vector<ZozureDidaruRouteEntry> entries;
};

// Values of uAlgorithmControls.x, as the passes name them.
enum ZozureDidaruAlgorithmMode : int32_t {
  kZozureDidaruAlgoAuto = 0,
  kZozureDidaruAlgoDeposterizeEverywhere = 1,
  kZozureDidaruAlgoDeposterizeBackgrounds = 2,
  kZozureDidaruAlgoReconstructEverywhere = 3,
  kZozureDidaruAlgoNearest = 4,
  kZozureDidaruAlgoRules = 5,
  kZozureDidaruAlgoZozureDidaru = 6,
};

// The interface's algorithm and detector values that go into the block
// beside the tuning and the profile, with the interface's defaults.
struct ZozureDidaruBlockControls {
  int32_t algorithmMode = kZozureDidaruAlgoAuto;
  float algorithmStrength = 1.0f;  // "Overall strength"; the shaders clamp it to 0..2.5
  bool applySprites = false;
  bool reconstructionMix = true;
  int32_t detectorMethod = 0;
  float detectorStrength = 1.0f;    // clamped by the shaders to 0..2
  float detectorThreshold = 0.35f;  // clamped by the shaders to 0..1
};

// The flatten defaults overwritten by the profile's routes: layer routes set
// the per-source gains, specific or suppressed ones become at most eight
// rules (in list order, later ones dropped).
ZozureDidaruProfileUniforms zozureDidaruFlattenProfile(const ZozureDidaruProfile& profile);
// The nine detector values, each clamped (non-finite counts as 1.0, the
// neutral gain), into uDitherControls0, uDitherControls1 and
// uPriorityControls.x.
void zozureDidaruApplyDetectorControls(ZozureDidaruProfileUniforms& block,
                                       const ZozureDidaruEffectSettings& settings);
ZozureDidaruProfileUniforms zozureDidaruFlattenProfileForTuning(const ZozureDidaruProfile& profile,
                                                                const ZozureDidaruTuning& tuning);
// The block the interface sends with its picture-tuning Action and the
// shell stores at start-up: the flattened profile with the tuning's detector
// values, then the algorithm and detector controls as they are (unclamped).
ZozureDidaruProfileUniforms zozureDidaruProfileUniformsFor(const ZozureDidaruTuning& tuning,
                                                           const ZozureDidaruProfile& profile,
                                                           const ZozureDidaruBlockControls& controls);

// The block the renderer uploads each frame, built from the stored one: the
// detector factors applied, ZozureDidaru's own algorithm mode selected and
// vectors 34 to 37 at the flatten defaults for the renderer to fill.
// Allocates nothing.
ZozureDidaruProfileUniforms zozureDidaruRuntimeUniforms(const ZozureDidaruProfileUniforms& stored);
