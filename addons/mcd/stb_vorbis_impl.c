// The Ogg Vorbis decoder of Debian's libstb-dev, compiled into this library
// over a tracking allocator.
//
// On damaged setup headers this version of the decoder frees pointers it
// never allocated and leaks what it did allocate. Every allocation it makes
// inside a scope is recorded: a free of anything unrecorded is ignored, and
// closing the scope releases whatever the decoder left behind.
#include <alloca.h>
#include <assert.h>
#include <limits.h>
#include <malloc.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "addons/mcd/stb_vorbis_scope.h"

static _Thread_local void** tracked = NULL;
static _Thread_local size_t trackedCount = 0;
static _Thread_local size_t trackedCapacity = 0;

static int remember(void* p) {
  if (trackedCount == trackedCapacity) {
    const size_t capacity = trackedCapacity ? trackedCapacity * 2 : 256;
    void** grown = (void**)realloc(tracked, capacity * sizeof *grown);
    if (grown == NULL) return 0;
    tracked = grown;
    trackedCapacity = capacity;
  }
  tracked[trackedCount++] = p;
  return 1;
}

static int forget(void* p) {
  for (size_t i = trackedCount; i-- > 0;) {
    if (tracked[i] == p) {
      tracked[i] = tracked[--trackedCount];
      return 1;
    }
  }
  return 0;
}

// The decoder's tables of a real stream take a few MiB at most; a size from
// a damaged header fails as out of memory, which the decoder reports.
#define ZD_VORBIS_LARGEST_ALLOCATION ((size_t)64 << 20)

static void* trackedMalloc(size_t size) {
  if (size > ZD_VORBIS_LARGEST_ALLOCATION) return NULL;
  void* p = malloc(size);
  if (p != NULL && !remember(p)) {
    free(p);
    return NULL;
  }
  return p;
}

static void trackedFree(void* p) {
  if (p != NULL && forget(p)) free(p);
}

static void* trackedRealloc(void* p, size_t size) {
  if (p == NULL) return trackedMalloc(size);
  if (size > ZD_VORBIS_LARGEST_ALLOCATION || !forget(p)) return NULL;
  void* moved = realloc(p, size);
  remember(moved != NULL ? moved : p);
  return moved;
}

void zdVorbisScopeBegin(void) {
  zdVorbisScopeEnd();
}

void zdVorbisScopeEnd(void) {
  for (size_t i = 0; i < trackedCount; ++i) free(tracked[i]);
  free(tracked);
  tracked = NULL;
  trackedCount = 0;
  trackedCapacity = 0;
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
