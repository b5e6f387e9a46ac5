// Running a program under test as a child process: its standard output and error caught
// through pipes, whatever else it needs set up in the child before it starts, and a time limit
// after which a child that has not ended is killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ChildSetup {
  std::vector<std::string> command; // the program's path, then its arguments
  std::string folder;               // the working directory; empty: the test's own
  bool catchOutput = true;          // standard output to the test; if not, as `inChild` leaves it
  // Runs in the child just before the program starts, with the working directory and the
  // caught streams in place: the environment, other descriptors, signals.
  std::function<void()> inChild;
};

struct ChildProcess {
  pid_t pid = -1;
  int outputPipe = -1; // the read end of standard output, when it is caught
  int errorPipe = -1;  // the read end of standard error
  std::string output;  // what has been read from standard output so far
  std::string error;   // what has been read from standard error so far
};

struct ChildEnd {
  int status = -1; // the exit status, or 128 + the signal that ended it; -1: did not end in time
  int signal = 0;  // the signal that ended it, or 0
};

// Starts the child. It exits with 126 when the folder cannot be entered and 127 when the
// program cannot be run. Returns false when it could not be started at all.
bool StartChild(const ChildSetup& setup, ChildProcess* child);

// Reads standard output until it holds `lines` newlines, the pipe closes or `timeoutSeconds`
// pass. Returns what has been read so far.
const std::string& ReadChildOutput(ChildProcess* child, size_t lines, double timeoutSeconds);

// Closes the test's end of the child's standard output, as a reader that has gone.
void CloseChildOutput(ChildProcess* child);

// Reads both streams until the child has ended and they are closed, for up to
// `timeoutSeconds`; a child still running then is killed. Every descriptor is closed after.
ChildEnd WaitForChild(ChildProcess* child, double timeoutSeconds);

// StartChild, then WaitForChild: what it wrote is in `output` and `error`. A child that could
// not be started ends with status -1.
ChildEnd RunChild(const ChildSetup& setup, double timeoutSeconds, std::string* output,
                  std::string* error);

// Runs `commandLine` with /bin/sh in `folder`, as RunChild runs a program: the shell sees
// redirections and quotes as written.
ChildEnd RunShellCommand(const std::string& folder, const std::string& commandLine,
                         double timeoutSeconds, std::string* output, std::string* error);
