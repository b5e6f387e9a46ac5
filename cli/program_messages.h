// Messages of a command-line program, each "PROGRAM: MESSAGE" on standard error, and its end
// after --help or --version. graphview-referers and graphview-snapshot share them, so that the
// two say things alike.
#pragma once

#include <string>

// The name every message starts with; set once, first thing in main.
void SetProgramName(const char* name);

// That name, for what else the program writes under it (its version, its status line).
const char* ProgramName();

// Prints "PROGRAM: MESSAGE" on standard error, in the place of the status line if one is
// shown; the program goes on.
void Say(const std::string& message);

// Prints "PROGRAM: MESSAGE" on standard error and exits with `status`.
[[noreturn]] void SayAndExit(int status, const std::string& message);

// A wrong command line: prints "PROGRAM: MESSAGE", then "Try 'PROGRAM --help' for more
// information.", and exits with status 2.
[[noreturn]] void SayUsageErrorAndExit(const std::string& message);

// Ends the program once --help or --version has printed: flushes and closes standard output
// and exits 0, or, when that failed (a full disk, a closed descriptor), says so and exits with
// `failureStatus`, so that a help text that never arrived is not reported as written.
[[noreturn]] void ExitAfterStandardOutput(int failureStatus);
