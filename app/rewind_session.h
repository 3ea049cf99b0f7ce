#pragma once
// The shell's side of the rewind history: how much memory it may use, what
// is captured after each frame, making a checkpoint the present again, the
// timeline page and stepping back one frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "state/rewind_manager.h"

class AppUI;
class DebuggerRuntime;
class GameRenderer;
class Genesis;
class HostClock;
struct AppConfig;
struct AudioDevice;
struct AudioOutputState;
struct CaptureCounters;
struct FastForwardFlags;
struct FrameHandover;
struct FrameStepState;
struct InputRecord;
struct MovieRecord;
struct PacingRecord;
struct PauseHold;
struct PointerRecord;
struct SessionRecord;

// Raw checkpoint buffers come back here once their state is compressed or
// dropped (on either thread), so the next capture writes into memory that is
// already mapped instead of faulting a fresh megabyte in every frame.
struct RewindBufferPool {
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> buffers;
  void give(std::vector<uint8_t>&& buffer);
  std::vector<uint8_t> take();
};

struct RewindSessionState {
  uint64_t budgetBytes = 0;  // 0: no history, capture does nothing
  // 0 the budget covers the wanted history, 1 memory limits it, 2 memory
  // could not be measured, 3 an allocation failed and the history went.
  int status = 0;
  uint64_t largestStateBytes = 0;  // since the last reset
  // The manager's largest state and the every-frame mode at the last refresh.
  uint64_t snapshotLargestState = 0;
  bool snapshotFineEveryFrame = false;
  uint64_t timelineReserveBytes = 0;  // the open timeline's pictures
  std::vector<const RewindCheckpoint*> timelineCheckpoints;
  bool timelinePauseHold = false;
  std::optional<RewindCheckpoint> timelineOpenCheckpoint;
  std::optional<RewindCheckpoint> lastAppliedCheckpoint;
  bool restoreInProgress = false;
  // Stored in each checkpoint; the debugger's step back prefers flagged ones.
  bool captureFlag = false;
  // The rewind hold released on a checkpoint that still has to be committed.
  bool pendingCommit = false;

  std::shared_ptr<RewindBufferPool> bufferPool = std::make_shared<RewindBufferPool>();

  // The capture's cost on the main thread, for the actions tool.
  uint64_t captureCalls = 0;
  uint64_t captureNanoseconds = 0;
};

// The interface's hint: state, speed, offsets in microseconds, opacity.
struct TimelineHint {
  int state = 0;
  int speed = 1;
  int64_t offsetUs = 0;
  int64_t availableUs = 0;
  float opacity = 0.0f;
};

// The Timeline hold (hold-to-rewind): the buttons held, its state and the
// checkpoints it scrubs between.
struct TimelineRecord {
  bool held = false;
  bool left = false, right = false;
  bool directionUsed = false;
  uint64_t holdStart = 0;
  uint64_t pressTimeNs = 0;  // the key's own press time, 0 unknown
  bool active = false;
  bool restored = false;
  bool atNewest = false;
  std::optional<RewindCheckpoint> checkpoint;
  std::optional<RewindCheckpoint> pressCheckpoint;
  bool rewindPacing = false;
  int state = 0;
  // What each pass hands the transport overlay.
  TimelineHint hint;
};

// Microseconds from power-on to the end of `frame` at the console's rate.
int64_t rewindFrameTimeUs(double fps, int frame);
// The console's rate as the rewind history counts it.
double rewindFramesPerSecond(const Genesis& console);

// The budget's terms, apart from the shell for tests.
struct RewindBudgetInputs {
  uint64_t largestState = 0;  // S
  uint64_t frameBytes = 0;    // one picture
  uint64_t workBytes = 0;     // a preflight load of S
  bool fullOutput = false;    // the VDP keeps its full-border output
  uint64_t timelineReserve = 0;
  uint64_t target = 0;  // the history wanted
  uint64_t held = 0;    // what the manager already holds
};
uint64_t rewindHistoryReserve();
uint64_t rewindFullOutputReserve();
uint64_t rewindReserveBytes(const RewindBudgetInputs& in);
// One state's LZ4 worst case: 0 outside 1..0x7E000000.
uint64_t rewindCompressionWorstCase(uint64_t stateBytes);
uint64_t rewindRequiredBytes(const RewindBudgetInputs& in);
// The budget for `available` bytes (empty: not measurable), with its status.
struct RewindBudget {
  uint64_t bytes = 0;
  int status = 0;
};
RewindBudget rewindBudgetFor(std::optional<uint64_t> available, uint64_t required, uint64_t inUse);
// budget - reserve with every term refused on underflow, and 0 unless a
// state fits five times; 0 on any failure.
uint64_t rewindHistoryBudget(uint64_t budget, const RewindBudgetInputs& in);

// What the history, its timeline page, the Timeline hold and the step back
// work on besides their own record: the console a checkpoint is restored
// into and the interface; what a restore puts back (the input, the movies,
// the frame counter, the capture counters, the debugger's stop); the menu's
// pause hold the page takes, the sound queue it drops and the pacing it
// re-arms; the settings the three rewind Actions change.
struct RewindScene {
  Genesis& console;
  AppUI& ui;
  AppConfig& vars;
  const SessionRecord& session;
  InputRecord& input;
  PointerRecord& pointer;
  MovieRecord& movies;
  FrameStepState& frameStep;
  CaptureCounters& captureCounters;
  DebuggerRuntime* debugger;
  const AudioDevice& audioDevice;
  const AudioOutputState& audio;
  PacingRecord& pacing;
  HostClock& clock;
  PauseHold& menuPause;
  FrameHandover& handover;
  GameRenderer* renderer;
  FastForwardFlags& fastForward;
};

