// The interface object's frame and lifecycle: context, fonts, backends, the
// scale model, the per-frame order, the menu, and textures released only
// once no draw data can refer to them.
#include <SDL3/SDL.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "imgui_impl_opengl3.h"
#include "imgui_impl_sdl3.h"
#include "imgui_internal.h"
#include "ui/app_ui.h"
#include "ui/debugger_link.h"
#include "ui/embedded_ui_assets.h"
#include "ui/font_collection.h"
#include "ui/text_wrap.h"
#include "ui/ui_scale.h"
#include "ui/ui_text.h"
#include "ui/ui_theme.h"

namespace UI {

// A 960 by 672 window is scale 1, and the tighter side decides: 1920 by 1080 gives min(2.0, 1.607)
// = 1.607. A window without a size counts as 1.
float layoutScaleForWindow(int width, int height) {
  if (width <= 0 || height <= 0) {
    return 1.0f;
  }
  const float r = std::min(width / 960.0f, height / 672.0f);
  return std::clamp(r, 0.5f, 1.75f);
}

// Highest user scale a window allows. While the layout scale is not clamped, r / l is 1 and the
// limit is 1.35. Beyond that the user scale takes up what the clamp cut off: at 3840 by 2160, r is
// 3.214 and l is 1.75, so the limit is about 2.48.
float maxUIScaleForWindow(int width, int height) {
  float m = 1.35f;
  if (width > 0 && height > 0) {
    const float r = std::min(width / 960.0f, height / 672.0f);
    const float l = std::clamp(r, 0.5f, 1.75f);
    m = (r / l) * 1.35f;
  }
  return std::clamp(m, 0.5f, 5.0f);
}

// The fixed range applies first and the window's limit second. That limit is itself at least 0.5,
// so the result cannot fall below 0.5.
float clampUIScaleForWindow(float scale, int width, int height) {
  return std::min(std::clamp(scale, 0.5f, 5.0f), maxUIScaleForWindow(width, height));
}

}  // namespace UI

namespace {

constexpr const char* kFontRegular = "fonts/NotoSans-Regular.ttf";
constexpr const char* kFontSemiBold = "fonts/NotoSans-SemiBold.ttf";
constexpr const char* kFontMono = "fonts/NotoSansMono-Regular.ttf";
constexpr const char* kFontJapanese = "fonts/NotoSansJP-Regular.ttf";

// Returns null, with the atlas untouched, when the asset is missing or its face cannot be loaded;
// callers choose the fallback. With merge set, the glyphs go into the font added last instead of
// starting a new one.
ImFont* addAssetFont(const char* name, float px, bool merge, int faceIndex = 0) {
  const EmbeddedUiAssets::Asset asset = EmbeddedUiAssets::find(name);
  if (!asset.data) {
    return nullptr;
  }
  ImFontConfig cfg;
  // The atlas would copy data it does not own (the Japanese face, 19.5 MB,
  // once per merge): it is handed over as owned, so that it reads the
  // embedded bytes in place, and disowned again at once, so that it never
  // frees them. A face the atlas would refuse is not handed over at all: the
  // atlas frees the data of a font it refuses.
  if (!fontFaceLoads(asset.data, asset.size, faceIndex)) {
    return nullptr;
  }
  cfg.FontDataOwnedByAtlas = true;
  cfg.GlyphMaxAdvanceX = FLT_MAX;
  cfg.RasterizerMultiply = 1.0f;
  cfg.MergeMode = merge;
  cfg.FontNo = static_cast<ImU32>(faceIndex);
  std::snprintf(cfg.Name, sizeof(cfg.Name), "%s", name);
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  ImFont* font = atlas->AddFontFromMemoryTTF(const_cast<unsigned char*>(asset.data),
                                             static_cast<int>(asset.size), px, &cfg);
  // The atlas keeps its own copy of cfg, so the ownership flag must be cleared there and not in
  // the local. Matching by data pointer covers each source that reads the same bytes, earlier
  // merges of the Japanese face included.
  for (ImFontConfig& source : atlas->Sources)
    if (source.FontData == asset.data) source.FontDataOwnedByAtlas = false;
  return font;
}

// Merges the Japanese face into the font added last (merge mode always
// targets the atlas's last font).
void mergeJapanese(float px) {
  // Without the Japanese asset the base font simply stays as it is. The face is looked up by name
  // because one font collection holds several.
  const EmbeddedUiAssets::Asset jp = EmbeddedUiAssets::find(kFontJapanese);
  if (jp.data) {
    addAssetFont(kFontJapanese, px, true, fontCollectionFaceIndex(jp.data, jp.size, "Noto Sans CJK JP"));
  }
}

}  // namespace

