// The screenshot tour's run: start-up from the environment, stepping, and
// each capture's due rule and receipt.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl3.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tours/gui_tour_receipt.h"
#include "tours/screenshot_tour.h"
#include "ui/ui_scale.h"
#include "ui/ui_text.h"

namespace {

void printCaptureFailure(const std::string& reason) {
  std::fprintf(stderr, "[GUI-CAPTURE] FAILED: %s\n", reason.c_str());
  std::fflush(stderr);
}

}  // namespace

ScreenshotTour& ScreenshotTour::install(AppUI& ui) {
  auto tour = std::make_shared<ScreenshotTour>(ui);
  ScreenshotTour& own = *tour;
  ui.installGuiTour(std::move(tour));
  return own;
}

void ScreenshotTour::start() {
  GuiTour::readConfigFromEnv(ui.guiTour);
  GuiTour::Config& c = ui.guiTour;
  if (!c.active) return;
  // The tours that take no capture would only show a refused switch in
  // their exit status: say it and stop before they run.
  if ((c.keyboardTour || c.lifecycleTour) && !c.failureReason.empty()) {
    printCaptureFailure(c.failureReason);
    marks.quitRequested = true;
    return;
  }
  // A lifecycle scenario plays the session itself: no screenshot step is
  // staged and the menu stays closed, or the game it waits on never runs.
  if (c.lifecycleTour) {
    if (c.lifecyclePicture) c.currentStep = GuiTour::NowPlaying;
    return;
  }
  // The sample Auto states' thumbnail, as ARGB words.
  tourSampleThumbnail.clear();
  if (SDL_Surface* bmp = UITheme::loadUiBmp("gui-tour-save-state.bmp")) {
    if (SDL_Surface* abgr = SDL_ConvertSurface(bmp, SDL_PIXELFORMAT_ABGR8888)) {
      if (abgr->w == 320 && abgr->h == 224 && abgr->pixels) {
        tourSampleThumbnail.resize(size_t(320) * 224);
        for (int y = 0; y < 224; ++y) {
          const auto* row = static_cast<const uint8_t*>(abgr->pixels) + size_t(y) * size_t(abgr->pitch);
          for (int x = 0; x < 320; ++x) {
            const uint8_t* p = row + size_t(x) * 4;  // red, green, blue, alpha in memory
            tourSampleThumbnail[size_t(y) * 320 + size_t(x)] =
                uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
          }
        }
      }
      SDL_DestroySurface(abgr);
    }
    SDL_DestroySurface(bmp);
  }
  std::printf("[GUI-TOUR] Capture scale: %dx window (%dx%d gameplay pixels target)\n", c.captureScale,
              320 * c.captureScale, 224 * c.captureScale);
  std::fflush(stdout);
  if (!c.tourDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(c.tourDir, ec);
  }
  ui.menuVisible = true;
  ui.menuJustOpened = true;
  ui.menuFade = 1.0f;
  // The keyboard tour's own first step comes with that tour; until then it
  // stages its first stop like any other step.
  if (c.keyboardTour) {
    // The tour's pad input is synthetic: a real pad must not interfere.
    if (ui.backend != AppUI::Backend::Null)
      ImGui_ImplSDL3_SetGamepadMode(ImGui_ImplSDL3_GamepadMode_Manual, nullptr, 0);
    c.keyboardStop = 0;
    keyboardStage = keyboardAttempts = 0;
    marks.focusLabel.clear();
    previousFocusLabel.clear();
    applyStep(GuiTour::RewindTimeline);
    c.frameInStep = 0;
    c.capturePending = false;
  } else {
    applyStep(c.dumpActive ? c.dumpStep : c.currentStep);
    c.frameInStep = 0;
    c.capturePending = true;
  }
}

void ScreenshotTour::stepByHand(bool back) {
  GuiTour::Config& c = ui.guiTour;
  if (!c.active) return;
  const int next = back ? c.currentStep - 1 : c.currentStep + 1;
  if (next < 0 || next >= GuiTour::kStepCount) return;
  applyStep(next);
  c.frameInStep = 0;
  c.capturePending = true;
}

