// Each SH-2's SH7604 cache: four ways of 64 sets with 16-byte lines, the
// chip's 6-bit LRU, write-through without allocation, the two-way mode that
// leaves ways 0 and 1 as RAM, the purges and the address array. A per-set
// lookup memo lets a hit on the line last found skip the way search and the
// LRU update.
#include "addons/mars/mars_board.h"
#include "addons/mars/mars_sh7604.h"

namespace {

constexpr uint32_t kTagMask = 0x1FFFFC00;
constexpr uint32_t kLineMask = 0xFFFFFFF0;

constexpr uint32_t setOf(uint32_t a) {
  return (a >> 4) & 63;
}

// LRU bits 5-0: way 0 newer than 1, 0 than 2, 0 than 3, 1 than 2, 1 than 3,
// 2 than 3.
constexpr uint8_t lruAfterAccess(uint8_t lru, uint32_t way) {
  switch (way) {
    case 0: return lru & ~0x38;
    case 1: return (lru | 0x20) & ~0x06;
    case 2: return (lru | 0x14) & ~0x01;
    default: return lru | 0x0B;
  }
}

constexpr uint32_t replacementWay(uint8_t lru, bool twoWay) {
  if (twoWay) return lru & 1 ? 2 : 3;
  if ((lru & 0x38) == 0x38) return 0;
  if ((lru & 0x26) == 0x06) return 1;
  if ((lru & 0x15) == 0x01) return 2;
  return 3;
}

}  // namespace

void Sh7604OnChip::invalidateCacheMemo() {
  cacheMemo.fill(Sh7604CacheMemoEntry{});
  for (uint32_t set = 0; set < 64; ++set) codeLineChanged(set);
}

void Sh7604OnChip::codeLineChanged(uint32_t set) {
  board.codeLineChanged(ThirtyTwoXHardware::CoreId(k), set);
}

// The way holding a's line, or -1; a found way not named by the memo becomes
// its unconfirmed entry.
int Sh7604OnChip::findCacheWay(uint32_t a) {
  const uint32_t set = setOf(a), line = a & kLineMask & 0x1FFFFFFF;
  Sh7604CacheMemoEntry& memo = cacheMemo[set];
  if (memo.tag == line && memo.flags != 0xFFFFFFFF) return static_cast<int>(memo.flags & 3);
  const Sh7604CacheMetadata& meta = cacheMetadata;
  const uint32_t tag = a & kTagMask;
  for (uint32_t way = ccr & 8 ? 2 : 0; way < 4; ++way) {
    if ((meta.valid[set] >> way & 1) && meta.tags[set][way] == tag) {
      memo = {line, way, cacheData.data() + way * 1024 + set * 16};
      codeLineChanged(set);
      return static_cast<int>(way);
    }
  }
  return -1;
}

// Without touching the memo or the LRU: the pricing peek's view.
const uint8_t* Sh7604OnChip::peekCacheLine(uint32_t a) const {
  if ((a >> 29) != 0 || !(ccr & 1)) return nullptr;
  const uint32_t set = setOf(a), tag = a & kTagMask;
  const Sh7604CacheMetadata& meta = cacheMetadata;
  for (uint32_t way = ccr & 8 ? 2 : 0; way < 4; ++way)
    if ((meta.valid[set] >> way & 1) && meta.tags[set][way] == tag)
      return cacheData.data() + way * 1024 + set * 16;
  return nullptr;
}

// A hit on way: the LRU shows it most recent and the memo says so, unless
// the memo already did.
void Sh7604OnChip::confirmCacheWay(uint32_t a, uint32_t way) {
  const uint32_t set = setOf(a);
  Sh7604CacheMemoEntry& memo = cacheMemo[set];
  if (memo.flags == (way | kSh7604CacheMemoConfirmed)) return;
  cacheMetadata.lru[set] = lruAfterAccess(cacheMetadata.lru[set], way);
  memo = {a & kLineMask & 0x1FFFFFFF, way | kSh7604CacheMemoConfirmed,
          cacheData.data() + way * 1024 + set * 16};
  codeLineChanged(set);
}

