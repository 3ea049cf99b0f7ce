// The interface's copies of the shell's video settings.
#include "ui/app_ui.h"

// Replaces the stored resolution list, index and display name together; the stored list itself may
// be passed, which skips the copy.
void AppUI::setFullscreenResolutions(const std::vector<FullscreenResolution>& list, int selectedIndex,
                                     const std::string& displayName) {
  if (&list != &videoCopies.fullscreenResolutions) videoCopies.fullscreenResolutions = list;
  videoCopies.fullscreenResolutionIndex = selectedIndex;
  videoCopies.fullscreenDisplayName = displayName;
}
