#pragma once
// The shell's unit of emulation: one console frame with this frame's input
// (a movie's or the user's, with hold-to-toggle and turbo), the capture
// flags, the palette-cycling record and the debugger's stop; the debugger's
// replay hooks and the presentation-shader panel's pause hold.
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/movie_actions.h"
#include "config/settings_types.h"
#include "machine/io_devices.h"
#include "state/movie.h"
#include "state/rewind_manager.h"

class AppUI;
class DebuggerRuntime;
class GameRenderer;
class Genesis;
class HostClock;
class RewindManager;
class RewindSession;
struct AppConfig;
struct AudioDevice;
struct AudioOutputState;
struct FrameHandover;
struct InputRecord;
struct MovieRecord;
struct PacingRecord;
struct RewindScene;

// Face buttons A, B, C, X, Y, Z; everything else passes turbo and toggling.
inline constexpr uint16_t kFaceButtonMask = 0x0770;
inline constexpr uint16_t kNonFaceButtonMask = 0xF88F;
// Left and Right cleared while the Timeline scrubs with them.
inline constexpr uint16_t kWithoutLeftRight = 0xFFF3;

// Turbo phase of frame h: the face buttons are released when
// floor((2h - 2) x rate / fps) is odd, the rate clamped to 5..30.
bool turboReleases(int h, int rateHz, double fps);

struct ToggleState {
  uint16_t previousHeld = 0;
  uint16_t latched = 0;
};
// The mask applied to a port in frame h from the user's held buttons.
uint16_t liveOutputMask(uint16_t held, ToggleState& toggle, bool holdToToggle, bool autoFire, int rateHz,
                        double fps, int h);
// Port 0's mask from a movie in frame h: 0 before the first change and
// from the frame after the last one.
uint16_t moviePlaybackMask(const movie::Movie& movie, int h);

// The changed-CRAM masks of the last eight frames the VDP completed.
struct CramCyclingRing {
  std::array<uint64_t, 8> masks{};
  int index = 0;
  uint64_t combined = 0;
  void push(uint64_t mask);
};

struct SampleFrame {
  int frame = 0;
  std::string outputFolder;
};

// A hold that keeps the game paused while something is open (the menu, the
// start-up modals, the presentation-shader panel), and the console's pause
// value when it began, given back when the hold ends.
struct PauseHold {
  bool held = false;
  bool pausedBefore = false;
};

// The frames the picture-sample capture and the render diagnostics count,
// zeroed together by every load and by Actions 4 and 49.
struct CaptureCounters {
  int sampleFrame = 0;  // emulated frames since the count started
  int presented = 0;    // frames handed to the renderer
};

// The frame loop's own record: the frame counter the input and the movies
// follow, the sample frames due, the palette-cycling ring and the
// debugger's stop.
struct FrameStepState {
  int inputFrameCounter = 0;
  std::vector<SampleFrame> sampleFrames;
  size_t sampleCursor = 0;
  CramCyclingRing cramCycling;
  uint64_t lastFrameSerial = 0;
  bool debuggerStopped = false;
  // Action 18's frame is running.
  bool stepping = false;
  // The Timeline holds Left or Right of port 0 for its scrub.
  bool timelineHoldsDirections = false;
  std::unordered_map<int, RewindManager::FrameInputs> recordedInputs;
};

// What one emulated frame works on: the console and the frame loop's
// record, the capture counters and picture hand-over its capture flags
// follow, the input it applies, the settings of turbo and toggling, the
// debugger's stop, the movies it plays or records, and what the console's
// rate sets (the pacing, the interface's read-out, the rewind spacing).
struct FrameScene {
  Genesis& console;
  FrameStepState& frameStep;
  InputRecord& input;
  const CaptureCounters& captureCounters;
  const GameRenderer* renderer;
  const FrameHandover& handover;
  const AppConfig& vars;
  DebuggerRuntime* debugger;
  MovieScene movieScene;
  PacingRecord& pacing;
  HostClock& clock;
  AppUI& ui;
  RewindSession& rewind;  // its checkpoints' flag follows the debugger's stop
};
void runEmulatedFrame(const FrameScene& scene);
// The console's rate into the pacing, the interface's read-out (`ui` may be
// null) and the rewind history's spacing (`rewind` may be null).
void refreshFrameTiming(const Genesis& console, PacingRecord& pacing, uint64_t now, bool slowMotion,
                        AppUI* ui, RewindManager* rewind);
// The capture flags of the coming frame, and the frame serial it starts from.
void armSampleCapture(Genesis& console, FrameStepState& frameStep, const CaptureCounters& counters,
                      const GameRenderer* renderer, const FrameHandover& handover, bool panelOpen);
void afterEmulatedFrame(const MovieScene& movies, RewindSession& rewind, const RewindScene& scene);
// A replayed frame's recorded input back on the console (and into a
// running recording).
void applyRecordedFrameInputs(Genesis& console, FrameStepState& frameStep, InputRecord& input,
                              MovieRecord& movies, int frame);
// The console's pause and what changes with it: the interface's pending
// memory edit, the debugger's stop and step, the queued sound.
struct PauseEffects {
  Genesis& console;
  AppUI& ui;
  DebuggerRuntime* debugger;
  const AudioDevice& device;
  const AudioOutputState& audio;
};
// The console's pause with the shell's side effects: resuming clears the
// debugger's stop and step state, staying paused clears the audio stream.
void setPausedAndClearAudio(const PauseEffects& effects, bool paused);
// The presentation-shader panel holds the game while it is open over the
// ZozureDidaru shader (not under the Raw bypass).
bool shaderPanelHoldsGame(bool panelOpen, ShaderMode shaderMode, bool shaderBypass);
// Every pass: the panel's hold renewed, or given back (into the menu's
// hold when that one is pending).
void syncMenuPause(const PauseEffects& effects, PauseHold& panel, PauseHold& menuPause, bool panelHolds);
// Whether the console must write its metadata planes this frame: the
// presentation shader, an armed probe or the interface's metadata tools.
bool metadataPlanesWanted(const GameRenderer* renderer, const FrameHandover& handover, bool panelOpen);
// Writes the sample packages that are due after a frame.
void writeDueSampleFrames(FrameStepState& frameStep, CaptureCounters& counters, const Genesis& console);