namespace UI {

// Adds fonts to whichever ImGui context is current, so the caller must select the window's context
// first. No semi-bold face is loaded here: the first two entries of the record are the same font.
UIFontRecord addSeparateWindowFonts() {
  ImFont* regular = addAssetFont(kFontRegular, 26.0f, false);
  // The default font steps in before the merge, so that it receives the Japanese glyphs as well.
  if (!regular) regular = ImGui::GetIO().Fonts->AddFontDefault();
  if (regular) mergeJapanese(26.0f);
  ImFont* mono = addAssetFont(kFontMono, 25.0f, false);
  if (mono)
    mergeJapanese(25.0f);
  else
    mono = regular;
  ImGui::GetIO().FontDefault = regular;
  return {regular, regular, mono};
}

}  // namespace UI

void AppUI::addFonts() {
  // Each distinct font gets the Japanese glyphs once, so each is added and
  // merged before the next is added.
  fonts.regular = addAssetFont(kFontRegular, 26.0f, false);
  if (fonts.regular) {
    mergeJapanese(26.0f);
  }
  fonts.semiBold = addAssetFont(kFontSemiBold, 26.0f, false);
  if (fonts.semiBold) {
    mergeJapanese(26.0f);
  }
  fonts.mono = addAssetFont(kFontMono, 25.0f, false);
  if (fonts.mono) {
    mergeJapanese(25.0f);
  }
  // The regular font is settled first because the other two fall back to it. It borrows the mono
  // face if that loaded, and only when both are missing does ImGui's default font come in, with a
  // status message.
  if (!fonts.regular) {
    fonts.regular = fonts.mono;
  }
  if (!fonts.regular) {
    fonts.regular = ImGui::GetIO().Fonts->AddFontDefault();
    // Must follow AddFontDefault directly, since a merge goes into the font added last.
    mergeJapanese(26.0f);
    setStatus("Bundled UI font missing; using ImGui default", 5.0f);
  }
  if (!fonts.semiBold) {
    fonts.semiBold = fonts.regular;
  }
  if (!fonts.mono) {
    fonts.mono = fonts.regular;
  }
  ImGui::GetIO().FontDefault = fonts.regular;
  // The atlas keeps the address of this member, not a copy, so the object must stay in place for
  // as long as its context lives.
  ImGui::GetIO().Fonts->UserData = &fonts;
}

// The order matters: sdlWindow must be set before updateScaleMetrics, which does nothing without a
// window, and the context must be current before fonts, style and backends are touched.
void AppUI::init(SDL_Window* window, void* glContext, bool vulkan) {
  // CreateContext leaves another current context current: make ours so.
  imguiContext = ImGui::CreateContext();
  ImGui::SetCurrentContext(imguiContext);
  sdlWindow = window;
  useVulkan = vulkan;
  backend = vulkan ? Backend::Vulkan : Backend::OpenGL;
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad |
                    ImGuiConfigFlags_NoMouseCursorChange;
  // Without a file name ImGui neither loads nor saves window layout.
  io.IniFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  addFonts();
  updateScaleMetrics(true);
  initImGuiBackends(window, glContext);
  loadRecentRoms();
  loadBrandTextures();
}

