#include "render/vulkan_spirv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "render/shaders.h"
#include "vision/zozure_didaru_shaders.h"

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

std::vector<uint32_t> compileGlslToSpv(shaderc_compiler_t compiler, shaderc_compile_options_t options,
                                       shaderc_shader_kind kind, const char* prelude, const char* source,
                                       const char* name) {
  const std::string text = std::string(prelude) + source;
  ++vulkanShaderCompilations;
  shaderc_compilation_result_t result =
      shaderc_compile_into_spv(compiler, text.data(), text.size(), kind, name, "main", options);
  if (!result || shaderc_result_get_compilation_status(result) != shaderc_compilation_status_success) {
    std::fprintf(stderr, "[shaderc] %s compile failed: %s\n", name,
                 result ? shaderc_result_get_error_message(result) : "");
    std::fflush(stderr);
    std::abort();
  }
  const size_t words = shaderc_result_get_length(result) / 4;
  std::vector<uint32_t> out(words);
  std::memcpy(out.data(), shaderc_result_get_bytes(result), words * 4);
  shaderc_result_release(result);
  return out;
}

template <VulkanShader S>
const std::vector<uint32_t>& module(shaderc_compiler_t compiler, shaderc_compile_options_t options) {
  static const std::vector<uint32_t> words = [&] {
    const int i = int(S);
    const bool vertex = S == VulkanShader::Vert;
    const std::string source = S == VulkanShader::Metrics
                                   ? std::string("#define ZOZURE_DIDARU_BUILD_METRICS\n") +
                                         vulkanShaderSources[int(VulkanShader::Detail)]
                                   : std::string(vulkanShaderSources[i]);
    return compileGlslToSpv(compiler, options, vertex ? shaderc_vertex_shader : shaderc_fragment_shader,
                            vertex ? shaders::kVulkanVertexPrelude : shaders::kVulkanFragmentPrelude,
                            source.c_str(), kNames[i]);
  }();
  return words;
}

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

const std::vector<uint32_t>& vulkanShaderSpirv(VulkanShader shader, shaderc_compiler_t c,
                                               shaderc_compile_options_t o) {
  switch (shader) {
    case VulkanShader::Vert: return module<VulkanShader::Vert>(c, o);
    case VulkanShader::Passthrough: return module<VulkanShader::Passthrough>(c, o);
    case VulkanShader::Hybrid: return module<VulkanShader::Hybrid>(c, o);
    case VulkanShader::Analysis: return module<VulkanShader::Analysis>(c, o);
    case VulkanShader::Contours: return module<VulkanShader::Contours>(c, o);
    case VulkanShader::Metrics: return module<VulkanShader::Metrics>(c, o);
    case VulkanShader::DeditherGuard: return module<VulkanShader::DeditherGuard>(c, o);
    case VulkanShader::HorizontalBlur: return module<VulkanShader::HorizontalBlur>(c, o);
    case VulkanShader::Detail: return module<VulkanShader::Detail>(c, o);
    case VulkanShader::Reconstruct: return module<VulkanShader::Reconstruct>(c, o);
    case VulkanShader::FallbackDetail: return module<VulkanShader::FallbackDetail>(c, o);
    case VulkanShader::Count: break;
  }
  std::abort();
}
