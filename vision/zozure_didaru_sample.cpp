#include "vision/zozure_didaru_sample.h"

#include <stdexcept>

ZozureDidaruSamplePaths zozureDidaruWriteSamplePackage(const ZozureDidaruSampleRequest&) {
  throw std::runtime_error("presentation-shader samples are not built yet");
}