// Same sequence as init(), but with no renderer behind it: the Null backend takes only SDL3's
// platform side and needs no graphics context.
void AppUI::initNull(SDL_Window* window) {
  backend = Backend::Null;
  imguiContext = ImGui::CreateContext();
  ImGui::SetCurrentContext(imguiContext);
  sdlWindow = window;
  useVulkan = false;
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad |
                    ImGuiConfigFlags_NoMouseCursorChange;
  io.IniFilename = nullptr;
  io.ConfigWindowsMoveFromTitleBarOnly = true;
  addFonts();
  updateScaleMetrics(true);
  initImGuiBackends(window, nullptr);
  loadRecentRoms();
  loadBrandTextures();
}

void AppUI::initImGuiBackends(SDL_Window* window, void* glContext) {
  switch (backend) {
    case Backend::Vulkan:
      // Only the SDL3 platform side, as AppUIVulkanImGui::initSdl (render/)
      // does; the renderer sets up and draws the Vulkan backend itself.
      ImGui_ImplSDL3_InitForVulkan(window);
      break;
    case Backend::OpenGL:
      ImGui_ImplSDL3_InitForOpenGL(window, glContext);
      ImGui_ImplOpenGL3_Init("#version 150");
      break;
    case Backend::Null:
      ImGui_ImplSDL3_InitForOther(window);
      // Claims texture support on behalf of the absent renderer, so that ImGui uses its dynamic
      // font atlas. shutdownImGuiBackends() withdraws the flag again.
      ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
      break;
  }
}

// Ends the renderer side only. The SDL3 platform side, common to the three backends, is closed
// later in shutdown().
void AppUI::shutdownImGuiBackends() {
  switch (backend) {
    case Backend::Vulkan:
      // The shell started the Vulkan renderer backend; its hook ends it.
      if (vulkanRendererShutdown && ImGui::GetIO().BackendRendererUserData) vulkanRendererShutdown();
      break;
    case Backend::OpenGL: ImGui_ImplOpenGL3_Shutdown(); break;
    case Backend::Null: ImGui::GetIO().BackendFlags &= ~ImGuiBackendFlags_RendererHasTextures; break;
  }
}

// An override that returns true replaces the real window altogether; one that returns false falls
// through to SDL. The result is false only when there is no window to ask either.
bool AppUI::readWindowMetrics(WindowMetrics& m) const {
  if (scaleMetrics.windowMetricsOverride && scaleMetrics.windowMetricsOverride(m)) {
    return true;
  }
  if (!sdlWindow) {
    return false;
  }
  SDL_GetWindowSize(sdlWindow, &m.width, &m.height);
  SDL_GetWindowSizeInPixels(sdlWindow, &m.pixelWidth, &m.pixelHeight);
  const SDL_DisplayID display = SDL_GetDisplayForWindow(sdlWindow);
  const float scale = display ? SDL_GetDisplayContentScale(display) : 0.0f;
  // SDL reports 0 when it cannot tell the content scale, and that must not reach the density
  // calculation.
  m.displayContentScale = scale > 0.0f ? scale : 1.0f;
  const SDL_WindowFlags flags = SDL_GetWindowFlags(sdlWindow);
  m.hidden = (flags & SDL_WINDOW_HIDDEN) != 0;
  m.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
  return true;
}

// Works from the size that updateScaleMetrics() stored last and asks the window only if none is
// stored yet. Without a window only the fixed range of 0.5 to 5 applies.
float AppUI::clampPreferredUIScaleForCurrentWindow(float scale) const {
  if (!sdlWindow) {
    return std::clamp(scale, 0.5f, 5.0f);
  }
  int w = scaleMetrics.lastWindowWidth, h = scaleMetrics.lastWindowHeight;
  if (w < 1 || h < 1) {
    WindowMetrics m;
    readWindowMetrics(m);
    w = m.width;
    h = m.height;
  }
  return UI::clampUIScaleForWindow(scale, w, h);
}

