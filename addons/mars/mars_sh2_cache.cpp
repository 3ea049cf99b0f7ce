// Each SH-2's SH7604 cache: four ways of 64 sets with 16-byte lines, the
// chip's 6-bit LRU, write-through without allocation, the two-way mode that
// leaves ways 0 and 1 as RAM, the purges and the address array. A per-set
// lookup memo lets a hit on the line last found skip the way search and the
// LRU update.
#include "addons/mars/mars_board.h"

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

void ThirtyTwoXHardware::invalidateSh2CacheLookupMemo(bool master) {
  cacheLookupMemo[index(master)].fill(CacheMemoEntry{});
  for (uint32_t set = 0; set < 64; ++set) codeLineChanged(master, set);
}

// The way holding a's line, or -1; a found way not named by the memo becomes
// its unconfirmed entry.
int ThirtyTwoXHardware::findSh2CacheWay(uint32_t a, bool master) {
  const int k = index(master);
  const uint32_t set = setOf(a), line = a & kLineMask & 0x1FFFFFFF;
  CacheMemoEntry& memo = cacheLookupMemo[k][set];
  if (memo.tag == line && memo.flags != 0xFFFFFFFF) return static_cast<int>(memo.flags & 3);
  const Sh7604CacheMetadata& meta = cacheMetadata[k];
  const uint32_t tag = a & kTagMask;
  for (uint32_t way = ccr[k] & 8 ? 2 : 0; way < 4; ++way) {
    if ((meta.valid[set] >> way & 1) && meta.tags[set][way] == tag) {
      memo = {line, way, cacheData[k].data() + way * 1024 + set * 16};
      codeLineChanged(master, set);
      return static_cast<int>(way);
    }
  }
  return -1;
}

// Without touching the memo or the LRU: the pricing peek's view.
const uint8_t* ThirtyTwoXHardware::peekSh2CacheLine(uint32_t a, bool master) const {
  const int k = index(master);
  if ((a >> 29) != 0 || !(ccr[k] & 1)) return nullptr;
  const uint32_t set = setOf(a), tag = a & kTagMask;
  const Sh7604CacheMetadata& meta = cacheMetadata[k];
  for (uint32_t way = ccr[k] & 8 ? 2 : 0; way < 4; ++way)
    if ((meta.valid[set] >> way & 1) && meta.tags[set][way] == tag)
      return cacheData[k].data() + way * 1024 + set * 16;
  return nullptr;
}

// A hit on way: the LRU shows it most recent and the memo says so, unless
// the memo already did.
void ThirtyTwoXHardware::confirmSh2CacheWay(uint32_t a, bool master, uint32_t way) {
  const int k = index(master);
  const uint32_t set = setOf(a);
  CacheMemoEntry& memo = cacheLookupMemo[k][set];
  if (memo.flags == (way | kCacheMemoConfirmed)) return;
  cacheMetadata[k].lru[set] = lruAfterAccess(cacheMetadata[k].lru[set], way);
  memo = {a & kLineMask & 0x1FFFFFFF, way | kCacheMemoConfirmed, cacheData[k].data() + way * 1024 + set * 16};
  codeLineChanged(master, set);
}

// The cached read of an area-0 address: the line holding it (filled on a
// miss), or nullptr when the CCR forbade the fill.
uint8_t* ThirtyTwoXHardware::sh2CacheLine(uint32_t a, bool master, bool fetch) {
  const int k = index(master);
  CacheMemoEntry& memo = cacheLookupMemo[k][setOf(a)];
  if (memo.tag == (a & kLineMask) && (memo.flags & ~3u) == kCacheMemoConfirmed) return memo.line;
  int way = findSh2CacheWay(a, master);
  if (way < 0) {
    if (!fillSh2CacheLine(a, master, fetch)) return nullptr;
    way = findSh2CacheWay(a, master);
    if (way < 0) return nullptr;
  }
  confirmSh2CacheWay(a, master, static_cast<uint32_t>(way));
  return memo.line;
}

