#include "app/neighbour_stubs.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <cstdlib>

#include "app/desktop_app.h"
#include "machine/genesis.h"
#include "render/vulkan_context.h"

// ===== Interface foundation (issue 28) =====

bool AppUI::init(SDL_Window* window, SDL_GLContext context, bool vulkan) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  ImGui::StyleColorsDark();
  vulkanBackend = vulkan;
  bool ok = vulkan ? AppUIVulkanImGui::initSdl(window) : ImGui_ImplSDL3_InitForOpenGL(window, context);
  if (ok && !vulkan) ok = ImGui_ImplOpenGL3_Init("#version 150");
  initialized = ok;
  return ok;
}

void AppUI::shutdown() {
  if (!ImGui::GetCurrentContext()) return;
  if (initialized) {
    if (vulkanBackend) {
      if (ImGui::GetIO().BackendRendererUserData) AppUIVulkanImGui::shutdown();
    } else {
      ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui_ImplSDL3_Shutdown();
  }
  ImGui::DestroyContext();
  initialized = false;
}

void AppUI::processEvent(const SDL_Event& event) {
  if (initialized) ImGui_ImplSDL3_ProcessEvent(&event);
}

void AppUI::newFrame() {
  if (vulkanBackend)
    ImGui_ImplVulkan_NewFrame();
  else
    ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  wantsMouse = ImGui::GetIO().WantCaptureMouse;
}

void AppUI::dimBackground() {
  ImDrawList* background = ImGui::GetBackgroundDrawList();
  background->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 0x80000000u);
}

AppUI::Action AppUI::draw() {
  if (visible) {
    // A placeholder card until the menu exists.
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::Begin(
        "ZudaroDI", nullptr,
        ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted("ZudaroDI");
    ImGui::TextUnformatted("No ROM loaded");
    ImGui::End();
  }
  return {};
}

void AppUI::renderDrawData(VkCommandBuffer commandBuffer) {
  ImGui::Render();
  if (!vulkanBackend)
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  else if (commandBuffer)
    ImGui_ImplVulkan_RenderDrawData(ImGui::GetDrawData(), commandBuffer);
}

void AppUI::setVisible(bool show) {
  if (show && !visible) justOpened = true;
  visible = show;
}

void AppUI::setFullscreenResolutions(const std::vector<FullscreenResolution>& list, int selectedIndex,
                                     const std::string& name) {
  fullscreenResolutions = list;
  fullscreenResolutionIndex = selectedIndex;
  displayName = name;
}

void AppUI::drawFPSOverlay(const PerformanceStats& stats, ProfilerMode mode) {
  ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_Always);
  ImGui::SetNextWindowBgAlpha(0.6f);
  ImGui::Begin("##FPSOverlay", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::Text("%d FPS  %.2f ms", stats.fps, stats.frame);
  if (mode == ProfilerMode::Detailed) {
    ImGui::Text("emu %.2f  68K %.2f  Z80 %.2f  VDP %.2f", stats.emulation, stats.m68k, stats.z80, stats.vdp);
    ImGui::Text("YM %.2f  PSG %.2f  mix %.2f  cheats %.2f", stats.ym2612, stats.psg, stats.mix, stats.cheats);
    ImGui::Text("render %.2f  UI %.2f  swap %.2f  idle %.2f", stats.render, stats.ui, stats.swap, stats.idle);
  }
  ImGui::End();
}

void AppUI::drawStatusOverlay() {
  if (statusTime <= 0 || statusText.empty()) return;
  statusTime -= ImGui::GetIO().DeltaTime;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y - 24), ImGuiCond_Always, ImVec2(0.5f, 1.0f));
  ImGui::Begin("##Status", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted(statusText.c_str());
  ImGui::End();
}

// ===== Action dispatch and the session (issue 30) =====

void handleAppAction(DesktopApp&, const AppUI::Action&) {}

bool leaveSession(DesktopApp& app, bool forceAutoState) {
  if (!app.mediaLoaded) return true;
  std::string error;
  if (!app.console->savePersistentMemory(&error))
    std::printf("Failed to save persistent memory: %s\n", error.c_str());
  if (forceAutoState || app.vars.auto_save_state)
    app.console->saveState(0, app.console->framePicture().pixels);
  return true;
}

bool loadMediaIntoFreshGenesis(DesktopApp& app, const std::string& path, const char* lockOnPath, bool,
                               std::string& error) {
  auto fresh = std::make_unique<Genesis>();
  fresh->storagePaths = app.storage;
  fresh->setMarsBiosDirectory(app.vars.mars_bios_dir);
  fresh->setMcdBiosDirectory(app.vars.mcd_bios_dir);
  fresh->setCartridgeHardwareDirectory(app.vars.cartridge_hardware_dir);
  fresh->setAudioSampleRate(app.audioRate);
  const bool ok = lockOnPath ? fresh->loadLockOn(path.c_str(), lockOnPath) : fresh->loadROM(path.c_str());
  if (!ok) {
    error = fresh->loadError;
    return false;
  }
  app.console = std::move(fresh);
  app.console->setPortDevice(0, app.vars.port1_device);
  app.console->setPortDevice(1, app.vars.port2_device);
  app.console->setVideoStandard(resolveVideoStandard(app.vars.video_standard, *app.console));
  app.mediaLoaded = true;
  if (app.debugger) app.debugger->console = app.console.get();
  app.refreshFrameTiming();
  app.updateWindowTitle();
  return true;
}

void captureRewindFrame(DesktopApp&, bool, bool) {}
void configureRewindBudget(DesktopApp&, bool, bool) {}
void resetRewindHistory(DesktopApp& app) {
  if (app.rewind) app.rewind->clear();
}
bool saveRecordedMovie(DesktopApp&) {
  return true;
}
void refreshCheatList(DesktopApp&) {}
void refreshRamSearchResults(DesktopApp&) {}
void refreshMovieList(DesktopApp&) {}
void refreshSaveSlotInfo(DesktopApp&) {}
void pumpDiscExtractionJob(DesktopApp&) {}

// ===== GUI self-test tours =====

int GuiTour::parseCaptureScaleEnv() {
  const char* text = std::getenv("ZUDARODI_GUI_CAPTURE_SCALE");
  const int value = text ? std::atoi(text) : 0;
  if (value < 1) return 5;
  return value == 1 ? 2 : value;
}