// Turns window size and preferred scale into uiScale and rebuilds the style. Calls with unchanged
// sizes return early, so a change that leaves the window alone, such as a new preferred scale or
// theme, needs force.
void AppUI::updateScaleMetrics(bool force) {
  if (!sdlWindow) {
    return;
  }
  WindowMetrics m;
  if (!readWindowMetrics(m)) {
    return;
  }
  if (!force && m.width == scaleMetrics.lastWindowWidth && m.height == scaleMetrics.lastWindowHeight &&
      m.pixelWidth == scaleMetrics.lastPixelWidth && m.pixelHeight == scaleMetrics.lastPixelHeight) {
    return;
  }
  // Stored before the clamp below, which reads the window size from these fields.
  scaleMetrics.lastWindowWidth = m.width;
  scaleMetrics.lastWindowHeight = m.height;
  scaleMetrics.lastPixelWidth = m.pixelWidth;
  scaleMetrics.lastPixelHeight = m.pixelHeight;
  // A window 960 units wide with 1920 pixels gives a ratio of 2. The larger of this and the
  // display's content scale counts, held between 1 and 3; a zero width counts as 1.
  const float ratio = m.width >= 1 ? static_cast<float>(m.pixelWidth) / m.width : 1.0f;
  scaleMetrics.pixelDensity = std::clamp(std::max(m.displayContentScale, ratio), 1.0f, 3.0f);
  scaleMetrics.userUiScale = clampPreferredUIScaleForCurrentWindow(scaleMetrics.preferredUiScale);
  scaleMetrics.layoutScale = UI::layoutScaleForWindow(m.width, m.height);
  // In a 1920 by 1080 window a preferred scale of 1.5 is cut to 1.35, and times the layout scale
  // of 1.607 that makes about 2.17. preferredUiScale itself is not lowered, so a larger window can
  // bring it back.
  uiScale = scaleMetrics.userUiScale * scaleMetrics.layoutScale;
  if (ImGui::GetCurrentContext()) {
    UITheme::applyScaledImGuiStyle(ImGui::GetStyle(), scaleMetrics.layoutScale, scaleMetrics.userUiScale);
    ++scaleMetrics.styleRebuilds;
  }
}

// An empty list selects the built-in themes. The forced update then reapplies the scaled style
// even though the window has not changed.
void AppUI::setUIThemes(const std::string& id, const std::vector<UITheme::ThemeDefinition>& themeList) {
  currentThemeId = id;
  themes = themeList.empty() ? UITheme::defaultThemes() : themeList;
  UITheme::applyTheme(currentThemeId, themes);
  updateScaleMetrics(true);
}

// The result is always false, so it tells the caller nothing about whether ImGui used the event.
bool AppUI::processEvent(const SDL_Event& event) {
  ImGui_ImplSDL3_ProcessEvent(&event);
  UI::refreshMousePositionAfterWindowGeometryChange(sdlWindow, event);
  return false;
}

// The settings that override the platform layer come after its NewFrame, which writes the time
// step and gamepad flag itself, and before ImGui::NewFrame, which consumes them.
void AppUI::newFrame() {
  updateScaleMetrics(scaleMetrics.dirty);
  scaleMetrics.dirty = false;
  if (backend == Backend::OpenGL) {
    ImGui_ImplOpenGL3_NewFrame();
  }
  ImGui_ImplSDL3_NewFrame();
  if (testSeams.platformFrameHook) {
    testSeams.platformFrameHook();
  }
  ImGuiIO& io = ImGui::GetIO();
  if (guiTour.keyboardTour) {
    // The SDL3 backend clears this flag when no gamepad is attached, so the tour sets it again
    // each frame.
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
  }
  if (guiTour.deterministicCapture) {
    io.DeltaTime = 1.0f / 60.0f;
  }
  if (GuiTour::screenshotCapture(guiTour)) {
    GuiTour::queueCaptureNavigationInput(guiTour);
  }
  // Comes last so that a fixed step from the test seams wins over the capture's 1/60 second.
  if (testSeams.fixedDeltaTime > 0.0f) {
    io.DeltaTime = testSeams.fixedDeltaTime;
  }
  guiTour.clearFrameRecords();
  weather.weatherDrawn = false;
  ImGui::NewFrame();
  updateReleasedDynamicUserTextures();
}

