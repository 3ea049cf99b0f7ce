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
struct NativeDialogLauncher {
  using FileFn = std::function<void(SDL_DialogFileCallback, void*, SDL_Window*, const SDL_DialogFileFilter*,
                                    int, const char*, bool)>;
  using FolderFn = std::function<void(SDL_DialogFileCallback, void*, SDL_Window*, const char*, bool)>;
  FileFn openFile;
  FolderFn openFolder;
  void showOpenFile(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                    const SDL_DialogFileFilter* filters, int count, const char* location, bool many) const;
  void showOpenFolder(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                      const char* location, bool many) const;
};

// A launcher that only records what was asked; answer() later calls the
// oldest unanswered dialog's callback from a new thread (joined before it
// returns), as the desktop portal would.
class ScriptedDialogLauncher {
 public:
  struct Request {
    bool folder = false;
    std::vector<std::pair<std::string, std::string>> filters;  // name, pattern
    std::string location;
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
