#pragma once
// How the shell shows a native file or folder dialog, and the scripted
// launcher that tests and zudarodi-actions answer from a thread of their own.
#include <SDL3/SDL.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// How the shell shows a native dialog. Empty members call SDL; tests and
// zudarodi-actions install their own and answer from a thread of their own.
// Every dialog carries a title of the program's own: without one the
// desktop names the window after the helper that draws it ("zenity").
struct NativeDialogLauncher {
  using FileFn = std::function<void(SDL_DialogFileCallback, void*, SDL_Window*, const SDL_DialogFileFilter*,
                                    int, const char*, bool, const char*)>;
  using FolderFn =
      std::function<void(SDL_DialogFileCallback, void*, SDL_Window*, const char*, bool, const char*)>;
  FileFn openFile;
  FolderFn openFolder;
  void showOpenFile(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                    const SDL_DialogFileFilter* filters, int count, const char* location, bool many,
                    const char* title) const;
  // Titled with the program's name: the folders it asks for are many, and
  // the page that asked names which one.
  void showOpenFolder(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                      const char* location, bool many) const;
};

// The title of the folder dialog.
inline constexpr const char* kFolderDialogTitle = "ZudaroDI";

// What a dialog answered, read from SDL's file list once for every dialog.
// A null list is a failure (SDL's error says why). A cancel is a list with
// no name: the desktop portal gives an empty list, zenity one empty name,
// so an empty name is never taken as a choice. Every dialog asks for one
// name, and zenity's answer reaches SDL split at its line breaks: a name
// holding one arrives as several, so more than one entry is refused rather
// than cut to its first. A folder is taken only when it exists and is
// named from the root (the file dialogs' files go to the load, which
// words their own errors).
struct DialogAnswer {
  enum Kind { Failed, Cancelled, Chosen, Refused };
  Kind kind = Cancelled;
  std::string path;   // Chosen: the one name
  std::string error;  // Failed: SDL's text; Refused: the status saying why
};
enum class DialogChoice { File, Folder };
DialogAnswer readDialogAnswer(const char* const* filelist, DialogChoice choice);

// A dialog's starting place as handed over: an existing folder ends in a
// separator, so that zenity opens inside it rather than in its parent with
// the folder selected. A file, a folder not made yet (its parent is the
// nearest place to start) and none stay as they are.
std::string dialogLocation(const std::string& location);

// A launcher that only records what was asked; answer() later calls the
// oldest unanswered dialog's callback from a new thread (joined before it
// returns), as the desktop portal would.
class ScriptedDialogLauncher {
 public:
  struct Request {
    bool folder = false;
    std::vector<std::pair<std::string, std::string>> filters;  // name, pattern
    std::string location;
    std::string title;
    SDL_DialogFileCallback callback = nullptr;
    void* userdata = nullptr;
  };
  void install(NativeDialogLauncher& launcher);
  // A chosen path, a cancel (neither given) or a failure (error given).
  // False when no dialog is waiting.
  bool answer(std::optional<std::string> path, std::optional<std::string> error = std::nullopt);
  size_t shown() const;
  size_t waiting() const;
  Request last() const;

 private:
  void record(const Request& r);
  mutable std::mutex mutex;
  std::deque<Request> open;
  std::vector<Request> all;
};