bool ThirtyTwoXHardware::fillSh2CacheLine(uint32_t a, bool master, bool fetch) {
  const int k = index(master);
  const uint32_t v = a & 0x1FFFFFFF;
  const bool isSdram = v >= 0x06000000 && v <= 0x060FFFFF;
  const bool isCartridge = v >= 0x02000000 && v <= 0x023FFFFF;
  const bool isFrameBuffer = v >= 0x04000000 && v <= 0x0403FFFF;
  Sh2BoardHost& h = host(master);
  if (ccr[k] & (fetch ? 2 : 4)) {
    // A forbidden fill costs what the uncached access does; the boot ROM and
    // the frame buffer charge it in their own readers.
    if (isSdram) h.extraCycles += 12;
    if (isCartridge) h.extraCycles += 7 + arbitrateSh2CartridgeBus(master, 19);
    return false;
  }
  if (isFrameBuffer && !(adapterEnabled && vdpOwnedBySh2)) return false;
  if (v < 0x4000) h.extraCycles += 23;
  if (isSdram) h.extraCycles += 12;
  if (isCartridge) h.extraCycles += 63 + arbitrateSh2CartridgeBus(master, 150);

  const uint32_t set = setOf(a);
  Sh7604CacheMetadata& meta = cacheMetadata[k];
  const uint32_t way = replacementWay(meta.lru[set], ccr[k] & 8);
  uint8_t* line = cacheData[k].data() + way * 1024 + set * 16;
  const uint32_t base = v & kLineMask;
  if (v < 0x4000) {
    const auto& rom = master ? masterBootRom : slaveBootRom;
    for (uint32_t i = 0; i < 16; ++i) line[i] = rom[base + i];
  } else if (isCartridge) {
    for (uint32_t i = 0; i < 16; i += 2) {
      const uint16_t w = cartridgeWord(base + i);
      line[i] = static_cast<uint8_t>(w >> 8), line[i + 1] = static_cast<uint8_t>(w);
    }
  } else if (isSdram) {
    for (uint32_t i = 0; i < 16; ++i) line[i] = sdram[(base + i - 0x06000000) & (kMarsSdramBytes - 1)];
  } else {
    // Eight word reads through the cache-through twin, the critical long
    // last, as the bus delivers them.
    uint32_t cycles = 0;
    const uint32_t critical = (v >> 2) & 3;
    for (uint32_t n = 1; n <= 4; ++n) {
      const uint32_t at = (critical + n) & 3;
      for (uint32_t half = 0; half < 4; half += 2) {
        const uint16_t w = readSh2WordInternal((base + at * 4 + half) | 0x20000000, master, false, &cycles);
        line[at * 4 + half] = static_cast<uint8_t>(w >> 8), line[at * 4 + half + 1] = static_cast<uint8_t>(w);
      }
    }
  }
  meta.tags[set][way] = v & kTagMask;
  meta.valid[set] |= static_cast<uint8_t>(1u << way);
  const CacheMemoEntry& memo = cacheLookupMemo[k][set];
  if (memo.flags != (way | kCacheMemoConfirmed)) meta.lru[set] = lruAfterAccess(meta.lru[set], way);
  cacheLookupMemo[k][set] = CacheMemoEntry{};
  codeLineChanged(master, set);
  forgetBudgetStop(master);
  return true;
}

void ThirtyTwoXHardware::updateSh2CacheWriteHit(uint32_t a, bool master, uint8_t value) {
  if ((a >> 29) != 0 || !cacheEnabled(master)) return;
  const int way = findSh2CacheWay(a, master);
  if (way < 0) return;
  cacheData[index(master)][static_cast<uint32_t>(way) * 1024 + setOf(a) * 16 + (a & 15)] = value;
  codeLineChanged(master, setOf(a));
  confirmSh2CacheWay(a, master, static_cast<uint32_t>(way));
}

// Both bytes of an aligned word lie in one line: one lookup serves them.
void ThirtyTwoXHardware::updateSh2CacheWriteHitWord(uint32_t a, bool master, uint16_t value) {
  if ((a >> 29) != 0 || !cacheEnabled(master)) return;
  const int way = findSh2CacheWay(a, master);
  if (way < 0) return;
  uint8_t* p = cacheData[index(master)].data() + static_cast<uint32_t>(way) * 1024 + setOf(a) * 16 + (a & 14);
  p[0] = static_cast<uint8_t>(value >> 8), p[1] = static_cast<uint8_t>(value);
  codeLineChanged(master, setOf(a));
  confirmSh2CacheWay(a, master, static_cast<uint32_t>(way));
}

void ThirtyTwoXHardware::purgeSh2Cache(bool master) {
  cacheMetadata[index(master)] = Sh7604CacheMetadata{};
  invalidateSh2CacheLookupMemo(master);
  forgetBudgetStop(master);
}

void ThirtyTwoXHardware::writeSh2Ccr(bool master, uint8_t value) {
  if (value & 0x10) purgeSh2Cache(master);
  ccr[index(master)] = value & 0xCF;
  invalidateSh2CacheLookupMemo(master);
  forgetBudgetStop(master);
}

// The valid bit reads back as bit 1, while a write takes it from address
// bit 2; nothing on the board depends on the read's position.
uint32_t ThirtyTwoXHardware::readSh2CacheAddressArray(uint32_t a, bool master) const {
  const int k = index(master);
  const uint32_t set = setOf(a), way = ccr[k] >> 6;
  const Sh7604CacheMetadata& meta = cacheMetadata[k];
  return meta.tags[set][way] | static_cast<uint32_t>(meta.lru[set]) << 4 |
         ((meta.valid[set] >> way & 1) << 1);
}

void ThirtyTwoXHardware::writeSh2CacheAddressArray(uint32_t a, uint32_t value, bool master) {
  const int k = index(master);
  const uint32_t set = setOf(a), way = ccr[k] >> 6;
  Sh7604CacheMetadata& meta = cacheMetadata[k];
  meta.tags[set][way] = a & kTagMask;
  meta.valid[set] = static_cast<uint8_t>((meta.valid[set] & ~(1u << way)) | ((a >> 2 & 1) << way));
  meta.lru[set] = static_cast<uint8_t>((value >> 4) & 0x3F);
  cacheLookupMemo[k][set] = CacheMemoEntry{};
  codeLineChanged(master, set);
  forgetBudgetStop(master);
}

void ThirtyTwoXHardware::purgeSh2CacheAssociative(uint32_t a, bool master) {
  const int k = index(master);
  const uint32_t set = setOf(a), tag = a & kTagMask;
  Sh7604CacheMetadata& meta = cacheMetadata[k];
  for (uint32_t way = 0; way < 4; ++way)
    if (meta.tags[set][way] == tag) meta.valid[set] &= static_cast<uint8_t>(~(1u << way));
  cacheLookupMemo[k][set] = CacheMemoEntry{};
  codeLineChanged(master, set);
  forgetBudgetStop(master);
}
