#pragma once
// What the console tests measure of a console's output: an FNV-1a hash of
// the visible picture, the gain of the console's output filters at a
// frequency (for tone levels), and its state bytes with a comparison that
// says where two differ. Only for tests that link the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/genesis.h"

namespace zudarodi::test {

inline constexpr uint64_t kFnvBasis = 0xCBF29CE484222325ull;

inline uint64_t fnv1a(const void* data, size_t size, uint64_t h = kFnvBasis) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
  return h;
}

// The active picture, row by row (the plane's stride left out).
inline uint64_t pictureHash(const Genesis& g) {
  const Genesis::FramePicture p = g.framePicture();
  uint64_t h = kFnvBasis;
  for (int y = 0; y < p.height; ++y) h = fnv1a(p.pixels + y * p.stride, size_t(p.width) * 4, h);
  return h;
}

// The one-pole low-pass (when on) and the DC blocker (pole 0.995,
// machine/audio_output.cpp) at `hz`.
inline double consoleFilterGain(const Genesis& g, double hz) {
  constexpr double kPi = 3.14159265358979323846;
  const double w = 2 * kPi * hz / g.audio.sampleRate;
  const std::complex<double> z1 = std::polar(1.0, -w);
  double gain = std::abs((1.0 - z1) / (1.0 - 0.995 * z1));
  if (g.audio.analogFiltering) {
    const double a = g.audio.lowPassCoefficient;
    gain *= std::abs(a / (1.0 - (1.0 - a) * z1));
  }
  return gain;
}

// The console's state in the memory form.
inline std::vector<uint8_t> stateOf(Genesis& g) {
  std::vector<uint8_t> out;
  EXPECT_TRUE(g.saveStateToBuffer(out, nullptr, false));
  return out;
}

// Equal, or where the first difference lies.
inline ::testing::AssertionResult sameBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a == b) return ::testing::AssertionSuccess();
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure()
         << "sizes " << a.size() << " and " << b.size() << ", first difference at " << i;
}

}  // namespace zudarodi::test
