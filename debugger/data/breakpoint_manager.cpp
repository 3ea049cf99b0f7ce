/*
 * Keeps the lists of execute, expression, raster and memory breakpoints within their caps and
 * decides when a memory access or a beam movement hits one. Memory ranges are reduced into their
 * region when they are added or loaded, and once more when matched. The access functions turn an
 * address into an offset inside a region and pass it to one shared matcher, which takes the first
 * enabled entry that fits. Expressions are compiled here but not evaluated, and the raster test
 * works on two beam samples without using the lists.
 */
#include "debugger/data/breakpoint_manager.h"

#include <algorithm>

#include "video/vdp_tables.h"

namespace {

constexpr uint32_t kBusSize = MemoryDebugView::regionByteSize(MemoryDebugRegion::M68KBus);
constexpr uint32_t kMainRamSize = MemoryDebugView::regionByteSize(MemoryDebugRegion::M68KRam);
constexpr uint32_t kZ80RamSize = MemoryDebugView::regionByteSize(MemoryDebugRegion::Z80Ram);
constexpr uint32_t kVramSize = MemoryDebugView::regionByteSize(MemoryDebugRegion::VRAM);
constexpr uint32_t kCramSize = MemoryDebugView::regionByteSize(MemoryDebugRegion::CRAM);
constexpr uint32_t kVsramSize = MemoryDebugView::regionByteSize(MemoryDebugRegion::VSRAM);

bool isKnownRegion(MemoryDebugRegion region) {
  return uint32_t(region) <= uint32_t(MemoryDebugRegion::VSRAM);
}

// A range reduced into a region of `size` bytes; an end below the start, or
// one that wraps past the region's end, collapses to the first byte.
inline void reduceRange(uint32_t address, uint32_t endAddress, uint32_t size, uint32_t& start,
                        uint32_t& end) {
  start = address % size;
  if (endAddress < start) {
    end = start;
    return;
  }
  end = endAddress % size;
  // In a 64 KiB region the range $FFF0-$10005 has its end reduced to 5, below the start, so only
  // $FFF0 stays watched.
  if (end < start) end = start;
  end = std::min(end, size - 1);
}

inline bool admits(MemoryBreakpointAccess access, bool isWrite) {
  switch (access) {
    case MemoryBreakpointAccess::Read: return !isWrite;
    case MemoryBreakpointAccess::Write: return isWrite;
    case MemoryBreakpointAccess::ReadWrite: return true;
  }
  // An access value outside the enumeration matches neither reads nor writes.
  return false;
}

// One pass over the entries of one region; `Size` is a constant so that the
// reductions compile to masks (or, for VSRAM, a multiply).
template <uint32_t Size>
inline bool matchRegion(MemoryDebugRegion region, uint32_t offset, uint32_t byteCount, bool isWrite,
                        const std::vector<MemoryBreakpoint>& list, uint32_t* outId) {
  for (const MemoryBreakpoint& bp : list) {
    if (!bp.enabled || bp.region != region || !admits(bp.access, isWrite)) continue;
    uint32_t start, end;
    // The lists are public, so an entry may not have been reduced yet; one that has been comes out
    // unchanged.
    reduceRange(bp.address, bp.endAddress, Size, start, end);
    // The 64-bit sum cannot wrap. `byteCount` must not be 0, or the last byte would fall before
    // the first; the callers return early in that case.
    const uint64_t last = uint64_t(offset) + byteCount - 1;
    // An access running past the region's end continues at offset 0. With a size of $10000, two
    // bytes at $FFFF give a last byte of $10000, so an entry hits if it reaches $FFFF or starts at
    // 0.
    const bool hit = last < Size ? offset <= end && start <= last : offset <= end || start <= last - Size;
    if (hit) {
      if (outId) *outId = bp.id;
      return true;
    }
  }
  return false;
}

template <typename Entry>
uint32_t nextIdAfter(const std::vector<Entry>& list, uint32_t counter) {
  // The counter never goes down, so replacing a list does not hand out earlier ids again. An entry
  // with id $FFFFFFFF adds up to 0 and leaves the counter as it was.
  uint32_t next = std::max(counter, 1u);
  for (const Entry& entry : list) next = std::max(next, entry.id + 1);
  return next;
}

// Which of the two H counter tables agree with this position: 1 for `cycle2hc40`, 2 for
// `cycle2hc32`, 3 when both hold the same value there, 0 when neither does. The clamp keeps a
// position outside the line from indexing past it.
int modeMask(const RasterBreakpointTarget& position) {
  const int i = std::clamp(position.lineMclk, 0, kLineMclk - 1);
  return (position.hCounter == cycle2hc40[size_t(i)] ? 1 : 0) |
         (position.hCounter == cycle2hc32[size_t(i)] ? 2 : 0);
}

}  // namespace

