// The Timeline hotkey: a tap opens the rewind timeline page; a hold freezes
// live play and turns player 1's Left and Right into a scrub through the fine
// rewind checkpoints; the release makes the shown checkpoint the present.
#include <algorithm>
#include <new>

#include "app/audio_output.h"
#include "app/desktop_app.h"
#include "app/input_dispatch.h"
#include "app/neighbour_stubs.h"
#include "app/session.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

constexpr double kTapSeconds = 0.25;

const RewindCheckpoint* newestAtOrBefore(const RewindManager& m, int frame) {
  for (auto it = m.fine.rbegin(); it != m.fine.rend(); ++it)
    if (it->frame <= frame) return &*it;
  return nullptr;
}

bool newestIsCurrentFrame(const DesktopApp& app) {
  return !app.rewind->fine.empty() && app.rewind->fine.back().frame == app.console->frameCount;
}

bool recapture(DesktopApp& app) {
  return app.debugger && app.debugger->hooks.recaptureCurrentCheckpoint &&
         app.debugger->hooks.recaptureCurrentCheckpoint();
}

double heldSeconds(const DesktopApp& app) {
  const TimelineRecord& t = app.timeline;
  if (t.holdStart == 0 || app.pacing.counterFrequency == 0) return 0.0;
  const uint64_t now = app.clock->counter();
  return now > t.holdStart ? double(now - t.holdStart) / double(app.pacing.counterFrequency) : 0.0;
}

void rearmIfLimited(DesktopApp& app) {
  if (app.vars.frame_limiter) rearmDeadline(app.pacing, app.clock->counter(), app.vars.slow_motion);
}

// An allocation failure anywhere in the timeline work leaves the page and
// the sound; the pass goes on.
void timelineOutOfMemory(DesktopApp& app) {
  closeRewindTimeline(app);
  clearAudioStream(app.audioDevice, app.audio);
}

}  // namespace

int timelineStateFor(bool held, bool startRecorded, double seconds, bool left, bool right) {
  if (!held) return 0;
  if (!startRecorded) return 1;
  if (seconds < kTapSeconds) return 1;
  if (!left) return right ? 4 : 2;
  return right ? 2 : 3;
}

float timelineHintOpacity(double seconds, bool directionUsed) {
  if (directionUsed || seconds >= 1.5) return 0.0f;
  if (seconds <= 1.0) return 1.0f;
  return float(1.0 - 2.0 * (seconds - 1.0));
}

void clearTimelineHold(TimelineRecord& t, FrameStepState& frameStep) {
  t.held = t.left = t.right = t.directionUsed = false;
  t.holdStart = 0;
  t.active = t.restored = false;
  frameStep.timelineHoldsDirections = false;
}

void timelinePress(DesktopApp& app) {
  TimelineRecord& t = app.timeline;
  // 1: the hold starts only from a checkpoint of the current frame.
  if (!recapture(app) || !newestIsCurrentFrame(app)) {
    app.showStatus(UI::Text::RewindMemoryLimited);
    return;
  }
  // 2.
  t.active = true;
  app.fastForward.active = false;
  t.holdStart = app.clock->counter();
  t.restored = false;
  t.held = true;
  t.left = t.right = t.directionUsed = false;
  app.frameStep.timelineHoldsDirections = true;
  // 3.
  try {
    const RewindCheckpoint* c = newestAtOrBefore(*app.rewind, app.console->frameCount);
    t.pressCheckpoint = c ? std::optional<RewindCheckpoint>(*c) : std::nullopt;
    t.checkpoint = t.pressCheckpoint;
  } catch (const std::bad_alloc&) {
    closeRewindTimeline(app);
  }
  // 4.
  clearAudioStream(app.audioDevice, app.audio);
}

