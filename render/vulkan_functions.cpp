/*
 * Defines one global pointer for each entry point in the header's lists and fills them in three
 * stages: global, instance, device. Each stage stores the handle it is given before it looks names
 * up, so resolve can search from the device down to the bare loader. The stages have to run in
 * that order, because each needs a handle created through the pointers of the stage before.
 */
#include "render/vulkan_functions.h"

#include <cstdio>

#define ZUDARODI_VK_DEFINE(name) PFN_##name name = nullptr;
ZUDARODI_VK_GLOBAL_FUNCTIONS(ZUDARODI_VK_DEFINE)
ZUDARODI_VK_INSTANCE_FUNCTIONS(ZUDARODI_VK_DEFINE)
ZUDARODI_VK_DEVICE_FUNCTIONS(ZUDARODI_VK_DEFINE)
#undef ZUDARODI_VK_DEFINE
PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr = nullptr;

namespace {

PFN_vkGetInstanceProcAddr g_lookup = nullptr;
VkInstance g_instance = VK_NULL_HANDLE;
VkDevice g_device = VK_NULL_HANDLE;

// Falls through to the next wider lookup on null: a name the device lookup does not know, such as
// vkCreateInstance, is then asked of the instance and, failing that, of the loader.
PFN_vkVoidFunction resolve(const char* name) {
  if (g_device && vkGetDeviceProcAddr) {
    if (PFN_vkVoidFunction f = vkGetDeviceProcAddr(g_device, name)) return f;
  }
  if (g_instance && g_lookup) {
    if (PFN_vkVoidFunction f = g_lookup(g_instance, name)) return f;
  }
  return g_lookup ? g_lookup(VK_NULL_HANDLE, name) : nullptr;
}

template <typename F>
bool loadRequired(F& variable, const char* name) {
  variable = reinterpret_cast<F>(resolve(name));
  if (variable) return true;
  std::fprintf(stderr, "[Vulkan] Failed to load %s\n", name);
  return false;
}

}  // namespace

// The load stands left of &&, so an earlier failure does not stop later names from being tried and
// reported.
#define ZUDARODI_VK_LOAD(name) ok = loadRequired(name, #name) && ok;

bool vulkanLoadGlobalFunctions(PFN_vkGetInstanceProcAddr lookup) {
  vulkanResetLoadedFunctions();
  g_lookup = lookup;
  if (!lookup) {
    std::fprintf(stderr, "[Vulkan] vkGetInstanceProcAddr is unavailable\n");
    return false;
  }
  vkGetDeviceProcAddr =
      reinterpret_cast<PFN_vkGetDeviceProcAddr>(lookup(VK_NULL_HANDLE, "vkGetDeviceProcAddr"));
  bool ok = true;
  ZUDARODI_VK_GLOBAL_FUNCTIONS(ZUDARODI_VK_LOAD)
  return ok;
}

bool vulkanLoadInstanceFunctions(VkInstance instance) {
  g_instance = instance;
  bool ok = true;
  ZUDARODI_VK_INSTANCE_FUNCTIONS(ZUDARODI_VK_LOAD)
  vkGetDeviceProcAddr = reinterpret_cast<PFN_vkGetDeviceProcAddr>(resolve("vkGetDeviceProcAddr"));
  return ok && vkGetDeviceProcAddr;
}

bool vulkanLoadDeviceFunctions(VkDevice device) {
  g_device = device;
  bool ok = true;
  ZUDARODI_VK_DEVICE_FUNCTIONS(ZUDARODI_VK_LOAD)
  return ok;
}

#undef ZUDARODI_VK_LOAD

PFN_vkVoidFunction vulkanGetLoadedFunction(const char* name, void*) {
  return resolve(name);
}

void vulkanResetLoadedFunctions() {
  g_lookup = nullptr;
  g_instance = VK_NULL_HANDLE;
  g_device = VK_NULL_HANDLE;
  vkGetDeviceProcAddr = nullptr;
#define ZUDARODI_VK_RESET(name) name = nullptr;
  ZUDARODI_VK_GLOBAL_FUNCTIONS(ZUDARODI_VK_RESET)
  ZUDARODI_VK_INSTANCE_FUNCTIONS(ZUDARODI_VK_RESET)
  ZUDARODI_VK_DEVICE_FUNCTIONS(ZUDARODI_VK_RESET)
#undef ZUDARODI_VK_RESET
}