// The cached read of an area-0 address: the line holding it (filled on a
// miss), or nullptr when the CCR forbade the fill.
uint8_t* Sh7604OnChip::cacheLine(uint32_t a, bool fetch) {
  Sh7604CacheMemoEntry& memo = cacheMemo[setOf(a)];
  if (memo.tag == (a & kLineMask) && (memo.flags & ~3u) == kSh7604CacheMemoConfirmed) return memo.line;
  int way = findCacheWay(a);
  if (way < 0) {
    if (!fillCacheLine(a, fetch)) return nullptr;
    way = findCacheWay(a);
    if (way < 0) return nullptr;
  }
  confirmCacheWay(a, static_cast<uint32_t>(way));
  return memo.line;
}

bool Sh7604OnChip::fillCacheLine(uint32_t a, bool fetch) {
  const auto id = ThirtyTwoXHardware::CoreId(k);
  const uint32_t v = a & 0x1FFFFFFF;
  const bool isSdram = v >= 0x06000000 && v <= 0x060FFFFF;
  const bool isCartridge = v >= 0x02000000 && v <= 0x023FFFFF;
  const bool isFrameBuffer = v >= 0x04000000 && v <= 0x0403FFFF;
  zudarodi::Sh2Host& h = board.host(id);
  if (ccr & (fetch ? 2 : 4)) {
    // A forbidden fill costs what the uncached access does; the boot ROM and
    // the frame buffer charge it in their own readers.
    if (isSdram) h.extraCycles += 12;
    if (isCartridge) h.extraCycles += 7 + board.arbitrateSh2CartridgeBus(id, 19);
    return false;
  }
  if (isFrameBuffer && !(board.adapterEnabled && board.vdpOwnedBySh2)) return false;
  if (v < 0x4000) h.extraCycles += 23;
  if (isSdram) h.extraCycles += 12;
  if (isCartridge) h.extraCycles += 63 + board.arbitrateSh2CartridgeBus(id, 150);

  const uint32_t set = setOf(a);
  Sh7604CacheMetadata& meta = cacheMetadata;
  const uint32_t way = replacementWay(meta.lru[set], ccr & 8);
  uint8_t* line = cacheData.data() + way * 1024 + set * 16;
  const uint32_t base = v & kLineMask;
  if (v < 0x4000) {
    const auto& rom = isMaster() ? board.masterBootRom : board.slaveBootRom;
    for (uint32_t i = 0; i < 16; ++i) line[i] = rom[base + i];
  } else if (isCartridge) {
    for (uint32_t i = 0; i < 16; i += 2) {
      const uint16_t w = board.cartridgeWord(base + i);
      line[i] = static_cast<uint8_t>(w >> 8), line[i + 1] = static_cast<uint8_t>(w);
    }
  } else if (isSdram) {
    for (uint32_t i = 0; i < 16; ++i) line[i] = board.sdram[(base + i - 0x06000000) & (kMarsSdramBytes - 1)];
  } else {
    // Eight word reads through the cache-through twin, the critical long
    // last, as the bus delivers them.
    uint32_t cycles = 0;
    const uint32_t critical = (v >> 2) & 3;
    for (uint32_t n = 1; n <= 4; ++n) {
      const uint32_t at = (critical + n) & 3;
      for (uint32_t half = 0; half < 4; half += 2) {
        const uint16_t w = board.readSh2WordInternal((base + at * 4 + half) | 0x20000000, id, false, &cycles);
        line[at * 4 + half] = static_cast<uint8_t>(w >> 8), line[at * 4 + half + 1] = static_cast<uint8_t>(w);
      }
    }
  }
  meta.tags[set][way] = v & kTagMask;
  meta.valid[set] |= static_cast<uint8_t>(1u << way);
  const Sh7604CacheMemoEntry& memo = cacheMemo[set];
  if (memo.flags != (way | kSh7604CacheMemoConfirmed)) meta.lru[set] = lruAfterAccess(meta.lru[set], way);
  cacheMemo[set] = Sh7604CacheMemoEntry{};
  codeLineChanged(set);
  board.forgetBudgetStop(id);
  return true;
}

