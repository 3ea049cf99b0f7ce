// The rewind history as the shell keeps it: the budget measured against the
// host's free memory, a checkpoint after every frame (or every half second),
// the timeline page over the sparse checkpoints with their pictures, the
// one-frame step back with its replay, fast forward and the three settings.
#include "app/rewind_session.h"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/audio_output.h"
#include "app/frame_handover.h"
#include "app/frame_pacing.h"
#include "app/frame_step.h"
#include "app/input_dispatch.h"
#include "app/movie_actions.h"
#include "app/session.h"
#include "app/session_record.h"
#include "config/app_config.h"
#include "debugger/debugger_runtime.h"
#include "machine/genesis.h"
#include "media/lock_on_cartridge_hardware.h"
#include "session/svp_install.h"
#include "state/host_memory.h"
#include "state/rewind_manager.h"
#include "ui/app_ui.h"
#include "ui/ui_text.h"

namespace {

using A = AppUI::ActionType;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kFloorBytes = 268435456;  // kept for the system and other programs
constexpr int64_t kFineSpacingUs = 500000;
constexpr const char* kMemoryLimits =
    "Available memory limits rewind. Memory is reserved for the system and other apps; retained history may "
    "be "
    "shorter or unavailable.";

// Sticks at the 64-bit maximum instead of wrapping, so an overflowing requirement reads as
// unaffordable rather than as a small, easily met number.
uint64_t addSat(uint64_t a, uint64_t b) {
  return a > kMax - b ? kMax : a + b;
}
// The zero test also keeps the division from dividing by zero; past the limit the product sticks
// at the maximum, as in addSat.
uint64_t mulSat(uint64_t a, uint64_t b) {
  return a != 0 && b > kMax / a ? kMax : a * b;
}
uint64_t bound(uint64_t n) {
  return uint64_t(compressBound(uLong(n)));
}

// A rawSize of zero marks a state stored uncompressed, so its byte count is already the raw size.
// A missing checkpoint or state counts as zero.
uint64_t rawStateBytes(const std::optional<RewindCheckpoint>& c) {
  if (!c || !c->state) return 0;
  return c->state->rawSize != 0 ? c->state->rawSize : c->state->bytes.size();
}

// Counts vector capacity, not size, since the spare room is occupied memory too. The fixed 120
// bytes per checkpoint match the allowance captureSteps makes when it checks that a state fits.
uint64_t heldBuffers(const std::optional<RewindCheckpoint>& c) {
  if (!c) return 0;
  const uint64_t state = c->state ? c->state->bytes.capacity() : 0;
  return state + c->thumbnail.capacity() * sizeof(uint32_t) + 120;
}

// Returning zero without a ROM drops the picture from the budget terms and makes copyThumbnail
// leave early.
int pictureRows(const RewindScene& s) {
  return s.session.romLoaded ? s.console.outputRows() : 0;
}

bool fineEveryFrame(const RewindScene& s) {
  return s.vars.realtime_rewind || s.ui.debuggerVisible;
}

// Gathers the buffer capacities that rewindCaptureLimit takes into account. The SVP is tested
// first, so a console that has both it and a lock-on cartridge is described as SVP.
RewindCaptureConsole captureConsole(const Genesis& console) {
  RewindCaptureConsole c;
  SaveStateFiles::WorkingMemoryInputs& in = c.memory;
  in.workRamCapacity = console.workRam().capacity();
  if (console.svp) {
    in.hardware = SaveStateFiles::WorkingMemoryInputs::Hardware::Svp;
    in.svpRomCapacity = console.svp->rom.capacity();
  } else if (console.lockOn) {
    in.hardware = SaveStateFiles::WorkingMemoryInputs::Hardware::LockOn;
    in.cartridgeRomCapacity = console.cartridgeRom().capacity();
    in.lockOnRomCapacity = console.lockOn->lockedCartridge().romImage.capacity();
    in.lockOnChipCapacity = console.lockOn->chipImage().capacity();
  }
  c.fullOutputEnabled = console.fullOutputEnabled();
  return c;
}

// Copies row by row because the source stride may exceed the 320 pixels kept. With no rows, no
// pixels or a stride below 320 the checkpoint is left as it was, without a new picture. At 224
// rows the copy is 71,680 pixels, or 286,720 bytes.
void copyThumbnail(const RewindScene& s, RewindCheckpoint& c) {
  const Genesis::FramePicture p = s.console.framePicture();
  const int rows = std::min(pictureRows(s), p.rows);
  if (rows <= 0 || !p.pixels || p.stride < 320) return;
  c.thumbnail.resize(size_t(320) * size_t(rows));
  for (int y = 0; y < rows; ++y)
    std::copy_n(p.pixels + size_t(y) * size_t(p.stride), 320, c.thumbnail.data() + size_t(y) * 320);
  c.thumbnailWidth = 320;
  c.thumbnailHeight = rows;
}

// Restores and pauses leave the pacing deadline stale; it is set afresh from the present clock,
// and just when the limiter is on.
void rearmIfLimited(const RewindScene& s) {
  if (s.vars.frame_limiter) rearmDeadline(s.pacing, s.clock.counter(), s.vars.slow_motion);
}

// The interface's timeline closes without an Action: items, pictures and
// the selection go.
void closeTimelineOverlay(const RewindScene& s) {
  AppUI& ui = s.ui;
  ui.timeline.rewindTimelineOpen = false;
  ui.timeline.rewindTimelineMenuWasHidden = false;
  ui.timeline.rewindTimelineSelection = 0;
  // Textures must be released before the list is cleared, because the items hold the handles.
  for (AppUI::RewindTimelineItem& item : ui.timeline.rewindTimelineItems)
    ui.releaseDynamicUserTexture(item.texture);
  ui.timeline.rewindTimelineItems.clear();
}

}  // namespace

