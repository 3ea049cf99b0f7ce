#pragma once
// A play page drawn alone in a host window of a chosen size, in the null
// mode: the Actions a frame queued, the texts ImGui drew (its log) and the
// texts drawn straight into draw lists with their rectangles.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/pages/pages.h"
#include "ui/pages/play_pages.h"
#include "ui/tests/menu_test_support.h"
#include "ui/ui_text.h"

namespace pagetest {

struct DrawnText {
  std::string text;
  ImRect rect;
};

struct PageHost {
  UiHarness h;  // 960 x 672 on the dummy display: hosts stay inside it

  ScriptedPointer ptr;
  ImVec2 size;
  std::function<void()> drawPage;   // the page, or a part of it
  std::function<void()> before;     // drawn in the host window ahead of the page
  std::string log;                  // what ImGui's widgets drew, in order
  std::vector<DrawnText> drawn;     // what the page drew into draw lists
  std::vector<AppUI::Action> acts;  // the Actions of the last frame
  bool menuAfter = true;            // the menu flag once the page was drawn

  explicit PageHost(void (*p)(AppUI&), ImVec2 hostSize = ImVec2(900, 640))
      : size(hostSize), drawPage([this, p] { p(h.ui); }) {
    ptr.attach(h);
    h.ui.recentMedia.recentRoms.clear();
    h.ui.menuVisible = false;  // the overlay stays out; the host draws the page
    h.recordItems(true);
    PlayPages::textProbeForTesting = [this](const std::string& t, const ImRect& r) {
      drawn.push_back({t, r});
    };
    h.frame();
  }
  ~PageHost() { PlayPages::textProbeForTesting = nullptr; }
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  float s() const { return h.ui.uiScale; }

  // One frame; returns the first Action the frame gave.
  AppUI::Action frame() {
    h.ui.guiTour.surfaces.clear();
    drawn.clear();
    h.ui.testSeams.drawHook = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("PageHost", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      ImGui::LogToBuffer();
      if (before) before();
      h.ui.menuVisible = true;
      drawPage();
      menuAfter = h.ui.menuVisible;
      h.ui.menuVisible = false;
      log = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    };
    return frameCollectingActions(h, acts);
  }
  int count(int type) const {
    return int(
        std::count_if(acts.begin(), acts.end(), [type](const AppUI::Action& a) { return a.type == type; }));
  }
  bool surface(const char* slug) const {
    const auto& v = h.ui.guiTour.surfaces;
    return std::find(v.begin(), v.end(), slug) != v.end();
  }
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
  std::vector<DrawnText> drawnAs(const std::string& text) const {
    std::vector<DrawnText> out;
    for (const DrawnText& d : drawn) {
      if (d.text == text) out.push_back(d);
    }
    return out;
  }
  const ImGuiTestItemRecord* item(const std::string& label, size_t nth = 0) const {
    size_t seen = 0;
    for (const ImGuiTestItemRecord& r : h.items.items) {
      if (r.label == label && seen++ == nth) return &r;
    }
    return nullptr;
  }
  // The rectangle of tab `index` of the only tab bar drawn.
  ImRect tabRect(int index) const {
    ImGuiContext& g = *GImGui;
    for (int i = 0; i < g.TabBars.GetMapSize(); ++i) {
      if (ImGuiTabBar* bar = g.TabBars.TryGetMapData(i); bar && index < bar->Tabs.Size) {
        const ImGuiTabItem& tab = bar->Tabs[index];
        const ImVec2 min(bar->BarRect.Min.x + tab.Offset, bar->BarRect.Min.y);
        return ImRect(min, ImVec2(min.x + tab.Width, bar->BarRect.Max.y));
      }
    }
    return ImRect();
  }
  // The item recorded just before the one labelled `label` (widgets that
  // report no label of their own).
  const ImGuiTestItemRecord* itemBefore(const std::string& label) const {
    for (size_t i = 1; i < h.items.items.size(); ++i) {
      if (h.items.items[i].label == label) return &h.items.items[i - 1];
    }
    return nullptr;
  }
  // Press and release over the item; the Actions of all the frames.
  std::vector<AppUI::Action> click(const std::string& label, size_t nth = 0, bool twice = false) {
    std::vector<AppUI::Action> all;
    frame();  // the layout as it stands now (an earlier click may have moved it)
    all.insert(all.end(), acts.begin(), acts.end());
    const ImGuiTestItemRecord* r = item(label, nth);
    if (!r) {
      ADD_FAILURE() << "no item " << label;
      return all;
    }
    ptr.pos = r->rect.GetCenter();
    std::vector<bool> steps = {false, true, false};
    if (twice) steps.insert(steps.end(), {true, false});
    for (bool down : steps) {
      ptr.down = down;
      frame();
      all.insert(all.end(), acts.begin(), acts.end());
    }
    return all;
  }
};

inline int countType(const std::vector<AppUI::Action>& all, int type) {
  return int(
      std::count_if(all.begin(), all.end(), [type](const AppUI::Action& a) { return a.type == type; }));
}

struct LanguageScope {
  explicit LanguageScope(int l) { UI::setActiveLanguage(l); }
  ~LanguageScope() { UI::setActiveLanguage(UI::English); }
};

// A 320 x 224 picture for a slot's thumbnail.
inline std::vector<uint32_t> picture(uint32_t colour = 0xFF336699u) {
  return std::vector<uint32_t>(size_t(320) * 224, colour);
}

}  // namespace pagetest
