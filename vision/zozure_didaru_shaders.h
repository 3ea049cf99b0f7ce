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

// Pieces for test texts that stand in for a pass: the rendering of hard
// contours from the edge decisions (`zozureDidaruSharpEdgeFromDecisions`,
// which the detail pass calls), and the detail pass's declarations for both
// APIs with every shared piece, to which such a text adds its main().
extern const char* const kZozureDidaruSharpEdgeFromDecisions;
extern const char* const kZozureDidaruDetailInterface;

}  // namespace shaders
