// The cases of handleAppAction that later issues build, each under the name
// its issue fills. They do nothing yet beyond the media guard their actions
// start with, so every type already reaches a case and the settings save.
#include "app/desktop_app.h"
#include "app/session.h"
#include "ui/app_ui.h"

using A = AppUI::ActionType;

// Rewind, fast forward and the timeline: rewind_session.cpp.

// Movie recording, playback and the list: movie_actions.cpp.
