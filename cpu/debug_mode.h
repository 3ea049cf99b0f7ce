// The program-wide developer mode.
#pragma once

namespace zudarodi {

// True while the program runs with --debug. The shell sets it once, before it
// builds the console; developer switches that read the environment check it on
// their first use, so changing it later has no effect on them.
extern bool g_debugMode;

}  // namespace zudarodi
