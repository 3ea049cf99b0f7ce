// Linked into every program of a sanitizer build. System libraries reached
// through SDL's video start-up (D-Bus, Mesa's software drivers and their LLVM)
// and the sanitizer runtime itself keep blocks for the life of the process;
// they are not ours to free, and they would fail every window test.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:swrast_dri.so\n"
         "leak:libvulkan_lvp.so\n"
         "leak:libLLVM\n"
         "leak:libubsan.so\n";
}

// A block kept by a module that was unloaded before the exit-time leak check
// has no module name left to match the suppressions above. In a sanitizer
// build no shared object is unloaded: the executable's dlclose stands before
// the C library's for every module, and a module stays mapped once opened
// (opening it again hands back the same one).
extern "C" int dlclose(void*) {
  return 0;
}

// Tests start the program through `stdbuf`, which preloads its own library
// ahead of the sanitizer runtime; the runtime works either way, so its
// link-order check would only stop those runs.
extern "C" const char* __asan_default_options() {
  return "verify_asan_link_order=0";
}
