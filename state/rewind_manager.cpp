/*
 * Keeps two lists of checkpoints and a list of per-frame inputs under one byte budget, dropping
 * the oldest entries when room runs out. A new checkpoint is validated, given room and appended
 * raw; compressPendingCheckpoints() later passes states one at a time to a worker and swaps each
 * result in by sequence id. fineBytes and sparseBytes are running totals of accountedBytes(), so a
 * change to a stored checkpoint must adjust them in the same step. Lookups and cuts assume
 * ascending frame and time, which recording does not check: callers cut the later history before
 * recording again from an earlier point.
 */
#include "state/rewind_manager.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr size_t kSizeMax = std::numeric_limits<size_t>::max();

size_t addSat(size_t a, size_t b) {
  // kSizeMax - b cannot wrap, so the overflow is found before the sum is made. A saturated size
  // then fails later limit checks, where a wrapped one could look small and pass.
  return a > kSizeMax - b ? kSizeMax : a + b;
}
size_t mulSat(size_t a, size_t b) {
  // The test for zero keeps the division defined.
  return (a != 0 && b > kSizeMax / a) ? kSizeMax : a * b;
}

// A non-negative count from a double: not finite or 2^64 and above saturate.
size_t countFrom(double value) {
  // NaN would slip through both comparisons, and converting it or too large a double to size_t is
  // undefined, so both are caught here.
  if (!std::isfinite(value) || value >= 18446744073709551616.0) return kSizeMax;
  if (value <= 0) return 0;
  return size_t(value);
}

bool thumbnailValid(const RewindCheckpoint& c) {
  if (c.thumbnail.empty()) return c.thumbnailWidth == 0 && c.thumbnailHeight == 0;
  if (c.thumbnailWidth < 1 || c.thumbnailHeight < 1) return false;
  // Widened to 64 bits first, as the product of two int32_t sides can overflow 32 bits.
  return uint64_t(c.thumbnailWidth) * uint64_t(c.thumbnailHeight) == c.thumbnail.size();
}

}  // namespace

// fine and sparse are declared after worker, and members are destroyed in reverse order, so
// without the explicit reset the lists would go first.
RewindManager::~RewindManager() {
  worker.reset();  // stops and joins the thread before the lists go
}

// Counts capacity, not size, because that is what the vectors hold in memory. A state shared by a
// fine and a sparse checkpoint is counted once for each. Call it before and after changing a
// checkpoint, or the list total drifts.
uint64_t RewindManager::accountedBytes(const RewindCheckpoint& c) {
  const uint64_t state = c.state ? c.state->bytes.capacity() : 0;
  return state + uint64_t(c.thumbnail.capacity()) * sizeof(uint32_t);
}

uint64_t RewindManager::usage() const {
  const uint64_t pending = worker ? worker->pendingBytes() : 0;
  return fineBytes + sparseBytes + kInputRecordBytes * inputs.size() + pending +
         kCheckpointOverheadBytes * (fine.size() + sparse.size());
}

// Subtracts n from the budget instead of adding it to usage(), so a huge n cannot wrap; the first
// comparison guards the subtraction.
bool RewindManager::fits(uint64_t n) const {
  return config.budgetBytes >= n && usage() <= config.budgetBytes - n;
}

// The lists are first cut to their own limits, then reserveWorkingBytes(0) evicts whatever still
// exceeds the total and trims the input records to match.
void RewindManager::configure(const RewindConfig& newConfig) {
  config = newConfig;
  pruneFine();
  pruneSparse();
  reserveWorkingBytes(0);
}

// Input records older than the first fine checkpoint are dropped. With no fine checkpoint left,
// only the newest record stays.
void RewindManager::trimInputs() {
  if (inputs.empty()) return;
  const int32_t reference = fine.empty() ? inputs.back().frame : fine.front().frame;
  while (!inputs.empty() && inputs.front().frame < reference) inputs.pop_front();
}

void RewindManager::evictFront(std::deque<RewindCheckpoint>& list, uint64_t& listBytes) {
  listBytes -= accountedBytes(list.front());
  list.pop_front();
  // selectedFine is an index, so it moves down by one to stay on the same checkpoint. If the
  // selected one was itself the front, index 0 now means its successor.
  if (&list == &fine && selectedFine) {
    if (fine.empty())
      selectedFine.reset();
    else if (*selectedFine > 0)
      --*selectedFine;
  }
}

