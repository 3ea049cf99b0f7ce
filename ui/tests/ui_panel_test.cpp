// Registered panels: found by id, drawn only in their own place and in the
// order they registered, and an Action a panel pushes leaves like any
// control's.
#include "ui/ui_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ui/tests/ui_harness.h"

namespace {

struct ProbePanel : UiPanel {
  ProbePanel(const char* name, AppUI::PanelPlace where, std::string& log, int pushType = 0)
      : name(name), where(where), log(log), pushType(pushType) {}
  const char* id() const override { return name; }
  AppUI::PanelPlace place() const override { return where; }
  void draw(UiFrame& frame) override {
    log += name;
    log += ';';
    if (pushType) {
      AppUI::Action a;
      a.type = pushType;
      frame.push(a);
    }
  }
  const char* name;
  AppUI::PanelPlace where;
  std::string& log;
  int pushType;
};

}  // namespace

TEST(UiPanels, RegisteredByUniqueIdAndDrawnInTheirPlaceInOrder) {
  UiHarness h;
  std::string log;
  using Place = AppUI::PanelPlace;
  ASSERT_TRUE(h.ui.registerPanel(std::make_shared<ProbePanel>("b", Place::DebuggerWorkspace, log)));
  ASSERT_TRUE(h.ui.registerPanel(std::make_shared<ProbePanel>("a", Place::OverGame, log)));
  ASSERT_TRUE(h.ui.registerPanel(std::make_shared<ProbePanel>("c", Place::DebuggerWorkspace, log)));
  // A second panel with a taken id is refused and the first one stays.
  EXPECT_FALSE(h.ui.registerPanel(std::make_shared<ProbePanel>("b", Place::OverGame, log)));
  EXPECT_FALSE(h.ui.registerPanel(nullptr));
  ASSERT_NE(h.ui.findPanel("b"), nullptr);
  EXPECT_EQ(h.ui.findPanel("b")->place(), Place::DebuggerWorkspace);
  EXPECT_EQ(h.ui.findPanel("missing"), nullptr);

  h.frame([&] {
    log.clear();
    h.ui.drawPanels(Place::DebuggerWorkspace);
    EXPECT_EQ(log, "b;c;");
    log.clear();
    h.ui.drawPanels(Place::OverGame);
    EXPECT_EQ(log, "a;");
  });
}

TEST(UiPanels, TheGameOverlayPlaceDrawsOnlyWhileTheMenuIsHidden) {
  UiHarness h;
  std::string log;
  h.ui.registerPanel(
      std::make_shared<ProbePanel>("over", AppUI::PanelPlace::OverGame, log, AppUI::Screenshot));
  h.ui.setVisible(true);
  h.frame();
  EXPECT_EQ(log, "");
  h.ui.setVisible(false);
  // The panel's Action leaves through the interface's queue.
  EXPECT_EQ(h.frame().type, AppUI::Screenshot);
  EXPECT_EQ(log, "over;");
}
