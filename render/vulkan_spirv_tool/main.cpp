// Run by the build: compiles the Vulkan renderer's shader texts to SPIR-V
// with the options a launch would use and writes them, with the hash of each
// text, as a C++ source of the arrays render/vulkan_spirv.h declares.
//   vulkan_spirv_tool OUTPUT.cpp
// The file is written beside OUTPUT and renamed over it, so an interrupted
// build leaves no half-written source.
#include <cstdio>
#include <string>
#include <vector>

#include "render/vulkan_spirv.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vulkan_spirv_tool OUTPUT.cpp\n");
    return 2;
  }
  const std::string path = argv[1];
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = vulkanShaderCompileOptions();
  std::string words, starts, hashes;
  size_t count = 0;
  char item[32];
  for (int i = 0; i < kVulkanShaderCount; ++i) {
    const VulkanShader shader = VulkanShader(i);
    std::snprintf(item, sizeof item, "    %zu,\n", count);
    starts += item;
    std::snprintf(item, sizeof item, "    0x%016llxull,\n",
                  static_cast<unsigned long long>(vulkanShaderTextHash(vulkanShaderText(shader))));
    hashes += item;
    const std::vector<uint32_t> module = compileVulkanShader(shader, compiler, options);
    words += std::string("    // ") + vulkanShaderName(shader) + "\n";
    for (size_t w = 0; w < module.size(); ++w) {
      std::snprintf(item, sizeof item, "%s0x%08x,%s", w % 8 == 0 ? "    " : "", module[w],
                    w % 8 == 7 || w + 1 == module.size() ? "\n" : " ");
      words += item;
    }
    count += module.size();
  }
  std::snprintf(item, sizeof item, "    %zu,\n", count);
  starts += item;
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);

  const std::string text =
      "// Written by the build (render/vulkan_spirv_tool): the Vulkan renderer's\n"
      "// shader modules as SPIR-V.\n"
      "#include \"render/vulkan_spirv.h\"\n\n"
      "const uint32_t kVulkanSpirvWords[] = {\n" +
      words + "};\n\nconst uint32_t kVulkanSpirvStarts[kVulkanShaderCount + 1] = {\n" + starts +
      "};\n\nconst uint64_t kVulkanSpirvTextHashes[kVulkanShaderCount] = {\n" + hashes + "};\n";
  const std::string part = path + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) {
    std::perror(part.c_str());
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written || std::rename(part.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}
