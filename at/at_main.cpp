// graphview-at WHEN: starts graphview in the current folder with the layout it draws when
// started at WHEN, by preloading the clock library that fixes only its calendar second. The
// toolkit's and Xlib's clocks go on, so the mouse turns the camera as in any run; a clock
// frozen for the whole process would stop it. WHEN takes the forms of graphview-snapshot's
// --second, read by the same calendar.
#include "cli/command_line.h"
#include "cli/program_messages.h"
#include "clock/calendar.h"
#include "clock/clock_library.h"
#include "text/terminal_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* Program = "graphview-at";

const char* const AtUsage =
    "Usage: graphview-at WHEN\n"
    "Starts graphview in the current folder with the layout it draws when started at WHEN:\n"
    "seconds since 1970 (UTC), or a UTC date such as 2025-12-22 or 2025-12-22T06:30:00.\n"
    "graphview's report, window and exit status are its own.\n";

// Why `when` is not a second: past the last one when it is digits alone, else not a form the
// calendar reads.
std::string NotASecond(const std::string& when) {
  if (!when.empty() && when.find_first_not_of("0123456789") == std::string::npos)
    return cli::NotA("a second or a date", when,
                     "the last is " + std::to_string(LastSecond) + ", 9999-12-31T23:59:59");
  return cli::NotA("a second or a date", when, SecondForms);
}

} // namespace

// Reads WHEN, finds graphview and the clock library from this program's folder and becomes
// graphview with the library preloaded. Returns only when that fails: 2 for a wrong command
// line, 1 for a missing program or library, 126 or 127 as a shell gives for a program that
// cannot be run.
int main(int argc, char** argv) {
  SetProgramName(Program);
  if (argc < 2)
    SayUsageErrorAndExit("no second given");
  if (argc > 2)
    SayUsageErrorAndExit("one second only");
  std::string when = argv[1];
  if (when == "-h" || when == "--help") {
    std::fputs(AtUsage, stdout);
    ExitAfterStandardOutput(1);
  }
  if (when == "--version") {
    std::printf("%s %s\n", Program, GRAPHVIEW_VERSION);
    ExitAfterStandardOutput(1);
  }
  long long second = 0;
  if (!ParseSecond(when.c_str(), &second))
    SayUsageErrorAndExit(NotASecond(when));

  std::string folder = ProgramFolder();
  std::string library = FindClockLibrary(folder);
  if (library.empty())
    SayAndExit(1, std::string("the clock library ") + ClockLibraryName +
                      " is not installed beside " + TerminalText(folder));
  std::string viewer = FindViewer(folder);
  if (viewer.empty())
    SayAndExit(1, "graphview is not installed beside " + TerminalText(ProgramPath()));

  std::string preload = PreloadWith(library);
  std::string clock = std::to_string(second);
  setenv("LD_PRELOAD", preload.c_str(), 1);
  setenv("GRAPHVIEW_CLOCK", clock.c_str(), 1);
  execl(viewer.c_str(), viewer.c_str(), static_cast<char*>(nullptr));
  int failure = errno;
  Say("cannot run " + TerminalText(viewer) + ": " + std::strerror(failure));
  return failure == ENOENT ? 127 : 126;
}
