/*
 * Brings up Vulkan for an SDL window, runs its frames and takes it down again. init() loads
 * functions in three stages, each following the handle it needs, picks a GPU and queue, and builds
 * the swapchain into Dear ImGui's window record. A frame runs from beginFrame(), which may return
 * null to skip it, to endFrame(), which submits, optionally saves the picture as a PPM file, and
 * presents. In that shared record FrameIndex names the acquired image, while SemaphoreIndex turns
 * on its own. An outdated surface or a new present mode leads through recreateSwapchain(), which
 * makes the per-image objects again.
 */
#include "render/vulkan_context.h"

#include <SDL3/SDL_vulkan.h>
#include <imgui_impl_sdl3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

VulkanContext g_vkCtx;
// checkVkResult() calls this just before aborting, if it is set; the process ends even when the
// handler returns.
void (*g_vkEmergencyHandler)() = nullptr;
PFN_vkGetInstanceProcAddr g_vkLookupOverride = nullptr;

namespace {

// Dear ImGui's own function table is filled by this init; without it its
// window functions cannot run (and nothing of the swapchain exists yet).
bool g_imguiFunctionsLoaded = false;

constexpr uint32_t kRequiredDescriptorSets = 8;
// 0.1 seconds: the longest beginFrame() blocks in either of its two timed waits before it gives
// the frame up and returns to the caller.
constexpr uint64_t kFrameWaitNs = 100'000'000;

// Bit i of allowed stands for memory type i, as in VkMemoryRequirements: 0b110 rules out type 0
// and leaves 1 and 2. The first allowed type that has all the required flags wins; -1 means there
// is none.
int findMemoryType(VkPhysicalDevice gpu, uint32_t allowed, uint32_t required) {
  VkPhysicalDeviceMemoryProperties props{};
  vkGetPhysicalDeviceMemoryProperties(gpu, &props);
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
    if ((allowed & (1u << i)) && (props.memoryTypes[i].propertyFlags & required) == required) return int(i);
  return -1;
}

// The formats the picture dump can read: four bytes a texel, with red and blue in either order.
// The buffer size in endFrame() and the row arithmetic in writeReadbackPPM() rely on those four
// bytes.
bool readableFormat(VkFormat f) {
  return f == VK_FORMAT_R8G8B8A8_UNORM || f == VK_FORMAT_R8G8B8A8_SRGB || f == VK_FORMAT_B8G8R8A8_UNORM ||
         f == VK_FORMAT_B8G8R8A8_SRGB;
}

void windowPixelSize(SDL_Window* window, int& w, int& h) {
  w = h = 0;
  if (window) SDL_GetWindowSizeInPixels(window, &w, &h);
}

// Releases what the swapchain builder made for each image and slot; the
// swapchain and its render pass stay for the next build.
void destroyFrames(VkDevice device, ImGui_ImplVulkanH_Window& wd, const VkAllocationCallbacks* allocator) {
  // The GPU must be done with these objects, so callers wait for the device to be idle first. The
  // backbuffer images belong to the swapchain and are not destroyed here, and the command buffer
  // goes with its pool. Clearing each record leaves no stale handles behind.
  for (ImGui_ImplVulkanH_Frame& f : wd.Frames) {
    if (f.Fence) vkDestroyFence(device, f.Fence, allocator);
    if (f.CommandPool) vkDestroyCommandPool(device, f.CommandPool, allocator);
    if (f.Framebuffer) vkDestroyFramebuffer(device, f.Framebuffer, allocator);
    if (f.BackbufferView) vkDestroyImageView(device, f.BackbufferView, allocator);
    f = ImGui_ImplVulkanH_Frame{};
  }
  for (ImGui_ImplVulkanH_FrameSemaphores& s : wd.FrameSemaphores) {
    if (s.ImageAcquiredSemaphore) vkDestroySemaphore(device, s.ImageAcquiredSemaphore, allocator);
    if (s.RenderCompleteSemaphore) vkDestroySemaphore(device, s.RenderCompleteSemaphore, allocator);
    s = ImGui_ImplVulkanH_FrameSemaphores{};
  }
  wd.Frames.clear();
  wd.FrameSemaphores.clear();
  wd.ImageCount = 0;
  wd.SemaphoreCount = 0;
}

// Builds or rebuilds the swapchain into Dear ImGui's window record, as its
// own helper would, but with the context's image usage (the helper always
// asks for colour attachment only, which rules out the read-back).
void buildSwapchain(VulkanContext& ctx, int width, int height) {
  ImGui_ImplVulkanH_Window& wd = ctx.windowData;
  const VkDevice device = ctx.device;
  const VkAllocationCallbacks* allocator = ctx.allocator;
  ctx.checkVkResult(vkDeviceWaitIdle(device));
  destroyFrames(device, wd, allocator);

  VkSurfaceCapabilitiesKHR caps{};
  ctx.checkVkResult(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(ctx.physicalDevice, wd.Surface, &caps));
  // A maximum of 0 means the surface sets no upper limit. Wanting 2 where the surface needs at
  // least 3 gives 3; wanting 3 where it allows at most 2 gives 2.
  uint32_t images = std::max(ctx.minImageCount, caps.minImageCount);
  if (caps.maxImageCount != 0 && images > caps.maxImageCount) images = caps.maxImageCount;
  // This special width means the surface takes its size from the swapchain, so the caller's size
  // counts; otherwise the swapchain has to match the surface and the caller's size is ignored.
  if (caps.currentExtent.width == 0xFFFFFFFFu) {
    wd.Width = width;
    wd.Height = height;
  } else {
    wd.Width = int(caps.currentExtent.width);
    wd.Height = int(caps.currentExtent.height);
  }
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  for (VkCompositeAlphaFlagBitsKHR a :
       {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
        VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
    if (caps.supportedCompositeAlpha & a) {
      alpha = a;
      break;
    }

  const VkSwapchainKHR old = wd.Swapchain;
  VkSwapchainCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  info.surface = wd.Surface;
  info.minImageCount = images;
  info.imageFormat = wd.SurfaceFormat.format;
  info.imageColorSpace = wd.SurfaceFormat.colorSpace;
  info.imageExtent = {uint32_t(std::max(wd.Width, 0)), uint32_t(std::max(wd.Height, 0))};
  info.imageArrayLayers = 1;
  info.imageUsage = ctx.swapchainImageUsage;
  info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR)
                          ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                          : caps.currentTransform;
  info.compositeAlpha = alpha;
  info.presentMode = wd.PresentMode;
  info.clipped = VK_TRUE;
  // Handing over the old swapchain lets the driver reuse its resources. It must still exist during
  // the creation call, so it is destroyed only afterwards; on the first build it is null.
  info.oldSwapchain = old;
  wd.Swapchain = VK_NULL_HANDLE;
  ctx.checkVkResult(vkCreateSwapchainKHR(device, &info, allocator, &wd.Swapchain));
  if (old) vkDestroySwapchainKHR(device, old, allocator);

  uint32_t count = 0;
  ctx.checkVkResult(vkGetSwapchainImagesKHR(device, wd.Swapchain, &count, nullptr));
  std::vector<VkImage> backbuffers(count);
  ctx.checkVkResult(vkGetSwapchainImagesKHR(device, wd.Swapchain, &count, backbuffers.data()));
  wd.ImageCount = count;
  // One semaphore pair more than images: the semaphore for an acquire has to be chosen before the
  // image is known, so pairs are rotated separately from images. Three images get four pairs.
  wd.SemaphoreCount = count + 1;
  wd.FrameIndex = 0;
  wd.SemaphoreIndex = 0;
  wd.Frames.resize(int(count));
  wd.FrameSemaphores.resize(int(wd.SemaphoreCount));
  // Dear ImGui's vector does not construct elements when it grows, so the records are cleared
  // here; destroyFrames() later treats a non-null handle as live.
  for (ImGui_ImplVulkanH_Frame& f : wd.Frames) f = ImGui_ImplVulkanH_Frame{};
  for (ImGui_ImplVulkanH_FrameSemaphores& s : wd.FrameSemaphores) s = ImGui_ImplVulkanH_FrameSemaphores{};

  // Made once and kept across rebuilds, so the handle given out by imguiInitInfo() stays valid.
  // This works because the surface format is chosen once, in init().
  if (!wd.RenderPass) {
    VkAttachmentDescription attachment{};
    attachment.format = wd.SurfaceFormat.format;
    attachment.samples = VK_SAMPLE_COUNT_1_BIT;
    attachment.loadOp = wd.ClearEnable ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    attachment.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    attachment.finalLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    VkAttachmentReference reference{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &reference;
    // Makes the pass's layout change wait for the colour output stage, the stage at which
    // endFrame()'s submission waits for the acquired image. Without it the change could happen
    // before the image is available.
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    VkRenderPassCreateInfo rp{};
    rp.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    rp.attachmentCount = 1;
    rp.pAttachments = &attachment;
    rp.subpassCount = 1;
    rp.pSubpasses = &subpass;
    rp.dependencyCount = 1;
    rp.pDependencies = &dependency;
    ctx.checkVkResult(vkCreateRenderPass(device, &rp, allocator, &wd.RenderPass));
  }

  for (uint32_t i = 0; i < count; ++i) {
    ImGui_ImplVulkanH_Frame& f = wd.Frames[int(i)];
    f.Backbuffer = backbuffers[i];
    VkImageViewCreateInfo view{};
    view.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    view.image = f.Backbuffer;
    view.viewType = VK_IMAGE_VIEW_TYPE_2D;
    view.format = wd.SurfaceFormat.format;
    view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    ctx.checkVkResult(vkCreateImageView(device, &view, allocator, &f.BackbufferView));
    VkFramebufferCreateInfo fb{};
    fb.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    fb.renderPass = wd.RenderPass;
    fb.attachmentCount = 1;
    fb.pAttachments = &f.BackbufferView;
    fb.width = uint32_t(wd.Width);
    fb.height = uint32_t(wd.Height);
    fb.layers = 1;
    ctx.checkVkResult(vkCreateFramebuffer(device, &fb, allocator, &f.Framebuffer));
    // The pool has no flag for resetting single command buffers, so beginFrame() resets the whole
    // pool; with one pool per image that touches no other frame.
    VkCommandPoolCreateInfo pool{};
    pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    pool.queueFamilyIndex = ctx.queueFamily;
    ctx.checkVkResult(vkCreateCommandPool(device, &pool, allocator, &f.CommandPool));
    VkCommandBufferAllocateInfo cb{};
    cb.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    cb.commandPool = f.CommandPool;
    cb.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb.commandBufferCount = 1;
    ctx.checkVkResult(vkAllocateCommandBuffers(device, &cb, &f.CommandBuffer));
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    // Created signalled, because beginFrame() waits for this fence before anything was submitted
    // with it; otherwise that first wait could only time out.
    fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    ctx.checkVkResult(vkCreateFence(device, &fence, allocator, &f.Fence));
  }
  for (ImGui_ImplVulkanH_FrameSemaphores& s : wd.FrameSemaphores) {
    VkSemaphoreCreateInfo sem{};
    sem.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    ctx.checkVkResult(vkCreateSemaphore(device, &sem, allocator, &s.ImageAcquiredSemaphore));
    ctx.checkVkResult(vkCreateSemaphore(device, &sem, allocator, &s.RenderCompleteSemaphore));
  }
}

void beginSwapchainPass(VulkanContext& ctx, VkCommandBuffer cmd) {
  ImGui_ImplVulkanH_Window& wd = ctx.windowData;
  VkRenderPassBeginInfo info{};
  info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  info.renderPass = wd.RenderPass;
  info.framebuffer = wd.Frames[int(wd.FrameIndex)].Framebuffer;
  info.renderArea.extent = {uint32_t(wd.Width), uint32_t(wd.Height)};
  info.clearValueCount = 1;
  info.pClearValues = &wd.ClearValue;
  vkCmdBeginRenderPass(cmd, &info, VK_SUBPASS_CONTENTS_INLINE);
}

}  // namespace

// Points the Vulkan loader at the MoltenVK driver in an application bundle. The loader reads the
// variable when it looks for drivers, so this has to run before init().
void configureBundledMoltenVKDriverAt(const char* basePath) {
  if (std::getenv("VK_DRIVER_FILES") || std::getenv("VK_ICD_FILENAMES")) return;
  if (!basePath) return;
  // basePath must end in a slash: of /X.app/Contents/Resources/ the first parent only drops the
  // slash and the second is /X.app/Contents. Without the slash the result would be one directory
  // too high.
  const std::filesystem::path manifest = std::filesystem::path(basePath).parent_path().parent_path() /
                                         "Resources/vulkan/icd.d/MoltenVK_icd.json";
  std::error_code ec;
  if (!std::filesystem::exists(manifest, ec) || ec) return;
  setenv("VK_DRIVER_FILES", manifest.c_str(), 0);
}

void configureBundledMoltenVKDriver() {
  configureBundledMoltenVKDriverAt(SDL_GetBasePath());
}

// Positive codes such as VK_INCOMPLETE are not errors in Vulkan, so they are logged and the call
// returns. Negative ones end the process, so code after a check need not handle them.
void VulkanContext::checkVkResult(VkResult result) {
  if (result == VK_SUCCESS) return;
  std::fprintf(stderr, "[Vulkan] VkResult = %d\n", int(result));
  if (result < 0) {
    std::fflush(stderr);
    if (g_vkEmergencyHandler) g_vkEmergencyHandler();
    std::abort();
  }
}

// Failures up to the loading of ImGui's functions print a message and return false; the later
// steps go through checkVkResult(), which aborts on an error. Handles made before a failure stay
// in the members, where shutdown() looks for them.
bool VulkanContext::init(SDL_Window* window, bool vsyncSetting) {
  sdlWindow = window;
  vsync = vsyncSetting;
  PFN_vkGetInstanceProcAddr lookup =
      g_vkLookupOverride ? g_vkLookupOverride
                         : reinterpret_cast<PFN_vkGetInstanceProcAddr>(SDL_Vulkan_GetVkGetInstanceProcAddr());
  if (!vulkanLoadGlobalFunctions(lookup)) return false;

  Uint32 sdlCount = 0;
  const char* const* sdlExtensions = SDL_Vulkan_GetInstanceExtensions(&sdlCount);
  if (!sdlExtensions) {
    std::fprintf(stderr, "SDL_Vulkan_GetInstanceExtensions failed: %s\n", SDL_GetError());
    return false;
  }
  std::vector<const char*> extensions(sdlExtensions, sdlExtensions + sdlCount);
  // Without the portability extension and the flag below, the Vulkan loader hides drivers such as
  // MoltenVK that implement only a subset of Vulkan. The second extension is required by the
  // device's portability subset.
  extensions.push_back(VK_KHR_PORTABILITY_ENUMERATION_EXTENSION_NAME);
  extensions.push_back(VK_KHR_GET_PHYSICAL_DEVICE_PROPERTIES_2_EXTENSION_NAME);
  VkInstanceCreateInfo instanceInfo{};
  instanceInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instanceInfo.flags = VK_INSTANCE_CREATE_ENUMERATE_PORTABILITY_BIT_KHR;
  instanceInfo.enabledExtensionCount = uint32_t(extensions.size());
  instanceInfo.ppEnabledExtensionNames = extensions.data();
  if (VkResult r = vkCreateInstance(&instanceInfo, allocator, &instance); r != VK_SUCCESS) {
    instance = VK_NULL_HANDLE;
    std::fprintf(stderr, "vkCreateInstance failed: %d\n", int(r));
    return false;
  }
  if (!vulkanLoadInstanceFunctions(instance)) return false;

  if (!SDL_Vulkan_CreateSurface(window, instance, allocator, &windowData.Surface)) {
    windowData.Surface = VK_NULL_HANDLE;
    std::fprintf(stderr, "SDL_Vulkan_CreateSurface failed: %s\n", SDL_GetError());
    return false;
  }

  uint32_t gpuCount = 0;
  VkResult r = vkEnumeratePhysicalDevices(instance, &gpuCount, nullptr);
  if (r != VK_SUCCESS || gpuCount == 0) {
    std::fprintf(stderr, "Failed to enumerate Vulkan GPUs: %d\n", int(r));
    return false;
  }
  std::vector<VkPhysicalDevice> gpus(gpuCount);
  r = vkEnumeratePhysicalDevices(instance, &gpuCount, gpus.data());
  // The list may change between the two calls. VK_INCOMPLETE still delivers usable handles, and
  // the resize below drops entries that were not filled.
  if (r != VK_SUCCESS && r != VK_INCOMPLETE) {
    std::fprintf(stderr, "Failed to enumerate Vulkan GPU handles: %d\n", int(r));
    return false;
  }
  gpus.resize(gpuCount);

  uint32_t largestSkipped = 0;
  for (VkPhysicalDevice gpu : gpus) {
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(gpu, &props);
    if (props.limits.maxBoundDescriptorSets < kRequiredDescriptorSets) {
      largestSkipped = std::max(largestSkipped, props.limits.maxBoundDescriptorSets);
      continue;
    }
    uint32_t familyCount = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &familyCount, nullptr);
    std::vector<VkQueueFamilyProperties> families(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(gpu, &familyCount, families.data());
    // One family must both draw and present, since a single queue does both. The first such family
    // on the first such GPU is taken, without ranking the GPUs.
    for (uint32_t i = 0; i < familyCount; ++i) {
      VkBool32 present = VK_FALSE;
      if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
      if (vkGetPhysicalDeviceSurfaceSupportKHR(gpu, i, windowData.Surface, &present) != VK_SUCCESS ||
          !present)
        continue;
      physicalDevice = gpu;
      queueFamily = i;
      break;
    }
    if (physicalDevice) break;
  }
  if (!physicalDevice) {
    if (largestSkipped > 0)
      std::fprintf(stderr, "Vulkan device supports at most %u bound descriptor sets; ZudaroDI requires %u\n",
                   largestSkipped, kRequiredDescriptorSets);
    else
      std::fprintf(stderr, "Failed to find a suitable GPU\n");
    return false;
  }

  // The portability subset may be enabled only where the device lists it
  // (always on MoltenVK, never on Mesa's lavapipe).
  std::vector<const char*> deviceExtensions = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  uint32_t extensionCount = 0;
  if (vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, nullptr) == VK_SUCCESS) {
    std::vector<VkExtensionProperties> listed(extensionCount);
    vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &extensionCount, listed.data());
    for (const VkExtensionProperties& e : listed)
      if (std::strcmp(e.extensionName, "VK_KHR_portability_subset") == 0)
        deviceExtensions.push_back("VK_KHR_portability_subset");
  }
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queueInfo{};
  queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queueInfo.queueFamilyIndex = queueFamily;
  queueInfo.queueCount = 1;
  queueInfo.pQueuePriorities = &priority;
  VkDeviceCreateInfo deviceInfo{};
  deviceInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  deviceInfo.queueCreateInfoCount = 1;
  deviceInfo.pQueueCreateInfos = &queueInfo;
  deviceInfo.enabledExtensionCount = uint32_t(deviceExtensions.size());
  deviceInfo.ppEnabledExtensionNames = deviceExtensions.data();
  if (VkResult dr = vkCreateDevice(physicalDevice, &deviceInfo, allocator, &device); dr != VK_SUCCESS) {
    device = VK_NULL_HANDLE;
    std::fprintf(stderr, "vkCreateDevice failed: %d\n", int(dr));
    return false;
  }
  if (!vulkanLoadDeviceFunctions(device)) return false;
  // The Dear ImGui helpers used below for format and present mode call through ImGui's own table,
  // so it is filled from the same loaded functions first.
  if (!ImGui_ImplVulkan_LoadFunctions(VK_API_VERSION_1_0, vulkanGetLoadedFunction)) {
    std::fprintf(stderr, "Failed to load Vulkan functions for ImGui\n");
    return false;
  }
  g_imguiFunctionsLoaded = true;
  vkGetDeviceQueue(device, queueFamily, 0, &queue);