// Evicts oldest first across both lists until n more bytes fit. A request beyond the whole budget
// would empty both lists and still return false, so record() rules that out before calling.
bool RewindManager::reserveWorkingBytes(size_t n) {
  while (!fine.empty() || !sparse.empty()) {
    if (fits(n)) return true;
    // On equal times the fine checkpoint goes first, and the sparse one with its picture stays
    // longer.
    const bool takeFine = sparse.empty() || (!fine.empty() && fine.front().timeUs <= sparse.front().timeUs);
    if (takeFine)
      evictFront(fine, fineBytes);
    else
      evictFront(sparse, sparseBytes);
    // Done in each round, since dropping a fine checkpoint may free input records and spare the
    // next eviction.
    trimInputs();
  }
  trimInputs();
  return fits(n);
}

void RewindManager::recordFrameInputs(int32_t frame, int64_t timeUs, const RewindPortMasks& masks,
                                      const RewindPointerInputs& pointers, const RewindPortDevices& devices) {
  while (!inputs.empty() && inputs.back().frame >= frame) inputs.pop_back();
  // Records at or after this frame were just popped, so a frame that is run again replaces its old
  // record and frames stay strictly ascending.
  if (reserveWorkingBytes(kInputRecordBytes)) inputs.push_back({frame, timeUs, masks, pointers, devices});
  trimInputs();
}

void RewindManager::prune(std::deque<RewindCheckpoint>& list, uint64_t& listBytes, uint64_t listBudget,
                          int32_t windowSeconds) {
  while (!list.empty() && listBytes > listBudget) evictFront(list, listBytes);
  if (windowSeconds > 0) {
    // The front goes only if the second entry still covers the whole window. With 10 seconds and
    // entries every 0.5 s from 0 to 10.5, 10.5 - 0.5 reaches 10000000 us, so 0 is dropped; 10.5 -
    // 1 falls short, so 0.5 stays.
    const int64_t window = int64_t(windowSeconds) * 1000000;
    while (list.size() >= 2 && list.back().timeUs - list[1].timeUs >= window) evictFront(list, listBytes);
  }
}

void RewindManager::pruneFine() {
  prune(fine, fineBytes, config.fineBudgetBytes, config.fineSeconds);
}
void RewindManager::pruneSparse() {
  prune(sparse, sparseBytes, config.sparseBudgetBytes, config.sparseSeconds);
}

bool RewindManager::record(std::deque<RewindCheckpoint>& list, uint64_t& listBytes, uint64_t listBudget,
                           int32_t windowSeconds, RewindCheckpoint&& c) {
  if (c.timeUs < 0 || !c.state || c.state->bytes.empty() || !thumbnailValid(c)) return false;
  const uint64_t a = accountedBytes(c);
  // A checkpoint larger than its list's budget is refused here; otherwise prune() below would
  // empty the list, the new entry included.
  if (a == 0 || a > listBudget) return false;

  // Room for the checkpoint, and for compressing it when that can fit at all.
  uint64_t r = rewindJobBytes(c.state->bytes);
  const uint64_t pending = worker ? worker->pendingBytes() : 0;
  // usage() already counts the worker's pending bytes, so only the part beyond them is requested.
  r = r > pending ? r - pending : 0;
  const uint64_t budget = config.budgetBytes;
  const bool checkpointFits = a <= budget && kCheckpointOverheadBytes <= budget - a;
  // If the compression job can't fit beside the checkpoint even in an empty history, no room is
  // asked for it, and older checkpoints aren't evicted in vain.
  if (!checkpointFits || r > budget - a - kCheckpointOverheadBytes) r = 0;
  if (!checkpointFits) return false;
  if (!reserveWorkingBytes(r + a + kCheckpointOverheadBytes)) return false;

  // Zero means no id yet. The id ties a worker result to its checkpoint, so it must not be reused
  // for a different state.
  if (c.sequenceId == 0) c.sequenceId = ++nextSequenceId;
  list.push_back(std::move(c));
  // The size was taken before the move and still holds, as moving a vector keeps its capacity.
  listBytes += a;
  prune(list, listBytes, listBudget, windowSeconds);
  reserveWorkingBytes(0);
  trimInputs();
  return true;
}

bool RewindManager::recordFineCheckpoint(RewindCheckpoint checkpoint) {
  if (!record(fine, fineBytes, config.fineBudgetBytes, config.fineSeconds, std::move(checkpoint)))
    return false;
  if (fine.empty()) {
    selectedFine.reset();
  } else {
    selectedFine = fine.size() - 1;
  }
  // The next step starts from the newest checkpoint again.
  scrubFrame.reset();
  return true;
}

bool RewindManager::recordSparseCheckpoint(RewindCheckpoint checkpoint) {
  return record(sparse, sparseBytes, config.sparseBudgetBytes, config.sparseSeconds, std::move(checkpoint));
}

