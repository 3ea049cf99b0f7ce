#pragma once
// The menu's sky picture, one sample at a time: gradients of four sky
// states (clouds, rain, sunshine, night), the sun, rain clouds, cumulus,
// the night band of stars and the moon, rain streaks, then an ordered
// dither to even steps. Pure functions of their arguments.
#include <array>
#include <cstddef>
#include <cstdint>

namespace UI {

// Four weights in the order clouds, rain, sunshine, night.
using WeatherWeights = std::array<float, 4>;

// PCG-style integer hash to 0..1 (both ends included).
float weatherHash(uint32_t n);

// Smooth value noise of period 128 in both axes, 0..1.
float skyNoise(float x, float y);

// The opaque colour (red in the lowest byte, alpha 255 in the highest) of
// sample (x, y) of a width x height grid at weather-clock time `time`.
uint32_t weatherSkyPixel(int x, int y, int width, int height, double time, const WeatherWeights& weights);

// The whole width x height grid at once, each sample exactly the colour
// weatherSkyPixel gives it: row y goes to out + y x stride (stride in
// samples). Several times faster than sample by sample; allocates only when
// the width grows beyond what the calling thread has rendered before.
void renderWeatherSky(int width, int height, double time, const WeatherWeights& weights, uint32_t* out,
                      size_t stride);

}  // namespace UI
