#include "vision/zozure_didaru_composite.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSubcarrierHz = 3579545.0;

// Six decimals, halves away from zero (std::round's rule).
double round6(double v) {
  return std::round(v * 1e6) / 1e6;
}

}  // namespace

ZozureDidaruCompositeKernels zozureDidaruDeriveCompositeKernels(const ZozureDidaruCompositeTargets& targets,
                                                                double dotClockHz) {
  const double dot = std::max(dotClockHz, 1.0);
  const double chromaHz = std::max(targets.chromaHz, 1.0);
  const double lumaHz = std::max(targets.lumaHz, 1.0);
  ZozureDidaruCompositeKernels k;

  // Chroma: a Gaussian whose -3 dB point lies at the chroma bandwidth
  // (sigma = dot sqrt(ln 2) / (2 pi BC)), then its response to a one-pixel
  // alternation moved into the centre tap so that response is 0 and the
  // sum stays 1.
  const double sigma = dot * std::sqrt(std::log(2.0)) / (2.0 * kPi * chromaHz);
  double g[4];
  for (int i = 0; i < 4; ++i) g[i] = std::exp(-double(i * i) / (2.0 * sigma * sigma));
  const double sum = g[0] + 2.0 * (g[1] + g[2] + g[3]);
  double w[4];
  for (int i = 0; i < 4; ++i) w[i] = g[i] / sum;
  const double n = -0.25 * (w[0] - 2.0 * w[1] + 2.0 * w[2] - 2.0 * w[3]);
  const double c[4] = {w[0] + 2.0 * n, w[1] - n, w[2], w[3]};
  for (int i = 0; i < 4; ++i) k.chroma[i] = float(round6(c[i]));

  // Luma: the five taps (t, 1/4, 1/2 - 2t, 1/4, t) null the alternation for
  // any t; t is the least-squares fit of their response to a Gaussian
  // low-pass at the luma bandwidth with a notch of the chroma bandwidth's
  // half-width around the subcarrier, over 513 frequencies from 0 to pi.
  double num = 0.0, den = 0.0;
  for (int i = 0; i <= 512; ++i) {
    const double wr = double(i) * kPi / 512.0;
    const double f = wr * dot / (2.0 * kPi);
    const double lowPass = std::pow(2.0, -(f / lumaHz) * (f / lumaHz));
    const double off = (std::fabs(f) - kSubcarrierHz) / chromaHz;
    const double target = lowPass * (1.0 - std::pow(2.0, -off * off));
    const double base = (1.0 + std::cos(wr)) / 2.0;
    const double s = std::sin(wr);
    const double u = -4.0 * s * s;
    num += u * (target - base);
    den += u * u;
  }
  const double raw = den > 0.0 ? num / den : 0.0;
  const double t = std::clamp(raw, -0.0625, 0.0);
  k.lumaFitClamped = t != raw;
  const double rounded = round6(t);
  k.luma[0] = float(0.5 - 2.0 * rounded);
  k.luma[1] = 0.25f;
  k.luma[2] = float(rounded);
  k.lumaFit = float(raw);
  return k;
}
