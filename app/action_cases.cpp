// The cases of handleAppAction that later issues build, each under the name
// its issue fills. They do nothing yet beyond the media guard their actions
// start with, so every type already reaches a case and the settings save.
#include "app/desktop_app.h"
#include "app/session.h"

using A = AppUI::ActionType;

// Rewind, fast forward and the timeline: rewind_session.cpp.

// Movie recording, playback and the list (movie issue).
void movieAction(DesktopApp& app, const AppUI::Action& action) {
  if (action.type == A::RecordMovie || action.type == A::PlayMovie)
    requireLoadedRom(app.mediaLoaded, *app.ui, "movies");
}

// Video and picture settings (settings issue).
void videoSettingAction(DesktopApp&, const AppUI::Action&) {}

// Storage folders and the add-on folders (storage issue).
void storageFolderAction(DesktopApp&, const AppUI::Action&) {}

// Audio, system, interface, input and update settings (settings issue).
bool settingsAction(DesktopApp&, const AppUI::Action&) {
  return true;
}
