// The program-wide developer mode and the reading of its switches. Header
// only and free of dependencies, so every chip's library can read them
// without linking another.
#pragma once

#include <climits>
#include <cstdlib>

namespace zudarodi {

// True while the program runs with --debug. The shell sets it once, before it
// builds the console; developer switches that read the environment check it on
// their first use, so changing it later has no effect on them.
inline bool g_debugMode = false;

// The number a text begins with, read as atoi reads it (blanks, a sign,
// decimal digits; 0 when no digit comes) but whole: past the range of int it
// stays at that end. atoi's result is undefined there, and glibc's keeps the
// low 32 bits, so "4294967296" read as 0 and switched a trace off.
inline int devSwitchNumber(const char* text) {
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  // Held at most one past INT_MAX, so it never overflows itself.
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The integer a developer switch holds: `fallback` when it is unset or empty,
// else the number it begins with (0 when it begins with none). Read it once,
// into a static: this goes to the environment every time.
inline int devSwitchInteger(const char* name, int fallback = 0) {
  const char* v = std::getenv(name);
  return v && *v ? devSwitchNumber(v) : fallback;
}

// An on/off developer switch: on while its variable holds a non-zero integer,
// so "0" (or an empty value) switches it off as well as leaving it unset
// does. A switch that is on by default passes `byDefault` true: a value that
// reads as 0 turns it off then, an empty one keeps the default.
inline bool devSwitchOn(const char* name, bool byDefault = false) {
  return devSwitchInteger(name, byDefault ? 1 : 0) != 0;
}

// A trace of the developer mode: on only under --debug, and then as
// devSwitchOn.
inline bool debugSwitchOn(const char* name) {
  return g_debugMode && devSwitchOn(name);
}

}  // namespace zudarodi
