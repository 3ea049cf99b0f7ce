#include "imgui_test_hooks.h"

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, ImGuiID id, const ImRect& bb,
                                 const ImGuiLastItemData* item) {
  auto* log = static_cast<ImGuiTestItemLog*>(ctx->TestEngine);
  if (!log || id == 0) {
    return;
  }
  ImGuiTestItemRecord r;
  r.id = id;
  r.rect = bb;
  r.itemFlags = item ? item->ItemFlags : 0;
  log->items.push_back(r);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label,
                                  ImGuiItemStatusFlags flags) {
  auto* log = static_cast<ImGuiTestItemLog*>(ctx->TestEngine);
  if (!log) {
    return;
  }
  for (auto it = log->items.rbegin(); it != log->items.rend(); ++it) {
    if (it->id == id) {
      it->label = label ? label : "";
      it->status = flags;
      return;
    }
  }
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
  auto* log = static_cast<ImGuiTestItemLog*>(ctx->TestEngine);
  if (!log) {
    return nullptr;
  }
  for (const ImGuiTestItemRecord& r : log->items) {
    if (r.id == id) {
      return r.label.c_str();
    }
  }
  return nullptr;
}
