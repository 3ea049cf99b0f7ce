/*
 * Runs the debugger in an SDL window of its own, with a separate OpenGL context and a separate
 * Dear ImGui context. open builds window, GL context, ImGui context and backends in that order,
 * and close takes them down. In between, processEvent feeds input to that context and render draws
 * and presents one frame of AppUI's debugger. Both libraries work on a current context, so methods
 * that switch it put the earlier ImGui context back and, where given, the main window's GL
 * context. A close request is only noted, for the caller to collect with consumeCloseRequested.
 */
#include "debugger/debugger_window_host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace {

// The three GL calls the window makes itself, fetched once a context exists.
struct WindowGl {
  void (*viewport)(int, int, int, int) = nullptr;
  void (*clearColor)(float, float, float, float) = nullptr;
  void (*clear)(unsigned) = nullptr;
  // Needs a current GL context. Once viewport has been found, none of the three is looked up
  // again.
  bool load() {
    if (!viewport) {
      viewport = reinterpret_cast<void (*)(int, int, int, int)>(SDL_GL_GetProcAddress("glViewport"));
      clearColor =
          reinterpret_cast<void (*)(float, float, float, float)>(SDL_GL_GetProcAddress("glClearColor"));
      clear = reinterpret_cast<void (*)(unsigned)>(SDL_GL_GetProcAddress("glClear"));
    }
    return viewport && clearColor && clear;
  }
};
WindowGl gGl;
constexpr unsigned kColorBufferBit = 0x4000;

// The window id carried by the window, keyboard, text and mouse events; 0
// for every other kind (gamepads, quit, ...).
SDL_WindowID eventWindowId(const SDL_Event& e) {
  const uint32_t t = e.type;
  if (t >= SDL_EVENT_WINDOW_SHOWN && t <= SDL_EVENT_WINDOW_HDR_STATE_CHANGED &&
      t != SDL_EVENT_WINDOW_METAL_VIEW_RESIZED)
    return e.window.windowID;
  switch (t) {
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: return e.key.windowID;
    case SDL_EVENT_TEXT_EDITING: return e.edit.windowID;
    case SDL_EVENT_TEXT_INPUT: return e.text.windowID;
    case SDL_EVENT_MOUSE_MOTION: return e.motion.windowID;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: return e.button.windowID;
    case SDL_EVENT_MOUSE_WHEEL: return e.wheel.windowID;
    // SDL gives no window the id 0, so this value matches none.
    default: return 0;
  }
}

// The window's style from the theme at the user's interface scale, at
// least 24 pixels a frame. The separator thickness is the interface's own
// (at least 1 always).
void rebuildStyle(const AppUI& app) {
  ImGuiStyle& style = ImGui::GetStyle();
  // Starts again from the defaults, because ScaleAllSizes multiplies what is there and this runs
  // every frame: the sizes would otherwise keep growing.
  style = ImGuiStyle();
  UITheme::applyImGuiStyle(style);
  const float scale = app.scaleMetrics.preferredUiScale;
  style.FontSizeBase = 13.0f * scale;
  style.FontScaleMain = 1.0f;
  style.FontScaleDpi = 1.0f;
  style.ScaleAllSizes(scale);
  // At scale 1 the font is 13 pixels, so the padding is at least ceil(5.5) = 6 above and below, 25
  // in all. At scale 2 the term is negative and the theme's padding stays.
  style.FramePadding.y =
      std::max(style.FramePadding.y, std::ceil((24.0f - std::floor(style.FontSizeBase)) * 0.5f));
}

// Makes `context` current on `window` when both are given.
void restoreGl(SDL_Window* window, SDL_GLContext context) {
  if (window && context) SDL_GL_MakeCurrent(window, context);
}

}  // namespace

DebuggerWindowHost::~DebuggerWindowHost() {
  // Without a main window to name, the GL context is not switched back afterwards.
  close(nullptr, nullptr);
}

uint64_t DebuggerWindowHost::nowMs() const {
  return nowMsForTesting ? nowMsForTesting() : SDL_GetTicks();
}

