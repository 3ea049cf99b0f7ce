#pragma once
// CPU artwork mask: pixels of authored periodic pixel art (small repeated
// motifs, line dithers whose midpoint colour stands beside them, and the
// periodic regions around them) that the dedither must leave alone.
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <semaphore>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "video/vdp_output.h"

// Cache and working buffers of the mask, one per renderer. The cache is
// valid while `width` is non-zero; a computation clears it first and sets it
// last, so one that ends by an exception leaves no stale hit.
struct ZozureDidaruArtworkMaskScratch {
  // Two persistent threads for large frames: worker 0 runs the snapshot
  // seeds, worker 1 axis support. Each runs one posted task at a time and is
  // driven by two semaphores, so the render thread never takes a lock.
  struct Workers {
    struct ArtworkWorker {
      std::counting_semaphore<1> start{0};
      std::counting_semaphore<1> done{0};
      // The posted task: a step the caller keeps alive until wait()
      // returned, called through a plain function pointer so that posting
      // allocates nothing.
      void (*task)(void*) = nullptr;
      void* taskStep = nullptr;
      // What the task threw, handed to the caller by wait().
      std::exception_ptr failure;
      bool hasTask = false;
      bool stop = false;
      std::thread thread;

      ArtworkWorker();
      ~ArtworkWorker();
      ArtworkWorker(const ArtworkWorker&) = delete;
      ArtworkWorker& operator=(const ArtworkWorker&) = delete;

      // Hands the worker `step` as its next task; `step` must outlive the
      // next wait(), which the caller calls before posting again.
      template <class Step>
      void post(Step& step) {
        task = [](void* p) { (*static_cast<Step*>(p))(); };
        taskStep = &step;
        hasTask = true;
        start.release();
      }
      // Blocks until the posted task finished and returns what it threw
      // (null when it returned or nothing was posted); never rethrows.
      std::exception_ptr wait();

     private:
      void run();
    };
    // Constructed 0 then 1; destroyed 1 then 0.
    std::array<ArtworkWorker, 2> worker;
  };

  ZozureDidaruArtworkMaskScratch() = default;
  ZozureDidaruArtworkMaskScratch(const ZozureDidaruArtworkMaskScratch&) = delete;
  ZozureDidaruArtworkMaskScratch& operator=(const ZozureDidaruArtworkMaskScratch&) = delete;
  // Joins the workers before the buffers they write are freed.
  ~ZozureDidaruArtworkMaskScratch();

  std::vector<uint32_t> color;
  std::vector<int32_t> paletteLevels;
  std::vector<uint8_t> midpointPlane;
  std::vector<uint8_t> midpointWork;
  std::vector<uint8_t> axisPlane;
  std::vector<int32_t> axisCover;
  // Axis support's sweep: per position, the last line of each kind of change.
  std::vector<int32_t> axisLastChange;
  // Axis support's column pass: the frame's colours transposed.
  std::vector<uint32_t> transposedColor;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t snapshotOverflow = 0;
  std::vector<uint32_t> richMetadata;
  std::vector<uint32_t> patternKeys;
  std::vector<VDPPatternSnapshot> patternSnapshots;
  std::vector<uint8_t> mask;
  std::vector<uint8_t> workerSeeds;
  std::unique_ptr<Workers> workers;
  bool threadingDisabled = false;

  // Containers of the midpoint grouping and the snapshot records, kept so a
  // steady frame size allocates nothing. The seeds' ones are touched only by
  // the thread running the seeds.
  struct MidpointEntry {
    uint32_t position;
    uint32_t group;
    bool found;
  };
  struct SeedRecord {
    uint32_t colors[128];
    uint8_t nibbles[128];
    uint8_t marks[128];
    int32_t pixels;
  };
  std::vector<int32_t> midpointGroupOf;  // pair key -> group, -1 when unused
  std::vector<uint32_t> midpointGroupKeys;
  std::vector<uint8_t> midpointGroupFound;
  std::vector<uint32_t> midpointGroupStart;
  std::vector<MidpointEntry> midpointEntries;
  std::vector<uint32_t> midpointSorted;
  std::vector<uint32_t> midpointFrontier;
  std::vector<uint32_t> midpointNext;
  std::vector<int32_t> seedRecordOf;  // (palette << 16) | id -> record, -1 unused, -2 taken without marks
  std::vector<uint32_t> seedRecordKeys;
  std::vector<SeedRecord> seedRecords;
};

void zozureDidaruArtworkMask(const uint32_t* color, const uint32_t* richMetadata, const uint32_t* patternKeys,
                             std::span<const VDPPatternSnapshot> snapshots, uint32_t snapshotOverflow,
                             int width, int height, std::vector<uint8_t>& mask,
                             ZozureDidaruArtworkMaskScratch* scratch);

// The analysis steps, numbered for the test seams below.
enum class ZozureDidaruArtworkStep : int { None, Motif, SnapshotSeeds, Midpoint, AxisSupport, Growth, Count };

// Test seams, each read by one branch off the per-pixel paths. Tests set
// them on the render thread between calls; the counters may be read after a
// call returned.
struct ZozureDidaruArtworkMaskTestSeams {
  // > 0: the hardware thread count the threading decision uses instead of
  // the process-wide one.
  int hardwareThreads = 0;
  // >= 0: this many more workers start, then a constructor throws a system
  // error (0 fails worker 0, 1 fails worker 1).
  int workerStartsBeforeFailure = -1;
  // This step throws std::runtime_error when it runs.
  ZozureDidaruArtworkStep throwingStep = ZozureDidaruArtworkStep::None;
  std::array<std::atomic<uint32_t>, size_t(ZozureDidaruArtworkStep::Count)> stepRuns{};
  std::atomic<uint32_t> workerThreadsStarted{0};
  std::atomic<uint32_t> workerThreadsJoined{0};
};
extern ZozureDidaruArtworkMaskTestSeams g_zozureDidaruArtworkMaskTestSeams;
