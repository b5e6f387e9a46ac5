/* The sanitizer build's settings, read by the sanitizer runtimes as each program starts.
 * - allocator_may_return_null: a node count far beyond memory must make the table's
 *   allocation fail as it does in a normal build, not abort the program.
 * - verify_asan_link_order: the process tests preload a small library that fixes the clock.
 * - Leaks that belong to the graphics driver or the X libraries may be listed, with the
 *   reason for each, in leak-suppressions.txt; none of the program's own may be. */
#define _GNU_SOURCE
#include <dlfcn.h>

const char* __asan_default_options(void) {
  return "allocator_may_return_null=1:verify_asan_link_order=0:detect_leaks=1";
}

const char* __lsan_default_options(void) {
  return "suppressions=" GRAPHVIEW_LEAK_SUPPRESSIONS ":print_suppressions=0";
}

const char* __ubsan_default_options(void) {
  return "print_stacktrace=1:halt_on_error=1";
}

/* The GL dispatch library unloads Mesa's GLX library and its software driver when the display
 * connection closes. What those libraries still hold in their own globals then looks leaked
 * to LeakSanitizer, which can no longer even name the library. Keeping them loaded to the end
 * lets it see that memory as held, and report only what really is lost. */
__attribute__((constructor)) static void KeepGraphicsDriverLoaded(void) {
  static const char* const libraries[] = {
      "libGLX_mesa.so.0",
      "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
  };
  for (unsigned i = 0; i < sizeof libraries / sizeof libraries[0]; ++i)
    dlopen(libraries[i], RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
}
