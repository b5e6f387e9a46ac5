// Running build/graphview as a user would, on the suite's virtual display.
#pragma once

#include "child_process.h"

#include <string>
#include <vector>

// Where the viewer's standard output goes.
enum class ViewerOutput {
  Pipe,   // to the test, which reads it with ReadOutput
  Closed, // descriptor 1 closed before the program starts
  File,   // a file, `outputFile`, that may hold at most `outputLimit` bytes (-1: no limit)
};

struct ViewerOptions {
  std::string folder;   // the working directory
  long long clock = -1; // the second the calendar clock reads; -1: the real one
  ViewerOutput output = ViewerOutput::Pipe;
  std::string outputFile;
  long long outputLimit = -1;
  std::vector<std::string> arguments; // command-line arguments after the program's name
  bool setDisplay = true;             // DISPLAY set to the suite's virtual display...
  std::string display;                // ...or to this, when not empty
};

// The viewer's process: its id, and its streams as the test reads them.
using ViewerProcess = ChildProcess;

// The suite's virtual X display (":N"), started by the suite's fixture.
std::string TestDisplayName();

// Starts the viewer. Returns false when it could not be started.
bool StartViewer(const ViewerOptions& options, ViewerProcess* process);

// Reads standard output until it holds `lines` newlines, the pipe closes or `timeoutSeconds`
// pass. Returns what has been read so far.
const std::string& ReadOutput(ViewerProcess* process, size_t lines, double timeoutSeconds);

// Closes the test's end of the viewer's standard output, as a reader that has gone.
void CloseOutput(ViewerProcess* process);

// Waits for the viewer to exit and returns its exit status, or -1 if it did not exit in
// time (it is then killed) and -2 if it died of a signal. Reads the rest of both streams.
int WaitForExit(ViewerProcess* process, double timeoutSeconds);