// Called by the deleter of a captured state, on whatever thread drops the last reference, hence
// the lock. Beyond four pooled buffers, or for one without capacity, nothing is moved and the
// buffer stays with the caller.
void RewindBufferPool::give(std::vector<uint8_t>&& buffer) {
  std::lock_guard lock(mutex);
  if (buffers.size() < 4 && buffer.capacity() != 0) buffers.push_back(std::move(buffer));
}

// Hands out the buffer returned last, with its old contents still in it. An empty pool gives an
// empty vector, which the caller has to grow itself.
std::vector<uint8_t> RewindBufferPool::take() {
  std::lock_guard lock(mutex);
  if (buffers.empty()) return {};
  std::vector<uint8_t> buffer = std::move(buffers.back());
  buffers.pop_back();
  return buffer;
}

// ---- Arithmetic ----

double rewindFramesPerSecond(const Genesis& console) {
  return consoleFrameTiming(console).emulatedFps;
}

// Converts a frame number to microseconds from frame zero: at 60 fps frame 90 gives 1,500,000. The
// negated comparison also turns a NaN rate into zero.
int64_t rewindFrameTimeUs(double fps, int frame) {
  if (frame <= 0 || !(fps > 0)) return 0;
  return int64_t(std::llround(double(frame) * 1000000.0 / fps));
}

uint64_t rewindHistoryReserve() {
  return addSat(addSat(addSat(mulSat(52, bound(65536) + 64), 11), bound(46208) + 64), 3454080);
}

uint64_t rewindFullOutputReserve() {
  return addSat(addSat(addSat(addSat(mulSat(105, bound(65536) + 64), 11), bound(31583) + 64), 6912863),
                13825726);
}

// Everything that must fit beside the history itself. rewindHistoryBudget subtracts the same terms
// from a granted budget, so a term added to one has to be added to the other.
uint64_t rewindReserveBytes(const RewindBudgetInputs& in) {
  uint64_t r = mulSat(5, in.largestState);
  for (uint64_t term : {in.workBytes, rewindHistoryReserve(), in.fullOutput ? rewindFullOutputReserve() : 0,
                        in.frameBytes, in.timelineReserve})
    r = addSat(r, term);
  return r;
}

// For 255,000 bytes this gives 255,000 + 2 * 256,000 + 32 + 1,048,576 = 1,815,608. Sizes outside
// the accepted range yield zero, so they add nothing to the requirement.
uint64_t rewindCompressionWorstCase(uint64_t s) {
  if (s < 1 || s > 0x7E000000) return 0;
  return s + 2 * (s + s / 255) + 32 + 1048576;
}

// The history target is raised to what is already held, so the requirement does not fall below
// present use. With the two extra states here and the five in the reserve, the largest state
// counts seven times, plus the compression term.
uint64_t rewindRequiredBytes(const RewindBudgetInputs& in) {
  if (in.largestState >= (uint64_t(1) << 63)) return kMax;
  const uint64_t target = std::max(in.target, in.held);
  return addSat(addSat(addSat(rewindReserveBytes(in), target), mulSat(2, in.largestState)),
                rewindCompressionWorstCase(in.largestState));
}

// Grants the full requirement if the growth beyond present use fits in half of the free memory
// above the floor, otherwise present use plus that half. Status 0 means the requirement is met, 1
// that it is not, and 2 that free memory could not be determined.
RewindBudget rewindBudgetFor(std::optional<uint64_t> available, uint64_t required, uint64_t inUse) {
  if (!available) return {0, 2};
  RewindBudget b;
  if (*available > kFloorBytes) {
    // With 1,073,741,824 bytes available the half is 402,653,184. Needing 500,000,000 with
    // 50,000,000 in use asks for 450,000,000 more, so the grant is 452,653,184 with status 1. The
    // required > inUse test keeps the subtraction from wrapping.
    const uint64_t half = (*available - kFloorBytes) / 2;
    b.bytes = required > inUse && half < required - inUse ? addSat(inUse, half) : required;
  }
  b.status = b.bytes < required ? 1 : 0;
  return b;
}

// Turns a total budget into the share left for checkpoints by taking off each reserved term in
// turn.
uint64_t rewindHistoryBudget(uint64_t budget, const RewindBudgetInputs& in) {
  uint64_t r = budget;
  for (uint64_t term : {mulSat(5, in.largestState), in.workBytes, rewindHistoryReserve(),
                        in.fullOutput ? rewindFullOutputReserve() : 0, in.frameBytes, in.timelineReserve}) {
    // A term that does not fit ends with no history at all; subtracting it would wrap to a huge
    // unsigned value.
    if (term > r) return 0;
    r -= term;
  }
  if (in.largestState > budget / 5) return 0;
  return r;
}

// ---- The shell's rewind operations ----

// The budget's terms as the shell stands now.
RewindBudgetInputs RewindSession::budgetInputs(const RewindScene& s) const {
  const RewindSessionState& r = state_;
  const RewindManager& m = *manager_;
  RewindBudgetInputs in;
  // The checkpoint from the page's opening and the last one applied are held outside the history,
  // so their sizes count even if the manager no longer has anything as large.
  in.largestState =
      std::max({r.largestStateBytes, uint64_t(m.largestStateCapacity()),
                rawStateBytes(r.timelineOpenCheckpoint), rawStateBytes(r.lastAppliedCheckpoint)});
  if (s.session.romLoaded) {
    // A row is 320 pixels of four bytes, hence 1280; 224 rows make 286,720 bytes.
    in.frameBytes = uint64_t(pictureRows(s)) * 1280;
    in.workBytes = s.console.stateLoadWorkingBytes(size_t(std::min<uint64_t>(in.largestState, SIZE_MAX)));
    in.fullOutput = s.console.fullOutputEnabled();
  }
  in.timelineReserve = r.timelineReserveBytes;
  in.held = m.usage();
  return in;
}

