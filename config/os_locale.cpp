/*
 * Asks SDL for the locales, and gives an empty list when built without it.
 */
#include "config/os_locale.h"

#ifdef ZUDARODI_HAVE_SDL3
#include <SDL3/SDL_locale.h>
#include <SDL3/SDL_stdinc.h>
#endif

std::vector<std::string> preferredLocales() {
  std::vector<std::string> codes;
#ifdef ZUDARODI_HAVE_SDL3
  int count = 0;
  if (SDL_Locale** locales = SDL_GetPreferredLocales(&count)) {
    for (int i = 0; i < count; ++i) {
      if (locales[i] && locales[i]->language) codes.emplace_back(locales[i]->language);
    }
    // SDL hands over the array as one allocation; the codes were copied out before.
    SDL_free(locales);
  }
#endif
  return codes;
}
