#include "cpu/debug_mode.h"

namespace zudarodi {

bool g_debugMode = false;

}  // namespace zudarodi
