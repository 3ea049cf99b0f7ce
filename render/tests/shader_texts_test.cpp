// Every shader text of the program compiles as "#version 450" for Vulkan,
// which the Vulkan renderer relies on, and as "#version 150" for OpenGL
// (through glslangValidator), so a slip in either half fails in seconds.
#include <gtest/gtest.h>
#include <shaderc/shaderc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "render/shaders.h"
#include "tests/support/temp_dir.h"
#include "vision/zozure_didaru_detail_probes.h"
#include "vision/zozure_didaru_shaders.h"

namespace {

// The source is held without its prelude, so the same text can be tried under both GLSL versions.
struct Text {
  const char* name;
  shaderc_shader_kind kind;
  std::string source;
};

std::vector<Text> programTexts() {
  // The define goes in front of the text, which works only because the text has no version line of
  // its own: GLSL wants #version ahead of everything but comments and white space, and the prelude
  // is added in front later.
  const std::string metrics =
      std::string("#define ZOZURE_DIDARU_BUILD_METRICS\n") + shaders::kFragZozureDidaruDetail;
  return {
      {"vert", shaderc_vertex_shader, shaders::kVertSrc},
      {"passthrough", shaderc_fragment_shader, shaders::kFragPassthrough},
      {"hybrid", shaderc_fragment_shader, shaders::kFragHybrid},
      {"dedither guard", shaderc_fragment_shader, shaders::kFragZozureDidaruDeditherGuard},
      {"reconstruct", shaderc_fragment_shader, shaders::kFragZozureDidaruReconstruct},
      {"blur", shaderc_fragment_shader, shaders::kFragZozureDidaruHorizontalBlur},
      {"analysis", shaderc_fragment_shader, shaders::kFragZozureDidaruAnalysis},
      {"edge decisions", shaderc_fragment_shader, shaders::kFragZozureDidaruSharpEdgeAnalysis},
      {"detail", shaderc_fragment_shader, shaders::kFragZozureDidaruDetail},
      {"metrics", shaderc_fragment_shader, metrics},
      {"detail probes", shaderc_fragment_shader, zozureDidaruDetailProbeText()},
      {"metrics probes", shaderc_fragment_shader,
       "#define ZOZURE_DIDARU_BUILD_METRICS\n" + zozureDidaruDetailProbeText()},
      {"fallback detail", shaderc_fragment_shader, shaders::kFragZozureDidaruFallbackDetail},
  };
}

}  // namespace

TEST(ShaderTexts, CompileAsVulkanGlsl450) {
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = shaderc_compile_options_initialize();
  // Targeting Vulkan 1.0 applies the Vulkan rules for GLSL, which differ from those for OpenGL,
  // for example on bindings and locations.
  shaderc_compile_options_set_target_env(options, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_0);
  for (const Text& t : programTexts()) {
    const std::string source =
        std::string(t.kind == shaderc_vertex_shader ? shaders::kVulkanVertexPrelude
                                                    : shaders::kVulkanFragmentPrelude) +
        t.source;
    // The name passed here stands in for a file name in the compiler's messages.
    shaderc_compilation_result_t result =
        shaderc_compile_into_spv(compiler, source.data(), source.size(), t.kind, t.name, "main", options);
    EXPECT_EQ(shaderc_result_get_compilation_status(result), shaderc_compilation_status_success)
        << t.name << ":\n"
        << shaderc_result_get_error_message(result);
    // Success must also come with SPIR-V bytes; both are read before the result is released.
    EXPECT_GT(shaderc_result_get_length(result), 0u) << t.name;
    shaderc_result_release(result);
  }
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);
}

TEST(ShaderTexts, CompileAsOpenGlGlsl150) {
  zudarodi::test::TempDir dir;
  for (const Text& t : programTexts()) {
    // Spaces become underscores, so "edge decisions" is written to edge_decisions.frag and its log
    // to edge_decisions.frag.log.
    std::string file = t.name;
    for (char& c : file)
      if (c == ' ') c = '_';
    // The validator takes the shader stage from the file extension.
    const std::string path = (dir / (file + (t.kind == shaderc_vertex_shader ? ".vert" : ".frag"))).string();
    {
      // The inner block closes the stream, so the whole text is on disk before the validator opens
      // it.
      std::ofstream out(path);
      out << shaders::kGLPrelude << t.source;
    }
    const std::string log = path + ".log";
    // The redirection order matters: standard output goes to the log first, then standard error
    // joins it. A validator that cannot be started also gives a non-zero status, so the test
    // cannot pass without it.
    const int status = std::system(
        (std::string(ZUDARODI_GLSLANG_VALIDATOR) + " '" + path + "' > '" + log + "' 2>&1").c_str());
    // The log is read back only to explain a failure; the verdict comes from the exit status.
    std::ifstream in(log);
    const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(status, 0) << t.name << ":\n" << output;
  }
}
