/*
 * Compresses one rewind state at a time on a background thread and turns stored states back into
 * raw bytes. trySubmit places a job in a single slot, the thread takes it, compresses it without
 * holding the lock and posts a result, and takeResult collects that and makes room for the next
 * job. One mutex guards the slots, the stop flag and the pending byte count, which doubles as the
 * busy mark. A job that brings no gain still posts a result, with a null state, so the caller must
 * collect it too.
 */
#include "state/rewind_compression_worker.h"

#include <lz4.h>
#include <zlib.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

size_t lz4WorstCase(size_t n) {
  // LZ4's bound for incompressible input: 65536 bytes may grow to 65536 + 257 + 16 = 65809. Zero
  // tells compress to give up.
  return n > kRewindMaxStateBytes ? 0 : n + n / 255 + 16;
}

uint32_t crcOf(const uint8_t* data, size_t size) {
  // zlib takes 32-bit lengths; states stay far below that, but walk in pieces anyway.
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    const uInt chunk = size > 0x40000000u ? 0x40000000u : uInt(size);
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return uint32_t(crc);
}

}  // namespace

uint64_t rewindCompressionReserve(size_t n) {
  if (n < 1 || n > kRewindMaxStateBytes) return 0;
  const uint64_t m = n;
  // For 1000000 bytes this is 1000000 + 2 * 1003921 + 32 + 1048576 = 4056450; the 32 is the
  // bound's constant 16 taken twice.
  return m + 2 * (m + m / 255) + 32 + 1048576;
}

uint64_t rewindJobBytes(const std::vector<uint8_t>& bytes) {
  const uint64_t reserve = rewindCompressionReserve(bytes.size());
  if (reserve == 0) return 0;
  // Unused capacity stays allocated as long as the state is held, so it counts towards the job.
  const uint64_t spare = bytes.capacity() - bytes.size();
  if (reserve > UINT64_MAX - spare) return 0;
  return reserve + spare;
}

struct RewindCompressionWorker::Impl {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<std::pair<uint64_t, std::shared_ptr<const RewindState>>> job;
  std::optional<std::pair<uint64_t, std::shared_ptr<const RewindState>>> result;
  uint64_t pendingBytes = 0;
  bool stop = false;
  std::function<void(uint64_t)> beforeCompress;
  std::thread thread;

  explicit Impl(std::function<void(uint64_t)> hook) : beforeCompress(std::move(hook)) {
    try {
      thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // No thread: every hand-over is refused and states stay raw.
    }
  }

  ~Impl() {
    {
      // Setting stop under the mutex keeps the thread from missing the wake-up between its test
      // and its wait. A compression under way is finished before the join returns; a job not yet
      // picked up is dropped.
      std::lock_guard lock(mutex);
      stop = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
  }

  static std::shared_ptr<const RewindState> compress(const RewindState& input) {
    const size_t n = input.bytes.size();
    const size_t bound = lz4WorstCase(n);
    if (bound == 0) return nullptr;
    // An exception leaving the thread function would terminate the program, so running out of
    // memory becomes a null result.
    try {
      auto out = std::make_shared<RewindState>();
      out->rawSize = n;
      out->crc32 = crcOf(input.bytes.data(), n);
      std::vector<uint8_t> buffer(bound);
      LZ4_stream_t lz4State;  // on this thread's stack; nothing shared
      const int written =
          LZ4_compress_fast_extState(&lz4State, reinterpret_cast<const char*>(input.bytes.data()),
                                     reinterpret_cast<char*>(buffer.data()), int(n), int(bound), 4);
      // Zero means that LZ4 failed; output no smaller than the input is not worth keeping.
      if (written < 1 || size_t(written) >= n) return nullptr;
      out->bytes.assign(buffer.begin(), buffer.begin() + written);  // exact-size copy
      return out;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  void run() {
    std::unique_lock lock(mutex);
    while (!stop) {
      // The slot is tested again after each wake-up, since a condition variable may wake without a
      // notification.
      if (!job) {
        wake.wait(lock);
        continue;
      }
      auto [id, input] = std::move(*job);
      job.reset();
      // Compression runs unlocked so that trySubmit, takeResult and pendingBytes do not wait for
      // it.
      lock.unlock();
      if (beforeCompress) beforeCompress(id);
      std::shared_ptr<const RewindState> compressed = compress(*input);
      // Gives up the thread's share of the raw state before the result can be seen.
      input.reset();
      lock.lock();
      result.emplace(id, std::move(compressed));
    }
  }
};

RewindCompressionWorker::RewindCompressionWorker() : RewindCompressionWorker(nullptr) {}

RewindCompressionWorker::RewindCompressionWorker(std::function<void(uint64_t)> beforeCompress)
    : impl(std::make_unique<Impl>(std::move(beforeCompress))) {}

RewindCompressionWorker::~RewindCompressionWorker() = default;

bool RewindCompressionWorker::hasThread() const {
  return impl->thread.joinable();
}

bool RewindCompressionWorker::trySubmit(uint64_t sequenceId, std::shared_ptr<const RewindState> state) {
  if (!state || state->rawSize != 0 || !hasThread()) return false;
  const uint64_t bytes = rewindJobBytes(state->bytes);
  if (bytes == 0) return false;
  {
    std::lock_guard lock(impl->mutex);
    // Stays non-zero until takeResult, so job and result are both empty when a new job goes in.
    if (impl->pendingBytes != 0) return false;
    impl->job.emplace(sequenceId, std::move(state));
    impl->pendingBytes = bytes;
  }
  impl->wake.notify_one();
  return true;
}

std::optional<RewindCompressionWorker::Result> RewindCompressionWorker::takeResult() {
  std::shared_ptr<const RewindState> state;
  uint64_t id = 0;
  {
    std::lock_guard lock(impl->mutex);
    if (!impl->result) return std::nullopt;
    id = impl->result->first;
    state = std::move(impl->result->second);
    impl->result.reset();
    impl->pendingBytes = 0;
  }
  return Result{id, std::move(state)};
}

uint64_t RewindCompressionWorker::pendingBytes() const {
  std::lock_guard lock(impl->mutex);
  return impl->pendingBytes;
}

bool decodeRewindState(const RewindState& state, size_t maxRawBytes, std::vector<uint8_t>& out) {
  // A raw state has rawSize 0, so its size is the byte count; for a compressed one the limits
  // apply to the size after decoding.
  const uint64_t effective = state.rawSize != 0 ? state.rawSize : state.bytes.size();
  if (effective > maxRawBytes || effective > kRewindMaxStateBytes || state.bytes.size() >= (size_t(1) << 31))
    return false;
  try {
    if (state.rawSize == 0) {
      // The caller may pass the state's own vector, and assigning a vector from its own range is
      // not allowed.
      if (&out != &state.bytes) out.assign(state.bytes.begin(), state.bytes.end());
      return !out.empty();
    }
    out.assign(size_t(state.rawSize), 0);
    const int got =
        LZ4_decompress_safe(reinterpret_cast<const char*>(state.bytes.data()),
                            reinterpret_cast<char*>(out.data()), int(state.bytes.size()), int(state.rawSize));
    // Both the exact length and the checksum must match; otherwise, as after a failed allocation,
    // out is emptied below.
    if (got >= 0 && uint64_t(got) == state.rawSize && crcOf(out.data(), out.size()) == state.crc32)
      return true;
  } catch (const std::bad_alloc&) {
  }
  out.clear();
  return false;
}
