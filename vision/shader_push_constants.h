#pragma once
// The 128-byte push-constant block every Vulkan text of the program declares,
// as a string literal to splice into the texts.
#define ZUDARODI_SHADER_PUSH_CONSTANTS                          \
  "layout(push_constant) uniform PC {\n"                        \
  "  layout(offset = 0) mat4 mvp;\n"                            \
  "  layout(offset = 64) vec2 resolution;\n"                    \
  "  layout(offset = 72) vec2 inputRes;\n"                      \
  "  layout(offset = 80) float ditherSensitivity;\n"            \
  "  layout(offset = 84) float ditherBlend;\n"                  \
  "  layout(offset = 88) float gradientRepair;\n"               \
  "  layout(offset = 92) float colorExpansion;\n"               \
  "  layout(offset = 96) int debugMode;\n"                      \
  "  layout(offset = 100) float zozureDidaruMaterialDetail;\n"  \
  "  layout(offset = 104) float zozureDidaruDeposterize;\n"     \
  "  layout(offset = 108) float zozureDidaruEdgeProtection;\n"  \
  "  layout(offset = 112) float zozureDidaruSpriteHD;\n"        \
  "  layout(offset = 116) float zozureDidaruCompositeLuma;\n"   \
  "  layout(offset = 120) float zozureDidaruCompositeChroma;\n" \
  "  layout(offset = 124) float zozureDidaruCompositeCross;\n"  \
  "} pc;\n"
