#pragma once
// The lifecycle tour: a self-test compiled into the program that plays whole
// sessions through the interface's own Actions (save and load states,
// Resume, close, frame step, mute, open media) and checks after each one
// that the session, Auto-state and pause-ownership rules hold. The shell
// asks it once a frame for the Action to dispatch while a scenario is set;
// it ends the run with a verdict line, a report file and the loop's flag
// cleared.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ui/app_ui.h"

class Genesis;
struct AppConfig;

class GuiLifecycleTour {
 public:
  // What the shell shows the tour each frame; the two paths point at the
  // shell's strings for the call only.
  struct Observation {
    bool sessionActive = false;
    bool autoSaveOnLeave = false;
    int32_t videoStandard = 0;  // 0 auto, 1 NTSC, 2 PAL
    const std::string* sessionPath = nullptr;
    int32_t sessionType = 0;  // AppUI::RecentSessionType
    const std::string* sessionSecondaryPath = nullptr;
    float audioStreamGain = -1.0f;  // -1: no stream
    bool muted = false;
    bool dummyAudioDriver = false;
    uint64_t previewTexture = 0;
    int32_t previewTextureWidth = 0, previewTextureHeight = 0;
    float previewRectX = 0, previewRectY = 0, previewRectWidth = 0, previewRectHeight = 0;
    uint64_t previewRenderCount = 0;
    // The presentation-shader panel is open (the shell's picture record
    // keeps that flag, not the interface).
    bool shaderLabOpen = false;
  };
  using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

  // `keepRunning` is the shell's main-loop flag; `completeDiscPicker`
  // answers the pending swap-disc dialog with a path, `resyncUi` brings the
  // in-game menu up to date (opening it over a running game pauses it).
  GuiLifecycleTour(AppUI& app, Genesis& genesis, AppConfig& config, bool& keepRunning,
                   std::function<void(const std::string&)> completeDiscPicker,
                   std::function<void()> resyncUi);
  GuiLifecycleTour(const GuiLifecycleTour&) = delete;
  GuiLifecycleTour& operator=(const GuiLifecycleTour&) = delete;

  // Once a frame while a scenario is set: the Action to dispatch in place of
  // the interface's (type 0: none).
  AppUI::Action nextAction(Observation observation);
  // The file-drop scenarios' frame: twelve synthetic drop batches, one at a
  // time, each checked on the frame after it was pushed.
  AppUI::Action nextFileDropAction(Observation observation);
  // The verdict: printed, written to the report files, the loop ended.
  void finishGuiLifecycleTour(bool passed, const std::string& detail);
  // The whole file; empty when it cannot be opened.
  static std::vector<uint8_t> readGuiLifecycleFile(const std::filesystem::path& path);

  // The run ended with a failing verdict (the program's exit status says
  // so).
  bool failed() const { return state == kFinished && !passedVerdict; }
  bool running() const { return state != kFinished; }

  static constexpr int32_t kFinished = 90;
  // Tests move time on without waiting; the real steady clock by default.
  SteadyClock clock = [] { return std::chrono::steady_clock::now(); };

  // The scenario's progress: 0 set-up, 1-89 its states, 90 finished.
  int32_t state = 0;
  int32_t lastObservedState = kFinished;
  std::chrono::steady_clock::time_point stateEnteredAt{};
  int64_t lastCoreFrame = 0;
  int64_t expectedFrame = 0;
  int32_t resumeWaitFrames = 0;
  int64_t baselineRenderCount = 0, lastRenderCount = 0;
  int32_t pictureStage = 0;  // 0-6: none, composite, zozuredidaru, split-zero/half/full, split-disabled
  bool nativeDragChecked = false, nativeGameplayDragChecked = false;
  float picturePointer[2] = {0, 0};  // window coordinates of the synthetic mouse
  int32_t stableFrames = 0;
  // The preview as the current stage captured it.
  struct CapturedPreview {
    uint64_t texture = 0;
    int32_t width = 0, height = 0;
    float rect[4] = {0, 0, 0, 0};  // framebuffer pixels
  } capturedPreview;
  std::string pictureImagePath;
  std::vector<std::string> pictureStages;  // one compact JSON text per stage
  std::string startupRomPath;
  std::string slot1StatePath, autoStatePath, isolatedAutoPath, secondAutoStatePath, missingTrackCuePath,
      staleDiscPath, selectedBiosPath, changedTopologyAutoPath, invalidAutoPath, incompatibleAutoPath,
      savedMcdBiosDirectory;
  std::vector<uint8_t> recordedAutoBytes;
  int64_t frameStampA = 0, frameStampB = 0;
  std::vector<std::string> fileDropFixtures;  // empty until the set-up wrote them
  int64_t fileDropStep = 0;                   // 12: every case done
  bool fileDropQueued = false;
  std::chrono::steady_clock::time_point fileDropStartedAt{};

 public:
  // The recents scans over "recent_roms.txt" (an unreadable file reads as
  // empty): a line naming the startup ROM's file and the stale disc; a
  // line of that ROM with a 128 KiB RAM cart, the 32X and the selected
  // BIOS; a line naming both the second ROM and the stale disc.
  bool swapRecorded() const;
  bool hardwareRecorded() const;
  bool priorDiscRemembered() const;
  // The launch policy written straight into the settings and the console:
  // no RAM cart, no 32X, the Mega-CD attached (A) or not (B).
  void changeLaunchPolicy(bool attachMcd);

 private:
  AppUI::Action setUp(const Observation& o);
  // Runs state `state`; the set-up hands over to its first state this way.
  AppUI::Action runState(const Observation& o);
  AppUI::Action pictureState(const Observation& o);
  AppUI::Action soundStepState(const Observation& o);
  // The picture controls' Action 56 with the composite amounts replaced.
  AppUI::Action tuningAction(float luma, float chroma, float cross) const;
  // A synthetic left-button event at window coordinates (x, y); false when
  // SDL refused it.
  bool pushMouse(uint32_t type, float x, float y) const;
  // The stable-frame rule: true on the third frame in a row with the same
  // render count.
  bool settled(uint64_t renderCount);
  AppUI::Action normalState(const Observation& o);
  AppUI::Action resumeAndPlayState(const Observation& o);
  AppUI::Action hardCaseState(const Observation& o);
  // State 62: fifteen distinct sessions survive sixteen launches.
  void recentHistoryTest();
  bool autoFileUnchanged() const;
  bool noModalOpen() const;
  // The menu hidden over a running game.
  bool runningUnmenued() const;
  std::string scenarioName() const;

  AppUI& app;
  Genesis& genesis;
  AppConfig& config;
  bool& keepRunning;
  std::function<void(const std::string&)> completeDiscPicker;
  std::function<void()> resyncUi;
  bool passedVerdict = false;
};
