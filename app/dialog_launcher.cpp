#include "app/dialog_launcher.h"

#include <thread>

void NativeDialogLauncher::showOpenFile(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                                        const SDL_DialogFileFilter* filters, int count, const char* location,
                                        bool many) const {
  if (openFile)
    openFile(callback, userdata, window, filters, count, location, many);
  else
    SDL_ShowOpenFileDialog(callback, userdata, window, filters, count, location, many);
}

void NativeDialogLauncher::showOpenFolder(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                                          const char* location, bool many) const {
  if (openFolder)
    openFolder(callback, userdata, window, location, many);
  else
    SDL_ShowOpenFolderDialog(callback, userdata, window, location, many);
}

void ScriptedDialogLauncher::install(NativeDialogLauncher& launcher) {
  launcher.openFile = [this](SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                             const SDL_DialogFileFilter* filters, int count, const char* location, bool) {
    Request r;
    for (int i = 0; i < count; ++i) r.filters.emplace_back(filters[i].name, filters[i].pattern);
    r.location = location ? location : "";
    r.callback = callback;
    r.userdata = userdata;
    record(r);
  };
  launcher.openFolder = [this](SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                               const char* location, bool) {
    Request r;
    r.folder = true;
    r.location = location ? location : "";
    r.callback = callback;
    r.userdata = userdata;
    record(r);
  };
}

void ScriptedDialogLauncher::record(const Request& r) {
  std::lock_guard<std::mutex> lock(mutex);
  open.push_back(r);
  all.push_back(r);
}

bool ScriptedDialogLauncher::answer(std::optional<std::string> path, std::optional<std::string> error) {
  Request r;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (open.empty()) return false;
    r = open.front();
    open.pop_front();
  }
  std::thread answering([&] {
    if (error) {
      SDL_SetError("%s", error->c_str());
      r.callback(r.userdata, nullptr, -1);
    } else if (path) {
      const char* list[] = {path->c_str(), nullptr};
      r.callback(r.userdata, list, 0);
    } else {
      const char* list[] = {nullptr};
      r.callback(r.userdata, list, -1);
    }
    // SDL keeps the error text in thread-local storage it frees only for its
    // own threads; this one is ours.
    SDL_CleanupTLS();
  });
  answering.join();
  return true;
}

size_t ScriptedDialogLauncher::shown() const {
  std::lock_guard<std::mutex> lock(mutex);
  return all.size();
}

size_t ScriptedDialogLauncher::waiting() const {
  std::lock_guard<std::mutex> lock(mutex);
  return open.size();
}

ScriptedDialogLauncher::Request ScriptedDialogLauncher::last() const {
  std::lock_guard<std::mutex> lock(mutex);
  return all.empty() ? Request{} : all.back();
}
