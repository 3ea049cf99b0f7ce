// A file dropped on the window.
#include <filesystem>
#include <system_error>

#include "media/rom_path.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

void AppUI::requestMediaDrop(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p(path);
  const bool regular = std::filesystem::is_regular_file(p, ec);
  if (regular && (RomPath::isSupportedRomPath(p) || RomPath::isSupportedDiscPath(p))) {
    if (menuVisible) {
      if (rewindTimelineOpen) {
        finishRewindTimeline(false, true);
      }
      currentPanel = Library;
      pageFocusRequest = 1;
      pageFocusServed = 0;
    }
    Action action;
    action.type = OpenMedia;
    action.text = path;
    // Dropped between frames: the frame start empties the pending slot, so
    // the Action goes straight to the back of the queue.
    actionQueue.push_back(std::move(action));
    return;
  }
  const bool exists = std::filesystem::exists(p, ec);
  setStatus(exists ? UI::Text::UnsupportedFileType : UI::Text::PathNotFound, 3.0f);
}