// The rewind history and all the shell keeps beside it, owned in one place:
// the manager (null before start-up makes it), the budget and restore
// record, the Timeline hold and the timeline page. Its operations take the
// scene of what they work on besides it.
class RewindSession {
 public:
  // Start-up makes the history with its first configuration; the shutdown
  // drops it before the console goes.
  void start(const RewindConfig& config);
  void stop();
  // The history itself (null before start-up): the debugger's step back
  // and snapshots, the frame timing's spacing and the tools read it.
  RewindManager* manager() { return manager_.get(); }
  const RewindManager* manager() const { return manager_.get(); }
  // The budget, its status, the timeline page's pictures and the capture's
  // cost.
  const RewindSessionState& state() const { return state_; }
  const TimelineRecord& timeline() const { return timeline_; }
  // The capture's cost is counted afresh (the actions tool's figures).
  void resetCaptureCost() { state_.captureCalls = state_.captureNanoseconds = 0; }
  // The newest fine checkpoint is of `frame`.
  bool hasCheckpointAt(int frame) const;
  bool timelinePageOpen() const { return timelinePageOpen_; }
  // The hold paces the scrub in real time.
  bool holdPaces() const { return rewindHold_; }
  bool timelineHoldActive() const { return timeline_.active; }
  // Frames the Timeline hold runs this pass.
  int timelineFrames() const { return timelineFrames_; }

  // The history's budget, the capture after each frame (false when nothing
  // was kept) and the reset (`ui` is null before the interface exists).
  bool captureFrame(const RewindScene& scene, bool force, bool replace);
  void configureBudget(const RewindScene& scene, bool force, bool measure);
  void reset(AppUI* ui);
  // A new session or none: the timeline page and the hold's pacing are
  // forgotten with the history.
  void forgetPage();
  // Loads the checkpoint into the console (with `commit`, the history after
  // it is forgotten); false leaves the console as it was.
  bool restore(const RewindScene& scene, const RewindCheckpoint& checkpoint, bool commit);
  // The checkpoint becomes the present: restored, the history after it cut.
  bool apply(const RewindScene& scene, const RewindCheckpoint& checkpoint);
  // The timeline page holds the console paused while it is open; the close
  // settles that hold as a cancel does.
  void openTimeline(const RewindScene& scene);
  void closeTimeline(const RewindScene& scene);
  bool commitTimeline(const RewindScene& scene);
  void releaseAfterAllocationFailure(const RewindScene& scene);
  // Action 83's tail, also the close of Action 82 and of a forced budget.
  void closeTimelineState(const RewindScene& scene, bool keepMenu);
  // The debugger's stop flags the checkpoints captured while it lasts.
  void setCaptureFlag(bool flag) { state_.captureFlag = flag; }
  // Action 82: the page's checkpoint `index` becomes the present; the page
  // closes either way (`keepMenu` as Action 83).
  void applyTimelineCheckpoint(const RewindScene& scene, int index, bool keepMenu);
  // Action 126: one frame back, by the nearest checkpoint and a replay.
  void stepBackFrame(const RewindScene& scene);

  // ---- The Timeline hold (rewind_hold.cpp) ----
  // The press and the release take the key's own time (the SDL event's
  // timestamp in nanoseconds, 0 unknown): a tap is judged by those two.
  void timelinePress(const RewindScene& scene, uint64_t keyTimeNs = 0);
  // Every pass before the frames: the state, the scrub, the frames to run
  // and the overlay's hint.
  void timelinePass(const RewindScene& scene);
  void timelineAfterFrames(const RewindScene& scene);
  void timelineRelease(const RewindScene& scene, uint64_t keyTimeNs = 0);
  // Player 1's Left or Right while the hold lasts: true when the hold took
  // the press or release (it scrubs), false when it goes to the game.
  bool timelineDirection(bool right, bool pressed, bool repeat);
  // The Timeline holds this direction of player 1 (a movie lets it go).
  bool timelineHoldsDirection(bool right) const;
  // Port 1's pad went away: its directions are no longer held.
  void releaseTimelineDirections() { timeline_.left = timeline_.right = false; }

  // Seams the tests set: the host's free memory (empty: not measurable),
  // a call made inside each capture's allocations, and the moment the hold
  // began (to stand for a hold of a given length).
  std::function<std::optional<uint64_t>()> availableMemory;
  std::function<void()> captureAllocationHook;
  void setHoldStartForTesting(uint64_t counter) { timeline_.holdStart = counter; }

 private:
  // The steps of one capture (captureFrame keeps its time and failures).
  bool captureSteps(const RewindScene& scene, bool force, bool replace);
  RewindBudgetInputs budgetInputs(const RewindScene& scene) const;
  void publishStatus(const RewindScene& scene) const;
  bool stepBackReplay(const RewindScene& scene, int target);
  double heldSeconds(const RewindScene& scene) const;
  void timelineOutOfMemory(const RewindScene& scene);
  bool recaptured(const RewindScene& scene) const;

  std::unique_ptr<RewindManager> manager_;
  RewindSessionState state_;
  TimelineRecord timeline_;
  bool timelinePageOpen_ = false;  // the timeline page holds the game
  bool rewindHold_ = false;        // the hold paces the scrub in real time
  int timelineFrames_ = 0;
};

// The transport overlay's fields from the Timeline hold and fast forward.
void publishTimelineTransport(AppUI& ui, const TimelineRecord& timeline, bool fastForward, bool romLoaded,
                              int32_t timelineSpeed);
// Copies the duration, budget and status into the interface.
void publishRewindStatus(AppUI* ui, const AppConfig& settings, const RewindSessionState& session);