void ScreenshotTour::tickFrame() {
  GuiTour::Config& c = ui.guiTour;
  if (!c.active) return;
  ++c.frameInStep;
  if (c.keyboardTour) return tickGuiKeyboardTourFrame();
  if (!c.autoAdvance || c.dumpActive || c.frameInStep < c.framesPerStep) return;
  // A step left before its capture was taken would vanish from the run
  // without an image or receipt: that is a failed run, not a passed one.
  if (c.capturePending) {
    if (c.failureReason.empty())
      c.failureReason = std::string("GUI capture was not taken: ") + GuiTour::stepSlug(c.currentStep);
    printCaptureFailure(c.failureReason);
    marks.quitRequested = true;
    return;
  }
  int next = -1;
  if (c.steps.empty()) {
    if (c.currentStep + 1 < GuiTour::kStepCount) next = c.currentStep + 1;
  } else if (size_t(c.stepCursor + 1) < c.steps.size() &&
             c.steps[size_t(c.stepCursor + 1)] < GuiTour::kStepCount) {
    ++c.stepCursor;
    next = c.steps[size_t(c.stepCursor)];
  }
  if (next < 0) {
    if (c.exitWhenDone) marks.quitRequested = true;
    return;
  }
  applyStep(next);
  c.frameInStep = 0;
  c.capturePending = true;
}

namespace {

// The due rule shared by both windows; detached picks whose capture it is.
bool captureDue(const GuiTour::Config& c, bool detachedCapture, bool detachedWindowOpen) {
  if (!c.active || !c.capturePending) return false;
  if (c.frameInStep < c.settleFrames && c.failureReason.empty()) return false;
  const bool belongsToDetached = detachedWindowOpen && c.ownsDebuggerSnapshot;
  return belongsToDetached == detachedCapture;
}

}  // namespace

// The step's image path, its folder made; the step's capture is taken.
static std::string claimCapture(GuiTour::Config& c) {
  std::string path = GuiTour::captureImagePath(c);
  if (!(c.dumpActive && !c.dumpPath.empty()) && !c.tourDir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(c.tourDir, ec);
  }
  c.capturePending = false;
  return path;
}

static bool takeCapture(GuiTour::Config& c, std::string& path) {
  path = claimCapture(c);
  std::printf("[GUI-TOUR] Dump -> %s\n", path.c_str());
  std::fflush(stdout);
  return true;
}

// A run that has already failed (a refused switch, an unknown step) takes no
// picture: its capture is only the receipt that says why.
bool ScreenshotTour::refuseFailedCapture(bool detached) {
  GuiTour::Config& c = ui.guiTour;
  if (c.failureReason.empty()) return false;
  completeDump(GuiTour::ppmPathFor(claimCapture(c)), false, 0, 0, detached, ui.useVulkan ? 2 : 1);
  return true;
}

bool ScreenshotTour::consumeDump(std::string& path) {
  GuiTour::Config& c = ui.guiTour;
  if (!captureDue(c, false, ui.debuggerDetached)) return false;
  if (refuseFailedCapture(false)) return false;
  // A step the window's width cannot show gets a receipt that says so
  // instead of an image of another surface.
  int windowW = 0, windowH = 0;
  if (ui.sdlWindow) SDL_GetWindowSize(ui.sdlWindow, &windowW, &windowH);
  if (!ui.sdlWindow && ImGui::GetCurrentContext()) {
    windowW = int(ImGui::GetIO().DisplaySize.x);
    windowH = int(ImGui::GetIO().DisplaySize.y);
  }
  if (const std::string reason = GuiTour::stepNotShownReason(c.currentStep, windowW);
      !reason.empty() && c.failureReason.empty()) {
    const std::string receiptPath = GuiTour::captureImagePath(c) + ".json";
    nlohmann::json j = nlohmann::json::object();
    j["status"] = "not-shown";
    j["reason"] = reason;
    j["requested"] = {{"state", GuiTour::stepSlug(c.currentStep)}};
    j["observed"] = {{"logical_size", nlohmann::json::array({windowW, windowH})}};
    j["image"] = "";
    c.capturePending = false;
    std::printf("[GUI-TOUR] Not shown: %s\n", reason.c_str());
    std::fflush(stdout);
    if (!c.tourDir.empty() && !(c.dumpActive && !c.dumpPath.empty())) {
      std::error_code ec;
      std::filesystem::create_directories(c.tourDir, ec);
    }
    if (!GuiTour::writeTextFile(receiptPath, GuiTour::receiptText(j))) {
      c.failureReason = "GUI receipt write failed";
      printCaptureFailure(c.failureReason);
      marks.quitRequested = true;
    }
    if (c.dumpActive && c.exitWhenDone) marks.quitRequested = true;
    return false;
  }
  return takeCapture(c, path);
}

