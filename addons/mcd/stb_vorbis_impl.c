// The Ogg Vorbis decoder of Debian's libstb-dev, compiled into this library
// over a tracking allocator.
//
// On damaged setup headers this version of the decoder frees pointers it
// never allocated and leaks what it did allocate. Every allocation it makes
// goes to the heap of the open decoder it works for, and is recorded there:
// a free of anything unrecorded is ignored, and freeing the heap releases
// whatever the decoder left behind. The record also counts the bytes held,
// and a heap as a whole keeps within its budget: a damaged header may ask
// for hundreds of large tables, each of a size that alone would pass.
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
struct ZdVorbisHeap {
  Allocation* table;
  size_t tableSlots;  // 0 or 1 << tableBits
  int tableBits;
  size_t tableUsed;
  size_t heldBytes;
  size_t peakBytes;
};

// The heap the decoder's allocations go to on this thread; none outside a
// decoder call.
static _Thread_local ZdVorbisHeap* heap = NULL;
static _Thread_local size_t lastPeak = 0;

// Charged to the budget beside each allocation's own bytes: malloc's header
// and up to two slots of the table, so that a budget of bytes also bounds
// the number of allocations.
#define ZD_VORBIS_ALLOCATION_OVERHEAD ((size_t)64)

// Fibonacci hashing: the top bits of the product spread the evenly spaced
// addresses malloc hands out evenly over the table.
static size_t homeSlot(const void* p) {
  return (size_t)(((uint64_t)(uintptr_t)p * 0x9E3779B97F4A7C15ull) >> (64 - heap->tableBits));
}

static size_t findSlot(const void* p) {
  if (heap->tableSlots == 0) return SIZE_MAX;
  for (size_t i = homeSlot(p);; i = (i + 1) & (heap->tableSlots - 1)) {
    if (heap->table[i].address == p) return i;
    if (heap->table[i].address == NULL) return SIZE_MAX;
  }
}

static void place(Allocation entry) {
  size_t i = homeSlot(entry.address);
  while (heap->table[i].address != NULL) i = (i + 1) & (heap->tableSlots - 1);
  heap->table[i] = entry;
  ++heap->tableUsed;
}

// Room for one more record, so that a block, once allocated, is always
// recorded.
static int reserveSlot(void) {
  if ((heap->tableUsed + 1) * 2 <= heap->tableSlots) return 1;
  const int bits = heap->tableSlots ? heap->tableBits + 1 : 8;
  Allocation* grown = (Allocation*)calloc((size_t)1 << bits, sizeof *grown);
  if (grown == NULL) return 0;
  Allocation* old = heap->table;
  const size_t oldSlots = heap->tableSlots;
  heap->table = grown;
  heap->tableSlots = (size_t)1 << bits;
  heap->tableBits = bits;
  heap->tableUsed = 0;
  for (size_t i = 0; i < oldSlots; ++i) {
    if (old[i].address != NULL) place(old[i]);
  }
  free(old);
  return 1;
}

// Empties slot i, moving later entries of its probe run back into the gap.
static void eraseSlot(size_t i) {
  const size_t mask = heap->tableSlots - 1;
  for (size_t j = (i + 1) & mask; heap->table[j].address != NULL; j = (j + 1) & mask) {
    if (((j - homeSlot(heap->table[j].address)) & mask) >= ((j - i) & mask)) {
      heap->table[i] = heap->table[j];
      i = j;
    }
  }
  heap->table[i].address = NULL;
  heap->table[i].size = 0;
  --heap->tableUsed;
}

static size_t cost(size_t size) {
  return size > SIZE_MAX - ZD_VORBIS_ALLOCATION_OVERHEAD ? SIZE_MAX : size + ZD_VORBIS_ALLOCATION_OVERHEAD;
}

static int withinBudget(size_t adding) {
  return adding <= ZD_VORBIS_BUDGET - heap->heldBytes;
}

static void hold(size_t bytes) {
  heap->heldBytes += bytes;
  if (heap->heldBytes > heap->peakBytes) heap->peakBytes = heap->heldBytes;
}

// Outside a heap (which no caller of the decoder leaves it) nothing is
// allocated and nothing unrecorded is freed.
static void* trackedMalloc(size_t size) {
  if (heap == NULL || !withinBudget(cost(size)) || !reserveSlot()) return NULL;
  void* p = malloc(size);
  if (p == NULL) return NULL;
  place((Allocation){p, size});
  hold(cost(size));
  return p;
}

static void trackedFree(void* p) {
  const size_t i = p != NULL && heap != NULL ? findSlot(p) : SIZE_MAX;
  if (i == SIZE_MAX) return;
  heap->heldBytes -= cost(heap->table[i].size);
  eraseSlot(i);
  free(p);
}