// Meant to be called repeatedly: each call takes at most one finished result and submits at most
// one job, fine list before sparse and oldest first.
void RewindManager::compressPendingCheckpoints() {
  if (worker) {
    if (auto result = worker->takeResult()) {
      for (auto* list : {&fine, &sparse}) {
        uint64_t& total = list == &fine ? fineBytes : sparseBytes;
        for (RewindCheckpoint& c : *list) {
          // The search goes on after a match, because replaceStateAtFrame() can give a fine and a
          // sparse checkpoint the same state and id. If the checkpoint has been evicted meanwhile,
          // nothing matches and the result is dropped.
          if (c.sequenceId != result->sequenceId) continue;
          c.compressionHandled = true;
          total -= accountedBytes(c);
          // Without a state in the result, the checkpoint keeps its raw bytes.
          if (result->state) c.state = result->state;
          largestStateBytes = std::max<uint64_t>(largestStateBytes, c.state->bytes.capacity());
          total += accountedBytes(c);
        }
      }
    }
    if (worker->pendingBytes() != 0) return;
  }
  for (auto* list : {&fine, &sparse}) {
    for (RewindCheckpoint& c : *list) {
      if (c.compressionHandled || c.state->rawSize != 0) continue;
      const uint64_t t = rewindJobBytes(c.state->bytes);
      // No job for these bytes: the state stays raw and its present capacity counts as final for
      // largestStateBytes.
      if (t == 0) {
        largestStateBytes = std::max<uint64_t>(largestStateBytes, c.state->bytes.capacity());
        c.compressionHandled = true;
        continue;
      }
      // Only asks whether the job fits and evicts nothing, so compression never costs history.
      if (!fits(t)) return;  // tried again next frame
      if (!worker) worker = std::make_unique<RewindCompressionWorker>();
      // A refused job is not retried, so the raw size is what this checkpoint will keep.
      if (!worker->trySubmit(c.sequenceId, c.state))
        largestStateBytes = std::max<uint64_t>(largestStateBytes, c.state->bytes.capacity());
      c.compressionHandled = true;
      return;
    }
  }
}

// Binary search by frame; among equal frames the first is returned. With frames 10, 20, 20, 30 and
// a request for 25, the result is index 1. Before the first frame it returns null and leaves index
// untouched.
const RewindCheckpoint* RewindManager::fineAtOrBefore(int32_t frame, size_t* index) const {
  auto it = std::upper_bound(fine.begin(), fine.end(), frame,
                             [](int32_t f, const RewindCheckpoint& c) { return f < c.frame; });
  if (it == fine.begin()) return nullptr;
  --it;
  while (it != fine.begin() && std::prev(it)->frame == it->frame) --it;
  if (index) *index = size_t(it - fine.begin());
  return &*it;
}

const RewindCheckpoint* RewindManager::stepFineByFrames(int32_t delta) {
  if (fine.empty()) return nullptr;
  const int64_t base = scrubFrame ? *scrubFrame : fine.back().frame;
  // Computed in 64 bits so that base + delta cannot overflow. The lower clamp also ensures that
  // the lookup below finds a checkpoint.
  const int64_t target = std::clamp<int64_t>(base + delta, fine.front().frame, fine.back().frame);
  // Keeps the requested frame, not the checkpoint's, so small steps add up. With checkpoints at 0,
  // 30 and 60, steps of -1 give 59, 58 and so on, all showing 30, until 29 shows 0.
  scrubFrame = int32_t(target);
  size_t index = 0;
  const RewindCheckpoint* c = fineAtOrBefore(int32_t(target), &index);
  selectedFine = index;
  return c;
}

// The pointers lead into the deque; each is valid only until its checkpoint is evicted, cut or
// cleared.
std::vector<const RewindCheckpoint*> RewindManager::sparseCheckpoints() const {
  std::vector<const RewindCheckpoint*> out;
  out.reserve(sparse.size());
  for (const RewindCheckpoint& c : sparse) out.push_back(&c);
  return out;
}

// Pops from the back while the predicate holds, so it must be true for a run at the end of each
// list. The selection then moves to the newest fine checkpoint left.
template <typename Key>
void RewindManager::cutAfter(Key after) {
  scrubFrame.reset();
  while (!inputs.empty() && after(inputs.back())) inputs.pop_back();
  while (!fine.empty() && after(fine.back())) {
    fineBytes -= accountedBytes(fine.back());
    fine.pop_back();
  }
  while (!sparse.empty() && after(sparse.back())) {
    sparseBytes -= accountedBytes(sparse.back());
    sparse.pop_back();
  }
  if (fine.empty())
    selectedFine.reset();
  else
    selectedFine = fine.size() - 1;
}

