// The processes graphview-snapshot starts, a virtual X server and the viewer, and what it
// leaves on disk meanwhile: all of it is recorded here, so that every way out, an
// interruption included, ends the processes and removes the files.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace snapshot {

// Ends the processes and removes the files recorded so far, the pending outputs' temporary
// files among them. Safe in a signal handler.
void ReleaseEverything();

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT release everything and then end the program
// by the same signal, as it would have ended without the handler.
void ReleaseOnSignals();

// A fresh private folder for the run's own files, removed with them at the end.
std::string MakeRunFolder(std::string* error);

// Starts Xvfb on a free display number and waits up to `timeoutSeconds` for it to be ready.
// Returns the display's name (":N"), or an empty string with `error` filled in.
std::string StartVirtualServer(const std::string& runFolder, double timeoutSeconds,
                               std::string* error);

// Starts `program` in `folder` on `display`, its standard output on `reportDescriptor` and
// its calendar clock at `second` through the preloaded `clockLibrary`. Returns its id or -1.
pid_t StartViewer(const std::string& program, const std::string& folder, const std::string& display,
                  int reportDescriptor, const std::string& clockLibrary, long long second);

// Whether the viewer has exited; if so, `status` is what waitpid gave. The viewer is then no
// longer recorded.
bool ViewerHasExited(int* status);

// Waits up to `timeoutSeconds` for the viewer to exit; ends it when it does not. Returns
// whether it exited by itself; `status` is what waitpid gave.
bool WaitForViewer(double timeoutSeconds, int* status);

// Set once a signal has asked the program to stop (seen by the waiting loops).
bool Interrupted();

} // namespace snapshot
