#pragma once
// Master clocks and the CPUs' clocks count from power-on in 64 bits. A clock
// within kClockGuard of the top would wrap within a few seconds of emulation
// (180,600,000 master clocks, about 3.4 s at the NTSC rate): a save state
// carrying one is corrupt, and a hold that would reach it is a broken
// invariant.
#include <cstdint>

inline constexpr uint64_t kClockGuard = 180600000;
// The lowest refused clock: 2^64 - kClockGuard.
inline constexpr uint64_t kClockLimit = ~uint64_t(0) - kClockGuard + 1;
