#pragma once
// The main window and what draws into it: the SDL window, the OpenGL
// context with the shell's own GL calls, the window's size and what the
// renderers said about themselves. Start-up opens it; the shutdown closes it.
#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The window's back buffer as RGB bytes, bottom row first as OpenGL reads
// it; false (the GL error printed) when the read failed.
bool readOpenGLBackBuffer(const GLFunctions& gl, int width, int height, std::vector<uint8_t>& rgb);
// Those bytes as a binary PPM, top row first; false (printed) when the file
// could not be opened or fully written.
bool writeBackBufferPpm(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
