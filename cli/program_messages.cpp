/*
 * Keeps the program's name for its messages; every error exit prints through Say first, which
 * wipes a shown status line.
 */
#include "cli/program_messages.h"

#include "cli/status_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* programName = "";

} // namespace

void SetProgramName(const char* name) {
  // Only the pointer is kept, so the string must outlive every later message.
  programName = name;
}

const char* ProgramName() {
  return programName;
}

void Say(const std::string& message) {
  cli::WriteOverStatus(std::string(programName) + ": " + message + "\n");
}

void SayAndExit(int status, const std::string& message) {
  Say(message);
  std::exit(status);
}

void SayUsageErrorAndExit(const std::string& message) {
  Say(message);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", programName);
  std::exit(2);
}

void ExitAfterStandardOutput(int failureStatus) {
  // fclose reports what fflush would, and a descriptor closed before the program started.
  errno = 0;
  // Read before fclose, after which the stream may not be used; an earlier failed write can leave
  // errno 0, then reported as EIO.
  bool failed = std::ferror(stdout) != 0;
  if (std::fclose(stdout) != 0 || failed)
    SayAndExit(failureStatus, std::string("cannot write standard output: ") +
                                  std::strerror(errno != 0 ? errno : EIO));
  std::exit(0);
}