void RewindSession::publishStatus(const RewindScene& s) const {
  publishRewindStatus(&s.ui, s.vars, state_);
}

// Runs inside captureFrame, which catches the allocation failures thrown here. force bypasses the
// spacing tests and lets a frame be captured again; replace first discards what lies after the
// current frame. True means that a checkpoint was recorded or its state replaced.
bool RewindSession::captureSteps(const RewindScene& s, bool force, bool replace) {
  RewindSessionState& r = state_;
  RewindManager& m = *manager_;
  Genesis& console = s.console;
  // 2-3.
  if (replace) m.discardAfterFrame(console.frameCount);
  // Runs ahead of the budget check, so that check works with the history as it stands after
  // compression.
  m.compressPendingCheckpoints();
  // 4.
  const bool everyFrame = fineEveryFrame(s);
  // Free memory is measured again just when the largest state or the checkpoint density differs
  // from the last measurement; asking the host after every frame is avoided.
  if (m.largestStateBytes != r.snapshotLargestState || everyFrame != r.snapshotFineEveryFrame)
    configureBudget(s, false, true);
  if (r.budgetBytes == 0) return false;
  // 5.
  const int frame = console.frameCount;
  // The newest fine checkpoint sits at the back, and a frame older than it would break that order.
  // A frame equal to it is accepted under force and then has its state replaced further down.
  if (!m.fine.empty()) {
    const int newest = m.fine.back().frame;
    if ((newest > frame && !replace) || (newest == frame && !force)) return false;
  }
  const double fps = rewindFramesPerSecond(console);
  const int64_t timeUs = rewindFrameTimeUs(fps, frame);
  // Inputs are recorded before the spacing test, so frames that get no checkpoint still have
  // theirs. stepBackFrame reads them back to replay the frames between a checkpoint and its
  // target.
  const InputRecord& in = s.input;
  // 6.
  if (!replace)
    m.recordFrameInputs(frame, timeUs, in.appliedMasks, in.appliedPointerInput, in.appliedDevices);
  // 7.
  if (!force && !r.captureFlag) {
    if (frame < 0 || timeUs < 0) return false;
    if (!m.fine.empty()) {
      // At 60 fps after a checkpoint at frame 0, frame 29 lies at 483,333 microseconds and is
      // skipped, while frame 30 lies at exactly 500,000 and is captured.
      if (!everyFrame && timeUs - m.fine.back().timeUs < kFineSpacingUs) return false;
      if (everyFrame && frame <= m.fine.back().frame) return false;
    }
  }
  // 8.
  const auto tooSmall = [&] {
    // Five of the largest states must fit in the whole budget and one state plus its 120 bytes in
    // the history's share. It is checked before saving, and again if the saved state turns out
    // larger than expected.
    if (r.budgetBytes / 5 < r.largestStateBytes || m.config.budgetBytes < addSat(r.largestStateBytes, 120)) {
      r.status = 1;
      publishStatus(s);
      return true;
    }
    return false;
  };
  if (tooSmall()) return false;
  // 9.
  if (captureAllocationHook) captureAllocationHook();
  const uint64_t S = std::max(
      {r.largestStateBytes, rawStateBytes(r.timelineOpenCheckpoint), rawStateBytes(r.lastAppliedCheckpoint)});
  const uint64_t frameBytes = uint64_t(pictureRows(s)) * 1280;
  // A hard ceiling for the save below, worked out before any state buffer grows, so that
  // serialising cannot outrun the budget.
  const size_t limit =
      rewindCaptureLimit(captureConsole(console), size_t(r.budgetBytes), size_t(m.config.budgetBytes),
                         size_t(S), size_t(frameBytes), size_t(r.timelineReserveBytes));
  std::vector<uint8_t> bytes = r.bufferPool->take();
  // Room for a state a little larger than the largest yet, so the buffer
  // keeps going round instead of being replaced when the size wobbles.
  if (bytes.capacity() < r.largestStateBytes && r.largestStateBytes < limit) {
    // Clearing first spares the reallocation from copying stale bytes. For a largest state of
    // 160,000 bytes the reserve asks for 170,000, or the limit if that is lower.
    bytes.clear();
    bytes.reserve(size_t(std::min<uint64_t>(r.largestStateBytes + r.largestStateBytes / 16, limit)));
  }
  // Before the first capture no size is known, and the save gets no expectation instead of a
  // misleading zero.
  const std::optional<size_t> expected =
      r.largestStateBytes ? std::optional<size_t>(std::min<uint64_t>(r.largestStateBytes, limit))
                          : std::nullopt;
  // Result 1 costs just this checkpoint and reports status 1, with the history kept. Any other
  // nonzero result is handled like a failed allocation and gives the history up.
  const int saved = console.saveStateToBufferBounded(bytes, limit, expected);
  if (saved == 1) {
    r.status = 1;
    publishStatus(s);
    return false;
  }
  if (saved != 0) {
    releaseAfterAllocationFailure(s);
    return false;
  }
  // 10.
  if (bytes.size() > r.largestStateBytes) {
    // A larger state raises the reserves and so shrinks the history's share. The share is
    // recomputed from the budget already granted, without asking the host again, and may now be
    // too small for this very state.
    r.largestStateBytes = bytes.size();
    configureBudget(s, false, false);
    if (tooSmall()) return false;
  }
  // 11. A recapture of a frame that has no checkpoint yet records one: the
  // rewind hold and the debugger ask for the current frame either way.
  if (!m.fine.empty() && m.fine.back().frame == frame) return m.replaceStateAtFrame(frame, std::move(bytes));
  // 12.
  bool sparseDue = false;
  const int64_t spacing = m.config.sparseSpacingUs;
  if (timeUs >= 0 && spacing >= 1) {
    // With no sparse checkpoint yet, a fine one that carries a picture and is nearer than the
    // spacing still puts the first sparse one off. Afterwards the distance to the last sparse
    // checkpoint decides.
    if (m.sparse.empty()) {
      sparseDue = true;
      for (const RewindCheckpoint& c : m.fine)
        if (!c.thumbnail.empty() && timeUs - c.timeUs < spacing) sparseDue = false;
    } else {
      sparseDue = timeUs - m.sparse.back().timeUs >= spacing;
    }
  }
  // 13.
  RewindCheckpoint c;
  c.frame = frame;
  const bool movieRunning = s.movies.playback.active || s.movies.recorder.recording;
  // Minus one marks a checkpoint taken without a movie; restore then sets the input counter from
  // the console frame, and apply refuses it while a movie is being recorded.
  c.moviePosition = movieRunning ? s.frameStep.inputFrameCounter : -1;
  c.timeUs = timeUs;
  // The deleter returns the byte buffer to the pool before freeing the state, which lets the next
  // capture reuse the allocation. Casting away const is allowed because the object itself was
  // created non-const.
  c.state = std::shared_ptr<const RewindState>(
      new RewindState{std::move(bytes), 0, 0}, [pool = r.bufferPool](const RewindState* state) {
        pool->give(std::move(const_cast<RewindState*>(state)->bytes));
        delete state;
      });
  c.moviePlaying = s.movies.playback.active;
  c.portMasks = in.appliedMasks;
  c.pointerInputs = in.appliedPointerInput;
  c.portDevices = in.appliedDevices;
  c.captureFlag = r.captureFlag;
  if (!m.recordFineCheckpoint(std::move(c))) return false;
  if (sparseDue) {
    // The checkpoint was moved into the manager, so it has to be looked up again. The search runs
    // from the newest entry backwards and may find nothing, in which case no sparse checkpoint is
    // made.
    const RewindCheckpoint* newest = nullptr;
    for (auto it = m.fine.rbegin(); it != m.fine.rend() && !newest; ++it)
      if (it->frame <= frame) newest = &*it;
    if (newest) {
      // The copy shares the state bytes through the shared pointer; the picture goes into the copy
      // alone, so the fine checkpoint does not pay for one.
      RewindCheckpoint sparse = *newest;
      copyThumbnail(s, sparse);
      m.recordSparseCheckpoint(std::move(sparse));
    }
  }
  return true;
}

