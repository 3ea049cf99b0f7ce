#pragma once
// The themed controls every page uses in place of the plain ImGui ones, so
// check boxes, switches, sliders, tabs, list rows and settings rows share the
// theme's look. Immediate-mode and stateless: each draws at the cursor and
// returns whether the user acted on it this frame.
#include <functional>

#include "imgui.h"

namespace UIWidgets {

// `label` is id-only ("###binding"); `text` is the binding's display text,
// centred, or cut with "..." when it does not fit inside the frame padding.
bool bindingButton(const char* label, const char* text, const ImVec2& size);
bool checkbox(const char* label, bool& value);
// Sliders draw no label (it is only the id) and never let the value leave
// min..max, not even through Ctrl+click text input.
bool sliderInt(const char* label, int& value, int min, int max, const char* format = "%d");
bool sliderFloat(const char* label, float& value, float min, float max, const char* format = "%.2f");
bool tab(const char* label, bool selected, const ImVec2& size);
bool selectable(const char* label, bool selected, ImGuiSelectableFlags flags = 0,
                const ImVec2& size = ImVec2(0, 0));
// One settings row: label and description on the left, the control drawn
// by `body` (given the control width) on the right, or below when narrow.
void formRow(const char* label, const char* description, const std::function<void(float)>& body);
bool toggle(const char* label, bool& value);

// Black or white for text drawn over `color` (composited at its alpha times
// the surface opacity over the panel colour).
ImU32 contrastText(const ImVec4& color, float globalAlpha);

}  // namespace UIWidgets