// Hands out at most one Action per frame. The oldest queued one is taken first, so anything pushed
// while drawing lines up behind it: with A and B queued and C pushed, this frame returns A, and B
// and C follow in the next two.
AppUI::Action AppUI::draw() {
  menuDrawnThisFrame = false;
  tourMarks().focusLabel.clear();
  // Latched once, so an answer given during this frame does not switch the rest of the frame to
  // the normal interface.
  startupModalActive = showWelcome || showUpdateConsent;

  // An empty record has type 0, which pushAction() reads as a free place. Without the reset, last
  // frame's Action would be returned again.
  pendingAction = Action();
  if (!actionQueue.empty()) {
    pendingAction = std::move(actionQueue.front());
    actionQueue.pop_front();
    // The keyboard tour's recorder sees Actions queued behind the frame's
    // (a frame without one must not wipe what it recorded).
    if (guiTour.keyboardTour) {
      tourMarks().lastActionType = pendingAction.type;
      tourMarks().lastActionValue = pendingAction.value;
      tourMarks().lastActionFlag = pendingAction.flag;
    }
  }

  modalCancelConsumed = false;

  const bool modalMode = startupModalActive;
  if (modalMode) {
    if (!gameRunning) {
      drawIdleBackground();
    }
  } else if (!(GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled)) {
    // Ctrl+K (ImGuiMod_Ctrl is Cmd on macOS): exactly that modifier, no
    // repeat, and it must win the global route.
    if (ImGui::Shortcut(ImGuiMod_Ctrl | ImGuiKey_K, ImGuiInputFlags_RouteGlobal)) {
      ImGui::SetKeyOwner(ImGuiMod_Ctrl, ImGui::GetID("##command_palette_chord"),
                         ImGuiInputFlags_LockThisFrame);
      if (timeline.rewindTimelineOpen) {
        finishRewindTimeline(false, true);
      }
      // Must be read before the next line forces the menu open, or it would always record true.
      palette.paletteKeepMenuOpen = menuVisible;
      menuVisible = true;
      palette.paletteOpen = true;
      palette.paletteFocusQuery = true;
      palette.paletteSelection = 0;
      palette.paletteQuery[0] = '\0';
      rebuildCommandPaletteEntries();
      Action opened;
      opened.type = MenuOpened;
      pushAction(std::move(opened));
    }
  }

  const float delta = ImGui::GetIO().DeltaTime;
  if (reduceMotion) {
    if (menuVisible) {
      menuFade = 1.0f;
    }
  } else {
    uiClock += delta;
    if (menuVisible) {
      // A full fade takes 0.15 seconds: at 60 frames per second each frame adds about 0.11, so it
      // ends after nine.
      menuFade = std::min(1.0f, menuFade + delta / 0.15f);
    }
  }

  if (menuVisible) {
    if (!modalMode) {
      drawOverlay();
    }
    menuDrawnThisFrame = true;
    // Tested after drawOverlay(), so that a dialog that used the cancel button during this frame
    // has already set modalCancelConsumed. An open popup or the palette also keeps the press from
    // acting on the menu behind it.
    if (!modalMode && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        !modalCancelConsumed && !palette.paletteOpen &&
        ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false)) {
      handleGamepadCancel();
    }
  } else if (!modalMode) {
    // Back to zero, so that the next opening fades in from the start.
    menuFade = 0.0f;
    if (!gameRunning) {
      drawIdleBackground();
    }
    drawPictureComparisonOverlay();
    drawPointerOverlay();
    drawPanels(PanelPlace::OverGame);
  }
  if (!modalMode && !debuggerDetached) {
    drawDebuggerPanel();
  }
  if (testSeams.drawHook) {
    testSeams.drawHook();
  }

  drawStartupModals();
  if (!modalMode) {
    drawUpdateNotification();
  }
  // Read once everything has been submitted, so that it covers the widgets of this frame.
  valueBeingEdited = ImGui::IsAnyItemActive();
  return pendingAction;
}

