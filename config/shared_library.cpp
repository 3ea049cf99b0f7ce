/*
 * Wraps the dynamic loader, trying library names in order.
 */
#include "config/shared_library.h"

#include <dlfcn.h>

namespace SharedLibrary {

void* open(std::initializer_list<const char*> names) {
  // RTLD_NOW resolves functions at once, so a library with missing ones fails here and the next
  // name gets its turn.
  for (const char* name : names)
    if (void* library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
  return nullptr;
}

void* lookup(void* library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

}  // namespace SharedLibrary
