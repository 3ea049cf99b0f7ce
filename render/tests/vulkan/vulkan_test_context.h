#pragma once
// A Vulkan window on the test display with g_vkCtx and Dear ImGui's Vulkan
// backend started on it, and frames read back through endFrame's dump. Tests
// fail (never skip) when the device cannot start.
#include <SDL3/SDL.h>
#include <SDL3/SDL_vulkan.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_impl_vulkan.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "render/vulkan_context.h"
#include "tests/support/ppm_file.h"

struct VulkanTestWindow {
  SDL_Window* window = nullptr;
  std::string error;

  static VulkanTestWindow& get() {
    static VulkanTestWindow instance;
    return instance;
  }

 private:
  VulkanTestWindow() {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      error = std::string("SDL_Init: ") + SDL_GetError();
      return;
    }
    if (!SDL_Vulkan_LoadLibrary(nullptr)) {
      error = std::string("SDL_Vulkan_LoadLibrary: ") + SDL_GetError();
      return;
    }
    window = SDL_CreateWindow("vulkan test", 320, 224, SDL_WINDOW_VULKAN);
    if (!window) error = std::string("SDL_CreateWindow: ") + SDL_GetError();
    ImGui::CreateContext();
  }
};

// Starts the context and the interface backend for one test.
inline bool startVulkan(int width, int height, bool vsync = true) {
  VulkanTestWindow& tw = VulkanTestWindow::get();
  if (!tw.window) return false;
  SDL_SetWindowSize(tw.window, width, height);
  SDL_SyncWindow(tw.window);
  if (!g_vkCtx.init(tw.window, vsync)) return false;
  ImGui_ImplVulkan_InitInfo info = g_vkCtx.imguiInitInfo();
  return ImGui_ImplVulkan_Init(&info);
}

inline void stopVulkan() {
  if (ImGui::GetIO().BackendRendererUserData) AppUIVulkanImGui::shutdown();
  g_vkCtx.shutdown();
}

// The next frame's command buffer, retried over skipped host frames.
inline VkCommandBuffer beginTestFrame() {
  for (int i = 0; i < 50; ++i)
    if (VkCommandBuffer cmd = g_vkCtx.beginFrame()) return cmd;
  return VK_NULL_HANDLE;
}

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, top row first
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

inline bool readPpm(const std::string& path, RgbPicture& out) {
  zudarodi::test::PpmPicture file;
  if (!zudarodi::test::readPpm(path, file)) return false;
  const std::vector<uint8_t>& rgb = file.rgb;
  out.width = file.width;
  out.height = file.height;
  out.pixels.resize(size_t(out.width) * size_t(out.height));
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = uint32_t(rgb[i * 3]) << 16 | uint32_t(rgb[i * 3 + 1]) << 8 | rgb[i * 3 + 2];
  return true;
}

// Ends the frame with a dump and reads the presented picture back. The dump
// is named by process: test runs side by side share the temporary folder.
inline RgbPicture endTestFrame(VkCommandBuffer cmd) {
  const std::string path = testing::TempDir() + "vk_frame_" + std::to_string(getpid()) + ".ppm";
  RgbPicture picture;
  EXPECT_TRUE(g_vkCtx.endFrame(cmd, path.c_str()));
  EXPECT_TRUE(readPpm(path, picture));
  std::remove(path.c_str());
  return picture;
}