// Each press undoes one layer: the rewind timeline, then the opened navigation, then the current
// page, and at the root page the menu itself. From another page during a game the first press goes
// to NowPlaying and the second closes the menu.
void AppUI::handleGamepadCancel() {
  if (timeline.rewindTimelineOpen) {
    finishRewindTimeline(false, !timeline.rewindTimelineMenuWasHidden);
    return;
  }
  if (nav.navOpenAmount > 0.2f) {
    nav.navOpenAmount = 0.0f;
    nav.navDismissed = true;
    nav.navFocusCurrentRow = false;
    return;
  }
  const int root = gameRunning ? NowPlaying : Home;
  if (currentPanel == root) {
    menuVisible = false;
    Action close;
    close.type = CloseMenu;
    pushAction(std::move(close));
    return;
  }
  currentPanel = root;
  pageFocusRequest = gameRunning ? 6 : 1;
  pageFocusServed = 0;
}

void AppUI::drawStartupModals() {
  // A quit asked for over a start-up question whose save failed: its own
  // question takes the question's place until answered, so the way out is
  // never hidden behind the question.
  if (startupModalActive && confirmations.quitFailedModalOpen) {
    drawQuitFailedModal();
    return;
  }
  // The welcome comes first; the consent question waits until showWelcome is off.
  if (showWelcome) {
    drawZozureDidaruWelcomeModal();
  } else if (updates.updateChecksSupported && showUpdateConsent) {
    drawUpdateConsentModal();
  }
}

