/*
 * Runs the console one emulated frame at a time and keeps everything around a frame in step with
 * it. runEmulatedFrame sets the capture request, advances the input frame counter, puts a movie's
 * or the user's buttons on the ports, runs the frame and then settles timing, the debugger's stop
 * and the palette ring. armSampleCapture and afterEmulatedFrame do the first and last of these
 * jobs around a frame run by their caller, and applyRecordedFrameInputs puts back a recorded
 * frame's input. They share FrameStepState, so its counter, serial and sample cursor must move in
 * that order.
 */
#include "app/frame_step.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/audio_output.h"
#include "app/desktop_app.h"
#include "app/frame_handover.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "input/sdl_input.h"
#include "machine/genesis.h"
#include "machine/io_devices.h"
#include "render/game_renderer.h"
#include "state/rewind_manager.h"
#include "ui/app_ui.h"
#include "ui/zozure_didaru_panel.h"
#include "vision/zozure_didaru_sample.h"

bool turboReleases(int h, int rateHz, double fps) {
  // Written as a negated comparison so that a NaN rate also returns here instead of reaching the
  // division and the cast.
  if (!(fps > 0)) return false;
  const int rate = std::clamp(rateHz, 5, 30);
  // One press and one release make a cycle, hence two phases per cycle. At 60 fps and 15 Hz,
  // frames 1 and 2 give phase 0 (pressed), frames 3 and 4 give phase 1 (released), and frame 5
  // gives phase 2.
  const long long phase = static_cast<long long>(std::floor(double(2 * h - 2) * double(rate) / fps));
  return (phase & 1) != 0;
}

uint16_t liveOutputMask(uint16_t held, ToggleState& toggle, bool holdToToggle, bool autoFire, int rateHz,
                        double fps, int h) {
  uint16_t out = held;
  if (holdToToggle) {
    // Only buttons that went down since the last call flip the latch: with 0x0010 held before and
    // 0x0030 now, this yields 0x0020. A button kept down therefore toggles once.
    const uint16_t pressedNow = uint16_t(held & ~toggle.previousHeld & kFaceButtonMask);
    toggle.latched ^= pressedNow;
    out = uint16_t((held & kNonFaceButtonMask) | toggle.latched);
  } else {
    // Forgetting the latch while the mode is off means that switching it on later starts with no
    // button stuck down.
    toggle.latched = 0;
  }
  // Updated in both modes, so a button already down when toggling is switched on does not count as
  // a new press.
  toggle.previousHeld = held;
  // Turbo cuts the output and not the latch, so a latched button pulses and stays latched.
  if (autoFire && turboReleases(h, rateHz, fps)) out &= kNonFaceButtonMask;
  return out;
}

uint16_t moviePlaybackMask(const movie::Movie& m, int h) {
  // Must come first, because front() and back() need at least one change.
  if (m.changes.empty()) return 0;
  // With changes from frame 10 to frame 50, frame 9 gives 0, frames 10 to 50 read the movie, and
  // frame 51 gives 0 again.
  if (h - 1 >= m.changes.back().frame || h < m.changes.front().frame) return 0;
  return movie::maskAtFrame(m, h);
}

void CramCyclingRing::push(uint64_t mask) {
  // The index always points at the oldest entry, which is the one overwritten.
  masks[size_t(index)] = mask;
  index = (index + 1) % 8;
  // Rebuilt from all eight masks, because the bits of the entry that just dropped out cannot be
  // taken back out of an OR.
  combined = 0;
  for (uint64_t m : masks) combined |= m;
}

