#include "viewer_process.h"

#include "scratch_folder.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// In the child: puts standard output where `options` says, when the test does not read it.
void RedirectStandardOutput(const ViewerOptions& options) {
  switch (options.output) {
  case ViewerOutput::Pipe:
    break;
  case ViewerOutput::Closed:
    close(1);
    break;
  case ViewerOutput::File: {
    int file = open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    close(file);
    if (options.outputLimit >= 0) {
      rlimit limit = {rlim_t(options.outputLimit), rlim_t(options.outputLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    break;
  }
  }
}

// In the child: the display and the clock the viewer is to see.
void SetEnvironment(const ViewerOptions& options, const std::string& display) {
  if (options.setDisplay)
    setenv("DISPLAY", display.c_str(), 1);
  else
    unsetenv("DISPLAY");
  if (options.clock >= 0) {
    setenv("LD_PRELOAD", GRAPHVIEW_FIXED_CLOCK_LIBRARY, 1);
    setenv("GRAPHVIEW_CLOCK", std::to_string(options.clock).c_str(), 1);
  }
}

} // namespace

std::string TestDisplayName() {
  std::string name = ReadFile(GRAPHVIEW_TEST_DISPLAY_FILE);
  while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
    name.pop_back();
  return name.empty() ? std::string() : ":" + name;
}

bool StartViewer(const ViewerOptions& options, ViewerProcess* process) {
  std::string display = options.display.empty() ? TestDisplayName() : options.display;
  // An installed or packaged copy can be tested in the build's place.
  const char* program = std::getenv("GRAPHVIEW_TEST_PROGRAM");
  ChildSetup setup;
  setup.command = {program != nullptr && *program != '\0' ? program : GRAPHVIEW_PROGRAM};
  setup.command.insert(setup.command.end(), options.arguments.begin(), options.arguments.end());
  setup.folder = options.folder;
  setup.catchOutput = options.output == ViewerOutput::Pipe;
  setup.inChild = [&options, &display] {
    RedirectStandardOutput(options);
    signal(SIGPIPE, SIG_DFL); // as a shell would start it
    SetEnvironment(options, display);
  };
  return StartChild(setup, process);
}

const std::string& ReadOutput(ViewerProcess* process, size_t lines, double timeoutSeconds) {
  return ReadChildOutput(process, lines, timeoutSeconds);
}

void CloseOutput(ViewerProcess* process) {
  CloseChildOutput(process);
}

int WaitForExit(ViewerProcess* process, double timeoutSeconds) {
  ChildEnd end = WaitForChild(process, timeoutSeconds);
  if (end.status < 0)
    return -1;
  return end.signal != 0 ? -2 : end.status;
}
