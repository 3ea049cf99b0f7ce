#pragma once
// Dear ImGui is compiled with IMGUI_ENABLE_TEST_ENGINE so that tests can find
// controls by label. The hooks record each submitted item into the list a
// test hangs on its context; while ImGuiContext::TestEngineHookItems is false
// (always, outside tests) ImGui does not call them at all.
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"

struct ImGuiTestItemRecord {
  ImGuiID id = 0;
  std::string label;
  ImRect rect;
  ImGuiItemStatusFlags status = 0;
  ImGuiItemFlags itemFlags = 0;  // as submitted (ImGuiItemFlags_Disabled inside a disabled block)
};

struct ImGuiTestItemLog {
  std::vector<ImGuiTestItemRecord> items;
  const ImGuiTestItemRecord* find(const char* label) const {
    for (const ImGuiTestItemRecord& r : items) {
      if (r.label == label) {
        return &r;
      }
    }
    return nullptr;
  }
};

// Starts (log non-null) or stops recording for the context.
inline void imguiTestRecordItems(ImGuiContext* ctx, ImGuiTestItemLog* log) {
  ctx->TestEngine = log;
  ctx->TestEngineHookItems = log != nullptr;
}