namespace {

double consoleFps(const Genesis& console) {
  return consoleFrameTiming(console).emulatedFps;
}

bool sampleFrameDue(const FrameStepState& s, const CaptureCounters& counters, int lookAhead) {
  // Only the entry at the cursor is looked at, so sampleFrames has to be in ascending frame order
  // for later entries to be noticed in time.
  return s.sampleCursor < s.sampleFrames.size() &&
         s.sampleFrames[s.sampleCursor].frame <= counters.sampleFrame + lookAhead;
}

// Step 1: the shell's capture request for the coming frame, through the
// console's door. Only the presentation shader, the probes and the metadata
// tools read the metadata planes; the plain and hybrid pictures need none.
void prepareCaptureFlags(Genesis& console, const FrameStepState& frameStep, const CaptureCounters& counters,
                         const GameRenderer* renderer, const FrameHandover& handover, bool panelOpen) {
  Genesis::CaptureRequest request;
  // The counter still holds the previous frame's number here, so the coming frame is counter + 1.
  // Looking ahead by 2 starts the capture one frame early: a sample for frame 10 is requested from
  // counter 8 on, that is for frames 9 and 10.
  if (sampleFrameDue(frameStep, counters, 2)) {
    request.patternKeys = true;
    request.exactProvenance = true;
  } else {
    // The artwork mask needs the keys and snapshots; nothing else does.
    request.patternKeys = renderer && renderer->shaderMode == ShaderMode::ZozureDidaru;
  }
  request.richMetadata =
      request.patternKeys || request.exactProvenance || metadataPlanesWanted(renderer, handover, panelOpen);
  console.requestCapture(Genesis::CaptureConsumer::Shell, request);
}

void recordMovieChange(MovieRecord& movies, const InputRecord& input, int frame) {
  recordMovieFrame(movies, frame, input.appliedMasks[0]);
}

// A recorded frame's pointer input: the gun's aim and buttons, or the
// mouse's buttons and motion.
void applyRecordedPointerInput(Genesis& console, int port, const AppliedPointerInput& r) {
  const IoDeviceType device = console.portDevice(port);
  if (ioDeviceIsLightgun(device)) {
    // An inactive record leaves the gun's last aim alone, while its buttons are applied either
    // way.
    if (r.active) console.aimLightgun(port, r.x, r.y);
    console.setLightgunButtons(port, uint8_t(r.buttons & 0xF));
  } else if (device == IoDeviceType::Mouse) {
    console.setMouseButtons(port, uint8_t(r.buttons & 0xF));
    console.addMouseMotion(port, r.dx, r.dy);
    const MousePortState& mouse = console.mouse(port);
    if (pointerInputLogEnabled() && (r.dx || r.dy))
      std::fprintf(stderr, "[POINTER] addMouseMotion port=%d delta=(%d,%d) acc=(%d,%d)\n", port, r.dx, r.dy,
                   mouse.accumulatedX, mouse.accumulatedY);
  }
}

}  // namespace

bool metadataPlanesWanted(const GameRenderer* renderer, const FrameHandover& handover, bool panelOpen) {
  // The renderer may be null; the probes and tools can still ask for the planes then.
  if (renderer && renderer->shaderMode == ShaderMode::ZozureDidaru) return true;
  if (handover.metadataProbe.enabled || handover.pixelProbe.enabled) return true;
  return handover.picture.metadataToolsShown || panelOpen;
}

void runEmulatedFrame(const FrameScene& f) {
  FrameStepState& s = f.frameStep;
  InputRecord& in = f.input;
  Genesis& console = f.console;
  // 1-2.
  prepareCaptureFlags(console, s, f.captureCounters, f.renderer, f.handover,
                      ZozureDidaruPanel::of(f.ui).zozureDidaruPanelOpen);
  // Kept until after the frame: only a frame that began with this returning true hands its stop to
  // the debugger below.
  const bool armed = f.debugger && f.debugger->runDynamicBreakpointFramePrologue();
  // 3.
  const int h = ++s.inputFrameCounter;
  // 4-5: input.
  if (f.movieScene.movies.playback.active) {
    // A movie drives port 0 alone. Nothing is written to port 1 here, and its held mask is noted
    // as what applied.
    const uint16_t mask = moviePlaybackMask(f.movieScene.movies.playback.movie, h);
    input::applyPortMaskToGenesis(console, 0, mask);
    in.appliedMasks = {mask, in.heldMasks[1]};
  } else {
    const double fps = consoleFps(console);
    const int rate = f.vars.auto_fire_rate_hz;
    for (int port = 0; port < 2; ++port) {
      uint16_t out = liveOutputMask(in.heldMasks[size_t(port)], in.toggle[size_t(port)],
                                    f.vars.hold_to_toggle, f.vars.auto_fire, rate, fps, h);
      // Done after toggling and turbo, so only the console loses the two directions; the held mask
      // keeps them.
      if (port == 0 && s.timelineHoldsDirections) out &= kWithoutLeftRight;
      input::applyPortMaskToGenesis(console, port, out);
      in.appliedMasks[size_t(port)] = out;
    }
  }
  // 6.
  recordMovieChange(f.movieScene.movies, in, h);
  // 7.
  in.appliedPointerInput = in.pendingPointerInput;
  // Emptied once taken over, so the same motion is not counted for the next frame too.
  in.pendingPointerInput = {};
  in.appliedDevices = {console.portDevice(0), console.portDevice(1)};
  // 8.
  const uint64_t serial = console.vdpFrameSerial();
  // The serial read just before tells afterwards whether the VDP completed a frame; if not,
  // nothing enters the palette ring, which counts completed frames.
  console.runFrame();
  // 9.
  if (consoleFps(console) != f.pacing.emulatedFps)
    refreshFrameTiming(console, f.pacing, f.clock.counter(), f.vars.slow_motion, &f.ui, f.rewind.manager());
  // 10.
  s.debuggerStopped = console.breakPending;
  // Both this flag and debuggerStopped must be set before breakPending is cleared below, or the
  // stop would be lost to them.
  f.rewind.setCaptureFlag(s.debuggerStopped);
  // 11.
  if (console.vdpFrameSerial() != serial) s.cramCycling.push(console.cramChangedMask());
  // 12.
  if (armed && console.breakPending) {
    console.breakPending = false;
    f.debugger->pauseAfterStop();
    f.debugger->setStatusForStopInfo();
  }
  // 13.
  finishMoviePlaybackAtEnd(f.movieScene);
}

