#pragma once
// The Vulkan entry points the program calls, resolved at run time from the
// loader SDL opens (no Vulkan library is linked). One global variable per
// entry point, named like it; callers call through them.
#include <vulkan/vulkan.h>

#define ZUDARODI_VK_GLOBAL_FUNCTIONS(X) X(vkCreateInstance)

// The device-extension query joins this stage: an extension may be enabled
// only when the device lists it.
#define ZUDARODI_VK_INSTANCE_FUNCTIONS(X)      \
  X(vkCreateDevice)                            \
  X(vkDestroyInstance)                         \
  X(vkEnumeratePhysicalDevices)                \
  X(vkGetPhysicalDeviceMemoryProperties)       \
  X(vkGetPhysicalDeviceProperties)             \
  X(vkGetPhysicalDeviceQueueFamilyProperties)  \
  X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
  X(vkGetPhysicalDeviceSurfaceFormatsKHR)      \
  X(vkGetPhysicalDeviceSurfacePresentModesKHR) \
  X(vkGetPhysicalDeviceSurfaceSupportKHR)      \
  X(vkEnumerateDeviceExtensionProperties)

// The swapchain, fence and semaphore functions serve the context's own
// swapchain builder.
#define ZUDARODI_VK_DEVICE_FUNCTIONS(X) \
  X(vkAcquireNextImageKHR)              \
  X(vkAllocateCommandBuffers)           \
  X(vkAllocateDescriptorSets)           \
  X(vkAllocateMemory)                   \
  X(vkBeginCommandBuffer)               \
  X(vkBindBufferMemory)                 \
  X(vkBindImageMemory)                  \
  X(vkCmdBeginRenderPass)               \
  X(vkCmdBindDescriptorSets)            \
  X(vkCmdBindPipeline)                  \
  X(vkCmdBindVertexBuffers)             \
  X(vkCmdCopyBufferToImage)             \
  X(vkCmdCopyImageToBuffer)             \
  X(vkCmdDraw)                          \
  X(vkCmdEndRenderPass)                 \
  X(vkCmdPipelineBarrier)               \
  X(vkCmdPushConstants)                 \
  X(vkCmdResetQueryPool)                \
  X(vkCmdSetScissor)                    \
  X(vkCmdSetViewport)                   \
  X(vkCmdWriteTimestamp)                \
  X(vkCreateBuffer)                     \
  X(vkCreateCommandPool)                \
  X(vkCreateDescriptorPool)             \
  X(vkCreateDescriptorSetLayout)        \
  X(vkCreateFramebuffer)                \
  X(vkCreateGraphicsPipelines)          \
  X(vkCreateImage)                      \
  X(vkCreateImageView)                  \
  X(vkCreatePipelineLayout)             \
  X(vkCreateQueryPool)                  \
  X(vkCreateRenderPass)                 \
  X(vkCreateSampler)                    \
  X(vkCreateShaderModule)               \
  X(vkDestroyBuffer)                    \
  X(vkDestroyCommandPool)               \
  X(vkDestroyDescriptorPool)            \
  X(vkDestroyDescriptorSetLayout)       \
  X(vkDestroyDevice)                    \
  X(vkDestroyFramebuffer)               \
  X(vkDestroyImage)                     \
  X(vkDestroyImageView)                 \
  X(vkDestroyPipeline)                  \
  X(vkDestroyPipelineLayout)            \
  X(vkDestroyQueryPool)                 \
  X(vkDestroyRenderPass)                \
  X(vkDestroySampler)                   \
  X(vkDestroyShaderModule)              \
  X(vkDeviceWaitIdle)                   \
  X(vkEndCommandBuffer)                 \
  X(vkFreeDescriptorSets)               \
  X(vkFreeMemory)                       \
  X(vkGetBufferMemoryRequirements)      \
  X(vkGetDeviceQueue)                   \
  X(vkGetImageMemoryRequirements)       \
  X(vkGetQueryPoolResults)              \
  X(vkMapMemory)                        \
  X(vkQueuePresentKHR)                  \
  X(vkQueueSubmit)                      \
  X(vkQueueWaitIdle)                    \
  X(vkResetCommandBuffer)               \
  X(vkResetCommandPool)                 \
  X(vkResetFences)                      \
  X(vkUnmapMemory)                      \
  X(vkUpdateDescriptorSets)             \
  X(vkWaitForFences)                    \
  X(vkCreateSwapchainKHR)               \
  X(vkDestroySwapchainKHR)              \
  X(vkGetSwapchainImagesKHR)            \
  X(vkCreateFence)                      \
  X(vkDestroyFence)                     \
  X(vkCreateSemaphore)                  \
  X(vkDestroySemaphore)

#define ZUDARODI_VK_DECLARE(name) extern PFN_##name name;
ZUDARODI_VK_GLOBAL_FUNCTIONS(ZUDARODI_VK_DECLARE)
ZUDARODI_VK_INSTANCE_FUNCTIONS(ZUDARODI_VK_DECLARE)
ZUDARODI_VK_DEVICE_FUNCTIONS(ZUDARODI_VK_DECLARE)
extern PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr;
#undef ZUDARODI_VK_DECLARE

// Resets everything, then takes the loader's lookup; false (with a message)
// when it is null or lacks vkCreateInstance.
bool vulkanLoadGlobalFunctions(PFN_vkGetInstanceProcAddr lookup);
// True when every instance-stage function and vkGetDeviceProcAddr were found.
bool vulkanLoadInstanceFunctions(VkInstance instance);
// True when every device-stage function was found. Each stage tries all of
// its names and reports every missing one.
bool vulkanLoadDeviceFunctions(VkDevice device);
// Any entry point by name (device, then instance, then global lookup); handed
// to Dear ImGui so that the interface calls the same functions.
PFN_vkVoidFunction vulkanGetLoadedFunction(const char* name, void* userData);
void vulkanResetLoadedFunctions();
