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