void armSampleCapture(Genesis& console, FrameStepState& frameStep, const CaptureCounters& counters,
                      const GameRenderer* renderer, const FrameHandover& handover, bool panelOpen) {
  prepareCaptureFlags(console, frameStep, counters, renderer, handover, panelOpen);
  // Remembered in the shared state because the frame runs between this call and
  // afterEmulatedFrame, which compares against it.
  frameStep.lastFrameSerial = console.vdpFrameSerial();
}

void afterEmulatedFrame(const MovieScene& movies, RewindSession& rewind, const RewindScene& scene) {
  FrameStepState& s = movies.frameStep;
  if (movies.console.vdpFrameSerial() != s.lastFrameSerial)
    s.cramCycling.push(movies.console.cramChangedMask());
  finishMoviePlaybackAtEnd(movies);
  s.debuggerStopped = false;
  // The flag is lowered before the checkpoint is captured, so that checkpoint does not carry a
  // debugger stop.
  rewind.setCaptureFlag(false);
  rewind.captureFrame(scene, true, false);
}

void refreshFrameTiming(const Genesis& console, PacingRecord& pacing, uint64_t now, bool slowMotion,
                        AppUI* ui, RewindManager* rewind) {
  const ConsoleFrameTiming t = consoleFrameTiming(console);
  setPacingRate(pacing, t.emulatedFps, now, slowMotion);
  if (ui) {
    ui->videoCopies.videoStandardShown = console.isPal() ? 1 : 0;
    ui->videoCopies.frameRateShown = t.emulatedFps;
    ui->videoCopies.linesPerFrameShown = t.wholeLines;
  }
  if (rewind) {
    // The whole configuration is copied and one field replaced, so the history's other settings go
    // back unchanged.
    RewindConfig config = rewind->config;
    config.sparseSpacingUs = 5000000;
    rewind->configure(config);
  }
}

void applyRecordedFrameInputs(Genesis& console, FrameStepState& s, InputRecord& in, MovieRecord& movies,
                              int frame) {
  const auto found = s.recordedInputs.find(frame);
  // A frame without a record leaves the console, the counter and the movie as they are.
  if (found == s.recordedInputs.end()) return;
  const RewindManager::FrameInputs& r = found->second;
  for (int port = 0; port < 2; ++port) {
    // The devices come before the buttons and pointer input, since applyRecordedPointerInput picks
    // its branch by the device on the port.
    if (console.portDevice(port) != r.portDevices[size_t(port)])
      console.setPortDevice(port, r.portDevices[size_t(port)]);
  }
  input::applyPortMaskToGenesis(console, 0, r.portMasks[0]);
  input::applyPortMaskToGenesis(console, 1, r.portMasks[1]);
  for (int port = 0; port < 2; ++port)
    applyRecordedPointerInput(console, port, r.pointerInputs[size_t(port)]);
  in.appliedMasks = r.portMasks;
  in.appliedPointerInput = r.pointerInputs;
  in.appliedDevices = r.portDevices;
  // The next runEmulatedFrame increments first, so it carries on at frame + 1.
  s.inputFrameCounter = frame;
  // Reads appliedMasks[0], so it has to follow the assignments above.
  recordMovieChange(movies, in, frame);
}

