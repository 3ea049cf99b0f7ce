#pragma once
// The presentation shader's tuning and the 608-byte uniform block the passes
// read as ZozureDidaruProfileBlock (std140: 38 vec4, uploaded byte for byte).
// ---- STAND-IN (presentation-shader issue "picture controls"): the menu's
// picture block, AppUI::drawPausePictureControls in ui/pages/play_pages.cpp,
// draws nothing yet; Now Playing reads its comparison state (off,
// unavailable, split 0.5) until that issue builds it over this tuning.
// ---- END STAND-IN
#include <cstddef>
#include <cstdint>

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

// The block the renderer uploads each frame, built from the stored one.
ZozureDidaruProfileUniforms zozureDidaruRuntimeUniforms(const ZozureDidaruProfileUniforms& stored);
