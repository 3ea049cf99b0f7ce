#pragma once
// How much the long property tests run: by default a cheaper count that still
// takes every kind of state they cover; ZUDARODI_FULL_PROPERTY_TESTS=1 runs
// the full counts. ZUDARODI_PROPERTY_SEED (default 0) is added to every fixed
// seed; a failure prints it, so that a failing run can be repeated.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace property {

inline bool fullRuns() {
  const char* v = std::getenv("ZUDARODI_FULL_PROPERTY_TESTS");
  return v && *v && std::strcmp(v, "0") != 0;
}

// `cheap` by default, `full` under ZUDARODI_FULL_PROPERTY_TESTS=1.
inline int runs(int cheap, int full) {
  return fullRuns() ? full : cheap;
}

inline unsigned seedOffset() {
  const char* v = std::getenv("ZUDARODI_PROPERTY_SEED");
  return v && *v ? unsigned(std::strtoul(v, nullptr, 0)) : 0u;
}

// A test's own fixed seed moved by ZUDARODI_PROPERTY_SEED.
inline unsigned seed(unsigned own) {
  return own + seedOffset();
}

}  // namespace property

// Names the run in every failure of the scope, so that it can be repeated.
#define ZUDARODI_TRACE_PROPERTY_RUN()                                                        \
  SCOPED_TRACE(::testing::Message() << "ZUDARODI_PROPERTY_SEED=" << ::property::seedOffset() \
                                    << (::property::fullRuns() ? " ZUDARODI_FULL_PROPERTY_TESTS=1" : ""))
