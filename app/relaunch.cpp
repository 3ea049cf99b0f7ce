#include "app/relaunch.h"

#include <SDL3/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "config/config_dir.h"
#include "config/user_file.h"

int relaunchAfterRun(int result, const std::vector<std::string>& restart) {
  if (result != 0) return result;
  if (restart.empty()) return 0;
  std::vector<const char*> args;
  args.reserve(restart.size() + 1);
  for (const std::string& arg : restart) args.push_back(arg.c_str());
  args.push_back(nullptr);
  // No stream redirection: the new process inherits this one's terminal.
  if (SDL_Process* process = SDL_CreateProcess(args.data(), false)) {
    SDL_DestroyProcess(process);  // drops the handle only; the new process runs on
    return 0;
  }
  std::fprintf(stderr, "Failed to restart ZudaroDI: %s\n", SDL_GetError());
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "ZudaroDI restart failed", SDL_GetError(), nullptr);
  return 1;
}

namespace {

// "relaunch-<digits>.state", the names relaunchStatePath gives.
bool isRelaunchName(std::string_view name) {
  constexpr std::string_view kPrefix = "relaunch-", kSuffix = ".state";
  if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix))
    return false;
  const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The configuration folder, absolute and normalised, without a trailing
// separator; empty without one.
std::filesystem::path configFolder() {
  const std::filesystem::path folder = getConfigDir();
  if (folder.empty()) return {};
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(folder, ec);
  if (ec) absolute = folder;
  absolute = absolute.lexically_normal();
  return absolute.has_filename() ? absolute : absolute.parent_path();
}

// The relaunch file `path` names, absolute and normalised; empty when it
// names none. By name: following links or comparing inodes would take a
// player's slot for a relaunch file wherever a link joins the two.
std::filesystem::path relaunchFileNamed(const std::string& path) {
  const std::filesystem::path folder = configFolder();
  if (folder.empty() || path.empty()) return {};
  std::error_code ec;
  std::filesystem::path given = std::filesystem::absolute(path, ec);
  if (ec) return {};
  given = given.lexically_normal();
  if (given.parent_path() != folder || !isRelaunchName(given.filename().native())) return {};
  return given;
}

bool isRegularFile(const std::filesystem::path& path, struct stat& status) {
  return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::filesystem::path relaunchStatePath() {
  const std::filesystem::path folder = configFolder();
  if (folder.empty()) return {};
  return folder / ("relaunch-" + std::to_string(::getpid()) + ".state");
}

bool writeRelaunchStateFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  return UserFile::writeAtomically(path, bytes, error, UserFile::Replace::OwnFile);
}

bool isRelaunchStatePath(const std::string& path) {
  const std::filesystem::path file = relaunchFileNamed(path);
  struct stat status {};
  return !file.empty() && isRegularFile(file, status);
}

void removeRelaunchState(const std::string& path) {
  const std::filesystem::path file = relaunchFileNamed(path);
  struct stat status {};
  if (!file.empty() && isRegularFile(file, status)) ::unlink(file.c_str());
}

void removeStaleRelaunchStates(std::chrono::seconds age) {
  const std::filesystem::path folder = configFolder();
  if (folder.empty()) return;
  const std::time_t now = std::time(nullptr);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path file = it->path().filename();
    std::string_view name = file.native();
    if (name.ends_with(".tmp")) name.remove_suffix(4);
    struct stat status {};
    if (!isRelaunchName(name) || !isRegularFile(it->path(), status)) continue;
    // Either way round: a clock set back leaves files stamped in the future.
    const std::time_t stamp = status.st_mtime;
    const std::chrono::seconds off(stamp > now ? stamp - now : now - stamp);
    if (off > age) ::unlink(it->path().c_str());
  }
}
