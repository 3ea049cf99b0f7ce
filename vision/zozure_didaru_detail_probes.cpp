/*
 * Expands the probe table into report names and shader defines, and puts those defines in front of
 * the detail pass's text.
 */
#include "vision/zozure_didaru_detail_probes.h"

#include "vision/zozure_didaru_shaders.h"

const char* zozureDidaruDetailProbeName(ZozureDidaruDetailProbe probe) {
  static const char* const kNames[] = {
#define ZD_PROBE_NAME(name, define, text) text,
      ZOZURE_DIDARU_DETAIL_PROBES(ZD_PROBE_NAME)
#undef ZD_PROBE_NAME
  };
  const int i = int(probe);
  // Count itself and numbers cast from outside the enum give "unknown" instead of indexing past
  // the table.
  return i >= 0 && i < kZozureDidaruDetailProbeCount ? kNames[i] : "unknown";
}

std::string zozureDidaruDetailProbePrelude() {
  std::string text = "#define ZOZURE_DIDARU_TEST_PROBES\n";
// The second #define turns the parameter named define into a string, so GapProtected yields
// "#define ZD_PROBE_GAP_PROTECTED 0".
#define ZD_PROBE_DEFINE(name, define, report) \
  text += "#define " #define " " + std::to_string(int(ZozureDidaruDetailProbe::name)) + "\n";
  ZOZURE_DIDARU_DETAIL_PROBES(ZD_PROBE_DEFINE)
#undef ZD_PROBE_DEFINE
  return text;
}

const std::string& zozureDidaruDetailProbeText() {
  static const std::string text = zozureDidaruDetailProbePrelude() + shaders::kFragZozureDidaruDetail;
  return text;
}