void Sh7604OnChip::updateCacheWriteHit(uint32_t a, uint8_t value) {
  if ((a >> 29) != 0 || !cacheEnabled()) return;
  const int way = findCacheWay(a);
  if (way < 0) return;
  cacheData[static_cast<uint32_t>(way) * 1024 + setOf(a) * 16 + (a & 15)] = value;
  codeLineChanged(setOf(a));
  confirmCacheWay(a, static_cast<uint32_t>(way));
}

// Both bytes of an aligned word lie in one line: one lookup serves them.
void Sh7604OnChip::updateCacheWriteHitWord(uint32_t a, uint16_t value) {
  if ((a >> 29) != 0 || !cacheEnabled()) return;
  const int way = findCacheWay(a);
  if (way < 0) return;
  uint8_t* p = cacheData.data() + static_cast<uint32_t>(way) * 1024 + setOf(a) * 16 + (a & 14);
  p[0] = static_cast<uint8_t>(value >> 8), p[1] = static_cast<uint8_t>(value);
  codeLineChanged(setOf(a));
  confirmCacheWay(a, static_cast<uint32_t>(way));
}

void Sh7604OnChip::purgeCache() {
  cacheMetadata = Sh7604CacheMetadata{};
  invalidateCacheMemo();
  board.forgetBudgetStop(ThirtyTwoXHardware::CoreId(k));
}

void Sh7604OnChip::writeCcr(uint8_t value) {
  if (value & 0x10) purgeCache();
  ccr = value & 0xCF;
  invalidateCacheMemo();
  board.forgetBudgetStop(ThirtyTwoXHardware::CoreId(k));
}

// The valid bit reads back as bit 1, while a write takes it from address
// bit 2; nothing on the board depends on the read's position.
uint32_t Sh7604OnChip::readCacheAddressArray(uint32_t a) const {
  const uint32_t set = setOf(a), way = ccr >> 6;
  const Sh7604CacheMetadata& meta = cacheMetadata;
  return meta.tags[set][way] | static_cast<uint32_t>(meta.lru[set]) << 4 |
         ((meta.valid[set] >> way & 1) << 1);
}

void Sh7604OnChip::writeCacheAddressArray(uint32_t a, uint32_t value) {
  const uint32_t set = setOf(a), way = ccr >> 6;
  Sh7604CacheMetadata& meta = cacheMetadata;
  meta.tags[set][way] = a & kTagMask;
  meta.valid[set] = static_cast<uint8_t>((meta.valid[set] & ~(1u << way)) | ((a >> 2 & 1) << way));
  meta.lru[set] = static_cast<uint8_t>((value >> 4) & 0x3F);
  cacheMemo[set] = Sh7604CacheMemoEntry{};
  codeLineChanged(set);
  board.forgetBudgetStop(ThirtyTwoXHardware::CoreId(k));
}

void Sh7604OnChip::purgeCacheAssociative(uint32_t a) {
  const uint32_t set = setOf(a), tag = a & kTagMask;
  Sh7604CacheMetadata& meta = cacheMetadata;
  for (uint32_t way = 0; way < 4; ++way)
    if (meta.tags[set][way] == tag) meta.valid[set] &= static_cast<uint8_t>(~(1u << way));
  cacheMemo[set] = Sh7604CacheMemoEntry{};
  codeLineChanged(set);
  board.forgetBudgetStop(ThirtyTwoXHardware::CoreId(k));
}
