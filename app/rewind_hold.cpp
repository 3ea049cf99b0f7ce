// The Timeline hotkey: a tap opens the rewind timeline page; a hold freezes
// live play and turns player 1's Left and Right into a scrub through the fine
// rewind checkpoints; the release makes the shown checkpoint the present.
#include <algorithm>
#include <new>

#include "app/audio_output.h"
#include "app/frame_pacing.h"
#include "app/frame_step.h"
#include "app/input_dispatch.h"
#include "app/movie_actions.h"
#include "app/rewind_session.h"
#include "app/session.h"
#include "app/session_record.h"
#include "config/app_config.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "state/rewind_manager.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

// The one limit between tap and hold: the state, the scrub and the release all compare against it.
constexpr double kTapSeconds = 0.25;

// Searches from the back, so the list must run from oldest to newest: with frames 10, 20 and 30,
// asking for 25 gives 20. Null when no checkpoint is that old. The pointer leads into the
// manager's list, so callers that keep the checkpoint copy it.
const RewindCheckpoint* newestAtOrBefore(const RewindManager& m, int frame) {
  for (auto it = m.fine.rbegin(); it != m.fine.rend(); ++it)
    if (it->frame <= frame) return &*it;
  return nullptr;
}

void rearmIfLimited(const RewindScene& s) {
  if (s.vars.frame_limiter) rearmDeadline(s.pacing, s.clock.counter(), s.vars.slow_motion);
}

// The hold forgotten: no press, no direction, no scrub.
void clearTimelineHold(TimelineRecord& t, FrameStepState& frameStep) {
  // `checkpoint` and `pressCheckpoint` are not touched here; a caller that is done with them
  // resets them itself.
  t.held = t.left = t.right = t.directionUsed = false;
  t.holdStart = t.pressTimeNs = 0;
  t.active = t.restored = false;
  frameStep.timelineHoldsDirections = false;
}

}  // namespace

// 0 is no hold, 1 the time in which it may still be a tap, 2 a hold with neither or both
// directions, 3 Left alone, 4 Right alone. Left alone at 0.3 seconds gives 3, at 0.2 still 1.
int timelineStateFor(bool held, bool startRecorded, double seconds, bool left, bool right) {
  if (!held) return 0;
  if (!startRecorded) return 1;
  if (seconds < kTapSeconds) return 1;
  if (!left) return right ? 4 : 2;
  return right ? 2 : 3;
}

// Full for the first second, then a straight fade to nothing at 1.5: 1.25 seconds gives 0.5. Using
// a direction hides the hint at once.
float timelineHintOpacity(double seconds, bool directionUsed) {
  if (directionUsed || seconds >= 1.5) return 0.0f;
  if (seconds <= 1.0) return 1.0f;
  return float(1.0 - 2.0 * (seconds - 1.0));
}

bool RewindSession::recaptured(const RewindScene& s) const {
  return s.debugger && s.debugger->hooks.recaptureCurrentCheckpoint &&
         s.debugger->hooks.recaptureCurrentCheckpoint();
}

double RewindSession::heldSeconds(const RewindScene& s) const {
  const TimelineRecord& t = timeline_;
  // A zero start means no hold and a zero frequency would divide by zero. The comparison below
  // keeps the unsigned difference from wrapping.
  if (t.holdStart == 0 || s.pacing.counterFrequency == 0) return 0.0;
  const uint64_t now = s.clock.counter();
  return now > t.holdStart ? double(now - t.holdStart) / double(s.pacing.counterFrequency) : 0.0;
}

// An allocation failure anywhere in the timeline work leaves the page and
// the sound; the pass goes on.
void RewindSession::timelineOutOfMemory(const RewindScene& s) {
  closeTimeline(s);
  clearAudioStream(s.audioDevice, s.audio);
}

// True means the hold has taken the key event. A repeat of a key that was already down before the
// hold, or its release, returns false, because its press was never recorded here; the repeat still
// counts as using a direction, so the release is no tap.
bool RewindSession::timelineDirection(bool right, bool pressed, bool repeat) {
  TimelineRecord& t = timeline_;
  if (!t.held) return false;
  bool& direction = right ? t.right : t.left;
  if (pressed) t.directionUsed = true;
  if (pressed && !repeat) {
    direction = true;
    return true;
  }
  if (direction) {
    direction = pressed;
    return true;
  }
  return false;
}

