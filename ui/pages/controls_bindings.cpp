// The binding tables, the rebind capture and the binding dialogs.
#include "ui/pages/controls_page.h"

namespace UI::Controls {

const char* consoleButtonLabel(int) {
  return "?";
}
const char* bindableActionLabel(int) {
  return "?";
}
const char* listeningPrompt(AppUI::BindingCaptureMode) {
  return "Press an input.";
}
std::string captureTargetDisplayName(const AppUI::BindingCaptureTarget&) {
  return {};
}
std::string localizedInputSourceDisplayName(const input::InputSource& source) {
  return input::inputSourceDisplayName(source);
}
std::string compactControllerSourceDisplayName(const input::InputSource& source) {
  return input::inputSourceDisplayName(source);
}
void drawPlayerBindingsTable(AppUI&, int, bool, const BindingFrame&) {}
void drawBindingCell(AppUI&, input::InputSource&, const AppUI::BindingCaptureTarget&, const char*,
                     const std::string&, bool, bool, ClearPlacement, const BindingFrame&) {}

}  // namespace UI::Controls

void AppUI::feedInputForRebind(const input::InputSource&) {}
void AppUI::saveEditedBindings() {}
void AppUI::drawInputBindingModals() {}
