#pragma once
// The final-present shader texts, each written once for both APIs: the part
// under VULKAN declares push constants and descriptor bindings, the rest the
// OpenGL uniforms. The renderer puts the version prelude in front.

namespace shaders {

extern const char* const kGLPrelude;              // "#version 150\n"
extern const char* const kVulkanVertexPrelude;    // "#version 450\n"
extern const char* const kVulkanFragmentPrelude;  // "#version 450\n"
extern const char* const kVertSrc;
extern const char* const kFragPassthrough;
extern const char* const kFragHybrid;

}  // namespace shaders
