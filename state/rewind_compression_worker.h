#pragma once
// Stored form of a rewind checkpoint's console state, the background thread
// that LZ4-compresses one state at a time, and the decoder a restore uses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct RewindState {
  // rawSize 0: the raw serialised state; else one LZ4 block of rawSize bytes.
  std::vector<uint8_t> bytes;
  uint64_t rawSize = 0;
  uint32_t crc32 = 0;  // zlib CRC-32 of the raw bytes; 0 for raw states
};

// LZ4's block limit is slightly above this; keeping below it leaves room for
// the worst-case expansion.
inline constexpr size_t kRewindMaxStateBytes = 0x7E000000;

// Memory a compression job of an n-byte state may need: the state, twice
// LZ4's worst-case output and 1 MiB; 0 when n is not compressible.
uint64_t rewindCompressionReserve(size_t n);
// The reserve plus the buffer's spare capacity; 0 when not compressible or
// when the sum overflows.
uint64_t rewindJobBytes(const std::vector<uint8_t>& bytes);

class RewindCompressionWorker {
 public:
  struct Result {
    uint64_t sequenceId = 0;
    std::shared_ptr<const RewindState> state;  // null when compression did not pay
  };

  RewindCompressionWorker();
  // For tests: called on the worker thread before each compression.
  explicit RewindCompressionWorker(std::function<void(uint64_t)> beforeCompress);
  ~RewindCompressionWorker();
  RewindCompressionWorker(const RewindCompressionWorker&) = delete;
  RewindCompressionWorker& operator=(const RewindCompressionWorker&) = delete;

  // Hands one raw state to the thread; refused (never queued) while a job
  // runs or a result waits untaken.
  bool trySubmit(uint64_t sequenceId, std::shared_ptr<const RewindState> state);
  // The finished result, if any; taking it frees the worker.
  std::optional<Result> takeResult();
  // Non-zero from a hand-over until its result is taken.
  uint64_t pendingBytes() const;
  bool hasThread() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

// Raw bytes of a stored state into `out`. Refuses oversized or inconsistent
// states with an empty `out` (untouched when the size check fails).
bool decodeRewindState(const RewindState& state, size_t maxRawBytes, std::vector<uint8_t>& out);
