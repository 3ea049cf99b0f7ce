/*
 * Resolves the table of OpenGL entry points by name, stopping at the first required one it cannot
 * find; a build without SDL3 support fails at once.
 */
#include "render/opengl_functions.h"

#ifdef ZUDARODI_HAVE_SDL3
#include <SDL3/SDL_video.h>
#endif

bool loadGLFunctions(GLFunctions& gl, std::string* missing) {
#ifdef ZUDARODI_HAVE_SDL3
#define ZUDARODI_GL_LOAD(type, name)                                   \
  gl.name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)); \
  if (!gl.name) {                                                      \
    if (missing) *missing = "gl" #name;                                \
    return false;                                                      \
  }
  // Returning from inside this expansion leaves earlier entries filled.
  ZUDARODI_GL_FUNCTIONS(ZUDARODI_GL_LOAD)
#undef ZUDARODI_GL_LOAD
  gl.ObjectLabel = reinterpret_cast<PFNGLOBJECTLABELPROC>(SDL_GL_GetProcAddress("glObjectLabel"));
  return true;
#else
  (void)gl;
  if (missing) *missing = "SDL3";
  return false;
#endif
}
