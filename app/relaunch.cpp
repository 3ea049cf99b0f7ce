#include "app/relaunch.h"

#include <SDL3/SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

std::filesystem::path relaunchStatePath() {
  const std::filesystem::path folder = getConfigDir();
  if (folder.empty()) return {};
  // Absolute: the new process may resolve a relative folder elsewhere.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(folder / "relaunch.state", ec);
  return ec ? folder / "relaunch.state" : absolute;
}

bool writeRelaunchStateFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  return UserFile::writeAtomically(path, bytes, error, UserFile::Replace::OwnFile);
}

bool isRelaunchStatePath(const std::string& path) {
  const std::filesystem::path own = relaunchStatePath();
  if (own.empty() || path.empty()) return false;
  // By name: following links or comparing inodes would take a player's slot
  // for this file wherever a link joins the two.
  std::error_code ec;
  const std::filesystem::path given = std::filesystem::absolute(path, ec);
  if (ec || given.lexically_normal() != own.lexically_normal()) return false;
  struct stat status {};
  return ::lstat(own.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void removeRelaunchState() {
  const std::filesystem::path own = relaunchStatePath();
  if (!own.empty()) ::unlink(own.c_str());
}
