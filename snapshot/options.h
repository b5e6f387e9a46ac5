// The command line of graphview-snapshot, read without side effects, so that each option and
// each form of a date is a row of a test.
#pragma once

#include "cli/command_line.h"
#include "clock/calendar.h"

#include <string>

namespace snapshot {

// The program's version, as the project gives it.
extern const char* const SnapshotVersion;

// The help text.
extern const char* const Usage;

struct Options {
  std::string folder = ".";
  std::string png;
  std::string gltf;
  std::string html;
  std::string report;
  bool secondGiven = false;
  long long second = 0;
  double timeout = 60;
};

using CommandLine = cli::CommandLine<Options>;

// Reads the options and the folder. A wrong option, a folder that is not there or holds no
// graph file, and an output that cannot be written where it is named are a UsageError, before
// anything is started; --help and --version are asked for as soon as they are met.
CommandLine ParseCommandLine(int argc, char** argv);

// A time limit in seconds, above 0 and of a day at most.
bool ParseTimeout(const char* text, double* seconds);

} // namespace snapshot
