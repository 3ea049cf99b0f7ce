// The interface's registered panels: kept in registration order and drawn
// place by place.
#include "ui/ui_panel.h"

bool AppUI::registerPanel(std::shared_ptr<UiPanel> panel) {
  if (!panel || findPanel(panel->id())) return false;
  panels_.push_back(std::move(panel));
  return true;
}

UiPanel* AppUI::findPanel(std::string_view id) const {
  for (const std::shared_ptr<UiPanel>& p : panels_)
    if (id == p->id()) return p.get();
  return nullptr;
}

void AppUI::drawPanels(PanelPlace place) {
  UiFrame frame(*this);
  // By index: a panel may register another while it draws.
  for (size_t i = 0; i < panels_.size(); ++i) {
    UiPanel& p = *panels_[i];
    if (p.place() == place) p.draw(frame);
  }
}

void AppUI::drawDebuggerPanel() {
  drawPanels(PanelPlace::DebuggerWorkspace);
}

AppUI::Action AppUI::drawDebuggerWindow() {
  pendingAction = Action();
  if (!showWelcome && !showUpdateConsent && !startupModalActive) drawDebuggerPanel();
  return pendingAction;
}
