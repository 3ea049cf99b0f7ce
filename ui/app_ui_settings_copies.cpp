// The interface's copies of the shell's input settings.
#include "ui/app_ui.h"

void AppUI::setInputBindingStatus(const std::string& text, bool ok) {
  controls.inputBindingStatus = text;
  controls.inputBindingStatusOk = ok;
  controls.inputBindingStatusSeconds = 3.0f;
  controls.bindingFeedbackTarget = {};
  setStatus(text, 3.0f);
}
