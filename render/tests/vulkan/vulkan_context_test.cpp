// The Vulkan context on lavapipe: start-up and its failures, present modes,
// frame pacing results and the read-back, with faults injected through the
// loader's lookup or the loaded function variables.
#include "render/vulkan_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "render/tests/vulkan/vulkan_test_context.h"

namespace {

// A lookup that answers like SDL's but with one entry point replaced.
PFN_vkGetInstanceProcAddr g_real = nullptr;
// Only the pointer is kept, so the name must outlive every lookup; the callers pass string
// literals.
const char* g_replaced = "";
PFN_vkVoidFunction g_replacement = nullptr;
// Filled in when vkGetDeviceProcAddr is looked up, and used by replacingDeviceLookup for all names
// but the replaced one.
PFN_vkGetDeviceProcAddr g_realDevice = nullptr;

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL replacingDeviceLookup(VkDevice device, const char* name) {
  if (std::strcmp(name, g_replaced) == 0) return g_replacement;
  return g_realDevice(device, name);
}

// Device functions can be fetched through vkGetDeviceProcAddr, which would bypass this lookup.
// That entry point is therefore answered with replacingDeviceLookup, after the real one has been
// stored for it to call.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL replacingLookup(VkInstance instance, const char* name) {
  if (std::strcmp(name, g_replaced) == 0) return g_replacement;
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
    g_realDevice = reinterpret_cast<PFN_vkGetDeviceProcAddr>(g_real(instance, name));
    return reinterpret_cast<PFN_vkVoidFunction>(&replacingDeviceLookup);
  }
  return g_real(instance, name);
}

// Must run before the context starts, because the override acts on lookups and not on functions
// already loaded. One entry point can be replaced at a time, since each call overwrites the last.
// TearDown removes the override.
template <typename F>
void replaceAtStartup(const char* name, F replacement) {
  g_real = reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  g_replaced = name;
  g_replacement = reinterpret_cast<PFN_vkVoidFunction>(replacement);
  g_vkLookupOverride = &replacingLookup;
}

// Asks the real lookup directly; going through the override would hand a replacement its own
// address and make it call itself. The context must already have stored its instance.
template <typename F>
F realFunction(const char* name) {
  return reinterpret_cast<F>(g_real(g_vkCtx.instance, name));
}

VKAPI_ATTR void VKAPI_CALL fourDescriptorSets(VkPhysicalDevice gpu, VkPhysicalDeviceProperties* props) {
  // The real properties come first, since the call fills the whole structure and would overwrite
  // the lowered limit.
  realFunction<PFN_vkGetPhysicalDeviceProperties>("vkGetPhysicalDeviceProperties")(gpu, props);
  props->limits.maxBoundDescriptorSets = 4;
}
// The call itself succeeds, so the context has to treat an empty list as a failure of its own.
VKAPI_ATTR VkResult VKAPI_CALL noDevices(VkInstance, uint32_t* count, VkPhysicalDevice*) {
  *count = 0;
  return VK_SUCCESS;
}
// VK_ERROR_EXTENSION_NOT_PRESENT is -7, the number expected at the end of the message.
VKAPI_ATTR VkResult VKAPI_CALL failingInstance(const VkInstanceCreateInfo*, const VkAllocationCallbacks*,
                                               VkInstance*) {
  return VK_ERROR_EXTENSION_NOT_PRESENT;
}
VKAPI_ATTR VkResult VKAPI_CALL failingDevice(VkPhysicalDevice, const VkDeviceCreateInfo*,
                                             const VkAllocationCallbacks*, VkDevice*) {
  return VK_ERROR_EXTENSION_NOT_PRESENT;
}

std::vector<VkPresentModeKHR> g_modes;
// Presents g_modes as the surface's list, in that order, so a test can check preference against
// list order.
VKAPI_ATTR VkResult VKAPI_CALL listedModes(VkPhysicalDevice, VkSurfaceKHR, uint32_t* count,
                                           VkPresentModeKHR* out) {
  // A null array is the counting half of Vulkan's two-call pattern. The copy is limited by the
  // capacity the caller put in count, so it has to happen before count is overwritten.
  if (out) std::copy(g_modes.begin(), g_modes.begin() + std::min<size_t>(*count, g_modes.size()), out);
  *count = uint32_t(g_modes.size());
  return VK_SUCCESS;
}

class VulkanContextTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use the shared
  // window without checking it.
  void SetUp() override {
    ASSERT_NE(VulkanTestWindow::get().window, nullptr) << VulkanTestWindow::get().error;
  }
  // Runs even after an ASSERT has left a test early, so a lookup override does not reach the next
  // test's start-up.
  void TearDown() override {
    g_vkLookupOverride = nullptr;
    stopVulkan();
  }
};

TEST_F(VulkanContextTest, StartsOnLavapipeAndShutsDownTwice) {
  ASSERT_TRUE(startVulkan(320, 224));
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(g_vkCtx.physicalDevice, &props);
  // Eight is the number start-up insists on; the failure test below lowers it to four.
  EXPECT_GE(props.limits.maxBoundDescriptorSets, 8u);
  // The read-back copies from the swapchain image, which Vulkan allows only if the image was
  // created with transfer source usage.
  EXPECT_NE(g_vkCtx.swapchainImageUsage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 0u);
  EXPECT_EQ(g_vkCtx.windowData.SurfaceFormat.format, VK_FORMAT_B8G8R8A8_UNORM);
  EXPECT_EQ(g_vkCtx.windowData.SurfaceFormat.colorSpace, VK_COLORSPACE_SRGB_NONLINEAR_KHR);
  EXPECT_GE(g_vkCtx.windowData.ImageCount, 3u);
  // An acquire needs its semaphore before it knows which image it will get, so there is one set
  // more than there are images.
  EXPECT_EQ(g_vkCtx.windowData.SemaphoreCount, g_vkCtx.windowData.ImageCount + 1);
  EXPECT_EQ(g_vkCtx.windowData.Width, 320);
  EXPECT_EQ(g_vkCtx.windowData.Height, 224);
  stopVulkan();
  // Shutting down an already stopped context must do nothing, and TearDown stops it once more.
  g_vkCtx.shutdown();
  EXPECT_EQ(g_vkCtx.device, VK_NULL_HANDLE);
  EXPECT_EQ(g_vkCtx.instance, VK_NULL_HANDLE);
  // The Vulkan functions are variables filled at start-up, and shutdown has to clear them too.
  EXPECT_EQ(vkCreateInstance, nullptr);
  EXPECT_EQ(g_vkCtx.windowData.Swapchain, VK_NULL_HANDLE);
}

