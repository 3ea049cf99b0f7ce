// The calling thread's processor time, for the figures the benchmarks and the
// headless runner print. Header only and free of dependencies: it lives in the
// lowest folder so that every benchmark and tool can read it without linking
// anything more.
#pragma once

#include <time.h>

namespace zudarodi {

// Seconds of processor time the calling thread has used. On a machine shared
// with other work the wall clock also counts the time other processes held
// the core; this does not.
inline double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline double threadCpuMilliseconds() {
  return threadCpuSeconds() * 1e3;
}

}  // namespace zudarodi
