#pragma once
// The rewind history: fine checkpoints (every frame or every half second),
// sparse checkpoints with pictures for the timeline, and per-frame input
// records, all under one byte budget. Checkpoints are captured raw by the
// caller and compressed in the background; everything here runs on the
// main thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "config/app_config.h"
#include "config/settings_types.h"
#include "state/formats/save_state_files.h"
#include "state/rewind_compression_worker.h"

// The pointer input the shell applied to one port in a frame; kept and
// handed back unchanged.
struct AppliedPointerInput {
  int32_t x = 0;
  int32_t y = 0;
  int32_t dx = 0;
  int32_t dy = 0;
  uint8_t buttons = 0;
  bool active = false;
  bool operator==(const AppliedPointerInput&) const = default;
};

using RewindPortMasks = std::array<uint16_t, 2>;
using RewindPointerInputs = std::array<AppliedPointerInput, 2>;
using RewindPortDevices = std::array<IoDeviceType, 2>;

struct RewindCheckpoint {
  int32_t frame = 0;
  int32_t moviePosition = 0;
  int64_t timeUs = 0;
  std::shared_ptr<const RewindState> state;
  std::vector<uint32_t> thumbnail;
  int32_t thumbnailWidth = 0;
  int32_t thumbnailHeight = 0;
  bool moviePlaying = false;
  RewindPortMasks portMasks{};
  RewindPointerInputs pointerInputs{};
  RewindPortDevices portDevices{};
  bool captureFlag = false;
  uint64_t sequenceId = 0;
  bool compressionHandled = false;
};

struct RewindConfig {
  uint64_t budgetBytes = 0;
  int32_t fineSeconds = 0;
  int32_t sparseSeconds = 0;
  int64_t sparseSpacingUs = 0;
  uint64_t fineBudgetBytes = 0;
  uint64_t sparseBudgetBytes = 0;
};

class RewindManager {
 public:
  struct FrameInputs {
    int32_t frame = 0;
    int64_t timeUs = 0;
    RewindPortMasks portMasks{};
    RewindPointerInputs pointerInputs{};
    RewindPortDevices portDevices{};
  };
  static constexpr uint64_t kInputRecordBytes = 48;
  static constexpr uint64_t kCheckpointOverheadBytes = 160;

  RewindManager() = default;
  ~RewindManager();
  RewindManager(const RewindManager&) = delete;
  RewindManager& operator=(const RewindManager&) = delete;

  void configure(const RewindConfig& config);
  void recordFrameInputs(int32_t frame, int64_t timeUs, const RewindPortMasks& masks,
                         const RewindPointerInputs& pointers, const RewindPortDevices& devices);
  bool recordFineCheckpoint(RewindCheckpoint checkpoint);
  bool recordSparseCheckpoint(RewindCheckpoint checkpoint);
  void pruneFine();
  void pruneSparse();
  bool reserveWorkingBytes(size_t n);
  void compressPendingCheckpoints();
  const RewindCheckpoint* stepFineByFrames(int32_t delta);
  std::vector<const RewindCheckpoint*> sparseCheckpoints() const;
  void commitAtTimeUs(int64_t timeUs);
  void discardAfterFrame(int32_t frame);
  bool replaceStateAtFrame(int32_t frame, std::vector<uint8_t> bytes);
  void clear();
  size_t largestStateCapacity() const;
  std::optional<RewindPortMasks> appliedPortMasksForFrame(int32_t frame) const;
  std::optional<RewindPointerInputs> appliedPointerInputsForFrame(int32_t frame) const;
  std::optional<RewindPortDevices> appliedPortDevicesForFrame(int32_t frame) const;
  size_t historyTargetBytes(int32_t seconds, double framesPerSecond, bool everyFrame,
                            size_t sparseExtraBytes) const;

  // Bytes counted against the budget: both lists, the input records, the
  // worker's job and a fixed overhead per checkpoint.
  uint64_t usage() const;
  static uint64_t accountedBytes(const RewindCheckpoint& checkpoint);

  // Read directly by the shell's timeline and the debugger's step back; only
  // the members above change them.
  std::deque<FrameInputs> inputs;
  std::unique_ptr<RewindCompressionWorker> worker;
  uint64_t nextSequenceId = 0;
  uint64_t largestStateBytes = 0;
  std::optional<int32_t> scrubFrame;
  RewindConfig config;
  std::deque<RewindCheckpoint> fine;
  std::deque<RewindCheckpoint> sparse;
  uint64_t fineBytes = 0;
  uint64_t sparseBytes = 0;
  std::optional<size_t> selectedFine;

 private:
  bool record(std::deque<RewindCheckpoint>& list, uint64_t& listBytes, uint64_t listBudget,
              int32_t windowSeconds, RewindCheckpoint&& checkpoint);
  void evictFront(std::deque<RewindCheckpoint>& list, uint64_t& listBytes);
  void prune(std::deque<RewindCheckpoint>& list, uint64_t& listBytes, uint64_t listBudget,
             int32_t windowSeconds);
  void trimInputs();
  bool fits(uint64_t n) const;
  const RewindCheckpoint* fineAtOrBefore(int32_t frame, size_t* index = nullptr) const;
  template <typename Key>
  void cutAfter(Key key);
};

// What the capture limit needs to know of the console: the inputs of its
// preflight-load working memory and whether the VDP keeps its full output.
struct RewindCaptureConsole {
  SaveStateFiles::WorkingMemoryInputs memory;
  bool fullOutputEnabled = false;
};

// The largest byte limit for the next state capture that leaves a restore
// of it room within `memoryCeiling`; 0 when nothing fits.
size_t rewindCaptureLimit(const RewindCaptureConsole& console, size_t memoryCeiling, size_t budgetBytes,
                          size_t expectedStateBytes, size_t frameBufferBytes, size_t otherReserveBytes);