  VkDescriptorPoolSize poolSize{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 100};
  VkDescriptorPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
  poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  poolInfo.maxSets = 100;
  poolInfo.poolSizeCount = 1;
  poolInfo.pPoolSizes = &poolSize;
  checkVkResult(vkCreateDescriptorPool(device, &poolInfo, allocator, &descriptorPool));

  // In order of preference. If the surface has neither, ImGui's helper falls back to another
  // format, so endFrame() checks the format again before a dump.
  const VkFormat formats[] = {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
  windowData.SurfaceFormat = ImGui_ImplVulkanH_SelectSurfaceFormat(
      physicalDevice, windowData.Surface, formats, 2, VK_COLORSPACE_SRGB_NONLINEAR_KHR);
  // Both updates must precede the build, which reads PresentMode, minImageCount and
  // swapchainImageUsage.
  updatePresentMode(vsync);
  updateSwapchainImageUsage();
  int w = 0, h = 0;
  windowPixelSize(window, w, h);
  buildSwapchain(*this, w, h);
  return true;
}

// FIFO is the one mode Vulkan obliges a presentable surface to offer, so it stands alone for vsync
// and last without it. Without vsync, immediate, which may tear, is preferred to mailbox, which
// replaces the waiting image.
VkPresentModeKHR VulkanContext::selectPresentMode(bool on) const {
  if (on) {
    const VkPresentModeKHR modes[] = {VK_PRESENT_MODE_FIFO_KHR};
    return ImGui_ImplVulkanH_SelectPresentMode(physicalDevice, windowData.Surface, modes, 1);
  }
  const VkPresentModeKHR modes[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                                    VK_PRESENT_MODE_FIFO_KHR};
  return ImGui_ImplVulkanH_SelectPresentMode(physicalDevice, windowData.Surface, modes, 3);
}

void VulkanContext::updatePresentMode(bool on) {
  windowData.PresentMode = selectPresentMode(on);
  minImageCount =
      uint32_t(std::max(2, ImGui_ImplVulkanH_GetMinImageCountFromPresentMode(windowData.PresentMode)));
}

// Starts from drawing alone and adds copying from the image only when the surface reports it. If
// the query fails, frames can still be drawn, and endFrame() refuses dumps with a message.
void VulkanContext::updateSwapchainImageUsage() {
  swapchainImageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (!physicalDevice || !windowData.Surface) return;
  VkSurfaceCapabilitiesKHR caps{};
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, windowData.Surface, &caps) == VK_SUCCESS &&
      (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT))
    swapchainImageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
}

