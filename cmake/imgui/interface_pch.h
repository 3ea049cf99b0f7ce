// The interface libraries' precompiled header (zudarodi_interface_pch in
// cmake/zudarodi.cmake): Dear ImGui, whose internal header pulls in the x86
// intrinsics, and the standard headers the interface code uses everywhere.
// It is included before every unit's own lines, so the ImVec2 and ImVec4
// operators that some units ask for are declared for all of them.
#pragma once

#define IMGUI_DEFINE_MATH_OPERATORS

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
