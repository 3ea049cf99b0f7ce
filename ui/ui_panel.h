#pragma once
// A panel that lives in the interface without the interface knowing it: it
// registers with AppUI for one place and is drawn there each frame with a
// UiFrame, which carries what a panel may use of the interface (the Action
// queue, the scale, the theme and the texts). AppUI names none of its
// panels; it only draws each place's in the order they registered.
#include <string>

#include "ui/app_ui.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

class UiFrame {
 public:
  explicit UiFrame(AppUI& ui) : ui_(ui) {}
  // Queues an Action the way every control does.
  void push(AppUI::Action action) { ui_.pushAction(std::move(action)); }
  float scale() const { return ui_.uiScale; }
  const std::string& themeId() const { return ui_.currentThemeId; }
  uint32_t colour(UITheme::SemanticColor colour) const { return UITheme::semanticColor(colour); }
  const char* text(const char* english) const { return UI::tr(english); }

 private:
  AppUI& ui_;
};

class UiPanel {
 public:
  virtual ~UiPanel() = default;
  // Unique among the registered panels; AppUI finds a panel by it.
  virtual const char* id() const = 0;
  virtual AppUI::PanelPlace place() const = 0;
  virtual void draw(UiFrame& frame) = 0;
};