void VulkanContext::recreateSwapchain(int width, int height) {
  checkVkResult(vkDeviceWaitIdle(device));
  updateSwapchainImageUsage();
  buildSwapchain(*this, width, height);
  windowData.FrameIndex = 0;
  // An image acquired earlier belonged to the old swapchain, so the next beginFrame() has to
  // acquire anew.
  imageAcquired = false;
}

// Returns a command buffer with the render pass open, or null when this frame must be skipped;
// after null, endFrame() must not be called and the caller tries again with a later frame.
VkCommandBuffer VulkanContext::beginFrame() {
  ImGui_ImplVulkanH_Window& wd = windowData;
  if (presentModeChangePending) {
    // The request is consumed first, so a mode that has to be reverted below is not tried again on
    // each frame.
    presentModeChangePending = false;
    const VkPresentModeKHR oldMode = wd.PresentMode;
    const uint32_t oldCount = wd.ImageCount;
    wd.PresentMode = selectPresentMode(vsync);
    if (wd.PresentMode != oldMode) {
      int w = 0, h = 0;
      windowPixelSize(sdlWindow, w, h);
      recreateSwapchain(w, h);
      // Keeps the image count constant across a mode change, since imguiInitInfo() hands it out.
      // If it went from 3 to 4, say, the old mode is restored and the swapchain built a second
      // time; vsync keeps the new setting.
      if (oldCount != 0 && wd.ImageCount != oldCount) {
        std::printf("[Vulkan] Present mode change altered swapchain image count; reverting\n");
        wd.PresentMode = oldMode;
        recreateSwapchain(w, h);
      }
      return VK_NULL_HANDLE;
    }
  }

  const uint32_t slot = wd.SemaphoreIndex;
  // Already true when an earlier call got its image but then timed out on the fence. Acquiring
  // again would take a second image with a semaphore that still has the first acquire's signal
  // pending.
  if (!imageAcquired) {
    const VkResult r = vkAcquireNextImageKHR(device, wd.Swapchain, kFrameWaitNs,
                                             wd.FrameSemaphores[int(slot)].ImageAcquiredSemaphore,
                                             VK_NULL_HANDLE, &wd.FrameIndex);
    if (r == VK_NOT_READY || r == VK_TIMEOUT) return VK_NULL_HANDLE;
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
      int w = 0, h = 0;
      windowPixelSize(sdlWindow, w, h);
      recreateSwapchain(w, h);
      return VK_NULL_HANDLE;
    }
    checkVkResult(r);
    imageAcquired = true;
  }
  ImGui_ImplVulkanH_Frame& fd = wd.Frames[int(wd.FrameIndex)];
  // The fence belongs to the image, not to the semaphore slot: it says that the last commands
  // submitted for this image have finished, so its pool can be reset. On a timeout imageAcquired
  // stays true and the next call resumes here.
  const VkResult waited = vkWaitForFences(device, 1, &fd.Fence, VK_TRUE, kFrameWaitNs);
  if (waited == VK_TIMEOUT) return VK_NULL_HANDLE;
  checkVkResult(waited);
  imageAcquired = false;
  // Reset only after the last early return, because endFrame()'s submission is what signals it
  // again. If it were reset for a skipped frame, later waits would keep timing out.
  checkVkResult(vkResetFences(device, 1, &fd.Fence));
  checkVkResult(vkResetCommandPool(device, fd.CommandPool, 0));
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  checkVkResult(vkBeginCommandBuffer(fd.CommandBuffer, &begin));
  beginSwapchainPass(*this, fd.CommandBuffer);
  return fd.CommandBuffer;
}