// Entries at exactly timeUs are kept.
void RewindManager::commitAtTimeUs(int64_t timeUs) {
  cutAfter([timeUs](const auto& r) { return r.timeUs > timeUs; });
}

void RewindManager::discardAfterFrame(int32_t frame) {
  cutAfter([frame](const auto& r) { return r.frame > frame; });
}

// Needs a fine checkpoint at exactly this frame. All checks come before the first change, so a
// false return leaves the history as it was; success also discards everything after the frame.
bool RewindManager::replaceStateAtFrame(int32_t frame, std::vector<uint8_t> bytes) {
  const RewindCheckpoint* target = fineAtOrBefore(frame);
  const uint64_t newCapacity = bytes.capacity();
  if (!target || target->frame != frame || bytes.empty() ||
      uint64_t(target->thumbnail.capacity()) * sizeof(uint32_t) + newCapacity > config.fineBudgetBytes)
    return false;

  const RewindCheckpoint* sparseAt = nullptr;
  for (const RewindCheckpoint& c : sparse)
    if (c.frame == frame) sparseAt = &c;
  // A sparse checkpoint whose own budget can't hold the new state doesn't fail the call; it is
  // removed below instead.
  const bool sparseTakes =
      sparseAt &&
      uint64_t(sparseAt->thumbnail.capacity()) * sizeof(uint32_t) + newCapacity <= config.sparseBudgetBytes;

  // Projected usage after the cut and the exchange; signed so that the
  // subtractions cannot wrap.
  __int128 projected = usage();
  for (const auto* list : {&fine, &sparse})
    for (const RewindCheckpoint& c : *list)
      if (c.frame > frame) projected -= __int128(accountedBytes(c)) + 120;
  projected += __int128(newCapacity) - __int128(target->state->bytes.capacity());
  if (sparseAt) {
    if (sparseTakes)
      projected += __int128(newCapacity) - __int128(sparseAt->state->bytes.capacity());
    else
      projected -= __int128(accountedBytes(*sparseAt)) + 120;
  }
  if (projected > __int128(config.budgetBytes)) return false;

  auto state = std::make_shared<RewindState>();
  state->bytes = std::move(bytes);
  const std::shared_ptr<const RewindState> shared = std::move(state);
  // A fresh id keeps a job still running on the old state from overwriting the new one.
  const uint64_t id = ++nextSequenceId;
  discardAfterFrame(frame);

  if (!sparse.empty() && sparse.back().frame == frame) {
    RewindCheckpoint& s = sparse.back();
    sparseBytes -= accountedBytes(s);
    if (sparseTakes) {
      s.state = shared;
      s.sequenceId = id;
      s.compressionHandled = false;
      sparseBytes += accountedBytes(s);
    } else {
      sparse.pop_back();
    }
  }
  RewindCheckpoint& f = fine.back();
  fineBytes -= accountedBytes(f);
  f.state = shared;
  f.sequenceId = id;
  f.compressionHandled = false;
  fineBytes += accountedBytes(f);
  pruneFine();
  pruneSparse();
  return true;
}

// nextSequenceId and the worker are left alone, so a late result carries an id that isn't handed
// out again. Zeroing largestStateBytes sends historyTargetBytes() back to its fixed estimate.
void RewindManager::clear() {
  largestStateBytes = 0;
  inputs.clear();
  scrubFrame.reset();
  fine.clear();
  sparse.clear();
  fineBytes = 0;
  sparseBytes = 0;
  selectedFine.reset();
}

size_t RewindManager::largestStateCapacity() const {
  size_t largest = 0;
  for (const auto* list : {&fine, &sparse}) {
    for (const RewindCheckpoint& c : *list) {
      // For a compressed state the raw size counts too, as the stored bytes may be much smaller.
      const uint64_t raw = c.state->rawSize != 0 ? c.state->rawSize : c.state->bytes.size();
      largest = std::max<size_t>({largest, c.state->bytes.capacity(), size_t(raw)});
    }
  }
  return largest;
}

namespace {

// The input records are asked first, then the checkpoint, which serves only on an exact frame
// match. Get is a generic lambda, so both types must name the field alike.
template <typename Value, typename Inputs, typename Fine, typename Get>
std::optional<Value> inputsForFrame(const Inputs& inputs, const Fine* checkpoint, int32_t frame, Get get) {
  for (const auto& r : inputs)
    if (r.frame == frame) return get(r);
  if (checkpoint && checkpoint->frame == frame) return get(*checkpoint);
  return std::nullopt;
}

}  // namespace