bool ScreenshotTour::consumeDetachedDump(std::string& path) {
  if (!captureDue(ui.guiTour, true, ui.debuggerDetached)) return false;
  if (refuseFailedCapture(true)) return false;
  return takeCapture(ui.guiTour, path);
}

void ScreenshotTour::completeDump(const std::string& imagePath, bool writeOk, int width, int height,
                                  bool detached, int rendererKind) {
  GuiTour::Config& c = ui.guiTour;
  if (!c.active) return;
  GuiTour::CaptureFacts f;
  f.language = UI::activeLanguage() == UI::Japanese ? "ja" : "en";
  f.theme = ui.currentThemeId;
  f.opacity = ui.systemCopies.gui_opacity;
  f.preferredScale = ui.scaleMetrics.preferredUiScale;
  f.weatherBackground = ui.weather.weatherBackground;
  f.reduceMotion = ui.reduceMotion;
  f.seed = ui.weather.weatherRandomCounter;
  f.weatherTimeSeconds = ui.weather.weatherClock;
  f.rendererKind = rendererKind;
  f.detached = detached;
  int windowW = 0, windowH = 0;
  if (ui.sdlWindow) SDL_GetWindowSize(ui.sdlWindow, &windowW, &windowH);
  f.hasImGuiContext = ImGui::GetCurrentContext() != nullptr;
  if (f.hasImGuiContext) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiContext& g = *GImGui;
    if (detached || !ui.sdlWindow) {
      windowW = int(ImGui::GetIO().DisplaySize.x);
      windowH = int(ImGui::GetIO().DisplaySize.y);
    }
    f.contextFontSize = style.FontSizeBase;
    f.nativeFrameHeight = g.FontSize + 2.0f * style.FramePadding.y;
    f.contextFontScale = style.FontScaleMain * style.FontScaleDpi;
    f.navigationItemId = g.NavId;
    f.navigationWindow = g.NavWindow ? g.NavWindow->Name : "";
  }
  f.logicalWidth = windowW;
  f.logicalHeight = windowH;
  f.layoutScale = UI::layoutScaleForWindow(windowW, windowH);
  f.uiScale = ui.clampPreferredUIScaleForCurrentWindow(ui.scaleMetrics.preferredUiScale) * f.layoutScale;
  f.identityEnv = std::getenv("ZUDARODI_GUI_CAPTURE_IDENTITY");
  f.matrixPath = std::getenv("ZUDARODI_GUI_CAPTURE_MATRIX");
  f.sourceSha = std::getenv("ZUDARODI_GUI_CAPTURE_SOURCE_SHA");
  f.buildId = std::getenv("ZUDARODI_GUI_CAPTURE_BUILD_ID");

  const GuiTour::Receipt receipt = GuiTour::buildReceipt(c, f, imagePath, writeOk, width, height);
  const bool written = GuiTour::writeTextFile(imagePath + ".json", GuiTour::receiptText(receipt.json));
  if (!receipt.reason.empty() || !written) {
    c.failureReason = receipt.reason.empty() ? "GUI receipt write failed" : receipt.reason;
    printCaptureFailure(c.failureReason);
    marks.quitRequested = true;
  }
  c.capturePending = false;
  if (c.dumpActive && c.exitWhenDone) marks.quitRequested = true;
}
