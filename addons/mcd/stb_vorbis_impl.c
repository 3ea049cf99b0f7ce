// The Ogg Vorbis decoder of Debian's libstb-dev, compiled into this library
// over a tracking allocator.
//
// On damaged setup headers this version of the decoder frees pointers it
// never allocated and leaks what it did allocate. Every allocation it makes
// inside a scope is recorded: a free of anything unrecorded is ignored, and
// closing the scope releases whatever the decoder left behind. The record
// also counts the bytes held, and the scope as a whole keeps within its
// budget: a damaged header may ask for hundreds of large tables, each of a
// size that alone would pass.
#include <alloca.h>
#include <assert.h>
#include <limits.h>
#include <malloc.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "addons/mcd/stb_vorbis_scope.h"

typedef struct {
  void* address;  // null in a free slot
  size_t size;
} Allocation;

// Open addressing with linear probing, at most half full: the decoder makes
// many small allocations (one per class of a residue's classbook entries)
// and frees them in any order, so finding one must not mean a walk.
static _Thread_local Allocation* table = NULL;
static _Thread_local size_t tableSlots = 0;  // 0 or 1 << tableBits
static _Thread_local int tableBits = 0;
static _Thread_local size_t tableUsed = 0;
static _Thread_local size_t heldBytes = 0;
static _Thread_local size_t peakBytes = 0;

// Charged to the budget beside each allocation's own bytes: malloc's header
// and up to two slots of the table, so that a budget of bytes also bounds
// the number of allocations.
#define ZD_VORBIS_ALLOCATION_OVERHEAD ((size_t)64)

// Fibonacci hashing: the top bits of the product spread the evenly spaced
// addresses malloc hands out evenly over the table.
static size_t homeSlot(const void* p) {
  return (size_t)(((uint64_t)(uintptr_t)p * 0x9E3779B97F4A7C15ull) >> (64 - tableBits));
}

static size_t findSlot(const void* p) {
  if (tableSlots == 0) return SIZE_MAX;
  for (size_t i = homeSlot(p);; i = (i + 1) & (tableSlots - 1)) {
    if (table[i].address == p) return i;
    if (table[i].address == NULL) return SIZE_MAX;
  }
}

static void place(Allocation entry) {
  size_t i = homeSlot(entry.address);
  while (table[i].address != NULL) i = (i + 1) & (tableSlots - 1);
  table[i] = entry;
  ++tableUsed;
}

// Room for one more record, so that a block, once allocated, is always
// recorded.
static int reserveSlot(void) {
  if ((tableUsed + 1) * 2 <= tableSlots) return 1;
  const int bits = tableSlots ? tableBits + 1 : 8;
  Allocation* grown = (Allocation*)calloc((size_t)1 << bits, sizeof *grown);
  if (grown == NULL) return 0;
  Allocation* old = table;
  const size_t oldSlots = tableSlots;
  table = grown;
  tableSlots = (size_t)1 << bits;
  tableBits = bits;
  tableUsed = 0;
  for (size_t i = 0; i < oldSlots; ++i) {
    if (old[i].address != NULL) place(old[i]);
  }
  free(old);
  return 1;
}

// Empties slot i, moving later entries of its probe run back into the gap.
static void eraseSlot(size_t i) {
  const size_t mask = tableSlots - 1;
  for (size_t j = (i + 1) & mask; table[j].address != NULL; j = (j + 1) & mask) {
    if (((j - homeSlot(table[j].address)) & mask) >= ((j - i) & mask)) {
      table[i] = table[j];
      i = j;
    }
  }
  table[i].address = NULL;
  table[i].size = 0;
  --tableUsed;
}

static size_t cost(size_t size) {
  return size > SIZE_MAX - ZD_VORBIS_ALLOCATION_OVERHEAD ? SIZE_MAX : size + ZD_VORBIS_ALLOCATION_OVERHEAD;
}

static int withinBudget(size_t adding) {
  return adding <= ZD_VORBIS_BUDGET - heldBytes;
}

static void hold(size_t bytes) {
  heldBytes += bytes;
  if (heldBytes > peakBytes) peakBytes = heldBytes;
}

static void* trackedMalloc(size_t size) {
  if (!withinBudget(cost(size)) || !reserveSlot()) return NULL;
  void* p = malloc(size);
  if (p == NULL) return NULL;
  place((Allocation){p, size});
  hold(cost(size));
  return p;
}

static void trackedFree(void* p) {
  const size_t i = p != NULL ? findSlot(p) : SIZE_MAX;
  if (i == SIZE_MAX) return;
  heldBytes -= cost(table[i].size);
  eraseSlot(i);
  free(p);
}

static void* trackedRealloc(void* p, size_t size) {
  if (p == NULL) return trackedMalloc(size);
  const size_t i = findSlot(p);
  if (i == SIZE_MAX) return NULL;
  const size_t before = cost(table[i].size);
  heldBytes -= before;
  if (!withinBudget(cost(size))) {
    heldBytes += before;
    return NULL;
  }
  void* moved = realloc(p, size);
  if (moved == NULL) {
    heldBytes += before;
    return NULL;
  }
  // The record's slot is reused, so the table needs no room.
  eraseSlot(i);
  place((Allocation){moved, size});
  hold(cost(size));
  return moved;
}

void zdVorbisScopeBegin(void) {
  zdVorbisScopeEnd();
  peakBytes = 0;
}

void zdVorbisScopeEnd(void) {
  for (size_t i = 0; i < tableSlots; ++i) free(table[i].address);
  free(table);
  table = NULL;
  tableSlots = 0;
  tableBits = 0;
  tableUsed = 0;
  heldBytes = 0;
}

size_t zdVorbisScopePeak(void) {
  return peakBytes;
}

// Every floor() of the decoder is cast to int at once. On a damaged setup
// header (a codebook of 0 dimensions, or so many that a power overflows)
// its argument is infinite or not a number, and that cast is undefined
// behaviour: the result is kept inside int's range, where the decoder's own
// checks then refuse the codebook.
static double zdVorbisFloor(double x) {
  if (!(x >= (double)INT_MIN)) return x != x ? 0.0 : (double)INT_MIN;
  if (x > (double)INT_MAX) return (double)INT_MAX;
  return floor(x);
}

#define floor(x) zdVorbisFloor(x)
#define malloc(size) trackedMalloc(size)
#define free(p) trackedFree(p)
#define realloc(p, size) trackedRealloc(p, size)
#include <stb/stb_vorbis.h>

int zdVorbisLookup1Values(int entries, int dimensions) {
  return lookup1_values(entries, dimensions);
}
