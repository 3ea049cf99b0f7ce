#pragma once
// The main window and what draws into it: the SDL window, the OpenGL
// context with the shell's own GL calls, the window's size and what the
// renderers said about themselves. Start-up opens it; the shutdown closes it.
#include <SDL3/SDL.h>

#include <array>
#include <string>

#include "render/opengl_functions.h"

struct HostDisplay {
  bool sdlInitialized = false;
  SDL_Window* window = nullptr;
  SDL_WindowID id = 0;
  SDL_GLContext glContext = nullptr;
  GLFunctions gl;  // the shell's own calls: viewport, clear, dump
  bool vulkanLibraryLoaded = false;
  int width = 960, height = 672;
  std::array<std::string, 3> rendererInfoGl;      // version, renderer, vendor
  std::array<std::string, 2> rendererInfoVulkan;  // device, API version
};