// Left out while the About page is open, because that page shows the same message and buttons.
void AppUI::drawUpdateNotification() {
  if (!updates.updateChecksSupported || !updates.updateAvailable || (menuVisible && currentPanel == About)) {
    return;
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float s = uiScale;
  // Leaves a margin of 16 on both sides: at scale 1 a work area 400 wide gives 368 instead of 420.
  // The pivot of (1, 1) below pins the lower right corner, so longer text makes the window grow
  // upwards.
  const float width = std::min(420.0f * s, vp->WorkSize.x - 32.0f * s);
  ImGui::SetNextWindowPos(
      ImVec2(vp->WorkPos.x + vp->WorkSize.x - 16.0f * s, vp->WorkPos.y + vp->WorkSize.y - 16.0f * s),
      ImGuiCond_Always, ImVec2(1.0f, 1.0f));
  ImGui::SetNextWindowSize(ImVec2(width, 0.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin("##UpdateNotification", nullptr, flags)) {
    recordGuiTourSurface("update-notification");
    ImGui::PushTextWrapPos(0.0f);
    UI::textWrappedF(UI::tr(UI::Text::UpdateAvailable), updates.availableVersion.c_str());
    ImGui::PopTextWrapPos();
    if (roleButton(UI::Text::OpenDownloadPage, UITheme::Secondary)) {
      Action a;
      a.type = OpenDownloadPage;
      pushAction(std::move(a));
    }
    if (roleButton(UI::Text::Dismiss, UITheme::Secondary)) {
      Action a;
      a.type = DismissUpdateNotice;
      pushAction(std::move(a));
    }
  }
  // Belongs outside the if: ImGui requires End() even when Begin() returns false.
  ImGui::End();
}

// Showing sets menuJustOpened only on a real change from hidden to visible. Hiding always drops
// the open questions, but clears the rewind timeline only if the menu was visible.
void AppUI::setVisible(bool visible) {
  if (visible) {
    if (!menuVisible) {
      menuJustOpened = true;
    }
    menuVisible = true;
    return;
  }
  confirmations.overwriteModalOpen = false;
  confirmations.sessionLeaveModalOpen = false;
  confirmations.quitFailedModalOpen = false;
  confirmations.overwriteClosesMenu = false;
  if (menuVisible) {
    timeline.rewindTimelineOpen = false;
    timeline.rewindTimelineMenuWasHidden = false;
    timeline.rewindTimelineSelection = 0;
    // The textures must be released before the list is cleared, since the items hold the pointers
    // to them.
    for (RewindTimelineItem& item : timeline.rewindTimelineItems) {
      releaseDynamicUserTexture(item.texture);
    }
    timeline.rewindTimelineItems.clear();
    timeline.rewindTimelineItems.shrink_to_fit();
  }
  menuVisible = false;
}

// Replaces the current message. The observer runs after the text is stored, and on each call, even
// if the text is the same.
void AppUI::setStatus(std::string text, float seconds) {
  overlay.statusText = std::move(text);
  overlay.statusSeconds = seconds;
  if (statusObserver) {
    statusObserver(overlay.statusText);
  }
}

// Expects width times height pixels without row padding, and returns null for missing pixels or an
// empty size. The caller keeps the pointer and gives it back through releaseDynamicUserTexture().
ImTextureData* AppUI::createFramebufferTexture(const uint32_t* pixels, int width, int height) {
  if (!pixels || width < 1 || height < 1) {
    return nullptr;
  }
  auto* tex = IM_NEW(ImTextureData)();
  tex->Create(ImTextureFormat_RGBA32, width, height);
  tex->UseColors = true;
  auto* out = static_cast<unsigned char*>(tex->GetPixels());
  // Widened before multiplying, so that the product is not computed in int.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];  // 0xAARRGGBB
    // Shifting makes the byte order independent of the machine: 0xFF102030 is stored as 10, 20,
    // 30, FF, which is red, green, blue, alpha.
    out[i * 4 + 0] = static_cast<unsigned char>(p >> 16);
    out[i * 4 + 1] = static_cast<unsigned char>(p >> 8);
    out[i * 4 + 2] = static_cast<unsigned char>(p);
    out[i * 4 + 3] = static_cast<unsigned char>(p >> 24);
  }
  ImGui::RegisterUserTexture(tex);
  return tex;
}

// Empties the caller's slot and queues the texture for deletion, so a null slot or a second call
// does nothing.
void AppUI::releaseDynamicUserTexture(ImTextureData*& slot) {
  ImTextureData* tex = slot;
  slot = nullptr;
  if (!tex) {
    return;
  }
  // Two slots may hold the same texture; a second record would delete it twice.
  for (const ReleasedTexture& r : releasedTextures) {
    if (r.texture == tex) {
      return;
    }
  }
  // The frame being built may still draw it: destroy it only later.
  tex->WantDestroyNextFrame = true;
  releasedTextures.push_back({tex, 1});
}

// Runs once per frame from newFrame(). A texture released in frame 1 uses up its wait in frame 2
// and is marked for destruction in frame 3; its memory goes once the backend has reported it
// destroyed.
void AppUI::updateReleasedDynamicUserTextures() {
  // The index moves on only when a record stays, because erasing brings the next one into its
  // place.
  for (size_t i = 0; i < releasedTextures.size();) {
    ReleasedTexture& r = releasedTextures[i];
    ImTextureData* tex = r.texture;
    if (!tex) {
      releasedTextures.erase(releasedTextures.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (r.framesToWait >= 1) {
      --r.framesToWait;
      ++i;
      continue;
    }
    // A texture the backend never saw will never be reported as destroyed, so it is deleted here
    // directly.
    const bool neverReachedBackend = tex->TexID == ImTextureID_Invalid && tex->BackendUserData == nullptr &&
                                     tex->Status != ImTextureStatus_OK &&
                                     tex->Status != ImTextureStatus_WantUpdates;
    if (tex->Status == ImTextureStatus_Destroyed || neverReachedBackend) {
      ImGui::UnregisterUserTexture(tex);
      IM_DELETE(tex);
      releasedTextures.erase(releasedTextures.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (tex->WantDestroyNextFrame) {
      if (tex->Status == ImTextureStatus_WantDestroy) {
        // Renderer backends wait for a count above zero before they destroy a texture, which is
        // why the first marking sets it to 1.
        ++tex->UnusedFrames;
      } else {
        tex->SetStatus(ImTextureStatus_WantDestroy);
        tex->UnusedFrames = 1;
      }
    }
    ++i;
  }
}

// Deletes without waiting for a status, so it may run only after the renderer backend has ended,
// as in shutdown().
void AppUI::destroyReleasedDynamicUserTextureRecords() {
  for (ReleasedTexture& r : releasedTextures) {
    if (r.texture) {
      ImGui::UnregisterUserTexture(r.texture);
      IM_DELETE(r.texture);
    }
  }
  releasedTextures.clear();
}

// Both images are tried before the results are combined, so a missing logo does not keep the
// banner from loading. True means at least one is there.
bool AppUI::loadBrandTextures() {
  const bool logo =
      UITheme::loadBmpUserTexture("zudarodi-logo.bmp", brandTextures.logoTexture, brandTextures.logoWidth,
                                  brandTextures.logoHeight, brandTextures.logoAttempted);
  const bool banner = UITheme::loadBmpUserTexture("zudarodi-banner.bmp", brandTextures.bannerTexture,
                                                  brandTextures.bannerWidth, brandTextures.bannerHeight,
                                                  brandTextures.bannerAttempted);
  return logo || banner;
}

void AppUI::releaseBrandTextures() {
  releaseDynamicUserTexture(brandTextures.logoTexture);
  releaseDynamicUserTexture(brandTextures.bannerTexture);
  brandTextures.logoWidth = brandTextures.logoHeight = brandTextures.bannerWidth =
      brandTextures.bannerHeight = 0;
}

// The previews' textures go through the delayed release, since the frame being built may still
// show them; only then is the map emptied.
void AppUI::invalidateSaveStateMedia() {
  recentMedia.saveStateMediaStale = true;
  for (auto& [path, preview] : recentMedia.autoStatePreviews) {
    releaseDynamicUserTexture(preview.texture);
  }
  recentMedia.autoStatePreviews.clear();
}

void AppUI::cancelPendingDebuggerMemoryEdit() {
  if (debuggerLink) debuggerLink->cancelPendingMemoryEdit();
}

void AppUI::resetDebuggerSessionTransientState(uint32_t pc) {
  if (debuggerLink) debuggerLink->resetSessionTransientState(pc);
}

void AppUI::setM68KDebugSnapshot(const M68KDebugSnapshot& snapshot) {
  if (debuggerLink) debuggerLink->setM68KSnapshot(snapshot);
}

// Only queues the textures. Their slots become null, so calling it again is harmless.
void AppUI::releaseUserTextures() {
  for (SaveSlotInfo& slot : saveSlots) {
    releaseDynamicUserTexture(slot.thumbnail);
  }
  for (RewindTimelineItem& item : timeline.rewindTimelineItems) {
    releaseDynamicUserTexture(item.texture);
  }
  releaseDynamicUserTexture(frameSnapshot.frameSnapshotTexture);
  releaseDynamicUserTexture(weather.weatherTexture);
  invalidateSaveStateMedia();
  frameSnapshot.frameSnapshotPixels.clear();
  frameSnapshot.frameSnapshotWidth = frameSnapshot.frameSnapshotHeight = 0;
  releaseControllerTexture();
  releaseBrandTextures();
}

// Order matters: textures are queued while the renderer still exists, the renderer ends, the
// leftover records are freed while the context they are registered with is still alive, and the
// platform side and context go last. A second call finds no context and returns.
void AppUI::shutdown() {
  if (!imguiContext) {
    return;
  }
  // Another window's context may be current, and the calls below act on the current one.
  ImGui::SetCurrentContext(imguiContext);
  cursor.reset();
  releaseUserTextures();
  shutdownImGuiBackends();
  destroyReleasedDynamicUserTextureRecords();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext(imguiContext);
  imguiContext = nullptr;
  // The font pointers died with the context's atlas, which also held the address of this record
  // until then.
  fonts = {};
}
