#pragma once
// The one Vulkan device of the process: instance, surface, GPU, device, its
// graphics-and-present queue, the shared descriptor pool and the swapchain
// with its per-image command buffers, fences and semaphores. Per host frame:
// beginFrame, record into the returned buffer, endFrame.
#include <SDL3/SDL.h>
#include <imgui_impl_vulkan.h>

#include "render/vulkan_functions.h"

struct VulkanContext {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queueFamily = 0;
  VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
  uint32_t minImageCount = 2;
  VkImageUsageFlags swapchainImageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  ImGui_ImplVulkanH_Window windowData;
  SDL_Window* sdlWindow = nullptr;
  VkAllocationCallbacks* allocator = nullptr;
  bool vsync = false;
  bool presentModeChangePending = false;
  bool imageAcquired = false;

  // False (with a message) when the device or the swapchain cannot be made;
  // call shutdown afterwards either way.
  bool init(SDL_Window* window, bool vsync);
  // Negative results end the process (after the emergency hook); positive
  // ones are reported and tolerated.
  void checkVkResult(VkResult result);
  void updatePresentMode(bool vsync);
  void updateSwapchainImageUsage();
  VkPresentModeKHR selectPresentMode(bool vsync) const;
  void recreateSwapchain(int width, int height);
  // The frame's command buffer inside the swapchain render pass, or null
  // when this host frame must be skipped.
  VkCommandBuffer beginFrame();
  // Submits and presents; with a dump path also writes the presented image
  // as PPM. False only when a requested dump failed.
  bool endFrame(VkCommandBuffer cmd, const char* dumpPath);
  // Safe twice and after a partial init.
  void shutdown();
  // What Dear ImGui's Vulkan backend needs to draw into this swapchain.
  ImGui_ImplVulkan_InitInfo imguiInitInfo() const;
};

extern VulkanContext g_vkCtx;

// Called before checkVkResult ends the process, so the shell can save what
// would be lost (battery saves, a recording movie). Empty by default.
extern void (*g_vkEmergencyHandler)();

// Seam for tests: when set, init takes this lookup instead of SDL's.
extern PFN_vkGetInstanceProcAddr g_vkLookupOverride;

// Points the loader at a MoltenVK manifest inside an application bundle whose
// resource folder is `basePath` (ending in a separator), unless a driver list
// is already set. Nothing is set where the manifest is absent.
void configureBundledMoltenVKDriverAt(const char* basePath);
// The same on SDL's base path; the shell calls it before SDL loads Vulkan.
void configureBundledMoltenVKDriver();

// Writes B8G8R8A8 or R8G8B8A8 texels as binary PPM; false with a message on
// any failure, including a failed write.
bool writeReadbackPPM(const char* path, const uint8_t* pixels, int width, int height, VkFormat format);

// The interface's Vulkan path into Dear ImGui's SDL and Vulkan backends.
namespace AppUIVulkanImGui {
bool initSdl(SDL_Window* window);
void shutdown();
}  // namespace AppUIVulkanImGui