const char* memoryBreakpointAccessName(MemoryBreakpointAccess access) {
  switch (access) {
    case MemoryBreakpointAccess::Read: return "read";
    case MemoryBreakpointAccess::Write: return "write";
    case MemoryBreakpointAccess::ReadWrite: return "readwrite";
  }
  return nullptr;
}

ExpressionBreakpoint BreakpointManager::makeExpressionBreakpoint(uint32_t id, std::string_view text) {
  ExpressionBreakpointParseResult compiled = parseExpressionBreakpoint(text);
  ExpressionBreakpoint bp;
  bp.id = id;
  bp.expression = std::string(text);
  bp.enabled = true;
  bp.valid = compiled.ok;
  bp.error = std::move(compiled.error);
  bp.program = std::move(compiled.program);
  return bp;
}

bool BreakpointManager::addExecuteBreakpoint(uint32_t address) {
  // $FF001000 and $001000 are the same breakpoint once the top byte is dropped.
  const uint32_t a = address & 0xFFFFFF;
  if (executeBreakpoints.size() >= kMaxExecuteBreakpoints) return false;
  for (const ExecuteBreakpoint& bp : executeBreakpoints) {
    if (bp.address == a) return false;
  }
  executeBreakpoints.push_back({a, true});
  return true;
}

void BreakpointManager::setExecuteBreakpoints(const std::vector<ExecuteBreakpoint>& list) {
  // `list` must not be `executeBreakpoints` itself, since this would empty it before it is read.
  executeBreakpoints.clear();
  // The entries in address order, equal addresses in list order: the first
  // of each run is the occurrence that stays.
  std::vector<std::pair<uint32_t, uint32_t>> byAddress;
  byAddress.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) byAddress.push_back({list[i].address & 0xFFFFFF, uint32_t(i)});
  std::sort(byAddress.begin(), byAddress.end());
  std::vector<bool> keep(list.size(), false);
  // Addresses $200, $100, $200 sort to entries 1, 0, 2; entries 1 and 0 are kept and entry 2 is
  // dropped as a repeat.
  for (size_t i = 0; i < byAddress.size(); ++i)
    if (i == 0 || byAddress[i].first != byAddress[i - 1].first) keep[byAddress[i].second] = true;
  // Walking the original list keeps its order, and dropped repeats do not count towards the cap.
  for (size_t i = 0; i < list.size() && executeBreakpoints.size() < kMaxExecuteBreakpoints; ++i)
    if (keep[i]) executeBreakpoints.push_back({list[i].address & 0xFFFFFF, list[i].enabled});
}

uint32_t BreakpointManager::addExpressionBreakpoint(std::string_view text) {
  if (expressionBreakpoints.size() >= kMaxExpressionBreakpoints) return 0;
  const uint32_t id = nextExpressionId++;
  // Text that does not compile is still added, so a nonzero id does not mean the expression is
  // valid.
  expressionBreakpoints.push_back(makeExpressionBreakpoint(id, text));
  return id;
}

void BreakpointManager::setExpressionBreakpoints(std::vector<ExpressionBreakpoint> list) {
  if (list.size() > kMaxExpressionBreakpoints) list.resize(kMaxExpressionBreakpoints);
  expressionBreakpoints = std::move(list);
  // Runs after the cut to the cap, so dropped entries do not raise the counter.
  nextExpressionId = nextIdAfter(expressionBreakpoints, nextExpressionId);
}

bool BreakpointManager::hasEnabledExpressionBreakpoints() const {
  return std::any_of(expressionBreakpoints.begin(), expressionBreakpoints.end(),
                     [](const ExpressionBreakpoint& bp) { return bp.enabled && bp.valid; });
}

