// The interface's copies of the shell's input settings.
#include "ui/app_ui.h"

void AppUI::setInputBindingStatus(const std::string& text, bool ok) {
  inputBindingStatus = text;
  inputBindingStatusOk = ok;
  inputBindingStatusSeconds = 3.0f;
  bindingFeedbackTarget = {};
  setStatus(text, 3.0f);
}
