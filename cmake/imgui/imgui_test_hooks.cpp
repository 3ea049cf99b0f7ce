#include "imgui_test_hooks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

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
  if (const ImGuiWindow* w = ctx->CurrentWindow) {
    r.window = w->ID;
    // Empty while Begin records the window itself (named by its label).
    r.scope = w->IDStack.empty() ? 0 : w->IDStack.back();
  }
  if (log->pendingId == id) {
    r.label = std::move(log->pendingLabel);
  }
  log->pendingId = 0;
  log->pendingLabel.clear();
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
  // Not added yet (a tab item names itself first): the label waits for the
  // item. The flags ImGui passes then are the item before's, so none are kept.
  log->pendingId = id;
  log->pendingLabel = label ? label : "";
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

const ImGuiTestItemRecord* imguiTestFindItem(const ImGuiTestItemLog& log, const std::string& spec) {
  std::string label = spec;
  int nth = 0;
  const size_t hash = spec.rfind('#');
  if (hash != std::string::npos && hash + 1 < spec.size() && (hash == 0 || spec[hash - 1] != '#') &&
      std::isdigit(static_cast<unsigned char>(spec[hash + 1]))) {
    label = spec.substr(0, hash);
    nth = std::atoi(spec.c_str() + hash + 1);
  }
  const auto byId = [&label](const ImGuiTestItemRecord& r) {
    return r.scope != 0 && ImHashStr(label.c_str(), 0, r.scope) == r.id;
  };
  int left = nth;
  for (const ImGuiTestItemRecord& r : log.items) {
    const size_t id = r.label.find("###");
    const bool named = r.label.empty() ? byId(r)
                                       : r.label == label || r.label.substr(0, id) == label ||
                                             (id != std::string::npos && r.label.substr(id + 3) == label);
    if (named && left-- == 0) {
      return &r;
    }
  }
  // None named so: by id alone, labelled items too, so that the English
  // "text###id" finds a translated item ("メモリ###Memory"). Not before:
  // rows that share an "###id", each in a scope of its own, are told apart
  // by their labels.
  if (left == nth) {
    for (const ImGuiTestItemRecord& r : log.items) {
      if (byId(r) && nth-- == 0) {
        return &r;
      }
    }
  }
  return nullptr;
}

ImGuiTestReach imguiTestReachItem(ImGuiContext* ctx, const ImGuiTestItemRecord* found,
                                  const ImGuiTestItemLog* before, bool centre) {
  ImGuiContext& g = *ctx;
  if (found && before) {
    const auto same = [found](const ImGuiTestItemRecord& r) {
      return r.id == found->id && r.rect.Min.x == found->rect.Min.x && r.rect.Min.y == found->rect.Min.y &&
             r.rect.Max.x == found->rect.Max.x && r.rect.Max.y == found->rect.Max.y;
    };
    if (std::none_of(before->items.begin(), before->items.end(), same)) {
      return ImGuiTestReach::Wait;
    }
  }
  if (found) {
    ImGuiWindow* window = ImGui::FindWindowByID(found->window);
    const ImVec2 middle = found->rect.GetCenter();
    bool visible = true;
    // Only child windows are clipped by the window around them.
    for (const ImGuiWindow* w = window; w;
         w = (w->Flags & ImGuiWindowFlags_ChildWindow) ? w->ParentWindow : nullptr) {
      visible = visible && w->InnerClipRect.Contains(middle);
    }
    if (!window || (visible && !centre)) {
      return ImGuiTestReach::Visible;
    }
    if (centre) {
      // The nearest window around it that scrolls brings it to its middle.
      ImGuiWindow* w = window;
      while (w->ScrollMax.y <= 0.0f && (w->Flags & ImGuiWindowFlags_ChildWindow) && w->ParentWindow) {
        w = w->ParentWindow;
      }
      const float to = std::clamp(w->Scroll.y + middle.y - w->InnerRect.GetCenter().y, 0.0f, w->ScrollMax.y);
      if (std::abs(to - w->Scroll.y) >= 1.0f) {
        ImGui::SetScrollY(w, to);
        return ImGuiTestReach::Wait;
      }
    }
    // The item's window and those around it scroll as keyboard navigation
    // scrolls them; no movement left means it cannot be shown better.
    const ImVec2 delta = ImGui::ScrollToRectEx(window, found->rect, ImGuiScrollFlags_KeepVisibleCenterY);
    if (!visible && (std::abs(delta.x) >= 1.0f || std::abs(delta.y) >= 1.0f)) {
      return ImGuiTestReach::Wait;
    }
    return visible ? ImGuiTestReach::Visible : ImGuiTestReach::Stuck;
  }
  if (g.OpenPopupStack.Size > 0) {
    return ImGuiTestReach::Wait;  // a popup's items are clipped in the frame it appears
  }
  ImGuiWindow* page = nullptr;
  for (ImGuiWindow* w : g.Windows) {
    if (w->Active && !w->Hidden && !(w->Flags & ImGuiWindowFlags_Popup) && w->ScrollMax.y > 0.0f &&
        w->Scroll.y < w->ScrollMax.y && (!page || w->InnerRect.GetArea() > page->InnerRect.GetArea())) {
      page = w;
    }
  }
  if (!page) {
    return ImGuiTestReach::Stuck;
  }
  ImGui::SetScrollY(page, std::min(page->Scroll.y + page->InnerRect.GetHeight() * 0.75f, page->ScrollMax.y));
  return ImGuiTestReach::Wait;
}