bool RewindSession::timelineHoldsDirection(bool right) const {
  return timeline_.held && (right ? timeline_.right : timeline_.left);
}

void RewindSession::timelinePress(const RewindScene& s, uint64_t keyTimeNs) {
  TimelineRecord& t = timeline_;
  // 1: the hold starts only from a checkpoint of the current frame.
  if (!recaptured(s) || !hasCheckpointAt(s.console.frameCount)) {
    showStatus(s.ui, UI::Text::RewindMemoryLimited);
    return;
  }
  // 2.
  t.active = true;
  s.fastForward.active = false;
  t.holdStart = s.clock.counter();
  // Kept beside the counter's start so that timelineRelease can measure the press by the key
  // events' own times.
  t.pressTimeNs = keyTimeNs;
  t.restored = false;
  t.held = true;
  t.left = t.right = t.directionUsed = false;
  s.frameStep.timelineHoldsDirections = true;
  // 3.
  try {
    const RewindCheckpoint* c = newestAtOrBefore(*manager_, s.console.frameCount);
    // A copy, not the pointer, since the manager's list can change during the hold. Copying may
    // run out of memory, which closes the timeline.
    t.pressCheckpoint = c ? std::optional<RewindCheckpoint>(*c) : std::nullopt;
    t.checkpoint = t.pressCheckpoint;
  } catch (const std::bad_alloc&) {
    closeTimeline(s);
  }
  // 4.
  clearAudioStream(s.audioDevice, s.audio);
}

// Works in a fixed order: the state from the held time and directions, then at most one scrub
// step, then the frame count for this pass, and last the hint, which reads the results of all
// three.
void RewindSession::timelinePass(const RewindScene& s) {
  TimelineRecord& t = timeline_;
  const double held = heldSeconds(s);
  // 2.
  t.state = timelineStateFor(t.held, t.holdStart != 0, held, t.left, t.right);
  const bool live = !s.ui.menuVisible && s.session.romLoaded;
  t.rewindPacing = t.state == 3 && s.vars.realtime_rewind && live;
  rewindHold_ = t.rewindPacing;
  const int speed = s.vars.timeline_speed;
  // 4: the scrub.
  if (live && t.active && (t.state == 3 || t.state == 4)) {
    int steps = 0;
    if (held >= kTapSeconds) {
      // With a speed of 4, Left steps by -4 and Right by 4; realtime rewind makes Left step by -1
      // instead.
      if (t.left && !t.right)
        steps = s.vars.realtime_rewind ? -1 : -speed;
      else if (t.right && !t.left)
        steps = speed;
    }
    const RewindCheckpoint* c = manager_->stepFineByFrames(steps);
    if (c) {
      try {
        // Skips the restore when this checkpoint is already loaded. The frame is compared too,
        // because the console may have run on since it was restored.
        const bool shown =
            t.checkpoint && t.checkpoint->sequenceId == c->sequenceId && c->frame == s.console.frameCount;
        if (shown || restore(s, *c, false)) {
          t.checkpoint = *c;
          t.restored = true;
          // Compares addresses: true only when the step landed on the last entry of the fine list.
          t.atNewest = c == &manager_->fine.back();
          clearAudioStream(s.audioDevice, s.audio);
        }
      } catch (const std::bad_alloc&) {
        timelineOutOfMemory(s);
      }
    } else {
      showStatus(s.ui, "Timeline boundary reached");
      t.atNewest = false;
    }
  }
  // 5.
  if (!t.active) {
    timelineFrames_ = 0;
  } else if (t.restored && t.state == 2) {
    timelineFrames_ = 0;
    // The direction was let go after a scrub: the shown checkpoint is applied once and frames
    // follow only if that worked. Clearing `restored` keeps the next pass from applying it again.
    if (t.checkpoint) timelineFrames_ = apply(s, *t.checkpoint) ? speed : 0;
    t.restored = false;
  } else {
    switch (t.state) {
      case 1: timelineFrames_ = 1; break;
      case 2: timelineFrames_ = speed; break;
      // Right at the newest checkpoint has nothing left to step to, so new frames are run; the
      // hint then shows state 2.
      case 4: timelineFrames_ = t.atNewest ? speed : 0; break;
      default: timelineFrames_ = 0; break;
    }
  }
  // 6-7.
  TimelineHint& hint = timeline_.hint;
  hint.state = t.state == 4 && t.atNewest ? 2 : t.state;
  hint.speed = t.rewindPacing ? 1 : speed;
  // Negative when the shown checkpoint is older than the press: 3,500,000 against 5,000,000 gives
  // -1,500,000.
  hint.offsetUs = t.checkpoint && t.pressCheckpoint ? t.checkpoint->timeUs - t.pressCheckpoint->timeUs : 0;
  hint.availableUs = 0;
  if (t.pressCheckpoint && !manager_->fine.empty())
    hint.availableUs = std::max<int64_t>(0, t.pressCheckpoint->timeUs - manager_->fine.front().timeUs);
  hint.opacity = t.held ? timelineHintOpacity(held, t.directionUsed) : 0.0f;
}