static void* trackedRealloc(void* p, size_t size) {
  if (p == NULL) return trackedMalloc(size);
  if (heap == NULL) return NULL;
  const size_t i = findSlot(p);
  if (i == SIZE_MAX) return NULL;
  const size_t before = cost(heap->table[i].size);
  heap->heldBytes -= before;
  if (!withinBudget(cost(size))) {
    heap->heldBytes += before;
    return NULL;
  }
  void* moved = realloc(p, size);
  if (moved == NULL) {
    heap->heldBytes += before;
    return NULL;
  }
  // The record's slot is reused, so the table needs no room.
  eraseSlot(i);
  place((Allocation){moved, size});
  hold(cost(size));
  return moved;
}

ZdVorbisHeap* zdVorbisHeapNew(void) {
  return (ZdVorbisHeap*)calloc(1, sizeof(ZdVorbisHeap));
}

void zdVorbisHeapFree(ZdVorbisHeap* h) {
  if (h == NULL) return;
  if (heap == h) heap = NULL;
  for (size_t i = 0; i < h->tableSlots; ++i) free(h->table[i].address);
  free(h->table);
  lastPeak = h->peakBytes;
  free(h);
}

ZdVorbisHeap* zdVorbisHeapUse(ZdVorbisHeap* h) {
  ZdVorbisHeap* previous = heap;
  heap = h;
  return previous;
}

size_t zdVorbisScopePeak(void) {
  return lastPeak;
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

// Seeks -----------------------------------------------------------------
//
// stb_vorbis_seek finds its page by a search whose every step scans for a
// page and checks it; on crafted pages its steps are not sure to end. Here
// the caller names the page, from a walk of its own along the pages.

unsigned int zdVorbisFirstAudioPage(stb_vorbis* f) {
  return f->first_audio_page_offset;
}

int zdVorbisGranulesAgree(stb_vorbis* f, int packets, unsigned long long* decoded) {
  *decoded = 0;
  if (!stb_vorbis_seek_start(f)) return 0;
  for (int i = 0; i < packets; ++i) {
    int len = 0, left = 0, right = 0;
    if (!vorbis_decode_packet(f, &len, &left, &right)) return 0;
    // The decoder's own test for a packet whose end the page's granule
    // position gives: it has just set its count of samples from it.
    const int known = f->last_seg_which == f->end_seg_with_known_loc;
    *decoded += (unsigned)vorbis_finish_frame(f, len, left, right);
    if (known) return f->current_loc_valid && f->current_loc == *decoded;
  }
  return 0;
}

// As stb_vorbis_seek does once it has its page: the decode starts at the
// page's last packet, whose end the granule position gives, and drops that
// packet's samples.
int zdVorbisSeekPage(stb_vorbis* f, unsigned int pageStart, unsigned int* granule) {
  if (!set_file_offset(f, pageStart) || !start_page(f)) return 0;
  const int end = f->end_seg_with_known_loc;
  if (end < 0) return 0;
  *granule = f->known_loc_for_packet;
  int start = end;
  while (start > 0 && f->segments[start - 1] == 255) --start;
  // A packet begun on an earlier page.
  if (start == 0 && (f->page_flag & PAGEFLAG_continued_packet)) return 0;
  f->first_decode = FALSE;
  f->current_loc_valid = FALSE;
  f->last_seg = FALSE;
  f->valid_bits = 0;
  f->packet_bytes = 0;
  f->bytes_in_seg = 0;
  f->previous_length = 0;
  // Samples the start of the stream still had to drop belong to the start.
  f->discard_samples_deferred = 0;
  f->next_seg = start;
  for (int i = 0; i < start; ++i) skip(f, f->segments[i]);
  return vorbis_pump_first_frame(f) && f->current_loc_valid;
}

// Where the page holding the end of the packet just decoded begins: the
// file offset is at that end, after the page's header and its segments up
// to the packet's last.
static unsigned int pageOfLastPacket(stb_vorbis* f) {
  unsigned int bytes = 27 + (unsigned)f->segment_count;
  for (int i = 0; i <= f->last_seg_which && i < f->segment_count; ++i) bytes += f->segments[i];
  return stb_vorbis_get_file_offset(f) - bytes;
}

int zdVorbisDecodeThroughPage(stb_vorbis* f, unsigned int pageStart, unsigned int pageSequence,
                              unsigned int pageEnd, unsigned long long* position, unsigned long long* decoded,
                              unsigned long long* reckoned) {
  for (;;) {
    int len = 0, left = 0, right = 0;
    if (!vorbis_decode_packet(f, &len, &left, &right)) return -1;
    const int known = f->last_seg_which == f->end_seg_with_known_loc;
    const int samples = vorbis_finish_frame(f, len, left, right);
    *position += (unsigned)samples;
    *decoded += (unsigned)samples;
    const unsigned int page = pageOfLastPacket(f);
    if (page == pageStart && known && (unsigned int)f->last_page == pageSequence) {
      if (!f->current_loc_valid) return 0;
      *reckoned = f->current_loc;
      return 1;
    }
    if (stb_vorbis_get_file_offset(f) >= pageEnd) return 0;
  }
}
