#pragma once
// The ZozureDidaru pass texts, each written once for both APIs (Vulkan under
// VULKAN, OpenGL otherwise); the renderer puts the version prelude in front.

namespace shaders {

extern const char* const kFragZozureDidaruDeditherGuard;
extern const char* const kFragZozureDidaruReconstruct;
extern const char* const kFragZozureDidaruHorizontalBlur;
extern const char* const kFragZozureDidaruAnalysis;
extern const char* const kFragZozureDidaruSharpEdgeAnalysis;
// Also built after "#define ZOZURE_DIDARU_BUILD_METRICS\n" as the metrics pass.
extern const char* const kFragZozureDidaruDetail;
extern const char* const kFragZozureDidaruFallbackDetail;

}  // namespace shaders
