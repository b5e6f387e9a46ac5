// Where the programs that start graphview with its calendar second fixed (graphview-snapshot
// and graphview-at) find graphview and the clock library that they preload into it.
#pragma once

#include <string>

// The clock library's file name, as the build makes it.
extern const char* const ClockLibraryName;

// The running program's own path, its links resolved, for what it says of itself.
std::string ProgramPath();

// The folder of the running program: graphview and the clock library are found from it, so
// that a build and an installed copy each use their own.
std::string ProgramFolder();

// graphview beside the programs in `programFolder`, or an empty string when there is no
// program there to run.
std::string FindViewer(const std::string& programFolder);

// The clock library for the programs in `programFolder`: installed, it is in the library
// folder's graphview/; in a build, beside the programs. An empty string when it is in
// neither place.
std::string FindClockLibrary(const std::string& programFolder);

// The value of LD_PRELOAD that loads `clockLibrary` first, before what the environment
// preloads already.
std::string PreloadWith(const std::string& clockLibrary);
