/*
 * Reads the GUI tour's capture scale from the environment: unset, non-numeric or below 1 gives 5,
 * 1 is raised to 2, and larger values pass unchanged.
 */
#include "app/neighbour_stubs.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/desktop_app.h"
#include "machine/genesis.h"
#include "render/vulkan_context.h"

// ===== GUI self-test tours =====

int GuiTour::parseCaptureScaleEnv() {
  const char* text = std::getenv("ZUDARODI_GUI_CAPTURE_SCALE");
  const int value = text ? std::atoi(text) : 0;
  if (value < 1) return 5;
  return value == 1 ? 2 : value;
}
