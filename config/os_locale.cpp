#include "config/os_locale.h"

// Wired to SDL_GetPreferredLocales (each locale's language code) by the desktop shell's build.
std::vector<std::string> preferredLocales() { return {}; }
