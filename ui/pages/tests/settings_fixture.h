#pragma once
// The Settings page (or one of its parts) drawn alone in a host window of a
// chosen size, in the null mode: the Actions a frame queued, what ImGui's
// widgets drew, and the recorded items for clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/pages/pages.h"
#include "ui/tests/menu_test_support.h"
#include "ui/ui_text.h"

namespace settingstest {

struct SettingsHost {
  UiHarness h;
  ScriptedPointer ptr;
  ImVec2 size;
  std::function<void()> drawPage;
  std::string log;
  std::vector<AppUI::Action> acts;  // the Actions of the last frame

  // The display is as tall as the host, so every row can be clicked.
  explicit SettingsHost(ImVec2 hostSize = ImVec2(900, 640), std::function<void()> page = {})
      : h(960, std::max(672, int(hostSize.y))),
        size(hostSize),
        drawPage(page ? std::move(page) : [this] { UI::Pages::drawSettingsPanel(h.ui); }) {
    ptr.attach(h);
    h.ui.currentPanel = AppUI::Settings;
    h.ui.menuVisible = false;  // the host draws the page
    h.recordItems(true);
    h.frame();
  }

  float s() const { return h.ui.uiScale; }

  AppUI::Action frame() {
    h.ui.guiTour.surfaces.clear();
    h.ui.testSeams.drawHook = [this] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(size);
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
      ImGui::Begin("SettingsHost", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
      ImGui::PopStyleVar();
      ImGui::LogToBuffer();
      drawPage();
      log = GImGui->LogBuffer.c_str();
      ImGui::LogFinish();
      ImGui::End();
    };
    h.items.items.clear();
    return frameCollectingActions(h, acts);
  }

  bool logged(const char* text) const { return log.find(text) != std::string::npos; }
  bool surface(const char* slug) const {
    for (const std::string& s : h.ui.guiTour.surfaces)
      if (s == slug) return true;
    return false;
  }
  const ImGuiTestItemRecord* item(const char* label) const {
    if (const ImGuiTestItemRecord* r = h.items.find(label)) return r;
    return control(label);
  }
  // Sliders and combos record no label: found by their id in the section
  // card `card` (a part of the child window's name).
  const char* card = "";
  const ImGuiTestItemRecord* control(const char* label) const {
    ImGuiWindow* w = windowNamed(card);
    if (!w) return nullptr;
    const ImGuiID id = ImHashStr(label, 0, w->ID);
    for (const ImGuiTestItemRecord& r : h.items.items)
      if (r.id == id) return &r;
    return nullptr;
  }

  // Press and release at p over three frames; every Action they gave.
  std::vector<AppUI::Action> clickAt(ImVec2 p) {
    std::vector<AppUI::Action> all;
    ptr.pos = p;
    frame();
    ptr.down = true;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    ptr.down = false;
    frame();
    all.insert(all.end(), acts.begin(), acts.end());
    ptr.pos = ImVec2(-FLT_MAX, -FLT_MAX);
    return all;
  }
  std::vector<AppUI::Action> click(const char* label) {
    const ImGuiTestItemRecord* r = item(label);
    EXPECT_NE(r, nullptr) << label;
    if (!r) return {};
    return clickAt(r->rect.GetCenter());
  }
};

}  // namespace settingstest