uint32_t BreakpointManager::addRasterBreakpoint(const RasterBreakpointTarget& target) {
  for (const RasterBreakpoint& bp : rasterBreakpoints) {
    // The display pixel is left out, so two pixels with the same beam position share one entry.
    // That entry is returned as it is, even if disabled.
    if (bp.target.scanline == target.scanline && bp.target.lineMclk == target.lineMclk &&
        bp.target.hCounter == target.hCounter && bp.target.vCounter == target.vCounter)
      return bp.id;
  }
  // Tested after the search, so a full list still finds an existing position.
  if (rasterBreakpoints.size() >= kMaxRasterBreakpoints) return 0;
  const uint32_t id = nextRasterId++;
  rasterBreakpoints.push_back({id, target, true});
  return id;
}

void BreakpointManager::setRasterBreakpoints(std::vector<RasterBreakpoint> list) {
  if (list.size() > kMaxRasterBreakpoints) list.resize(kMaxRasterBreakpoints);
  rasterBreakpoints = std::move(list);
  nextRasterId = nextIdAfter(rasterBreakpoints, nextRasterId);
}

bool BreakpointManager::hasEnabledRasterBreakpoints() const {
  return std::any_of(rasterBreakpoints.begin(), rasterBreakpoints.end(),
                     [](const RasterBreakpoint& bp) { return bp.enabled; });
}

uint32_t BreakpointManager::addMemoryBreakpoint(MemoryDebugRegion region, uint32_t address,
                                                uint32_t endAddress, MemoryBreakpointAccess access) {
  if (!isKnownRegion(region) || memoryBreakpoints.size() >= kMaxMemoryBreakpoints) return 0;
  MemoryBreakpoint bp;
  bp.id = nextMemoryId++;
  bp.region = region;
  reduceRange(address, endAddress, MemoryDebugView::regionByteSize(region), bp.address, bp.endAddress);
  bp.access = access;
  bp.enabled = true;
  memoryBreakpoints.push_back(bp);
  return bp.id;
}

void BreakpointManager::setMemoryBreakpoints(std::vector<MemoryBreakpoint> list) {
  if (list.size() > kMaxMemoryBreakpoints) list.resize(kMaxMemoryBreakpoints);
  memoryBreakpoints = std::move(list);
  // Must come before the id counter is updated: it gives ids to entries that have none, and the
  // counter has to end above those too.
  memoryBreakpointSanitizeLoaded(memoryBreakpoints);
  nextMemoryId = nextIdAfter(memoryBreakpoints, nextMemoryId);
}

bool BreakpointManager::hasEnabledMemoryBreakpoints() const {
  return std::any_of(memoryBreakpoints.begin(), memoryBreakpoints.end(),
                     [](const MemoryBreakpoint& bp) { return bp.enabled; });
}

bool BreakpointManager::hasEnabledBusMemoryBreakpoints() const {
  return std::any_of(memoryBreakpoints.begin(), memoryBreakpoints.end(), [](const MemoryBreakpoint& bp) {
    // This check and the VDP one split the regions by their order in the enumeration, so a new
    // region must be placed on the right side of that split.
    return bp.enabled && uint32_t(bp.region) <= uint32_t(MemoryDebugRegion::Z80Ram);
  });
}

bool BreakpointManager::hasEnabledVdpMemoryBreakpoints() const {
  return std::any_of(memoryBreakpoints.begin(), memoryBreakpoints.end(), [](const MemoryBreakpoint& bp) {
    // The upper bound keeps out region values above VSRAM, which the first comparison alone would
    // accept.
    return bp.enabled && uint32_t(bp.region) >= uint32_t(MemoryDebugRegion::VRAM) && isKnownRegion(bp.region);
  });
}

void memoryBreakpointSanitizeLoaded(MemoryBreakpoint& breakpoint) {
  if (!isKnownRegion(breakpoint.region)) {
    breakpoint.enabled = false;
    return;
  }
  // The range is passed by value, so writing the results back into the same fields is fine.
  reduceRange(breakpoint.address, breakpoint.endAddress, MemoryDebugView::regionByteSize(breakpoint.region),
              breakpoint.address, breakpoint.endAddress);
}

