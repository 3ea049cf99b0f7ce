// The program-wide developer mode. Header only and free of dependencies, so
// every chip's library can read it without linking another.
#pragma once

namespace zudarodi {

// True while the program runs with --debug. The shell sets it once, before it
// builds the console; developer switches that read the environment check it on
// their first use, so changing it later has no effect on them.
inline bool g_debugMode = false;

}  // namespace zudarodi
