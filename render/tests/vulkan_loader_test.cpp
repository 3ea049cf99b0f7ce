// The Vulkan function loader over a made-up lookup (no GPU needed), the
// run-time SPIR-V compilation, and the context's file-level helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "render/vulkan_context.h"
#include "render/vulkan_functions.h"
#include "render/vulkan_game_renderer.h"
#include "render/vulkan_spirv.h"

namespace {

// Distinct addresses: what each stage of the fake loader answers.
void globalMarker() {}
void instanceMarker() {}
void deviceMarker() {}
const auto kGlobal = reinterpret_cast<PFN_vkVoidFunction>(&globalMarker);
const auto kInstance = reinterpret_cast<PFN_vkVoidFunction>(&instanceMarker);
const auto kDevice = reinterpret_cast<PFN_vkVoidFunction>(&deviceMarker);

// Names that both fake lookups answer with null. The fixture's tests share it, so SetUp() empties
// it before each one.
std::set<std::string> g_missing;
// Refused by the device lookup even when not in g_missing, so a request for one of them can only
// be answered through the instance lookup.
const std::set<std::string> kInstanceOnly = {"vkEnumeratePhysicalDevices", "vkCreateDevice",
                                             "vkGetPhysicalDeviceProperties", "vkDestroyInstance"};

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeDeviceLookup(VkDevice, const char* name) {
  if (g_missing.count(name) || kInstanceOnly.count(name)) return nullptr;
  return kDevice;
}

// Answers by stage: a null instance gives kGlobal, any other gives kInstance, so a test can tell
// from the pointer alone how a function was looked up. vkGetDeviceProcAddr is tested before
// g_missing, so it cannot be withheld.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL fakeLookup(VkInstance instance, const char* name) {
  if (std::string(name) == "vkGetDeviceProcAddr")
    return reinterpret_cast<PFN_vkVoidFunction>(&fakeDeviceLookup);
  if (g_missing.count(name)) return nullptr;
  return instance ? kInstance : kGlobal;
}

const VkInstance kFakeInstance = reinterpret_cast<VkInstance>(uintptr_t(0x1000));
const VkDevice kFakeDevice = reinterpret_cast<VkDevice>(uintptr_t(0x2000));

// The loaded function pointers are globals of the process, so each test leaves them null;
// otherwise a later one could start with markers in them.
class VulkanLoader : public ::testing::Test {
 protected:
  void SetUp() override { g_missing.clear(); }
  void TearDown() override { vulkanResetLoadedFunctions(); }
};

TEST_F(VulkanLoader, NullLookupLeavesEverythingNull) {
  // Loading succeeds first, so the null checks below show that a failed load clears old pointers,
  // not that they were never set.
  ASSERT_TRUE(vulkanLoadGlobalFunctions(&fakeLookup));
  ASSERT_NE(vkCreateInstance, nullptr);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vulkanLoadGlobalFunctions(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Vulkan] vkGetInstanceProcAddr is unavailable\n");
  EXPECT_EQ(vkCreateInstance, nullptr);
  EXPECT_EQ(vkGetDeviceProcAddr, nullptr);
  EXPECT_EQ(vulkanGetLoadedFunction("vkCreateInstance", nullptr), nullptr);
}

TEST_F(VulkanLoader, StagesResolveThroughTheNarrowestLookup) {
  ASSERT_TRUE(vulkanLoadGlobalFunctions(&fakeLookup));
  EXPECT_EQ(reinterpret_cast<PFN_vkVoidFunction>(vkCreateInstance), kGlobal);
  ASSERT_TRUE(vulkanLoadInstanceFunctions(kFakeInstance));
  EXPECT_EQ(reinterpret_cast<PFN_vkVoidFunction>(vkEnumeratePhysicalDevices), kInstance);
  ASSERT_TRUE(vulkanLoadDeviceFunctions(kFakeDevice));
  EXPECT_EQ(reinterpret_cast<PFN_vkVoidFunction>(vkQueueSubmit), kDevice);
  EXPECT_EQ(reinterpret_cast<PFN_vkVoidFunction>(vkCreateSwapchainKHR), kDevice);
  // The device lookup knows nothing of instance functions: the answer comes
  // from the instance lookup.
  EXPECT_EQ(vulkanGetLoadedFunction("vkEnumeratePhysicalDevices", nullptr), kInstance);
  EXPECT_EQ(vulkanGetLoadedFunction("vkCmdDrawIndexed", nullptr), kDevice);
}