void timelinePass(DesktopApp& app) {
  TimelineRecord& t = app.timeline;
  const double held = heldSeconds(app);
  // 2.
  t.state = timelineStateFor(t.held, t.holdStart != 0, held, t.left, t.right);
  const bool live = !app.ui->menuVisible && app.session.romLoaded;
  t.rewindPacing = t.state == 3 && app.vars.realtime_rewind && live;
  app.rewindHold = t.rewindPacing;
  const int speed = app.vars.timeline_speed;
  // 4: the scrub.
  if (live && t.active && (t.state == 3 || t.state == 4)) {
    int steps = 0;
    if (held >= kTapSeconds) {
      if (t.left && !t.right)
        steps = app.vars.realtime_rewind ? -1 : -speed;
      else if (t.right && !t.left)
        steps = speed;
    }
    const RewindCheckpoint* c = app.rewind->stepFineByFrames(steps);
    if (c) {
      try {
        const bool shown =
            t.checkpoint && t.checkpoint->sequenceId == c->sequenceId && c->frame == app.console->frameCount;
        if (shown || restoreRewindCheckpoint(app, *c, false)) {
          t.checkpoint = *c;
          t.restored = true;
          t.atNewest = c == &app.rewind->fine.back();
          clearAudioStream(app.audioDevice, app.audio);
        }
      } catch (const std::bad_alloc&) {
        timelineOutOfMemory(app);
      }
    } else {
      app.showStatus("Timeline boundary reached");
      t.atNewest = false;
    }
  }
  // 5.
  if (!t.active) {
    app.timelineFrames = 0;
  } else if (t.restored && t.state == 2) {
    app.timelineFrames = 0;
    if (t.checkpoint) app.timelineFrames = applyRewindCheckpoint(app, *t.checkpoint) ? speed : 0;
    t.restored = false;
  } else {
    switch (t.state) {
      case 1: app.timelineFrames = 1; break;
      case 2: app.timelineFrames = speed; break;
      case 4: app.timelineFrames = t.atNewest ? speed : 0; break;
      default: app.timelineFrames = 0; break;
    }
  }
  // 6-7.
  TimelineHint& hint = app.timeline.hint;
  hint.state = t.state == 4 && t.atNewest ? 2 : t.state;
  hint.speed = t.rewindPacing ? 1 : speed;
  hint.offsetUs = t.checkpoint && t.pressCheckpoint ? t.checkpoint->timeUs - t.pressCheckpoint->timeUs : 0;
  hint.availableUs = 0;
  if (t.pressCheckpoint && !app.rewind->fine.empty())
    hint.availableUs = std::max<int64_t>(0, t.pressCheckpoint->timeUs - app.rewind->fine.front().timeUs);
  hint.opacity = t.held ? timelineHintOpacity(held, t.directionUsed) : 0.0f;
}

void timelineAfterFrames(DesktopApp& app) {
  TimelineRecord& t = app.timeline;
  if (!t.active) return;
  if (!newestIsCurrentFrame(app) && !recapture(app)) {
    t.checkpoint.reset();
    clearTimelineHold(app.timeline, app.frameStep);
    rearmIfLimited(app);
    app.showStatus(UI::Text::RewindMemoryLimited);
    return;
  }
  try {
    const RewindCheckpoint* c = newestAtOrBefore(*app.rewind, app.console->frameCount);
    t.checkpoint = c ? std::optional<RewindCheckpoint>(*c) : std::nullopt;
  } catch (const std::bad_alloc&) {
    timelineOutOfMemory(app);
  }
}

void timelineRelease(DesktopApp& app) {
  TimelineRecord& t = app.timeline;
  // 1.
  const double held = heldSeconds(app);
  const bool tap = (t.holdStart == 0 || held < kTapSeconds) && t.held && !t.directionUsed;
  // 2.
  const bool left = t.left, right = t.right;
  std::optional<RewindCheckpoint> shown = std::move(t.checkpoint);
  t.checkpoint.reset();
  clearTimelineHold(app.timeline, app.frameStep);
  app.rewindHold = t.rewindPacing = false;
  rearmIfLimited(app);
  // 3.
  if (!app.ui->menuVisible) {
    if (tap && app.session.romLoaded) {
      t.pressCheckpoint.reset();
      openRewindTimeline(app);
    } else if (shown && app.session.romLoaded) {
      applyRewindCheckpoint(app, *shown);
    }
  }
  // 4: directions still held go to the game.
  if ((left || right) && !app.movies.playback.active && app.console->portDevice(0) == IoDeviceType::Gamepad) {
    uint16_t mask = app.input.heldMasks[0];
    if (left) mask |= uint16_t(1u << 2);
    if (right) mask |= uint16_t(1u << 3);
    app.input.heldMasks[0] = input::applyPortMaskToGenesis(*app.console, 0, mask);
  }
  // 5.
  t.checkpoint.reset();
  t.pressCheckpoint.reset();
}