void RewindSession::timelineAfterFrames(const RewindScene& s) {
  TimelineRecord& t = timeline_;
  if (!t.active) return;
  // A recapture is tried only when the current frame has no checkpoint. If that fails too, the
  // hold ends, as there is nothing to scrub from.
  if (!hasCheckpointAt(s.console.frameCount) && !recaptured(s)) {
    t.checkpoint.reset();
    clearTimelineHold(timeline_, s.frameStep);
    rearmIfLimited(s);
    showStatus(s.ui, UI::Text::RewindMemoryLimited);
    return;
  }
  try {
    const RewindCheckpoint* c = newestAtOrBefore(*manager_, s.console.frameCount);
    t.checkpoint = c ? std::optional<RewindCheckpoint>(*c) : std::nullopt;
  } catch (const std::bad_alloc&) {
    timelineOutOfMemory(s);
  }
}

void RewindSession::timelineRelease(const RewindScene& s, uint64_t keyTimeNs) {
  TimelineRecord& t = timeline_;
  // 1: a tap is a tap however slow the passes between press and release
  // were, and a long hold is a hold even when both events come in one
  // burst: the key's own times decide when both are known.
  const bool keyTimes = t.pressTimeNs != 0 && keyTimeNs >= t.pressTimeNs;
  // Presses at 1,000,000,000 ns and releases at 1,200,000,000 ns make 0.2 seconds, a tap. Without
  // usable key times the counter decides.
  const bool brief = keyTimes ? double(keyTimeNs - t.pressTimeNs) * 1e-9 < kTapSeconds
                              : t.holdStart == 0 || heldSeconds(s) < kTapSeconds;
  // Must be worked out before clearTimelineHold wipes `held` and `directionUsed`.
  const bool tap = brief && t.held && !t.directionUsed;
  // 2.
  const bool left = t.left, right = t.right;
  std::optional<RewindCheckpoint> shown = std::move(t.checkpoint);
  // A moved-from optional still counts as holding a value, so it is emptied explicitly.
  t.checkpoint.reset();
  clearTimelineHold(timeline_, s.frameStep);
  rewindHold_ = t.rewindPacing = false;
  rearmIfLimited(s);
  // 3.
  if (!s.ui.menuVisible) {
    if (tap && s.session.romLoaded) {
      t.pressCheckpoint.reset();
      openTimeline(s);
    } else if (shown && s.session.romLoaded) {
      apply(s, *shown);
    }
  }
  // 4: directions still held go to the game.
  if ((left || right) && !s.movies.playback.active && s.console.portDevice(0) == IoDeviceType::Gamepad) {
    // Adds Left as bit 2 and Right as bit 3 to what player 1 already holds, and stores the mask
    // that was applied. Movie playback, or a port without a gamepad, gets none of this.
    uint16_t mask = s.input.heldMasks[0];
    if (left) mask |= uint16_t(1u << 2);
    if (right) mask |= uint16_t(1u << 3);
    s.input.heldMasks[0] = input::applyPortMaskToGenesis(s.console, 0, mask);
  }
  // 5.
  t.checkpoint.reset();
  t.pressCheckpoint.reset();
}