// Returns true when no dump was wanted or the dump was written. A failed dump does not stop the
// frame, which is submitted and presented all the same.
bool VulkanContext::endFrame(VkCommandBuffer cmd, const char* dumpPath) {
  ImGui_ImplVulkanH_Window& wd = windowData;
  const bool dump = dumpPath && *dumpPath;
  vkCmdEndRenderPass(cmd);
  ImGui_ImplVulkanH_Frame& fd = wd.Frames[int(wd.FrameIndex)];

  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  bool recorded = false;
  const VkDeviceSize size = VkDeviceSize(std::max(wd.Width, 0)) * VkDeviceSize(std::max(wd.Height, 0)) * 4;
  if (dump) {
    if (!(swapchainImageUsage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)) {
      std::printf("Render dump failed: Vulkan swapchain does not support transfer source\n");
    } else if (wd.Width < 1 || wd.Height < 1) {
      std::printf("Render dump failed: invalid Vulkan backbuffer size %dx%d\n", wd.Width, wd.Height);
    } else if (!readableFormat(wd.SurfaceFormat.format)) {
      std::printf("Render dump failed: unsupported Vulkan format %d\n", int(wd.SurfaceFormat.format));
    } else {
      VkBufferCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
      info.size = size;
      info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
      info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
      checkVkResult(vkCreateBuffer(device, &info, allocator, &buffer));
      VkMemoryRequirements req{};
      vkGetBufferMemoryRequirements(device, buffer, &req);
      // Host-coherent memory lets the CPU read the result after the fence without invalidating the
      // mapped range.
      const int type =
          findMemoryType(physicalDevice, req.memoryTypeBits,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
      if (type < 0) {
        std::printf("Render dump failed: no host-visible Vulkan readback memory\n");
        vkDestroyBuffer(device, buffer, allocator);
        buffer = VK_NULL_HANDLE;
      } else {
        VkMemoryAllocateInfo alloc{};
        alloc.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = uint32_t(type);
        checkVkResult(vkAllocateMemory(device, &alloc, allocator, &memory));
        checkVkResult(vkBindBufferMemory(device, buffer, memory, 0));
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        // Has to be the layout the render pass ended in. The barrier also makes the copy wait for
        // the drawing.
        barrier.oldLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = fd.Backbuffer;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                             VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
        // Row length and image height stay 0, meaning tightly packed rows, which is how
        // writeReadbackPPM() steps through them.
        VkBufferImageCopy copy{};
        copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.imageExtent = {uint32_t(wd.Width), uint32_t(wd.Height), 1};
        vkCmdCopyImageToBuffer(cmd, fd.Backbuffer, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
        barrier.dstAccessMask = 0;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0,
                             nullptr, 0, nullptr, 1, &barrier);
        recorded = true;
      }
    }
  }

  const uint32_t slot = wd.SemaphoreIndex;
  VkSemaphore acquired = wd.FrameSemaphores[int(slot)].ImageAcquiredSemaphore;
  VkSemaphore complete = wd.FrameSemaphores[int(slot)].RenderCompleteSemaphore;
  checkVkResult(vkEndCommandBuffer(cmd));
  const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = 1;
  submit.pWaitSemaphores = &acquired;
  submit.pWaitDstStageMask = &waitStage;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &cmd;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &complete;
  checkVkResult(vkQueueSubmit(queue, 1, &submit, fd.Fence));

  bool dumped = !dump;
  if (recorded) {
    // The buffer holds the picture only once the GPU is done, so a dump waits without limit;
    // ordinary frames skip this stall.
    checkVkResult(vkWaitForFences(device, 1, &fd.Fence, VK_TRUE, UINT64_MAX));
    void* mapped = nullptr;
    checkVkResult(vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped));
    dumped = writeReadbackPPM(dumpPath, static_cast<const uint8_t*>(mapped), wd.Width, wd.Height,
                              wd.SurfaceFormat.format);
    vkUnmapMemory(device, memory);
  }
  if (buffer) vkDestroyBuffer(device, buffer, allocator);
  if (memory) vkFreeMemory(device, memory, allocator);

  VkPresentInfoKHR present{};

  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &complete;
  present.swapchainCount = 1;
  present.pSwapchains = &wd.Swapchain;
  present.pImageIndices = &wd.FrameIndex;
  const VkResult presented = vkQueuePresentKHR(queue, &present);
  if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
    int w = 0, h = 0;
    windowPixelSize(sdlWindow, w, h);
    recreateSwapchain(w, h);
  } else {
    checkVkResult(presented);
  }
  // Moves on to the next pair whatever image was used: with four pairs, 3 is followed by 0. The
  // guard avoids a division by zero when there are no pairs.
  if (wd.SemaphoreCount) wd.SemaphoreIndex = (wd.SemaphoreIndex + 1) % wd.SemaphoreCount;
  return dumped;
}