void publishRewindStatus(AppUI* ui, const AppConfig& settings, const RewindSessionState& session) {
  if (!ui) return;
  ui->timeline.rewindDurationSeconds = settings.rewind_duration_seconds;
  ui->timeline.rewindMemoryBudgetBytes = session.budgetBytes;
  ui->timeline.rewindMemoryStatus = session.status;
}

void publishTimelineTransport(AppUI& ui, const TimelineRecord& timeline, bool fastForward, bool romLoaded,
                              int32_t timelineSpeed) {
  // A screenshot-tour step holds the overlay it staged until the next step.
  if (ui.guiTour.ownsRewindTimelineSnapshot) return;
  const TimelineHint& hint = timeline.hint;
  // A held rewind takes precedence over fast forward. If it is not held, the mode falls back to 2
  // with the plain timeline speed, and the offset, span and opacity are zeroed.
  const bool held = timeline.active && hint.state >= 2;
  ui.timeline.timelineTransportShown = romLoaded && (held || fastForward);
  ui.timeline.timelineTransportMode = held ? hint.state : 2;
  ui.timeline.timelineTransportSpeed = held ? hint.speed : timelineSpeed;
  ui.timeline.timelineTransportOffsetUs = held ? hint.offsetUs : 0;
  ui.timeline.timelineTransportSpanUs = held ? hint.availableUs : 0;
  ui.timeline.timelineHintSeconds = held ? hint.opacity : 0.0f;
}

// measure asks the host for free memory and replaces the granted budget; without it the last grant
// is divided anew. force applies the settings even if the share is unchanged, and does so at the
// price of closing an open timeline page.
void RewindSession::configureBudget(const RewindScene& s, bool force, bool measure) {
  if (!manager_) return;
  RewindSessionState& r = state_;
  RewindManager& m = *manager_;
  // 1-8.
  RewindBudgetInputs in = budgetInputs(s);
  const bool everyFrame = fineEveryFrame(s);
  const double fps = s.session.romLoaded ? rewindFramesPerSecond(s.console) : 60.0;
  in.target = m.historyTargetBytes(s.vars.rewind_duration_seconds, fps, everyFrame, size_t(in.frameBytes));
  const uint64_t required = rewindRequiredBytes(in);
  // 9.
  if (measure) {
    // A callable set in availableMemory takes the place of the system query. Either may return
    // nothing, which leads to a zero budget with status 2.
    const std::optional<uint64_t> available = availableMemory ? availableMemory() : [] {
      const std::optional<size_t> bytes = queryRewindAvailableMemory();
      return bytes ? std::optional<uint64_t>(*bytes) : std::nullopt;
    }();
    // Free memory as the host reports it no longer includes what rewind already occupies. That
    // amount is added up here so the grant can cover it as well as new growth.
    const uint64_t inUse = addSat(
        addSat(addSat(in.held, heldBuffers(r.timelineOpenCheckpoint)), heldBuffers(r.lastAppliedCheckpoint)),
        r.timelineReserveBytes);
    const RewindBudget b = rewindBudgetFor(available, required, inUse);
    r.budgetBytes = b.bytes;
    r.status = b.status;
    // captureSteps compares these two values to decide whether a new measurement is due.
    r.snapshotLargestState = m.largestStateBytes;
    r.snapshotFineEveryFrame = everyFrame;
  }
  // 10.
  uint64_t history = rewindHistoryBudget(r.budgetBytes, in);
  if (history == 0 && r.status == 0) r.status = 1;
  // 11-12.
  bool skipCommit = false;
  if (!force) {
    // While the page is open or rewind is held, the share may neither grow nor fall below what is
    // stored. With 100 MB configured and 60 MB held, a computed 40 becomes 60 and a computed 150
    // becomes 100. The inner min keeps the lower bound from exceeding the upper one, as clamp
    // requires.
    if ((s.ui.timeline.rewindTimelineOpen || rewindHold_) && r.budgetBytes != 0 && m.config.budgetBytes != 0)
      history = std::clamp<uint64_t>(history, std::min(in.held, m.config.budgetBytes), m.config.budgetBytes);
    // If all that is held still fits, no checkpoint has to go and the open page can stay.
    skipCommit = history >= in.held;
  }
  if (!skipCommit) {
    // The history is about to be trimmed, and the page's list points into it, so the timeline is
    // committed and closed first. A failed commit leaves the configuration untouched.
    if (!commitTimeline(s)) return;
    if (s.ui.timeline.rewindTimelineOpen) {
      const bool keep = s.ui.menuVisible;
      closeTimelineOverlay(s);
      closeTimelineState(s, keep);
    }
    r.timelineOpenCheckpoint.reset();
    r.timelineReserveBytes = 0;
  }
  // 13.
  if (r.budgetBytes == 0) {
    // With no budget even the checkpoints kept outside the history are let go, but a timeline
    // position still waiting has to be committed before them.
    if (!commitTimeline(s)) return;
    r.timelineOpenCheckpoint.reset();
    r.lastAppliedCheckpoint.reset();
  }
  // 14.
  if (force || history != m.config.budgetBytes) {
    RewindConfig config = m.config;
    config.budgetBytes = config.fineBudgetBytes = config.sparseBudgetBytes = history;
    config.fineSeconds = config.sparseSeconds = s.vars.rewind_duration_seconds;
    m.configure(config);
  }
  // 15.
  publishStatus(s);
}