// `format` needs exactly one %s, for SDL's error text. Call it before any clean-up, since further
// SDL calls can replace that text.
void DebuggerWindowHost::failed(const char* format) {
  // One line for a run of failures: the next ones teach nothing new.
  if (!failing) std::printf(format, SDL_GetError());
  std::fflush(stdout);
  failing = true;
  // open refuses to try again until this time, so a caller asking every frame makes one attempt a
  // second.
  retryAtMs = nowMs() + 1000;
}

void DebuggerWindowHost::forgetFailures() {
  failing = false;
  retryAtMs = 0;
}

// Returns true at once if the window exists. On failure nothing half-built is left behind, so a
// later call starts from the beginning.
bool DebuggerWindowHost::open(AppUI& app, SDL_Window* mainWindow, SDL_GLContext mainGlContext) {
  if (window) return true;
  if (failing && nowMs() < retryAtMs) return false;
  window = SDL_CreateWindow(UI::tr(UI::Text::ZudaroDIDebugger), 1400, 900,
                            SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
  if (!window) {
    failed("Debugger window could not be created: %s\n");
    return false;
  }
  windowId = SDL_GetWindowID(window);
  glContext = SDL_GL_CreateContext(window);
  if (!glContext) {
    failed("Debugger OpenGL context could not be created: %s\n");
    SDL_DestroyWindow(window);
    window = nullptr;
    windowId = 0;
    restoreGl(mainWindow, mainGlContext);
    return false;
  }
  failing = false;
  SDL_GL_MakeCurrent(window, glContext);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imguiContext = ImGui::CreateContext();
  ImGui::SetCurrentContext(imguiContext);
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad |
                    ImGuiConfigFlags_NoMouseCursorChange;
  // Keeps ImGui from reading or writing a settings file for this context.
  io.IniFilename = nullptr;
  fonts = {};
  // The font atlas holds the address of this member, so the host must not move in memory while the
  // window is open.
  io.Fonts->UserData = &fonts;
  fonts = UI::addSeparateWindowFonts();
  rebuildStyle(app);
  ImGui_ImplSDL3_InitForOpenGL(window, glContext);
  ImGui_ImplOpenGL3_Init("#version 150");
  // Applies to the GL context current now, so it must come before the main one is restored.
  // Presenting this window then does not wait for the display's refresh.
  SDL_GL_SetSwapInterval(0);
  ImGui::SetCurrentContext(previous);
  restoreGl(mainWindow, mainGlContext);
  closeRequested = false;
  return true;
}

// Can be called in any state, even when nothing is open, since each part is checked before it is
// released.
void DebuggerWindowHost::close(SDL_Window* mainWindow, SDL_GLContext mainGlContext) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (imguiContext) {
    // The OpenGL backend frees its objects in the current context, which therefore has to be this
    // window's.
    if (window && glContext) SDL_GL_MakeCurrent(window, glContext);
    ImGui::SetCurrentContext(imguiContext);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext(imguiContext);
    // The context just destroyed must not be made current again below.
    if (previous == imguiContext) previous = nullptr;
    imguiContext = nullptr;
    fonts = {};
  }
  if (glContext) SDL_GL_DestroyContext(glContext);
  glContext = nullptr;
  // Has to be asked before the window is destroyed, as the focus is gone afterwards.
  if (window && SDL_GetKeyboardFocus() == window) keyboardReturnFrames = 3;
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
  windowId = 0;
  closeRequested = false;
  ImGui::SetCurrentContext(previous);
  restoreGl(mainWindow, mainGlContext);
}

void DebuggerWindowHost::returnKeyboard(SDL_Window* mainWindow) {
  // With the count at 3, the first two calls only count down and the third goes on. That leaves
  // time for the focus to move by itself.
  if (keyboardReturnFrames == 0 || --keyboardReturnFrames > 0 || !mainWindow) return;
  // A window manager hands the keyboard on by itself (raising the game's
  // window only asks one); without one the focus the closed window held
  // goes nowhere, and showing a window is what gives it the focus.
  if (SDL_GetKeyboardFocus() || (SDL_GetWindowFlags(mainWindow) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)))
    return;
  SDL_HideWindow(mainWindow);
  SDL_ShowWindow(mainWindow);
}

