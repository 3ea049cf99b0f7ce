// A clock for instruction counts of benchmarks that run "for N seconds":
// loaded with LD_PRELOAD, every reading of a CPU-time or monotonic clock is
// FIXED_CLOCK_STEP seconds (default 0.001) later than the one before, so such
// a loop runs the same number of rounds in every build and under a profiler.
// The benchmark's printed rates then count work done, not speed. Built and
// used by tools/speed-figures.sh.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

static long long readings;

static long long stepNanoseconds(void) {
  static long long step = -1;
  if (step < 0) {
    const char* text = getenv("FIXED_CLOCK_STEP");
    const double seconds = text ? atof(text) : 0.001;
    step = seconds > 0 ? (long long)(seconds * 1e9 + 0.5) : 1000000;
  }
  return step;
}

int clock_gettime(clockid_t id, struct timespec* t) {
  if (id == CLOCK_THREAD_CPUTIME_ID || id == CLOCK_PROCESS_CPUTIME_ID || id == CLOCK_MONOTONIC ||
      id == CLOCK_MONOTONIC_RAW) {
    // Starts at one hour: a zero clock may read as unset.
    const long long ns = 3600000000000LL + ++readings * stepNanoseconds();
    t->tv_sec = (time_t)(ns / 1000000000LL);
    t->tv_nsec = (long)(ns % 1000000000LL);
    return 0;
  }
  static int (*real)(clockid_t, struct timespec*);
  if (!real) real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
  return real(id, t);
}

clock_t clock(void) {
  struct timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (clock_t)(t.tv_sec * CLOCKS_PER_SEC + t.tv_nsec / (1000000000L / CLOCKS_PER_SEC));
}
