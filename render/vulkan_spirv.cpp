/*
 * Serves a module's words from the built-in table when its text hash matches, otherwise from a
 * per-process cache that one shaderc compilation fills.
 */
#include "render/vulkan_spirv.h"

#include <mutex>
#include <string>
#include <vector>

std::span<const uint32_t> vulkanShaderSpirv(VulkanShader shader) {
  const int i = int(shader);
  static std::mutex lock;
  static std::vector<uint32_t> compiled[kVulkanShaderCount];
  // Held through the compilation too, so two threads asking for one module compile it once.
  const std::lock_guard<std::mutex> held(lock);
  if (!compiled[i].empty()) return compiled[i];
  const std::string text = vulkanShaderText(shader);
  if (vulkanShaderTextHash(text) == kVulkanSpirvTextHashes[i])
    return {kVulkanSpirvWords + kVulkanSpirvStarts[i], kVulkanSpirvWords + kVulkanSpirvStarts[i + 1]};
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = vulkanShaderCompileOptions();
  compiled[i] = compileVulkanShader(shader, compiler, options);
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);
  return compiled[i];
}