void memoryBreakpointSanitizeLoaded(std::vector<MemoryBreakpoint>& list) {
  uint32_t counter = 1;
  for (MemoryBreakpoint& bp : list) {
    memoryBreakpointSanitizeLoaded(bp);
    if (bp.id != 0) {
      // An id of $FFFFFFFF cannot raise the counter further without
      // wrapping to the "no id" value 0.
      if (bp.id != UINT32_MAX) counter = std::max(counter, bp.id + 1);
    } else {
      // Loaded ids 5, 0, 0 become 5, 6, 7. After $FFFFFFFF the counter restarts at 1.
      bp.id = counter++;
      if (counter == 0) counter = 1;
    }
  }
}

void memoryBreakpointTouchesBusAddress(uint32_t address, uint32_t byteCount, bool isWrite,
                                       const std::vector<MemoryBreakpoint>& list, uint32_t* outId) {
  if (list.empty() || byteCount == 0) return;
  const uint32_t a24 = address & 0xFFFFFF;
  // An access at $FF8000 is tried as bus offset $FF8000 and then as Main RAM offset $8000. A bus
  // hit ends the search, so one access reports one id at most.
  if (matchRegion<kBusSize>(MemoryDebugRegion::M68KBus, a24, byteCount, isWrite, list, outId)) return;
  // Only the top 64 KiB reaches Main RAM entries; the lower mirrors are seen
  // by 68K-bus entries alone.
  if (a24 >= 0xFF0000)
    matchRegion<kMainRamSize>(MemoryDebugRegion::M68KRam, a24 - 0xFF0000, byteCount, isWrite, list, outId);
}

void memoryBreakpointTouchesZ80Address(uint16_t address, uint32_t byteCount, bool isWrite,
                                       const std::vector<MemoryBreakpoint>& list, uint32_t* outId) {
  if (byteCount == 0) return;
  // The mask folds any address into the 8 KiB, $2005 to 5 but also $4000 to 0, so the caller must
  // pass only accesses that reach Z80 RAM.
  matchRegion<kZ80RamSize>(MemoryDebugRegion::Z80Ram, address & 0x1FFFu, byteCount, isWrite, list, outId);
}

void memoryBreakpointTouchesVdpRegion(MemoryDebugRegion region, uint32_t address, uint32_t byteCount,
                                      bool isWrite, const std::vector<MemoryBreakpoint>& list,
                                      uint32_t* outId) {
  if (byteCount == 0) return;
  switch (region) {
    case MemoryDebugRegion::VRAM:
      matchRegion<kVramSize>(region, address % kVramSize, byteCount, isWrite, list, outId);
      break;
    case MemoryDebugRegion::CRAM:
      matchRegion<kCramSize>(region, address % kCramSize, byteCount, isWrite, list, outId);
      break;
    case MemoryDebugRegion::VSRAM:
      matchRegion<kVsramSize>(region, address % kVsramSize, byteCount, isWrite, list, outId);
      break;
    // Regions outside the VDP are ignored and `outId` stays as it was.
    default: break;
  }
}

bool rasterTargetCrossed(const RasterBreakpointTarget& target, const RasterBreakpointTarget& previous,
                         const RasterBreakpointTarget& current) {
  const int targetMask = modeMask(target);
  // A target whose H counter fits neither table at its master clock can never be hit.
  if (targetMask == 0) return false;
  const int previousMask = modeMask(previous);
  const int currentMask = modeMask(current);
  const auto single = [](int mask) { return mask == 1 || mask == 2; };
  // The current sample settles the mode if it fits just one table, then the previous one. If both
  // are ambiguous the mode stays 0 or 3, and the test below rejects nothing. With current 3 and
  // previous 2 the mode is 2, so a target of mask 1 is refused.
  const int mode = single(currentMask) ? currentMask : single(previousMask) ? previousMask : currentMask;
  if (mode != 0 && (mode & targetMask) == 0) return false;
  const bool sameP = target.scanline == previous.scanline && target.vCounter == previous.vCounter;
  const bool sameC = target.scanline == current.scanline && target.vCounter == current.vCounter;
  // Both ends count: samples at 100 and 160 hit targets from 100 to 160.
  if (sameP && sameC) return previous.lineMclk <= target.lineMclk && target.lineMclk <= current.lineMclk;
  // The beam has left the target's line since the previous sample, so whatever lay from that
  // sample to the line's end was passed.
  if (sameP) return previous.lineMclk <= target.lineMclk;
  if (sameC) return target.lineMclk <= current.lineMclk;
  // A line lying wholly between the two samples is not reported, so samples must be taken often
  // enough not to skip one.
  return false;
}