TEST_F(VulkanLoader, EveryMissingDeviceFunctionIsReported) {
  ASSERT_TRUE(vulkanLoadGlobalFunctions(&fakeLookup));
  ASSERT_TRUE(vulkanLoadInstanceFunctions(kFakeInstance));
  // Withheld only now, so the first two stages load in full and the failure belongs to the device
  // stage. The set only answers membership, so the order of the two expected messages is the order
  // in which the loader asks.
  g_missing = {"vkQueueWaitIdle", "vkCmdWriteTimestamp"};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vulkanLoadDeviceFunctions(kFakeDevice));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Vulkan] Failed to load vkCmdWriteTimestamp\n[Vulkan] Failed to load vkQueueWaitIdle\n");
  EXPECT_EQ(vkQueueWaitIdle, nullptr);
  EXPECT_NE(vkWaitForFences, nullptr);  // loading went on past the gaps
}

TEST_F(VulkanLoader, InstanceStageNeedsDeviceLookup) {
  // Set before the global stage, which still succeeds: this surface query is asked for in the
  // instance stage. vkGetDeviceProcAddr itself is not withheld, as fakeLookup answers it
  // regardless.
  g_missing = {"vkGetPhysicalDeviceSurfaceSupportKHR"};
  ASSERT_TRUE(vulkanLoadGlobalFunctions(&fakeLookup));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(vulkanLoadInstanceFunctions(kFakeInstance));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Vulkan] Failed to load vkGetPhysicalDeviceSurfaceSupportKHR\n");
}

TEST_F(VulkanLoader, ResetNullsEveryStage) {
  ASSERT_TRUE(vulkanLoadGlobalFunctions(&fakeLookup));
  ASSERT_TRUE(vulkanLoadInstanceFunctions(kFakeInstance));
  ASSERT_TRUE(vulkanLoadDeviceFunctions(kFakeDevice));
  vulkanResetLoadedFunctions();
  EXPECT_EQ(vkCreateInstance, nullptr);
  EXPECT_EQ(vkCreateDevice, nullptr);
  EXPECT_EQ(vkEnumerateDeviceExtensionProperties, nullptr);
  EXPECT_EQ(vkWaitForFences, nullptr);
  EXPECT_EQ(vkDestroySemaphore, nullptr);
  EXPECT_EQ(vkGetDeviceProcAddr, nullptr);
  EXPECT_EQ(vulkanGetLoadedFunction("vkQueueSubmit", nullptr), nullptr);
}

// The four-iterator form of std::equal compares the lengths too, so a module that is only the
// beginning of the other does not count as equal. Two empty spans would.
bool sameWords(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The modules built into the program are the texts as they stand compiled
// with a launch's options, each in its own place (a stale, misplaced or
// truncated build shows here), and taking them compiles nothing.
TEST(VulkanShaders, BuiltModulesAreTheTextsCompiled) {
  const int before = vulkanShaderCompilations;
  std::span<const uint32_t> built[kVulkanShaderCount];
  for (int i = 0; i < kVulkanShaderCount; ++i) {
    built[i] = vulkanShaderSpirv(VulkanShader(i));
    // A SPIR-V header is five words, so more than five means that instructions follow. It is an
    // ASSERT because the next line reads word 0.
    ASSERT_GT(built[i].size(), 5u) << vulkanShaderName(VulkanShader(i));
    EXPECT_EQ(built[i][0], 0x07230203u) << vulkanShaderName(VulkanShader(i));  // SPIR-V magic
  }
  EXPECT_EQ(vulkanShaderCompilations, before) << "a built module was compiled again";
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = vulkanShaderCompileOptions();
  for (int i = 0; i < kVulkanShaderCount; ++i)
    EXPECT_TRUE(sameWords(built[i], compileVulkanShader(VulkanShader(i), compiler, options)))
        << vulkanShaderName(VulkanShader(i));
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);
  // The metrics build is the detail text with its define: different code.
  EXPECT_FALSE(sameWords(built[int(VulkanShader::Detail)], built[int(VulkanShader::Metrics)]));
}