TEST_F(VulkanContextTest, StartUpFailuresReturnFalseWithTheirLine) {
  // The rows fail at different depths: before an instance exists, with an instance but no device
  // to choose, on the chosen device's limits, and at device creation. Each leaves a different
  // amount to clean up.
  struct Case {
    const char* name;
    PFN_vkVoidFunction replacement;
    const char* message;
  } cases[] = {
      {"vkGetPhysicalDeviceProperties", reinterpret_cast<PFN_vkVoidFunction>(&fourDescriptorSets),
       "Vulkan device supports at most 4 bound descriptor sets; ZudaroDI requires 8\n"},
      {"vkEnumeratePhysicalDevices", reinterpret_cast<PFN_vkVoidFunction>(&noDevices),
       "Failed to enumerate Vulkan GPUs: 0\n"},
      {"vkCreateInstance", reinterpret_cast<PFN_vkVoidFunction>(&failingInstance),
       "vkCreateInstance failed: -7\n"},
      {"vkCreateDevice", reinterpret_cast<PFN_vkVoidFunction>(&failingDevice), "vkCreateDevice failed: -7\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replaceAtStartup(c.name, c.replacement);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(g_vkCtx.init(VulkanTestWindow::get().window, true));
    const std::string err = testing::internal::GetCapturedStderr();
    // A substring search lets the context print other lines around the expected one.
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Cleaning up a half-finished start must work, and so must a second shutdown after it.
    g_vkCtx.shutdown();
    g_vkCtx.shutdown();
    EXPECT_EQ(g_vkCtx.instance, VK_NULL_HANDLE);
    EXPECT_EQ(g_vkCtx.device, VK_NULL_HANDLE);
    EXPECT_EQ(g_vkCtx.physicalDevice, VK_NULL_HANDLE);
    EXPECT_EQ(g_vkCtx.windowData.Surface, VK_NULL_HANDLE);
  }
  g_vkLookupOverride = nullptr;
  EXPECT_TRUE(startVulkan(320, 224));  // nothing was left behind
}

// Without vsync, IMMEDIATE is preferred over MAILBOX even when MAILBOX is listed first, and FIFO
// is the last resort. MAILBOX asks for at least three images, the other modes for two.
TEST_F(VulkanContextTest, PresentModeFollowsVsyncAndTheSurfaceList) {
  struct Case {
    std::vector<VkPresentModeKHR> modes;
    bool vsync;
    VkPresentModeKHR chosen;
    uint32_t minImages;
  } cases[] = {
      {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR},
       true,
       VK_PRESENT_MODE_FIFO_KHR,
       2},
      {{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR},
       false,
       VK_PRESENT_MODE_IMMEDIATE_KHR,
       2},
      {{VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR}, false, VK_PRESENT_MODE_MAILBOX_KHR, 3},
      {{VK_PRESENT_MODE_FIFO_KHR}, false, VK_PRESENT_MODE_FIFO_KHR, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.chosen));
    // The list has to be in place before init, which queries it through the replaced entry point.
    g_modes = c.modes;
    replaceAtStartup("vkGetPhysicalDeviceSurfacePresentModesKHR", &listedModes);
    ASSERT_TRUE(g_vkCtx.init(VulkanTestWindow::get().window, c.vsync));
    EXPECT_EQ(g_vkCtx.windowData.PresentMode, c.chosen);
    EXPECT_EQ(g_vkCtx.minImageCount, c.minImages);
    g_vkCtx.shutdown();
  }
}

// Counting stand-ins for device functions, installed after start-up.
PFN_vkCreateSwapchainKHR g_realCreateSwapchain = nullptr;
int g_swapchainsCreated = 0;
bool g_bumpImageCount = false;
// Counts each creation and can ask for one image more than the context did, for example 3 in place
// of 2. FIFO requests are left alone, so falling back to FIFO restores the earlier image count.
VKAPI_ATTR VkResult VKAPI_CALL countingCreateSwapchain(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                       const VkAllocationCallbacks* allocator,
                                                       VkSwapchainKHR* out) {
  ++g_swapchainsCreated;
  // The caller's structure is const, so the larger count goes into a copy.
  VkSwapchainCreateInfoKHR changed = *info;
  if (g_bumpImageCount && info->presentMode != VK_PRESENT_MODE_FIFO_KHR) ++changed.minImageCount;
  return g_realCreateSwapchain(device, &changed, allocator, out);
}

