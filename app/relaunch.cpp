#include "app/relaunch.h"

#include <SDL3/SDL.h>

#include <cstdio>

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
