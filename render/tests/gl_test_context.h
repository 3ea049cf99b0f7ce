/*
 * Gives the GL tests a shared context and small offscreen targets to draw into.
 * GLTestContext::get() builds the window, the context and the function table on first use and
 * hands back the same object afterwards; a failed step leaves its reason in error and context
 * null, so a test checks context before it calls through gl. GLCanvas keeps a reference to such a
 * table and must be made and destroyed while the context is current.
 */
#pragma once
// A hidden SDL3 window with an OpenGL 3.2 core context for the GL tests.
// Tests fail (never skip) when no such context can be made, so a run cannot
// pass without drawing.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/opengl_functions.h"

struct GLTestContext {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GLFunctions gl;
  std::string error;

  // The local static is built on the first call, so SDL starts when a test asks for it. A failure
  // is kept too: later calls return the same error without another try.
  static GLTestContext& get() {
    static GLTestContext instance;
    return instance;
  }

 private:
  GLTestContext() {
    if (!SDL_Init(SDL_INIT_VIDEO)) {
      error = std::string("SDL_Init: ") + SDL_GetError();
      return;
    }
    // The attributes come before the window because SDL applies them when it makes the window and
    // its context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("render test", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) {
      error = std::string("SDL_CreateWindow: ") + SDL_GetError();
      return;
    }
    context = SDL_GL_CreateContext(window);
    if (!context) {
      error = std::string("SDL_GL_CreateContext (3.2 core): ") + SDL_GetError();
      return;
    }
    SDL_GL_MakeCurrent(window, context);
    std::string missing;
    if (!loadGLFunctions(gl, &missing)) {
      error = "missing " + missing;
      // A null context lets callers use one check for a failed loader and a failed context.
      context = nullptr;
    }
  }
};

// An RGBA8 texture framebuffer to draw into and read back.
struct GLCanvas {
  GLFunctions& gl;
  GLuint texture = 0, framebuffer = 0;
  int width, height;
  GLCanvas(GLFunctions& functions, int w, int h, GLenum internalFormat = GL_RGBA8)
      : gl(functions), width(w), height(h) {
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The texture has level 0 only, and the default minifying filter wants mipmaps, so without
    // this it would be incomplete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    clear();
  }
  ~GLCanvas() {
    gl.DeleteFramebuffers(1, &framebuffer);
    gl.DeleteTextures(1, &texture);
  }
  void clear() {
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.Viewport(0, 0, width, height);
    // Alpha 1 makes pixels no draw touches read back as 0xFF000000.
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // ARGB words; an offscreen draw holds the picture upright, so row 0 is the top.
  std::vector<uint32_t> read() {
    std::vector<uint32_t> out(size_t(width) * size_t(height));
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    // This format and type put alpha in the top byte and blue in the lowest: opaque red reads as
    // 0xFFFF0000.
    gl.ReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
  }
  // Four floats a pixel in RGBA order, neither clamped nor rounded when the canvas has a float
  // format.
  std::vector<float> readFloat() {
    std::vector<float> out(size_t(width) * size_t(height) * 4);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, out.data());
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
  }
};