// A test's own detail text (the probe builds) is compiled on first use, for
// the detail module and the metrics build of it, and kept; the other modules
// stay the built ones. Run in a child: the kept modules last the process.
int replacedTextRun() {
  const std::span<const uint32_t> builtDetail = vulkanShaderSpirv(VulkanShader::Detail);
  const int before = vulkanShaderCompilations;
  // Metrics is compiled from the Detail text too, so replacing this one entry changes both
  // modules.
  vulkanShaderSources[int(VulkanShader::Detail)] = vulkanShaderSources[int(VulkanShader::FallbackDetail)];
  const std::span<const uint32_t> detail = vulkanShaderSpirv(VulkanShader::Detail);
  const std::span<const uint32_t> metrics = vulkanShaderSpirv(VulkanShader::Metrics);
  vulkanShaderSpirv(VulkanShader::Detail);
  vulkanShaderSpirv(VulkanShader::Passthrough);
  // The return values become the exit status of the child, so each failed check has its own
  // number. Two compilations are expected, Detail and Metrics once each; the repeated Detail
  // request and Passthrough add none.
  if (vulkanShaderCompilations - before != 2) return 1;
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  shaderc_compile_options_t options = vulkanShaderCompileOptions();
  const bool compiled = sameWords(detail, compileVulkanShader(VulkanShader::Detail, compiler, options)) &&
                        sameWords(metrics, compileVulkanShader(VulkanShader::Metrics, compiler, options));
  shaderc_compile_options_release(options);
  shaderc_compiler_release(compiler);
  if (!compiled) return 2;
  if (sameWords(detail, builtDetail)) return 3;
  return 0;
}

TEST(VulkanShadersDeathTest, ReplacedDetailTextIsCompiledOnFirstUseAndKept) {
  // The threadsafe style starts the test program afresh for the child instead of only forking, so
  // it begins with no replaced text or kept modules.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(replacedTextRun()), testing::ExitedWithCode(0), "");
}

// Leaves the broken text in place, so it belongs in a child process that dies. Asking for Metrics
// fails too, since it is built from the Detail text.
void compileBroken(VulkanShader shader) {
  vulkanShaderSources[int(VulkanShader::Detail)] = "void main() { this does not compile }\n";
  vulkanShaderSpirv(shader);
}

TEST(VulkanShadersDeathTest, BrokenDetailTextEndsTheProcessUnderItsModuleName) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pattern is a regular expression, hence the escaped brackets and dots. Each EXPECT_DEATH
  // has its own child, so the first replacement does not reach the second.
  EXPECT_DEATH(compileBroken(VulkanShader::Detail),
               "\\[shaderc\\] frag\\.zozure_didaru\\.detail compile failed: ");
  EXPECT_DEATH(compileBroken(VulkanShader::Metrics),
               "\\[shaderc\\] frag\\.zozure_didaru\\.metrics compile failed: ");
}

