#pragma once
// The Vulkan renderer's shader texts compiled to SPIR-V with shaderc at run
// time, each once per process, on first use.
#include <shaderc/shaderc.h>

#include <cstdint>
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

// The module's words, compiled with the given compiler and options the first
// time it is asked for and kept for the process. A compile error prints
// "[shaderc] NAME compile failed: ..." and ends the process.
const std::vector<uint32_t>& vulkanShaderSpirv(VulkanShader shader, shaderc_compiler_t compiler,
                                               shaderc_compile_options_t options);

// Seams for tests: the text after the prelude of each module (the metrics
// module has none of its own: it puts its define in front of the detail
// text), and how many compilations ran in this process.
extern const char* vulkanShaderSources[kVulkanShaderCount];
extern int vulkanShaderCompilations;
