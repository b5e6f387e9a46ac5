// Standard output on a POSIX system. The report's stream behaves as a Windows console
// program's does; three things differ here and are made to behave as there:
// - A pipe whose reader has gone raises SIGPIPE here, and a write past the file size limit
//   raises SIGXFSZ; either would end the viewer. IgnoreOutputSignals, which the viewer calls
//   where it starts, ignores both, so such a write fails like any other and the viewer goes
//   on without output.
// - Descriptor 1 may be closed when the program starts. The next file opened (the graph
//   file, the display connection) would then receive it and, with it, the report's bytes.
//   A closed descriptor 1 is therefore held by /dev/null opened for reading only, so that
//   every write to it fails just as a write to the closed descriptor would.
// - LF is this platform's line break, so the newline goes out as it is.
#include "report/report_stream.h"
#include "report/report_stream_platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

ReportStream standardReport = {1, false, 0, {}};

void FlushStandardReportAtExit() {
  FlushReport(&standardReport);
}

// Runs before main, as the runtime's own binding of standard output does.
__attribute__((constructor)) void BindStandardOutput() {
  if (fcntl(1, F_GETFD) < 0 && errno == EBADF) {
    int holder = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (holder >= 0 && holder != 1) {
      dup2(holder, 1);
      close(holder);
    }
  }
  std::atexit(FlushStandardReportAtExit);
}

} // namespace

void IgnoreOutputSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

ReportStream* StandardReport() {
  return &standardReport;
}

long WriteToDescriptor(int descriptor, const char* bytes, size_t length) {
  for (;;) {
    ssize_t written = write(descriptor, bytes, length);
    if (written < 0 && errno == EINTR)
      continue;
    return written < 0 ? -1 : static_cast<long>(written);
  }
}