TEST_F(VulkanContextTest, VsyncChangeRebuildsOnceAndRevertsAChangedImageCount) {
  ASSERT_TRUE(startVulkan(320, 224, true));
  VkPresentModeKHR modes[8];
  uint32_t count = 8;
  // The count is the array's capacity going in and the number of modes written coming out.
  vkGetPhysicalDeviceSurfacePresentModesKHR(g_vkCtx.physicalDevice, g_vkCtx.windowData.Surface, &count,
                                            modes);
  // With neither mode on offer, turning vsync off would keep FIFO and the test would prove
  // nothing.
  if (std::find(modes, modes + count, VK_PRESENT_MODE_IMMEDIATE_KHR) == modes + count &&
      std::find(modes, modes + count, VK_PRESENT_MODE_MAILBOX_KHR) == modes + count)
    FAIL() << "the surface offers only FIFO";
  g_realCreateSwapchain = vkCreateSwapchainKHR;
  // Installed after start-up, so the first swapchain is not counted.
  vkCreateSwapchainKHR = &countingCreateSwapchain;
  g_swapchainsCreated = 0;

  g_vkCtx.vsync = false;
  g_vkCtx.presentModeChangePending = true;
  EXPECT_EQ(g_vkCtx.beginFrame(), VK_NULL_HANDLE);  // the host frame is skipped
  EXPECT_EQ(g_swapchainsCreated, 1);
  EXPECT_NE(g_vkCtx.windowData.PresentMode, VK_PRESENT_MODE_FIFO_KHR);
  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
  // Still one: the first beginFrame used up the pending change, and later frames must not rebuild
  // again.
  EXPECT_EQ(g_swapchainsCreated, 1);

  // Back to FIFO, then off again with a driver that then gives more images.
  g_vkCtx.vsync = true;
  g_vkCtx.presentModeChangePending = true;
  EXPECT_EQ(g_vkCtx.beginFrame(), VK_NULL_HANDLE);
  // Taken once FIFO is back and before the count is raised, as the value the revert must return
  // to.
  const uint32_t images = g_vkCtx.windowData.ImageCount;
  g_bumpImageCount = true;
  g_swapchainsCreated = 0;
  g_vkCtx.vsync = false;
  g_vkCtx.presentModeChangePending = true;
  testing::internal::CaptureStdout();
  EXPECT_EQ(g_vkCtx.beginFrame(), VK_NULL_HANDLE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[Vulkan] Present mode change altered swapchain image count; reverting\n");
  g_bumpImageCount = false;
  // One swapchain for the new mode, whose image count differs, and one to go back to FIFO.
  EXPECT_EQ(g_swapchainsCreated, 2);
  EXPECT_EQ(g_vkCtx.windowData.PresentMode, VK_PRESENT_MODE_FIFO_KHR);
  EXPECT_EQ(g_vkCtx.windowData.ImageCount, images);
  vkCreateSwapchainKHR = g_realCreateSwapchain;
}

PFN_vkAcquireNextImageKHR g_realAcquire = nullptr;
VkResult g_acquireResult = VK_SUCCESS;
int g_acquires = 0;
// Every call is counted, including the scripted failures. Those return without reaching the
// driver, so no image is taken and the semaphore stays unsignalled.
VKAPI_ATTR VkResult VKAPI_CALL scriptedAcquire(VkDevice device, VkSwapchainKHR swapchain, uint64_t timeout,
                                               VkSemaphore semaphore, VkFence fence, uint32_t* index) {
  ++g_acquires;
  if (g_acquireResult != VK_SUCCESS) return g_acquireResult;
  return g_realAcquire(device, swapchain, timeout, semaphore, fence, index);
}
PFN_vkWaitForFences g_realWait = nullptr;
int g_fenceTimeouts = 0;
// Each call uses up one scripted time-out, whichever fence it waits for; after that the real wait
// takes over.
VKAPI_ATTR VkResult VKAPI_CALL scriptedWait(VkDevice device, uint32_t count, const VkFence* fences,
                                            VkBool32 all, uint64_t timeout) {
  if (g_fenceTimeouts > 0) {
    --g_fenceTimeouts;
    return VK_TIMEOUT;
  }
  return g_realWait(device, count, fences, all, timeout);
}

TEST_F(VulkanContextTest, BeginFrameSkipsOnSlowResultsAndRebuildsWhenOutOfDate) {
  ASSERT_TRUE(startVulkan(320, 224));
  g_realAcquire = vkAcquireNextImageKHR;
  g_realWait = vkWaitForFences;
  vkAcquireNextImageKHR = &scriptedAcquire;
  vkWaitForFences = &scriptedWait;
  // Both codes mean that no image is available yet. The frame is skipped and nothing may be marked
  // as acquired.
  for (VkResult slow : {VK_NOT_READY, VK_TIMEOUT}) {
    g_acquireResult = slow;
    EXPECT_EQ(g_vkCtx.beginFrame(), VK_NULL_HANDLE);
    EXPECT_FALSE(g_vkCtx.imageAcquired);
  }

  // A fence time-out keeps the acquired image for the next call.
  g_acquireResult = VK_SUCCESS;
  g_acquires = 0;
  g_fenceTimeouts = 1;
  EXPECT_EQ(g_vkCtx.beginFrame(), VK_NULL_HANDLE);
  EXPECT_TRUE(g_vkCtx.imageAcquired);
  const uint32_t image = g_vkCtx.windowData.FrameIndex;
  VkCommandBuffer cmd = g_vkCtx.beginFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  // The retry must reuse the held image. A second acquire would take another one while the first
  // was never presented.
  EXPECT_EQ(g_acquires, 1);
  EXPECT_EQ(g_vkCtx.windowData.FrameIndex, image);
  EXPECT_FALSE(g_vkCtx.imageAcquired);
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));

  const VkSwapchainKHR before = g_vkCtx.windowData.Swapchain;
  g_acquireResult = VK_ERROR_OUT_OF_DATE_KHR;
  EXPECT_EQ(g_vkCtx.beginFrame(), VK_NULL_HANDLE);
  // Out of date means the swapchain can no longer be presented to, so the same call replaces it.
  // The frame index starts again at 0 because the old one belonged to the old images.
  EXPECT_NE(g_vkCtx.windowData.Swapchain, before);
  EXPECT_EQ(g_vkCtx.windowData.FrameIndex, 0u);
  g_acquireResult = VK_SUCCESS;
  cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
  vkAcquireNextImageKHR = g_realAcquire;
  vkWaitForFences = g_realWait;
}

