/*
 * Carries a request for a native file or folder dialog to SDL or to an installed replacement, and
 * turns the file list that comes back into a single answer. Both show methods first adjust the
 * starting place through dialogLocation, then pick the route by whether the matching function
 * member is set. The scripted launcher fills those members with functions that queue each request,
 * and answer() later runs the queued callback on another thread. Its two request lists are shared
 * between threads, so they are touched only under its mutex.
 */
#include "app/dialog_launcher.h"

#include <filesystem>
#include <thread>

#include "ui/ui_text.h"

namespace {

// SDL's own open-file and open-folder calls take no title: the same dialog
// through its properties, which do. SDL reads the properties during the
// call; the filters and the callback's data must outlive it, as before.
void showTitled(SDL_FileDialogType type, SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                const SDL_DialogFileFilter* filters, int count, const char* location, bool many,
                const char* title) {
  const SDL_PropertiesID props = SDL_CreateProperties();
  // The folder dialog passes null filters, which leaves both filter properties unset.
  if (filters) {
    SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_FILTERS_POINTER,
                           const_cast<SDL_DialogFileFilter*>(filters));
    SDL_SetNumberProperty(props, SDL_PROP_FILE_DIALOG_NFILTERS_NUMBER, count);
  }
  SDL_SetPointerProperty(props, SDL_PROP_FILE_DIALOG_WINDOW_POINTER, window);
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_LOCATION_STRING, location);
  SDL_SetBooleanProperty(props, SDL_PROP_FILE_DIALOG_MANY_BOOLEAN, many);
  SDL_SetStringProperty(props, SDL_PROP_FILE_DIALOG_TITLE_STRING, title);
  SDL_ShowFileDialogWithProperties(type, callback, userdata, props);
  SDL_DestroyProperties(props);
}

// The two parts are joined with nothing between them, so a text used with a name has to end in its
// own separator.
DialogAnswer refused(const char* why, const char* name = "") {
  DialogAnswer answer;
  answer.kind = DialogAnswer::Refused;
  answer.error = std::string(why) + name;
  return answer;
}

}  // namespace

DialogAnswer readDialogAnswer(const char* const* filelist, DialogChoice choice) {
  DialogAnswer answer;
  if (!filelist) {
    answer.kind = DialogAnswer::Failed;
    // SDL keeps its error text per thread, so this has to run on the thread that called the
    // callback, before another SDL call replaces the text.
    answer.error = SDL_GetError();
    return answer;
  }
  // Counts every entry but keeps the first non-empty one: {""} gives one entry and no name, a
  // cancel, while {"/a", ""} gives two entries and the name "/a", which is refused below.
  size_t entries = 0;
  const char* name = nullptr;
  for (const char* const* entry = filelist; *entry; ++entry) {
    ++entries;
    if (**entry && !name) name = *entry;
  }
  if (!name) return answer;  // cancelled
  // An empty entry beside a name is a split too: a name ending in a line
  // break.
  if (entries > 1)
    return refused(UI::Text::TheDialogAnsweredWithMoreThanOneNameALineBreakInANameSplitsItNothingChanged);
  if (choice == DialogChoice::Folder) {
    const std::filesystem::path folder(name);
    std::error_code ec;
    // Checked first, because the two checks after it would resolve a relative name against the
    // working directory. With the error code they report a failed lookup as false instead of
    // throwing, so it ends in a refusal.
    if (!folder.is_absolute()) return refused(UI::Text::NotAnAbsolutePathNothingChanged, name);
    if (!std::filesystem::exists(folder, ec)) return refused(UI::Text::NoSuchFolderNothingChanged, name);
    if (!std::filesystem::is_directory(folder, ec)) return refused(UI::Text::NotAFolderNothingChanged, name);
  }
  answer.kind = DialogAnswer::Chosen;
  answer.path = name;
  return answer;
}

std::string dialogLocation(const std::string& location) {
  std::error_code ec;
  // The empty test must come first, since back() needs at least one character. An existing folder
  // "/games" becomes "/games/", while "/games/" is returned unchanged.
  if (location.empty() || location.back() == '/' || !std::filesystem::is_directory(location, ec))
    return location;
  return location + '/';
}

void NativeDialogLauncher::showOpenFile(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                                        const SDL_DialogFileFilter* filters, int count, const char* location,
                                        bool many, const char* title) const {
  const std::string start = dialogLocation(location ? location : "");
  // Points into the local string, so it is valid only until this method returns; a replacement
  // that needs the place later must copy it. A null location stays null rather than becoming an
  // empty string.
  const char* at = location ? start.c_str() : nullptr;
  if (openFile)
    openFile(callback, userdata, window, filters, count, at, many, title);
  else
    showTitled(SDL_FILEDIALOG_OPENFILE, callback, userdata, window, filters, count, at, many, title);
}

void NativeDialogLauncher::showOpenFolder(SDL_DialogFileCallback callback, void* userdata, SDL_Window* window,
                                          const char* location, bool many) const {
  const std::string start = dialogLocation(location ? location : "");
  const char* at = location ? start.c_str() : nullptr;
  if (openFolder)
    openFolder(callback, userdata, window, at, many, kFolderDialogTitle);
  else
    showTitled(SDL_FILEDIALOG_OPENFOLDER, callback, userdata, window, nullptr, 0, at, many,
               kFolderDialogTitle);
}

void ScriptedDialogLauncher::install(NativeDialogLauncher& launcher) {
  // The installed functions hold this object's address, so it must outlive their use. Texts are
  // copied, but userdata is kept as a bare pointer and must stay valid until the request is
  // answered.
  launcher.openFile = [this](SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                             const SDL_DialogFileFilter* filters, int count, const char* location, bool,
                             const char* title) {
    Request r;
    for (int i = 0; i < count; ++i) r.filters.emplace_back(filters[i].name, filters[i].pattern);
    r.location = location ? location : "";
    r.title = title ? title : "";
    r.callback = callback;
    r.userdata = userdata;
    record(r);
  };
  launcher.openFolder = [this](SDL_DialogFileCallback callback, void* userdata, SDL_Window*,
                               const char* location, bool, const char* title) {
    Request r;
    r.folder = true;
    r.location = location ? location : "";
    r.title = title ? title : "";
    r.callback = callback;
    r.userdata = userdata;
    record(r);
  };
}

void ScriptedDialogLauncher::record(const Request& r) {
  std::lock_guard<std::mutex> lock(mutex);
  // One list is drained by answer(), the other keeps its entries, so last() still finds a request
  // that has been answered.
  open.push_back(r);
  all.push_back(r);
}

bool ScriptedDialogLauncher::answer(std::optional<std::string> path, std::optional<std::string> error) {
  Request r;
  {
    // The lock ends before the callback runs. A callback that opens another dialog reaches
    // record(), which would wait for this mutex while the join below waits for the callback.
    std::lock_guard<std::mutex> lock(mutex);
    if (open.empty()) return false;
    r = open.front();
    open.pop_front();
  }
  std::thread answering([&] {
    // An error wins over a path when both are given. It is set on this thread so that the callback
    // can read it with SDL_GetError.
    if (error) {
      SDL_SetError("%s", error->c_str());
      r.callback(r.userdata, nullptr, -1);
    } else if (path) {
      // An empty path is delivered as one empty name, which readDialogAnswer takes as a cancel.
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
  // With nothing recorded yet this gives a default Request, as back() must not be called on an
  // empty vector.
  return all.empty() ? Request{} : all.back();
}
