#pragma once
// Which presentation path a run takes, and the Vulkan version text of the
// renderer information.
#include <cstdint>
#include <string>

#include "config/settings_types.h"

// GENESIS_RENDERER exactly "vulkan" or "opengl" wins; otherwise Vulkan stays
// Vulkan and everything else (auto included) is OpenGL. Never Auto.
RendererBackend resolveStartupRendererBackend(RendererBackend configured);

// "major.minor.patch" of a packed Vulkan version.
std::string formatVulkanApiVersion(uint32_t version);