TEST_F(VulkanContextTest, ReadBackWritesThePresentedImage) {
  ASSERT_TRUE(startVulkan(64, 48));
  // A clear colour whose channels differ shows the B8G8R8A8 byte order.
  g_vkCtx.windowData.ClearValue.color = {{1.0f, 128.0f / 255.0f, 0.0f, 1.0f}};
  VkCommandBuffer cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  const RgbPicture p = endTestFrame(cmd);
  ASSERT_EQ(p.width, 64);
  ASSERT_EQ(p.height, 48);
  // 128 of 255 is 0x80, giving 0xFF8000; with red and blue swapped it would read 0x0080FF.
  EXPECT_EQ(p.at(0, 0), 0xFF8000u);
  // The last pixel also shows that rows are read with the right stride.
  EXPECT_EQ(p.at(63, 47), 0xFF8000u);

  // An empty path is no dump.
  cmd = beginTestFrame();
  ASSERT_NE(cmd, VK_NULL_HANDLE);
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, ""));

  // Unwritable places: the frame is still presented, the call says false.
  const std::string blocked = testing::TempDir() + "vk_no_such_dir/frame.ppm";
  // The two paths fail at different steps: the first cannot be opened because its directory is
  // missing, while /dev/full opens on Linux and then refuses the data as a full disk would.
  const std::pair<std::string, std::string> failures[] = {
      {blocked, "Render dump failed: could not open " + blocked + "\n"},
      {"/dev/full", "Render dump failed: could not write /dev/full\n"}};
  for (const auto& [path, message] : failures) {
    cmd = beginTestFrame();
    ASSERT_NE(cmd, VK_NULL_HANDLE);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(g_vkCtx.endFrame(cmd, path.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), message);
  }
  cmd = beginTestFrame();
  // Not an ASSERT, so a failure here still reaches the line that puts back the clear colour in the
  // context the tests share.
  EXPECT_NE(cmd, VK_NULL_HANDLE);
  if (cmd) {
    EXPECT_TRUE(g_vkCtx.endFrame(cmd, nullptr));
  }
  g_vkCtx.windowData.ClearValue.color = {{0.0f, 0.0f, 0.0f, 0.0f}};
}

// Writes to standard error because that is the stream EXPECT_DEATH matches against.
void emergency() {
  std::fprintf(stderr, "emergency saves written\n");
}

TEST(VulkanContextDeathTest, NegativeResultRunsTheEmergencyHandlerFirst) {
  // This style starts the test program afresh for the child and does not merely fork, which
  // matters when a driver may have started threads. The child runs this test from the top, so the
  // handler is set there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  g_vkEmergencyHandler = &emergency;
  // VK_ERROR_DEVICE_LOST is -4. The pattern fixes the order: the result is printed, the handler
  // runs, and only then does the process end.
  EXPECT_DEATH(g_vkCtx.checkVkResult(VK_ERROR_DEVICE_LOST),
               "\\[Vulkan\\] VkResult = -4\nemergency saves written");
  g_vkEmergencyHandler = nullptr;
  testing::internal::CaptureStderr();
  g_vkCtx.checkVkResult(VK_SUBOPTIMAL_KHR);  // positive: reported, tolerated
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Vulkan] VkResult = 1000001003\n");
}

}  // namespace
