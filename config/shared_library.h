#pragma once
// Shared libraries opened when a feature first needs them rather than linked
// with the program, so that every start-up does not map and relocate them
// and the libraries they pull in.
#include <initializer_list>

namespace SharedLibrary {

// The first of `names` that opens (file names the system's search finds),
// or null when none does. A library opened here stays open.
void* open(std::initializer_list<const char*> names);

// The address of `name` in `library`, or null.
void* lookup(void* library, const char* name);

// Looks `name` up into `function`; whether it was found.
template <typename Function>
bool symbol(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(lookup(library, name));
  return function != nullptr;
}

}  // namespace SharedLibrary
