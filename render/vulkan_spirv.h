#pragma once
// The Vulkan renderer's shader texts as SPIR-V. The build compiles them with
// shaderc (render/vulkan_spirv_tool) and puts the words into the program, so
// a launch compiles nothing; only a text a test has put in place is
// compiled at run time, once per process, on first use.
#include <shaderc/shaderc.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class VulkanShader {
  Vert,
  Passthrough,
  Hybrid,
  Analysis,
  Contours,
  Metrics,
  DeditherGuard,
  HorizontalBlur,
  Detail,
  Reconstruct,
  FallbackDetail,
  Count
};
inline constexpr int kVulkanShaderCount = int(VulkanShader::Count);

// Module names as compile errors report them.
const char* vulkanShaderName(VulkanShader shader);

// Options for the Vulkan 1.0 target, GLSL, optimised for performance; the
// caller releases them.
shaderc_compile_options_t vulkanShaderCompileOptions();

// The whole text shaderc compiles for a module: its prelude, then its text
// in vulkanShaderSources (the metrics module: its define, then the detail
// text).
std::string vulkanShaderText(VulkanShader shader);

// The module compiled from vulkanShaderText with the given compiler and
// options. A compile error prints "[shaderc] NAME compile failed: ..." and
// ends the process.
std::vector<uint32_t> compileVulkanShader(VulkanShader shader, shaderc_compiler_t compiler,
                                          shaderc_compile_options_t options);

// The module's words: those built into the program, or, where a test has
// replaced a text it is made from, that text compiled the first time it is
// asked for and kept for the process.
std::span<const uint32_t> vulkanShaderSpirv(VulkanShader shader);

// FNV-1a (64 bits) of a module's whole text: the built words serve only the
// very text they were built from.
uint64_t vulkanShaderTextHash(const std::string& text);

// The words the build put into the program (render/vulkan_spirv_tool), all
// modules one after another: module i spans [kVulkanSpirvStarts[i],
// kVulkanSpirvStarts[i + 1]) and was compiled from the text whose hash is
// kVulkanSpirvTextHashes[i].
extern const uint32_t kVulkanSpirvWords[];
extern const uint32_t kVulkanSpirvStarts[kVulkanShaderCount + 1];
extern const uint64_t kVulkanSpirvTextHashes[kVulkanShaderCount];

// Seams for tests: the text after the prelude of each module (the metrics
// module has none of its own: it puts its define in front of the detail
// text), and how many compilations ran in this process.
extern const char* vulkanShaderSources[kVulkanShaderCount];
extern int vulkanShaderCompilations;
