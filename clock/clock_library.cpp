/*
 * Finds the viewer and the clock library from the running program's own folder and builds the
 * LD_PRELOAD value; a file that is not found gives an empty string.
 */
#include "clock/clock_library.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

const char* const ClockLibraryName = GRAPHVIEW_CLOCK_LIBRARY_NAME;

namespace {

// True when `path` is a regular file that this process may use as `mode` (R_OK, X_OK) asks.
bool IsFile(const std::string& path, int mode) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), mode) == 0;
}

} // namespace

std::string ProgramPath() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return {};
  // readlink adds no terminating zero, so the length it returns bounds the string.
  return std::string(path, static_cast<size_t>(length));
}

std::string ProgramFolder() {
  std::string self = ProgramPath();
  size_t slash = self.rfind('/');
  // "/usr/bin/graphview-at" gives "/usr/bin"; a path that could not be read is empty, has no slash
  // and gives the working directory.
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string FindViewer(const std::string& programFolder) {
  std::string viewer = programFolder + "/graphview";
  return IsFile(viewer, X_OK) ? viewer : std::string();
}

std::string FindClockLibrary(const std::string& programFolder) {
  for (const std::string& place :
       {programFolder + "/" GRAPHVIEW_CLOCK_LIBRARY_FROM_BIN "/" GRAPHVIEW_CLOCK_LIBRARY_NAME,
        programFolder + "/" GRAPHVIEW_CLOCK_LIBRARY_NAME})
    if (IsFile(place, R_OK))
      return place;
  return {};
}

std::string PreloadWith(const std::string& clockLibrary) {
  const char* others = std::getenv("LD_PRELOAD");
  // An empty LD_PRELOAD counts as unset, so no trailing colon is added; "a.so" put before "b.so"
  // gives "a.so:b.so".
  if (others == nullptr || *others == '\0')
    return clockLibrary;
  return clockLibrary + ":" + others;
}