// The entry point for captures. It declines without a budget, ROM or manager, and during a
// restore, when the console is only partly switched over.
bool RewindSession::captureFrame(const RewindScene& s, bool force, bool replace) {
  RewindSessionState& r = state_;
  // 1.
  if (r.budgetBytes == 0 || !s.session.romLoaded || r.restoreInProgress || !manager_) return false;
  const auto start = std::chrono::steady_clock::now();
  bool captured = false;
  try {
    captured = captureSteps(s, force, replace);
  } catch (const std::bad_alloc&) {
    // 14.
    releaseAfterAllocationFailure(s);
    captured = false;
  }
  // Calls that pass the first check are counted and timed whether or not they stored anything, so
  // an average includes skipped frames.
  ++r.captureCalls;
  r.captureNanoseconds += uint64_t(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
  return captured;
}

// Loads a checkpoint into the console and then brings inputs, device display, debugger and movie
// position into line with it. With commit false the history is left alone, which lets apply test a
// restore before it gives up the frames after it.
bool RewindSession::restore(const RewindScene& s, const RewindCheckpoint& c, bool commit) {
  RewindSessionState& r = state_;
  // A guard object, so the flag that blocks captures is cleared on each way out, early returns and
  // exceptions included.
  struct Flag {
    bool& f;
    explicit Flag(bool& f) : f(f) { f = true; }
    ~Flag() { f = false; }
  } inProgress(r.restoreInProgress);
  try {
    // 2-3.
    if (!c.state) return false;
    std::vector<uint8_t> raw;
    const std::vector<uint8_t>* bytes = &c.state->bytes;
    if (c.state->rawSize != 0) {
      // The decoder's size limit is widened to this state's own raw size, since a reset may have
      // set the recorded largest back to zero.
      const size_t largest = size_t(std::max<uint64_t>(r.largestStateBytes, c.state->rawSize));
      if (!decodeRewindState(*c.state, largest, raw)) return false;
      bytes = &raw;
    }
    Genesis& console = s.console;
    if (!console.loadStateFromBytesWithPreflight(bytes->data(), bytes->size(), false, 1)) return false;
    // 4.
    s.ui.cancelPendingDebuggerMemoryEdit();
    // 5.
    const RewindManager& m = *manager_;
    InputRecord& in = s.input;
    // The history's input record for the frame wins; the copy inside the checkpoint serves if that
    // record is gone.
    in.appliedMasks = m.appliedPortMasksForFrame(c.frame).value_or(c.portMasks);
    in.appliedPointerInput = m.appliedPointerInputsForFrame(c.frame).value_or(c.pointerInputs);
    in.appliedDevices = m.appliedPortDevicesForFrame(c.frame).value_or(c.portDevices);
    r.captureFlag = c.captureFlag;
    // 6.
    resetFrameDiagnostics(s.captureCounters);
    syncPortDevicesToUi(s.console, s.input, s.ui, s.vars);
    if (s.debugger) s.debugger->clearStopAndRasterCrossing();
    // 7. Without a movie the frame counter follows the console.
    s.frameStep.inputFrameCounter = c.moviePosition >= 0 ? c.moviePosition : c.frame;
    // Playback resumes just when the position lies before the movie's last change. With the last
    // change at frame 900, position 899 keeps playing and 900 does not.
    if (c.moviePlaying) {
      const auto& changes = s.movies.playback.movie.changes;
      s.movies.playback.active =
          c.moviePosition >= 0 && !changes.empty() && c.moviePosition < changes.back().frame;
    }
    // 8.
    if (commit) manager_->commitAtTimeUs(c.timeUs);
    return true;
  } catch (const std::bad_alloc&) {
    // Unlike a failed capture, a failed restore keeps the history and budget and reports status 3.
    r.status = 3;
    publishStatus(s);
    return false;
  }
}

// Makes a checkpoint the new present: restore it, cut a movie being recorded back to it, then
// commit the history there. If an early step fails, the state from the page's opening is put back
// when there is one. Pass a copy, not an entry of the history, because c is still read after the
// commit.
bool RewindSession::apply(const RewindScene& s, const RewindCheckpoint& c) {
  RewindSessionState& r = state_;
  const auto putBack = [&] {
    if (r.timelineOpenCheckpoint) restore(s, *r.timelineOpenCheckpoint, false);
  };
  // 1.
  if (!restore(s, c, false)) {
    putBack();
    showStatus(s.ui, "Timeline restore failed");
    return false;
  }
  // 2.
  if (s.movies.recorder.recording) {
    if (c.moviePosition < 0) {
      putBack();
      showStatus(s.ui, "Timeline movie commit failed");
      return false;
    }
    cutBackMovieRecording(s.movies, c.moviePosition);
  }
  // 3.
  if (c.moviePosition >= 0) s.frameStep.inputFrameCounter = c.moviePosition;
  // Committed only after the restore and the movie check succeeded, since putting the old state
  // back would be of little use once the history had been cut.
  manager_->commitAtTimeUs(c.timeUs);
  // 4.
  try {
    r.lastAppliedCheckpoint = c;
  } catch (const std::bad_alloc&) {
    releaseAfterAllocationFailure(s);
    return false;
  }
  // 5.
  clearAudioStream(s.audioDevice, s.audio);
  rearmIfLimited(s);
  return true;
}

// Settles a rewound position before the history is trimmed or dropped. It fails in one case, a
// movie being recorded with a negative input counter; the console is then paused, and callers must
// stop without discarding anything.
bool RewindSession::commitTimeline(const RewindScene& s) {
  RewindSessionState& r = state_;
  if (!r.timelineOpenCheckpoint && !r.lastAppliedCheckpoint && !r.pendingCommit) return true;
  if (s.movies.recorder.recording) {
    if (s.frameStep.inputFrameCounter < 0) {
      s.console.paused = true;
      showStatus(s.ui, "Timeline movie commit failed");
      return false;
    }
    cutBackMovieRecording(s.movies, s.frameStep.inputFrameCounter);
  }
  // Having the page open is not enough to commit. A checkpoint must have been applied or a commit
  // be pending, otherwise the history stays as it is.
  if (r.pendingCommit || r.lastAppliedCheckpoint)
    manager_->commitAtTimeUs(rewindFrameTimeUs(rewindFramesPerSecond(s.console), s.console.frameCount));
  r.pendingCommit = false;
  return true;
}

// The page's list holds pointers into the history, so it has to go together with it. Budget and
// status stay; releaseAfterAllocationFailure sets those itself.
void RewindSession::reset(AppUI* ui) {
  RewindSessionState& r = state_;
  if (ui) ui->cancelPendingDebuggerMemoryEdit();
  if (manager_) manager_->clear();
  r.largestStateBytes = 0;
  r.timelineCheckpoints.clear();
  r.timelineOpenCheckpoint.reset();
  r.lastAppliedCheckpoint.reset();
}

void RewindSession::start(const RewindConfig& config) {
  manager_ = std::make_unique<RewindManager>();
  manager_->configure(config);
}

void RewindSession::stop() {
  manager_.reset();
}

// Looks at the newest fine checkpoint alone, so an older frame gives false even if the history
// contains it.
bool RewindSession::hasCheckpointAt(int frame) const {
  return manager_ && !manager_->fine.empty() && manager_->fine.back().frame == frame;
}

void RewindSession::forgetPage() {
  timelinePageOpen_ = false;
  rewindHold_ = false;
}

// Gives up the whole history to free memory. The commit comes first, and if it fails nothing is
// released.
void RewindSession::releaseAfterAllocationFailure(const RewindScene& s) {
  RewindSessionState& r = state_;
  if (!commitTimeline(s)) return;
  const bool keep = s.ui.menuVisible;
  closeTimelineOverlay(s);
  closeTimelineState(s, keep);
  rearmIfLimited(s);
  reset(&s.ui);
  // A zero budget makes captureFrame decline from here on, until configureBudget measures memory
  // again, as opening the timeline or setting the duration does.
  r.budgetBytes = 0;
  r.status = 3;
  publishStatus(s);
}

// Closes the session's side of the page; the interface's overlay is closed separately. The pause
// is handed back just when the timeline took it, so a second call does not change the pause state.
void RewindSession::closeTimelineState(const RewindScene& s, bool keepMenu) {
  RewindSessionState& r = state_;
  Genesis& console = s.console;
  // 1.
  r.timelineCheckpoints.clear();
  r.timelineReserveBytes = 0;
  timelinePageOpen_ = false;
  // 2.
  if (r.timelinePauseHold) {
    // With the menu kept, the console stays paused and the menu takes over the hold. Otherwise the
    // pause state from before the page opened returns, and if the game runs on, a pending memory
    // edit and the debugger's stop are dropped.
    if (keepMenu) {
      console.paused = true;
      clearAudioStream(s.audioDevice, s.audio);
    } else {
      console.paused = s.menuPause.pausedBefore;
      if (console.paused) {
        clearAudioStream(s.audioDevice, s.audio);
      } else {
        s.ui.cancelPendingDebuggerMemoryEdit();
        if (s.debugger) s.debugger->clearStopAndRasterCrossing();
      }
    }
    r.timelinePauseHold = false;
    s.menuPause.held = keepMenu;
    if (keepMenu) s.menuPause.pausedBefore = s.menuPause.pausedBefore && console.paused;
  }
  // 3-4.
  rearmIfLimited(s);
  r.timelineOpenCheckpoint.reset();
}

// The rewind hold's failure path closes the page as an allocation failure
// does, keeping the history.
void RewindSession::closeTimeline(const RewindScene& s) {
  const bool keep = s.ui.menuVisible;
  closeTimelineOverlay(s);
  closeTimelineState(s, keep);
}

void RewindSession::openTimeline(const RewindScene& s) {
  RewindSessionState& r = state_;
  RewindManager& m = *manager_;
  Genesis& console = s.console;
  AppUI& ui = s.ui;
  try {
    // 1-2.
    configureBudget(s, false, true);
    const int frame = console.frameCount;
    // Forced, because the page needs a checkpoint of exactly this frame to return to. A failed
    // capture is still acceptable if the frame already has one.
    const bool captured = captureFrame(s, true, false);
    if (!captured && (m.fine.empty() || m.fine.back().frame != frame)) {
      showStatus(s.ui, kMemoryLimits);
      return;
    }
    // 3.
    uint64_t bytes = 0;
    // Each item is charged 20 bytes per pixel plus 144. A 320 by 224 picture costs 1,433,744
    // bytes, and sixty of them 86,024,640, so the page opens only with a budget of at least
    // 344,098,560.
    for (const RewindCheckpoint& c : m.sparse) bytes = addSat(bytes, mulSat(c.thumbnail.size(), 20) + 144);
    if (r.budgetBytes / 4 < bytes) {
      r.status = 1;
      publishStatus(s);
      showStatus(s.ui, kMemoryLimits);
      return;
    }
    // 4.
    r.timelineReserveBytes = bytes;
    RewindConfig config = m.config;
    // The pictures' reserve is taken out of the history's share. The smaller share can evict
    // checkpoints, so the current frame's checkpoint is looked up after this step.
    config.budgetBytes = config.budgetBytes > bytes ? config.budgetBytes - bytes : 0;
    m.configure(config);
    // 5.
    const RewindCheckpoint* open = nullptr;
    for (auto it = m.fine.rbegin(); it != m.fine.rend() && !open; ++it)
      if (it->frame <= frame) open = &*it;
    if (!open || open->frame != frame) {
      r.timelineReserveBytes = 0;
      showStatus(s.ui, kMemoryLimits);
      return;
    }
    // Kept as a copy, so the way back survives even if the history drops its own entry; apply
    // falls back on it.
    r.timelineOpenCheckpoint = *open;
    // 6.
    r.timelineCheckpoints = m.sparseCheckpoints();
    std::vector<AppUI::RewindTimelineItem> items;
    items.reserve(r.timelineCheckpoints.size());
    // These are pointers into the manager's history, valid while it is not trimmed. That is why
    // configureBudget holds the share steady or closes the page first.
    for (const RewindCheckpoint* c : r.timelineCheckpoints) {
      AppUI::RewindTimelineItem item;
      item.frame = c->frame;
      item.time = c->timeUs;
      // Deltas are relative to the frame the page opened on: from frame 600, a checkpoint at 540
      // shows -60, which at 60 fps is -1,000,000 microseconds.
      item.frameDelta = c->frame - frame;
      item.timeDelta = c->timeUs - open->timeUs;
      item.pixels = c->thumbnail;
      item.width = c->thumbnailWidth;
      item.height = c->thumbnailHeight;
      items.push_back(std::move(item));
    }
    if (items.empty()) showStatus(s.ui, "No rewind timeline available");
    // 7.
    if (!s.menuPause.held) s.menuPause.pausedBefore = console.paused;
    // Marks the pause as the timeline's own for closeTimelineState to undo. The earlier state was
    // saved just above unless a menu already held the pause, in which case saving would have
    // recorded the menu's pause as the player's.
    r.timelinePauseHold = true;
    s.menuPause.held = true;
    console.paused = true;
    clearAudioStream(s.audioDevice, s.audio);
    // 8.
    ui.setRewindTimelineItems(items);
    refreshFrameSnapshot(s.ui, s.handover, s.renderer, s.console, s.session.romLoaded);
    // 9.
    ui.timeline.rewindTimelineMenuWasHidden = !ui.menuVisible;
    ui.timeline.rewindTimelineOpen = true;
    timelinePageOpen_ = true;
    ui.timeline.rewindTimelineSelection =
        ui.timeline.rewindTimelineItems.empty() ? 0 : int(ui.timeline.rewindTimelineItems.size()) - 1;
    ui.menuVisible = true;
    ui.currentPanel = AppUI::NowPlaying;
    ui.pageFocusRequest = 7;
    ui.pageFocusServed = 0;
    ui.nowPlaying.selectedPauseGroup = 1;
    ui.nowPlaying.forcePauseGroupSelection = true;
    resetInputState(s.console, s.input, s.pointer);
  } catch (const std::bad_alloc&) {
    // 10.
    releaseAfterAllocationFailure(s);
  }
}

// ---- Step back ----

bool RewindSession::stepBackReplay(const RewindScene& s, int target) {
  DebuggerRuntime& debugger = *s.debugger;
  const bool replayed = debugger.service.replayFramesForStepBack(s.console, target);
  if (replayed) {
    clearAudioStream(s.audioDevice, s.audio);
    // A memory breakpoint stop found during the replay takes precedence; a finished step is
    // reported only without one. The mask keeps the program counter to the 68000's 24 address
    // bits.
    if (!debugger.consumeMemoryBreakpointStop()) {
      // At a frame's end: an instruction left half done is named.
      debugger.service.stop = {DebuggerStopReason::StepComplete, shownM68KState(s.console).pc & 0xFFFFFF, 1};
      if (debugger.hooks.refreshPreviewCapture) debugger.hooks.refreshPreviewCapture();
      debugger.syncSnapshots();
    }
  }
  // 7: what the breakpoints need comes back.
  debugger.syncMemoryBreakpointObservers();
  return replayed;
}

void RewindSession::stepBackFrame(const RewindScene& s) {
  Genesis& console = s.console;
  // 1.
  if (!console.paused) {
    console.paused = true;
    clearAudioStream(s.audioDevice, s.audio);
    resetInputState(s.console, s.input, s.pointer);
  }
  // 2.
  const int target = console.frameCount - 1;
  // Frame zero has no predecessor, so the target of -1 computed above is not used.
  if (console.frameCount <= 0) {
    showStatus(s.ui, "Already at earliest frame");
    return;
  }
  // 3.
  const RewindCheckpoint* found = s.debugger->service.stepBackRestoreCheckpoint(*manager_, target);
  if (!found) {
    showStatus(s.ui, "No rewind checkpoint available");
    return;
  }
  // Copied because apply commits the history, and the pointer leads into it.
  const RewindCheckpoint checkpoint = *found;
  // 4.
  auto& replay = s.frameStep.recordedInputs;
  // Collected before apply changes the history. Stepping back from frame 100 with a checkpoint at
  // 90 gathers frames 91 to 99, and the replay then ends at 99.
  replay.clear();
  for (int f = checkpoint.frame + 1; f <= target; ++f) {
    const std::optional<RewindPortMasks> masks = manager_->appliedPortMasksForFrame(f);
    // A frame without recorded masks gets no entry. One with masks but no pointer data gets
    // neutral pointer inputs, and missing devices are taken from those applied now.
    if (!masks) continue;
    RewindManager::FrameInputs in;
    in.frame = f;
    in.portMasks = *masks;
    in.pointerInputs = manager_->appliedPointerInputsForFrame(f).value_or(RewindPointerInputs{});
    in.portDevices = manager_->appliedPortDevicesForFrame(f).value_or(s.input.appliedDevices);
    replay[f] = in;
  }
  // 5.
  if (!apply(s, checkpoint)) {
    showStatus(s.ui, "Rewind restore failed");
    return;
  }
  // 5: the replay runs without the memory observers.
  console.paused = true;
  s.debugger->removeMemoryObservers();
  // 6-7.
  if (!stepBackReplay(s, target)) {
    showStatus(s.ui, "Step back replay failed");
    return;
  }
  syncPortDevicesToUi(s.console, s.input, s.ui, s.vars);
  showStatus(s.ui, std::string(UI::tr("Stepped back to frame ")) + std::to_string(console.frameCount));
}

// An index out of range or an empty entry is reported like a failed restore. Both paths go on to
// close the timeline state.
void RewindSession::applyTimelineCheckpoint(const RewindScene& s, int index, bool keepMenu) {
  const std::vector<const RewindCheckpoint*>& list = state_.timelineCheckpoints;
  bool applied = false;
  if (index < 0 || size_t(index) >= list.size() || !list[size_t(index)]) {
    showStatus(s.ui, "Rewind restore failed");
  } else {
    // The list entry points into the history that apply commits, so a copy is passed and also
    // supplies the frame number for the message.
    const RewindCheckpoint copy = *list[size_t(index)];
    applied = apply(s, copy);
    if (applied) {
      clearAudioStream(s.audioDevice, s.audio);
      showStatus(s.ui, std::string(UI::tr("Rewound to frame ")) + std::to_string(copy.frame));
    } else {
      showStatus(s.ui, "Rewind restore failed");
    }
  }
  // Comes after the apply, because closing clears the checkpoint list and the opening checkpoint
  // that apply may need to put back. The snapshot is refreshed afterwards so a kept menu shows the
  // new frame.
  closeTimelineState(s, keepMenu);
  if (applied && keepMenu) refreshFrameSnapshot(s.ui, s.handover, s.renderer, s.console, s.session.romLoaded);
}

namespace {

void toggleFastForward(const RewindScene& s) {
  if (!requireLoadedRom(s.session.romLoaded, s.ui, "fast forward")) return;
  // Only a toggled fast forward is switched off here; one that is active without the toggle
  // becomes a toggled one.
  if (s.fastForward.active && s.fastForward.toggled) {
    s.fastForward.active = s.fastForward.toggled = false;
    // The old deadline belongs to the fast run, so the limiter starts again from now.
    rearmIfLimited(s);
    showStatus(s.ui, "Fast forward off");
    return;
  }
  s.fastForward.active = s.fastForward.toggled = true;
  if (s.audioDevice.stream && s.vars.timeline_speed > 1) clearAudioStream(s.audioDevice, s.audio);
  showStatus(s.ui, "Fast forward on");
}

}  // namespace

// Settings are written both to the configuration and to the interface's copy, or the two would
// disagree. The actions that touch the console check for a loaded ROM first, and unrelated action
// types are ignored.
void rewindAction(RewindSession& rewind, const RewindScene& s, const AppUI::Action& action) {
  switch (action.type) {
    case A::SetTimelineSpeed:
      s.vars.timeline_speed = action.value;
      s.ui.timeline.timelineSpeed = action.value;
      break;
    case A::SetRealtimeRewind:
      s.vars.realtime_rewind = action.flag;
      s.ui.timeline.realtimeRewind = action.flag;
      break;
    case A::SetRewindDuration: {
      // A duration missing from the known list falls back to 120 seconds.
      const bool known =
          std::find(kRewindDurations.begin(), kRewindDurations.end(), action.value) != kRewindDurations.end();
      s.vars.rewind_duration_seconds = known ? action.value : 120;
      // Forced, since the new duration has to reach the manager even if the byte share comes out
      // the same.
      rewind.configureBudget(s, true, true);
      break;
    }
    case A::ApplyTimelineCheckpoint: rewind.applyTimelineCheckpoint(s, action.value, action.flag); break;
    case A::CancelTimeline: rewind.closeTimelineState(s, action.flag); break;
    case A::StepBackFrame:
      if (requireLoadedRom(s.session.romLoaded, s.ui, "rewind")) rewind.stepBackFrame(s);
      break;
    case A::StepBackInstruction:
      if (requireLoadedRom(s.session.romLoaded, s.ui, "rewind"))
        showStatus(s.ui, "Instruction-granular step back is not enabled in this build");
      break;
    case A::ToggleFastForward: toggleFastForward(s); break;
    case A::OpenRewindTimeline:
      if (requireLoadedRom(s.session.romLoaded, s.ui, "rewind")) rewind.openTimeline(s);
      break;
    default: break;
  }
}
