// Stand-ins for the rewind session until its issue lands: checkpoints of the
// running console taken after each frame (every frame with realtime rewind,
// else every half second during a hold), restored through the preflight load.
#include <cmath>

#include "app/desktop_app.h"
#include "machine/genesis.h"

namespace {

int64_t frameTimeUs(const DesktopApp& app, int frame) {
  const double fps = app.pacing.emulatedFps > 0 ? app.pacing.emulatedFps : 60.0;
  return int64_t(std::llround(double(frame) * 1000000.0 / fps));
}

}  // namespace

void captureRewindFrame(DesktopApp& app, bool force, bool rewrite) {
  if (!app.mediaLoaded || !app.rewind || !app.console) return;
  RewindManager& m = *app.rewind;
  if (m.config.budgetBytes == 0) {
    RewindConfig config = m.config;
    config.budgetBytes = config.fineBudgetBytes + config.sparseBudgetBytes;
    m.configure(config);
  }
  const int frame = app.console->frameCount;
  if (rewrite) m.discardAfterFrame(frame);
  const int64_t timeUs = frameTimeUs(app, frame);
  if (!rewrite)
    m.recordFrameInputs(frame, timeUs, app.frameStep.appliedMasks, app.frameStep.appliedPointerInput,
                        app.frameStep.appliedDevices);
  if (!m.fine.empty() && m.fine.back().frame == frame) return;
  // Saving a state flushes the sound chips' deferred work, which moves the
  // sound of later frames; until the rewind issue settles that, the
  // periodic checkpoints are taken only for realtime rewind and during a
  // Timeline hold.
  if (!force && !app.vars.realtime_rewind && !app.timeline.active) return;
  const int spacing = app.vars.realtime_rewind ? 1 : std::max(1, int(app.pacing.emulatedFps / 2));
  if (!force && !m.fine.empty() && frame - m.fine.back().frame < spacing) return;
  std::vector<uint8_t> bytes;
  if (app.console->saveStateToBufferBounded(bytes, size_t(64) << 20) != 0) return;
  RewindCheckpoint c;
  c.frame = frame;
  c.timeUs = timeUs;
  c.state = std::make_shared<const RewindState>(RewindState{std::move(bytes), 0, 0});
  c.portMasks = app.frameStep.appliedMasks;
  c.pointerInputs = app.frameStep.appliedPointerInput;
  c.portDevices = app.frameStep.appliedDevices;
  m.recordFineCheckpoint(std::move(c));
}

bool restoreRewindCheckpoint(DesktopApp& app, const RewindCheckpoint& c, bool) {
  if (!c.state) return false;
  std::vector<uint8_t> raw;
  const std::vector<uint8_t>* bytes = &c.state->bytes;
  if (c.state->rawSize != 0) {
    if (!decodeRewindState(*c.state, size_t(c.state->rawSize), raw)) return false;
    bytes = &raw;
  }
  if (!app.console->loadStateFromBytesWithPreflight(bytes->data(), bytes->size(), false, 1)) return false;
  app.frameStep.inputFrameCounter = c.frame;
  return true;
}

bool applyRewindCheckpoint(DesktopApp& app, const RewindCheckpoint& c) {
  if (app.console->frameCount != c.frame && !restoreRewindCheckpoint(app, c, false)) return false;
  app.rewind->commitAtTimeUs(c.timeUs);
  return true;
}

void openRewindTimeline(DesktopApp& app) {
  if (!app.pendingPauseRestore) {
    app.pendingPauseValue = app.console->paused;
    app.pendingPauseRestore = true;
  }
  app.console->paused = true;
  app.timelinePageOpen = true;
  app.ui->rewindTimelineOpen = true;
}

void closeRewindTimeline(DesktopApp& app) {
  app.timelinePageOpen = false;
  app.ui->rewindTimelineOpen = false;
  if (app.vars.frame_limiter) rearmDeadline(app.pacing, app.clock->counter(), app.vars.slow_motion);
}