// Writes a binary PPM, which has no alpha, from tightly packed rows of four-byte texels. Bad
// arguments fail silently; other failures print their reason.
bool writeReadbackPPM(const char* path, const uint8_t* pixels, int width, int height, VkFormat format) {
  if (!path || !*path || !pixels || width < 1 || height < 1) return false;
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::printf("Render dump failed: could not open %s\n", path);
    return false;
  }
  if (!readableFormat(format)) {
    std::printf("Render dump failed: unsupported Vulkan format %d\n", int(format));
    std::fclose(file);
    return false;
  }
  const bool bgra = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_B8G8R8A8_SRGB;
  std::fprintf(file, "P6\n%d %d\n255\n", width, height);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    const uint8_t* texel = pixels + size_t(y) * size_t(width) * 4;
    for (int x = 0; x < width; ++x, texel += 4) {
      row[size_t(x) * 3 + 0] = bgra ? texel[2] : texel[0];
      row[size_t(x) * 3 + 1] = texel[1];
      row[size_t(x) * 3 + 2] = bgra ? texel[0] : texel[2];
    }
    std::fwrite(row.data(), 1, row.size(), file);
  }
  // A full disk must not pass for a written picture.
  const bool written = std::fflush(file) == 0 && !std::ferror(file);
  // Closed in either case, so a failed write does not leak the file; closing can itself report a
  // late write error.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    std::printf("Render dump failed: could not write %s\n", path);
    return false;
  }
  return true;
}