void setPausedAndClearAudio(const PauseEffects& e, bool paused) {
  e.console.paused = paused;
  if (!paused) {
    e.ui.cancelPendingDebuggerMemoryEdit();
    if (e.debugger) e.debugger->clearStopAndRasterCrossing();
  } else {
    clearAudioStream(e.device, e.audio);
  }
}

bool shaderPanelHoldsGame(bool panelOpen, ShaderMode shaderMode, bool shaderBypass) {
  return panelOpen && shaderMode == ShaderMode::ZozureDidaru && !shaderBypass;
}

void syncMenuPause(const PauseEffects& e, PauseHold& panel, PauseHold& menuPause, bool panelHolds) {
  if (panelHolds) {
    // The earlier value is taken on the first pass only; later passes would read the pause this
    // hold set itself.
    if (!panel.held) {
      panel.pausedBefore = e.console.paused;
      panel.held = true;
    }
    e.console.paused = true;
    clearAudioStream(e.device, e.audio);
  } else if (panel.held) {
    // With both holds active, whichever began second saw the console already paused by the other.
    // Combining them with AND recovers the truth: true from the menu and false from the panel give
    // false, so the game runs again once the menu closes.
    if (menuPause.held)
      menuPause.pausedBefore = menuPause.pausedBefore && panel.pausedBefore;
    else
      setPausedAndClearAudio(e, panel.pausedBefore);
    panel.held = false;
  }
}

void writeDueSampleFrames(FrameStepState& s, CaptureCounters& counters, const Genesis& console) {
  // Once the last entry is done the frame count stops as well.
  if (s.sampleCursor >= s.sampleFrames.size()) return;
  const int counted = ++counters.sampleFrame;
  const VDPFramePlanes f = console.framePlanes();
  // A loop, so several entries due at the same count are all written from the same picture.
  while (s.sampleCursor < s.sampleFrames.size() && s.sampleFrames[s.sampleCursor].frame <= counted) {
    const int rows = f.rows;
    ZozureDidaruSampleRequest request;
    request.outputRoot = s.sampleFrames[s.sampleCursor].outputFolder;
    request.gameLabel = request.romId = "headless";
    request.notes = "captured by GENESIS_ZOZUREDIDARU_SAMPLE_FRAMES";
    request.problemType = 8;
    request.role = 0;
    request.scope = 0;
    request.framebuffer = f.color;
    request.richMetadata = f.richMetadata;
    request.underlayMetadata = f.underlayMetadata;
    request.underlay = f.underlayColor;
    if (f.patternKeyActive) {
      if (f.exactProvenanceComplete) {
        request.exactProvenance = f.exactProvenance;
        request.pixelBrightness = f.brightness;
      }
      if (f.patternCaptureUsable) {
        request.patternKeys = f.patternKeys;
        request.patternSnapshots = f.patternSnapshots;
        request.snapshotOverflow = f.patternSnapshotOverflow;
      }
    }
    // Follows from the branch above: true only when usable pattern keys were handed over.
    request.snapshotCaptureComplete = request.patternKeys != nullptr;
    request.cramCyclingPresent = true;
    // Splits the 64-bit mask into bytes, lowest first: bit 10 ends up as bit 2 of byte 1.
    for (int i = 0; i < 8; ++i) request.cramCycling[size_t(i)] = uint8_t(s.cramCycling.combined >> (8 * i));
    request.width = kOutputWidth;
    request.height = rows;
    request.frameCount = uint32_t(console.frameCount);
    request.x = 0;
    request.y = 0;
    request.w = kOutputWidth;
    request.h = rows;
    try {
      const ZozureDidaruSamplePaths paths = zozureDidaruWriteSamplePackage(request);
      std::printf("Wrote ZozureDidaru sample: %s\n", paths.folder.c_str());
    } catch (const std::exception& e) {
      std::printf("ZozureDidaru sample failed: %s\n", e.what());
    }
    // Advances after a failure too; otherwise the loop would retry the same entry forever.
    ++s.sampleCursor;
  }
}
