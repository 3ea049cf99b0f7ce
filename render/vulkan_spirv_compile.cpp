// The shader texts of the Vulkan renderer and their compilation with
// shaderc: what the build runs (render/vulkan_spirv_tool) and what a
// launch runs for a text a test has replaced.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/shaders.h"
#include "render/vulkan_spirv.h"
#include "vision/zozure_didaru_shaders.h"

// Indexed by int(VulkanShader), so the order has to follow the enum. The null entry must not reach
// the string concatenation in vulkanShaderText, which would be undefined behaviour; Metrics
// branches off there first.
const char* vulkanShaderSources[kVulkanShaderCount] = {
    shaders::kVertSrc,
    shaders::kFragPassthrough,
    shaders::kFragHybrid,
    shaders::kFragZozureDidaruAnalysis,
    shaders::kFragZozureDidaruSharpEdgeAnalysis,
    nullptr,  // the metrics module builds the detail text
    shaders::kFragZozureDidaruDeditherGuard,
    shaders::kFragZozureDidaruHorizontalBlur,
    shaders::kFragZozureDidaruDetail,
    shaders::kFragZozureDidaruReconstruct,
    shaders::kFragZozureDidaruFallbackDetail,
};
int vulkanShaderCompilations = 0;

namespace {

// Same enum order as vulkanShaderSources. shaderc also gets these as the input file name, so they
// show up in its messages.
const char* const kNames[kVulkanShaderCount] = {
    "vert",
    "frag.passthrough",
    "frag.hybrid",
    "frag.zozure_didaru.analysis",
    "frag.zozure_didaru.contours",
    "frag.zozure_didaru.metrics",
    "frag.zozure_didaru.dedither_guard",
    "frag.zozure_didaru.horizontal_blur",
    "frag.zozure_didaru.detail",
    "frag.zozure_didaru.reconstruct",
    "frag.zozure_didaru.fallback_detail",
};

}  // namespace

const char* vulkanShaderName(VulkanShader shader) {
  return kNames[int(shader)];
}

shaderc_compile_options_t vulkanShaderCompileOptions() {
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_0);
  shaderc_compile_options_set_source_language(options, shaderc_source_language_glsl);
  shaderc_compile_options_set_optimization_level(options, shaderc_optimization_level_performance);
  return options;
}

std::string vulkanShaderText(VulkanShader shader) {
  if (shader == VulkanShader::Vert)
    return std::string(shaders::kVulkanVertexPrelude) + vulkanShaderSources[0];
  // Built from the Detail entry, so replacing that text changes the hash of both modules, and both
  // stop matching their built words.
  if (shader == VulkanShader::Metrics)
    return std::string(shaders::kVulkanFragmentPrelude) + "#define ZOZURE_DIDARU_BUILD_METRICS\n" +
           vulkanShaderSources[int(VulkanShader::Detail)];
  return std::string(shaders::kVulkanFragmentPrelude) + vulkanShaderSources[int(shader)];
}

uint64_t vulkanShaderTextHash(const std::string& text) {
  uint64_t h = 0xCBF29CE484222325ull;
  // The cast keeps bytes of 0x80 and above from sign-extending into the upper bits of h; the
  // product wraps modulo 2^64. An empty text returns the start value, and "a" gives
  // 0xAF63DC4C8601EC8C.
  for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
  return h;
}

std::vector<uint32_t> compileVulkanShader(VulkanShader shader, shaderc_compiler_t compiler,
                                          shaderc_compile_options_t options) {
  const std::string text = vulkanShaderText(shader);
  const char* name = kNames[int(shader)];
  const shaderc_shader_kind kind =
      shader == VulkanShader::Vert ? shaderc_vertex_shader : shaderc_fragment_shader;
  // Counted before the outcome is known: an attempt counts, not a success.
  ++vulkanShaderCompilations;
  shaderc_compilation_result_t result =
      shaderc_compile_into_spv(compiler, text.data(), text.size(), kind, name, "main", options);
  if (!result || shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
    std::fprintf(stderr, "[shaderc] %s compile failed: %s\n", name,
                 result ? shaderc_result_get_error_message(result) : "");
    std::fflush(stderr);
    std::abort();
  }
  // shaderc reports the length in bytes: 1024 bytes make 256 words.
  const size_t words = shaderc_result_get_length(result) / 4;
  std::vector<uint32_t> out(words);
  std::memcpy(out.data(), shaderc_result_get_bytes(result), words * 4);
  // The bytes belong to the result, so they are copied out before it is released.
  shaderc_result_release(result);
  return out;
}