TEST(VulkanContextFiles, ReadbackPpmOrdersChannelsByFormat) {
  const std::string path = testing::TempDir() + "vk_readback.ppm";
  // Two texels of four bytes; the fourth byte, 255, must not appear in the file, which holds three
  // bytes a texel.
  const uint8_t texels[8] = {10, 20, 30, 255, 40, 50, 60, 255};
  struct Case {
    VkFormat format;
    // The red, green and blue expected for the first texel: in a BGRA format the bytes 10, 20, 30
    // are blue, green, red and come out as 30, 20, 10.
    uint8_t first[3];
  } cases[] = {{VK_FORMAT_B8G8R8A8_UNORM, {30, 20, 10}},
               {VK_FORMAT_B8G8R8A8_SRGB, {30, 20, 10}},
               {VK_FORMAT_R8G8B8A8_UNORM, {10, 20, 30}},
               {VK_FORMAT_R8G8B8A8_SRGB, {10, 20, 30}}};
  for (const Case& c : cases) {
    ASSERT_TRUE(writeReadbackPPM(path.c_str(), texels, 2, 1, c.format));
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The header takes 3 + 4 + 4 = 11 bytes and the two texels 6, so 17 in all, and the first
    // colour byte is at index 11.
    ASSERT_EQ(bytes.size(), std::string("P6\n2 1\n255\n").size() + 6);
    EXPECT_EQ(bytes.substr(0, 11), "P6\n2 1\n255\n");
    EXPECT_EQ(uint8_t(bytes[11]), c.first[0]);
    EXPECT_EQ(uint8_t(bytes[12]), c.first[1]);
    EXPECT_EQ(uint8_t(bytes[13]), c.first[2]);
  }
  testing::internal::CaptureStdout();
  // An unsupported format and a path that cannot be opened each print a line; an empty path and a
  // zero width are refused silently, so only two lines are expected.
  EXPECT_FALSE(writeReadbackPPM(path.c_str(), texels, 2, 1, VK_FORMAT_R16G16B16A16_UNORM));
  EXPECT_FALSE(writeReadbackPPM("/nonexistent-dir/x.ppm", texels, 2, 1, VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_FALSE(writeReadbackPPM("", texels, 2, 1, VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_FALSE(writeReadbackPPM(path.c_str(), texels, 0, 1, VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Render dump failed: unsupported Vulkan format " +
                std::to_string(int(VK_FORMAT_R16G16B16A16_UNORM)) +
                "\nRender dump failed: could not open /nonexistent-dir/x.ppm\n");
  std::remove(path.c_str());
}

TEST(VulkanContextFiles, ReadbackPpmReportsAFullDisk) {
  // /dev/full is a Linux device that opens normally but fails writes with a full-disk error, so
  // the test reaches the write check and not the open check.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  std::vector<uint8_t> texels(64 * 64 * 4, 7);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(writeReadbackPPM("/dev/full", texels.data(), 64, 64, VK_FORMAT_B8G8R8A8_UNORM));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Render dump failed: could not write /dev/full\n");
}

TEST(VulkanContextFiles, MoltenVKManifestInsideABundleOnly) {
  const char* saved[2] = {std::getenv("VK_DRIVER_FILES"), std::getenv("VK_ICD_FILENAMES")};
  // The texts are copied because the pointers from getenv() may go stale once the environment
  // changes; afterwards saved[] only tells an unset variable from an empty one.
  const std::string keep[2] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : ""};
  unsetenv("VK_DRIVER_FILES");
  unsetenv("VK_ICD_FILENAMES");
  const std::filesystem::path root = std::filesystem::path(testing::TempDir()) / "vk_bundle";
  std::filesystem::remove_all(root);
  const std::filesystem::path resources = root / "App.app/Contents/Resources";
  std::filesystem::create_directories(resources);
  // The final slash matters: the code under test goes up two parents, and the first step only
  // strips the slash. From .../Contents/Resources/ it reaches .../Contents and adds
  // Resources/vulkan again.
  const std::string base = resources.string() + "/";

  configureBundledMoltenVKDriverAt(base.c_str());  // no manifest yet
  EXPECT_EQ(std::getenv("VK_DRIVER_FILES"), nullptr);
  configureBundledMoltenVKDriverAt(nullptr);
  EXPECT_EQ(std::getenv("VK_DRIVER_FILES"), nullptr);

  const std::filesystem::path manifest = resources / "vulkan/icd.d/MoltenVK_icd.json";
  std::filesystem::create_directories(manifest.parent_path());
  std::ofstream(manifest) << "{}";
  setenv("VK_ICD_FILENAMES", "", 1);  // any value, even empty, wins
  configureBundledMoltenVKDriverAt(base.c_str());
  EXPECT_EQ(std::getenv("VK_DRIVER_FILES"), nullptr);
  unsetenv("VK_ICD_FILENAMES");
  configureBundledMoltenVKDriverAt(base.c_str());
  ASSERT_NE(std::getenv("VK_DRIVER_FILES"), nullptr);
  EXPECT_EQ(std::string(std::getenv("VK_DRIVER_FILES")), manifest.string());

  std::filesystem::remove_all(root);
  unsetenv("VK_DRIVER_FILES");
  if (saved[0]) setenv("VK_DRIVER_FILES", keep[0].c_str(), 1);
  if (saved[1]) setenv("VK_ICD_FILENAMES", keep[1].c_str(), 1);
}

TEST(VulkanTimestamps, DeltaWrapsWithinTheValidBits) {
  // Ten bits wrap at 1024: from 1020 it is 4 ticks to the wrap and 4 more to the end value, 8 in
  // all.
  EXPECT_EQ(vulkanTimestampDelta(1020, 4, 10), 8u);
  EXPECT_EQ(vulkanTimestampDelta(5, 9, 64), 4u);
  EXPECT_EQ(vulkanTimestampDelta(~uint64_t(0), 3, 64), 4u);
  // With 36 valid bits, bit 40 is masked off, leaving 9 - 7 = 2.
  EXPECT_EQ(vulkanTimestampDelta(uint64_t(1) << 40 | 7, 9, 36), 2u);  // bits above the valid ones ignored
}

}  // namespace
