#include "app/relaunch.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <system_error>

#include "config/config_dir.h"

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

bool isRelaunchStatePath(const std::string& path) {
  const std::filesystem::path own = relaunchStatePath();
  if (own.empty() || path.empty()) return false;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(path, own, ec);
  return !ec && same;
}
