// The Action record and the queue that hands out one Action per frame.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/app_ui.h"

AppUI::Action::Action(Action&& other) noexcept {
  *this = std::move(other);
}

AppUI::Action& AppUI::Action::operator=(Action&& other) noexcept {
  if (this == &other) {
    return *this;
  }
  type = other.type;
  text = std::move(other.text);
  text2 = std::move(other.text2);
  text3 = std::move(other.text3);
  text4 = std::move(other.text4);
  text5 = std::move(other.text5);
  // A moved-from std::string is only "valid but unspecified"; the record
  // promises empty ones.
  other.text.clear();
  other.text2.clear();
  other.text3.clear();
  other.text4.clear();
  other.text5.clear();
  flag = other.flag;
  value = other.value;
  value2 = other.value2;
  value3 = other.value3;
  flag2 = other.flag2;
  floatValue = other.floatValue;
  tuning = other.tuning;
  profileUniforms = other.profileUniforms;
  sampleX = other.sampleX;
  sampleY = other.sampleY;
  sampleWidth = other.sampleWidth;
  sampleHeight = other.sampleHeight;
  sampleProblem = other.sampleProblem;
  sampleRole = other.sampleRole;
  sampleScope = other.sampleScope;
  storageTarget = other.storageTarget;
  layers = other.layers;
  return *this;
}

void AppUI::pushAction(Action action) {
  if (guiTour.keyboardTour) {
    tourMarks().lastActionType = action.type;
    tourMarks().lastActionValue = action.value;
    tourMarks().lastActionFlag = action.flag;
  }
  if (guiTour.active && action.type == OpenRomDialog) {
    return;  // no native dialog may open during a tour
  }
  if (guiTour.keyboardTour) {
    if (action.type == OpenMedia && guiTour.currentStep == 166) {
      if (action.text.size() == libraryPage.librarySelectedPath.size() &&
          action.text == libraryPage.librarySelectedPath) {
        return;
      }
      // The library-navigation step opened something other than the entry
      // it selected: the tour is wrong and must stop at once.
      std::fprintf(stderr,
                   "[GUI-KEYBOARD-TOUR] library-navigation opened %s instead of its selected entry %s\n",
                   action.text.c_str(), libraryPage.librarySelectedPath.c_str());
      std::fflush(stderr);
      std::_Exit(2);
    }
  }
  if (pendingAction.type == 0) {
    pendingAction = std::move(action);
  } else {
    actionQueue.push_back(std::move(action));
  }
}