std::optional<RewindPortMasks> RewindManager::appliedPortMasksForFrame(int32_t frame) const {
  return inputsForFrame<RewindPortMasks>(inputs, fineAtOrBefore(frame), frame,
                                         [](const auto& r) { return r.portMasks; });
}

std::optional<RewindPointerInputs> RewindManager::appliedPointerInputsForFrame(int32_t frame) const {
  return inputsForFrame<RewindPointerInputs>(inputs, fineAtOrBefore(frame), frame,
                                             [](const auto& r) { return r.pointerInputs; });
}

std::optional<RewindPortDevices> RewindManager::appliedPortDevicesForFrame(int32_t frame) const {
  return inputsForFrame<RewindPortDevices>(inputs, fineAtOrBefore(frame), frame,
                                           [](const auto& r) { return r.portDevices; });
}

// Estimates the bytes for a history of this length: states times their count, plus input records.
// A duration not in kRewindDurations counts as 120 seconds.
size_t RewindManager::historyTargetBytes(int32_t seconds, double fps, bool everyFrame,
                                         size_t sparseExtraBytes) const {
  const bool known = std::find(std::begin(kRewindDurations), std::end(kRewindDurations), seconds) !=
                     std::end(kRewindDurations);
  const size_t s = known ? size_t(seconds) : 120;
  // No state size is known yet, so 16777216 bytes per second are assumed, and fps isn't looked at.
  if (largestStateBytes == 0) return s * 16777216;
  // Written as a negation so that NaN is caught too.
  if (!(fps > 0)) return kSizeMax;
  const size_t frames = addSat(countFrom(std::ceil(fps * double(s))), 1);
  // One extra covers both ends of the span. For 120 seconds that is 241 checkpoints at half-second
  // spacing, or 7201 at 60 fps with one every frame.
  const size_t fineCount = everyFrame ? frames : addSat(countFrom(std::ceil(double(s) * 1e6 / 500000.0)), 1);
  const size_t sparseCount =
      config.sparseSpacingUs >= 1
          ? addSat(countFrom(std::ceil(double(s) * 1e6 / double(config.sparseSpacingUs))), 1)
          : 0;
  const size_t perState = addSat(size_t(std::min<uint64_t>(largestStateBytes, kSizeMax)), 160);
  return addSat(addSat(mulSat(fineCount, perState), mulSat(sparseCount, addSat(perState, sparseExtraBytes))),
                mulSat(frames, 48));
}

size_t rewindCaptureLimit(const RewindCaptureConsole& console, size_t ceiling, size_t budget, size_t expected,
                          size_t frameBufferBytes, size_t otherReserve) {
  if (budget <= 120) return 0;
  const size_t hi0 = std::min(budget - 120, ceiling / 5);
  if (hi0 == 0) return 0;

  const auto bound = [](size_t n) { return size_t(compressBound(uLong(n))); };
  const size_t historyReserve =
      addSat(addSat(addSat(mulSat(52, bound(65536) + 64), 11), bound(46208) + 64), 3454080);
  const size_t fullOutputReserve =
      console.fullOutputEnabled
          ? addSat(addSat(addSat(mulSat(105, bound(65536) + 64), 11), bound(31583) + 64), mulSat(3, 6912863))
          : 0;

  const auto passes = [&](size_t limit) {
    // A restore must have room for the larger of the expected state and the limit, so a large
    // expected size can make even a limit of 0 fail.
    const size_t s = std::max(expected, limit);
    if (s > ceiling / 5) return false;
    size_t r = ceiling;
    // Each share is compared with the remainder before it is subtracted, so r cannot wrap.
    for (const size_t take : {mulSat(5, s), SaveStateFiles::stateLoadWorkingBytes(console.memory, s),
                              historyReserve, fullOutputReserve, frameBufferBytes}) {
      if (take > r) return false;
      r -= take;
    }
    const size_t free = r > otherReserve ? r - otherReserve : 0;
    return free >= 120 && free - 120 >= limit;
  };

  size_t lo = 0;
  size_t hi = hi0;
  // Establishes the search's invariant that lo passes. The search also relies on passes() staying
  // false once a larger limit has failed.
  if (!passes(0)) return 0;
  while (lo < hi) {
    // Rounds up so that lo = mid always advances: with lo 0 and hi 1, mid is 1, where rounding
    // down would loop forever. It also keeps mid - 1 from wrapping.
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (passes(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}