// True means the event belongs to this window, even if `forward` is false and ImGui never sees it.
// A close request is noted in both cases.
bool DebuggerWindowHost::processEvent(const SDL_Event& event, bool forward) {
  if (windowId == 0 || eventWindowId(event) != windowId) return false;
  if (forward) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(imguiContext);
    ImGui_ImplSDL3_ProcessEvent(&event);
    ImGui::SetCurrentContext(previous);
  }
  if (event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) closeRequested = true;
  return true;
}

bool DebuggerWindowHost::consumeCloseRequested() {
  const bool requested = closeRequested;
  closeRequested = false;
  return requested;
}

bool DebuggerWindowHost::takesTextInput() const {
  if (!imguiContext) return false;
  // The answer dates from this context's last frame, because ImGui updates WantTextInput in
  // NewFrame.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imguiContext);
  const bool text = ImGui::GetIO().WantTextInput;
  ImGui::SetCurrentContext(previous);
  return text;
}

AppUI::Action DebuggerWindowHost::render(AppUI& app, SDL_Window* mainWindow, SDL_GLContext mainGlContext) {
  AppUI::Action result;
  if (!window) return result;
  const char* title = UI::tr(UI::Text::ZudaroDIDebugger);
  const char* shown = SDL_GetWindowTitle(window);
  // Compared each frame so that the title follows a change of language without being set
  // needlessly.
  if (!shown || std::strcmp(shown, title) != 0) SDL_SetWindowTitle(window, title);

  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(imguiContext);
  SDL_GL_MakeCurrent(window, glContext);
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  if (app.guiTour.deterministicCapture) {
    ImGuiIO& io = ImGui::GetIO();
    // The SDL backend has just set this from the clock, so a fixed step must be written after it
    // and before ImGui::NewFrame.
    io.DeltaTime = 1.0f / 60.0f;
    // As in the main window: no hover of wherever the pointer rests leaks
    // into a capture.
    if (app.guiTour.capturePending) io.AddMousePosEvent(GuiTour::kNoPoint, GuiTour::kNoPoint);
  }
  app.guiTour.clearFrameRecords();
  rebuildStyle(app);
  ImGui::NewFrame();

  result = app.drawDebuggerWindow();

  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window, &width, &height);
  ImGui::Render();
  if (gGl.load()) {
    const ImVec4 surface = UITheme::colorFromU32(UITheme::semanticColor(UITheme::SemanticColor::Surface));
    gGl.viewport(0, 0, width, height);
    gGl.clearColor(surface.x, surface.y, surface.z, 1.0f);
    gGl.clear(kColorBufferBit);
  }
  app.cursor.apply(window, true, UITheme::semanticColor(UITheme::SemanticColor::Accent));
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // A screenshot tour's capture that belongs to this window: its image, then
  // its receipt, on the frame just drawn and before it is presented.
  std::string capture;
  if (app.consumeDetachedGuiTourDump(capture)) {
    capture = GuiTour::ppmPathFor(capture);
    // An empty path, an empty window or no writer makes the capture fail. The failure is still
    // passed on below when the tour owns the snapshot.
    const bool ok = !capture.empty() && width >= 1 && height >= 1 && writeBackBufferPpm &&
                    writeBackBufferPpm(capture, width, height);
    if (app.guiTour.ownsDebuggerSnapshot) app.completeGuiTourDump(capture, ok, width, height, true, 1);
    if (ok) std::printf("Wrote GUI tour dump: %s\n", capture.c_str());
    std::fflush(stdout);
  }
  SDL_GL_SwapWindow(window);

  ImGui::SetCurrentContext(previous);
  restoreGl(mainWindow, mainGlContext);
  return result;
}