// Tests each handle because init() may have stopped halfway. Objects go before the device and the
// surface before the instance, as Vulkan requires children to be destroyed first.
void VulkanContext::shutdown() {
  if (device) {
    vkDeviceWaitIdle(device);
    // Our swapchain builder filled the record, so release what it made with
    // the same functions; Dear ImGui's destroy then finds only the swapchain,
    // its render pass and the surface.
    if (g_imguiFunctionsLoaded) {
      destroyFrames(device, windowData, allocator);
      ImGui_ImplVulkanH_DestroyWindow(instance, device, &windowData, allocator);
    }
    if (descriptorPool) vkDestroyDescriptorPool(device, descriptorPool, allocator);
    descriptorPool = VK_NULL_HANDLE;
    vkDestroyDevice(device, allocator);
    device = VK_NULL_HANDLE;
  }
  if (instance) {
    // Still set when the window record was not destroyed above, for example when init() failed
    // before making a device.
    if (windowData.Surface) SDL_Vulkan_DestroySurface(instance, windowData.Surface, allocator);
    windowData.Surface = VK_NULL_HANDLE;
    vkDestroyInstance(instance, allocator);
    instance = VK_NULL_HANDLE;
  }
  physicalDevice = VK_NULL_HANDLE;
  queue = VK_NULL_HANDLE;
  imageAcquired = false;
  presentModeChangePending = false;
  g_imguiFunctionsLoaded = false;
  // Last, because the destroy calls above go through these pointers.
  vulkanResetLoadedFunctions();
}

namespace AppUIVulkanImGui {
bool initSdl(SDL_Window* window) {
  return ImGui_ImplSDL3_InitForVulkan(window);
}
// Uses the device, so it has to run before VulkanContext::shutdown().
void shutdown() {
  ImGui_ImplVulkan_Shutdown();
}
}  // namespace AppUIVulkanImGui

// Call after init(): the handles and counts are copied as they are at this moment. The render pass
// outlives swapchain rebuilds, so that handle stays good until shutdown().
ImGui_ImplVulkan_InitInfo VulkanContext::imguiInitInfo() const {
  ImGui_ImplVulkan_InitInfo info{};
  info.ApiVersion = VK_API_VERSION_1_0;
  info.Instance = instance;
  info.PhysicalDevice = physicalDevice;
  info.Device = device;
  info.QueueFamily = queueFamily;
  info.Queue = queue;
  info.DescriptorPool = descriptorPool;
  info.RenderPass = windowData.RenderPass;
  info.MinImageCount = minImageCount;
  info.ImageCount = windowData.ImageCount;
  return info;
}