void ImGuiTestPointer::clickItem(const std::string& spec, ImGuiMouseButton button) {
  phase_ = Phase::Reach;
  spec_ = spec;
  button_ = button;
  waited_ = 0;
  searched_ = false;
}

ImGuiTestPointer::Click ImGuiTestPointer::nextFrame(ImGuiContext* ctx, const ImGuiTestItemLog& last,
                                                    const ImGuiTestItemLog* before) {
  // The frames a click may wait for its item to come into view, and those
  // it waits before scrolling for one not drawn (what a click just before
  // opens shows a frame or two later).
  constexpr int kReachFrames = 60, kSettleFrames = 2;
  switch (phase_) {
    case Phase::Reach: {
      const ImGuiTestItemRecord* found = imguiTestFindItem(last, spec_);
      if (!found && waited_ < kSettleFrames) {
        ++waited_;
        return Click::Wait;
      }
      searched_ = searched_ || !found;
      if (imguiTestReachItem(ctx, found, before, searched_) == ImGuiTestReach::Wait &&
          ++waited_ <= kReachFrames) {
        return Click::Wait;
      }
      if (!found) {
        phase_ = Phase::None;
        return Click::Missing;
      }
      moveTo(found->rect.GetCenter());
      phase_ = Phase::Rest;
      return Click::Wait;
    }
    case Phase::Rest: phase_ = Phase::Press; return Click::Wait;
    case Phase::Press: phase_ = Phase::Release; return Click::Last;
    default: return Click::Missing;
  }
}

void ImGuiTestPointer::apply(ImGuiIO& io) {
  if (placed_) {
    io.AddMousePosEvent(at_.x, at_.y);
  }
  if (phase_ == Phase::Press) {
    io.AddMouseButtonEvent(button_, true);
  } else if (phase_ == Phase::Release) {
    io.AddMouseButtonEvent(button_, false);
    phase_ = Phase::None;
  }
}

std::string imguiTestSelectedTabs(ImGuiContext* ctx) {
  ImGuiContext& g = *ctx;
  std::vector<ImGuiTabBar*> bars;
  for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
    ImGuiTabBar* bar = g.TabBars.TryGetMapData(i);
    if (bar && bar->CurrFrameVisible == g.FrameCount) {
      bars.push_back(bar);
    }
  }
  std::sort(bars.begin(), bars.end(), [](const ImGuiTabBar* a, const ImGuiTabBar* b) {
    return a->BarRect.Min.y != b->BarRect.Min.y ? a->BarRect.Min.y < b->BarRect.Min.y
                                                : a->BarRect.Min.x < b->BarRect.Min.x;
  });
  std::string path;
  for (size_t i = 0; i < bars.size(); ++i) {
    ImGuiTabItem* tab = ImGui::TabBarFindTabByID(bars[i], bars[i]->SelectedTabId);
    const char* name = tab ? ImGui::TabBarGetTabName(bars[i], tab) : "-";
    path.append(i ? " > " : "").append(name, ImGui::FindRenderedTextEnd(name));
  }
  return path;
}
