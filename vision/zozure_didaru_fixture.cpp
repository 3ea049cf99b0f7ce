#include "vision/zozure_didaru_fixture.h"

// ---- STAND-IN (presentation-shader issue "problem samples and prototype
// fixtures"): nothing is written yet.
bool writeZozureDidaruPrototypeFixture(const std::filesystem::path&,
                                       const ZozureDidaruPrototypeFixtureFrame&) {
  return false;
}
// ---- END STAND-IN
