/*
 * Chooses between Vulkan and OpenGL for a run, the environment going before the configured
 * setting, and formats packed Vulkan versions.
 */
#include "app/renderer_choice.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

RendererBackend resolveStartupRendererBackend(RendererBackend configured) {
  if (const char* env = std::getenv("GENESIS_RENDERER")) {
    if (std::strcmp(env, "vulkan") == 0) return RendererBackend::Vulkan;
    if (std::strcmp(env, "opengl") == 0) return RendererBackend::OpenGL;
  }
  return configured == RendererBackend::Vulkan ? RendererBackend::Vulkan : RendererBackend::OpenGL;
}

std::string formatVulkanApiVersion(uint32_t version) {
  char text[32];
  // Major sits above bit 22, minor in ten bits, patch in the low twelve: 0x403000 gives "1.3.0".
  std::snprintf(text, sizeof text, "%u.%u.%u", version >> 22, (version >> 12) & 0x3FFu, version & 0xFFFu);
  return text;
}
