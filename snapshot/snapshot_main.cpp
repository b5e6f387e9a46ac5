// graphview-snapshot: runs graphview on a graph, on the display there is or on a virtual X
// server of its own, saves the first frame as a PNG and passes the report through; with
// --gltf, writes the same scene as a glTF file too. --second fixes the calendar second the
// layout is drawn from, so that a picture can be made again.
#include "output/output_file.h"
#include "report/report_stream.h"
#include "snapshot/processes.h"
#include "snapshot/scene_export.h"
#include "snapshot/viewer_window.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Program = "graphview-snapshot";
constexpr const char* Version = GRAPHVIEW_VERSION;
// The last second a four-digit year can show: 9999-12-31 23:59:59 UTC.
constexpr long long LastSecond = 253402300799LL;
// The status when no frame was shown in time, as timeout(1) gives.
constexpr int TimedOutStatus = 124;

constexpr const char* Usage =
    "Usage: graphview-snapshot [OPTION]... [FOLDER]\n"
    "Runs graphview on the graph in FOLDER (the current folder by default), saves its\n"
    "first frame as a PNG, passes its report through to standard output and closes its\n"
    "window. Without a display, or when the display refuses, it runs graphview on a\n"
    "virtual X server (Xvfb) of its own.\n"
    "\n"
    "  -o, --output=FILE      save the first frame as FILE (default graphview.png; with\n"
    "                         --gltf and no -o, no picture is made)\n"
    "  -g, --gltf=FILE        write the scene as a glTF 2.0 file, its data inline\n"
    "  -s, --second=WHEN      lay the graph out as a start at WHEN would: seconds since\n"
    "                         1970 (UTC), or a UTC date such as 2025-12-22 or\n"
    "                         2025-12-22T06:30:00 (default: the current second)\n"
    "  -r, --report=FILE      write the report to FILE instead of standard output\n"
    "  -t, --timeout=SECONDS  end graphview if it shows no frame within SECONDS\n"
    "                         (default 60)\n"
    "  -h, --help             show this help and exit\n"
    "      --version          show the version and exit\n"
    "\n"
    "The second used is said on standard error and kept in the PNG (keyword\n"
    "graphview-second). Files are written whole, only when the run succeeds.\n"
    "Exit status: graphview's own status; 2 for a bad option or folder; 124 when no\n"
    "frame was shown in time; 1 when the snapshot could not be made otherwise.\n";

struct Options {
  std::string folder = ".";
  std::string png;
  std::string gltf;
  std::string report;
  bool secondGiven = false;
  long long second = 0;
  double timeout = 60;
};

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", Program, message.c_str(),
               Program);
  std::exit(2);
}

// Says what went wrong, on standard error; the caller goes on to clean up and end.
void SayError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
}

// Seconds since 1970, or a UTC date: YYYY-MM-DD, then optionally THH:MM[:SS] (or a blank
// for the T) and Z.
bool ParseSecond(const char* text, long long* second) {
  if (*text == '\0')
    return false;
  if (std::strspn(text, "0123456789") == std::strlen(text)) {
    if (std::strlen(text) > 12)
      return false;
    *second = std::strtoll(text, nullptr, 10);
    return *second <= LastSecond;
  }
  int year, month, day, hour = 0, minute = 0, secs = 0, used = 0;
  if (std::sscanf(text, "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 || used != 10)
    return false;
  const char* rest = text + used;
  if (*rest == 'T' || *rest == ' ') {
    int more = 0;
    if (std::sscanf(rest + 1, "%2d:%2d%n", &hour, &minute, &more) != 2 || more != 5)
      return false;
    rest += 1 + more;
    if (*rest == ':') {
      if (std::sscanf(rest + 1, "%2d%n", &secs, &more) != 1 || more != 2)
        return false;
      rest += 1 + more;
    }
  }
  if (*rest == 'Z')
    ++rest;
  if (*rest != '\0' || year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 ||
      minute > 59 || secs > 59 || hour < 0 || minute < 0 || secs < 0)
    return false;
  tm date = {};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  date.tm_hour = hour;
  date.tm_min = minute;
  date.tm_sec = secs;
  time_t at = timegm(&date);
  tm back;
  // A day the month does not have (2025-02-30) comes back as another date.
  if (gmtime_r(&at, &back) == nullptr || back.tm_mday != day || back.tm_mon != month - 1)
    return false;
  *second = at;
  return true;
}

std::string DateOf(long long second) {
  time_t at = static_cast<time_t>(second);
  tm date;
  char text[64] = "";
  if (gmtime_r(&at, &date) != nullptr)
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &date);
  return text;
}

long long SecondOption(const char* text) {
  long long second = 0;
  if (!ParseSecond(text, &second))
    UsageError(std::string("not a second or a date: '") + text +
               "' (seconds since 1970, or a date such as 2025-12-22T06:30:00)");
  return second;
}

// A time limit above 0, of a day at most.
double TimeoutOption(const char* text) {
  char* end = nullptr;
  errno = 0;
  double seconds = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno != 0 || !(seconds > 0) || seconds > 86400)
    UsageError(std::string("not a time limit in seconds: '") + text + "'");
  return seconds;
}

// Refuses, before anything is started, a folder that is not there and an output that
// cannot be written where it is named.
void CheckPaths(const Options& options) {
  struct stat status;
  if (stat(options.folder.c_str(), &status) != 0)
    UsageError("no folder " + options.folder + ": " + std::strerror(errno));
  if (!S_ISDIR(status.st_mode))
    UsageError(options.folder + " is not a folder");
  std::vector<std::string> outputs = {options.png, options.gltf, options.report};
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i].empty())
      continue;
    for (size_t j = i + 1; j < outputs.size(); ++j)
      if (outputs[i] == outputs[j])
        UsageError("two outputs into one file, " + outputs[i]);
    if (stat(outputs[i].c_str(), &status) == 0 && S_ISDIR(status.st_mode))
      UsageError(outputs[i] + " is a folder");
    size_t slash = outputs[i].rfind('/');
    std::string parent = slash == std::string::npos ? "." : outputs[i].substr(0, slash + 1);
    if (stat(parent.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      UsageError("no folder for " + outputs[i]);
  }
}

Options ParseOptions(int argc, char** argv) {
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'},  {"gltf", required_argument, nullptr, 'g'},
      {"second", required_argument, nullptr, 's'},  {"report", required_argument, nullptr, 'r'},
      {"timeout", required_argument, nullptr, 't'}, {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},       {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;
  int option;
  while ((option = getopt_long(argc, argv, ":o:g:s:r:t:h", longOptions, nullptr)) != -1) {
    switch (option) {
    case 'o':
    case 'g':
    case 'r':
      if (*optarg == '\0')
        UsageError(std::string("an empty file name for ") + argv[optind - 1]);
      (option == 'o' ? options.png : option == 'g' ? options.gltf : options.report) = optarg;
      break;
    case 's':
      options.second = SecondOption(optarg);
      options.secondGiven = true;
      break;
    case 't':
      options.timeout = TimeoutOption(optarg);
      break;
    case 'h':
      std::fputs(Usage, stdout);
      std::exit(0);
    case 'V':
      std::printf("%s %s\n", Program, Version);
      std::exit(0);
    case ':':
      UsageError(std::string("option ") + argv[optind - 1] + " needs a value");
    default:
      UsageError(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  if (argc - optind > 1)
    UsageError("one folder at most, not '" + std::string(argv[optind + 1]) + "' too");
  if (argc - optind == 1)
    options.folder = argv[optind];
  if (options.png.empty() && options.gltf.empty())
    options.png = "graphview.png";

  CheckPaths(options);
  return options;
}

// This program's folder: the viewer and the clock library are found from it.
std::string OwnFolder() {
  char path[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0)
    return ".";
  std::string self(path, static_cast<size_t>(length));
  return self.substr(0, self.rfind('/'));
}

bool IsFile(const std::string& path, int mode) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(path.c_str(), mode) == 0;
}

// The clock library: installed, it is in the library folder's graphview/; in a build, it is
// beside this program.
std::string FindClockLibrary(const std::string& folder) {
  for (const std::string& place :
       {folder + "/" GRAPHVIEW_CLOCK_LIBRARY_FROM_BIN "/" GRAPHVIEW_CLOCK_LIBRARY_NAME,
        folder + "/" GRAPHVIEW_CLOCK_LIBRARY_NAME})
    if (IsFile(place, R_OK))
      return place;
  return {};
}

bool MakePending(const std::string& path, PendingOutput* pending) {
  std::string error;
  if (!OpenPendingOutput(path, pending, &error)) {
    SayError(error);
    return false;
  }
  return true;
}

bool Commit(PendingOutput* pending) {
  std::string error;
  if (!CommitPendingOutput(pending, &error)) {
    SayError(error);
    return false;
  }
  return true;
}

// The status a shell would give for the viewer's end.
int StatusOf(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return 1;
}

// The display in DISPLAY when it accepts a connection, or else a virtual X server of this
// run's own. Returns null, having said why, when there is neither.
Display* OpenDisplay(const Options& options, const std::string& runFolder,
                     std::string* displayName) {
  if (const char* given = std::getenv("DISPLAY"); given != nullptr && *given != '\0') {
    if (Display* display = XOpenDisplay(given)) {
      *displayName = given;
      return display;
    }
    SayError(std::string("cannot open display \"") + given + "\"; using a virtual one");
  }
  std::string error;
  *displayName = StartVirtualServer(runFolder, options.timeout, &error);
  if (displayName->empty()) {
    if (!Interrupted())
      SayError("no display, and no virtual one: " + error);
    return nullptr;
  }
  Display* display = XOpenDisplay(displayName->c_str());
  if (display == nullptr)
    SayError("cannot connect to the virtual display " + *displayName);
  return display;
}

// Saves the frame shown into `png`, closes the viewer's window and waits for the viewer to
// end. Returns the program's status.
int SaveAndClose(const Options& options, Display* display, Window window, const WindowImage& frame,
                 const PendingOutput& png) {
  int exitStatus = 0;
  if (!WritePng(frame, png.writePath, {{"graphview-second", std::to_string(options.second)}})) {
    SayError("cannot write " + png.path);
    exitStatus = 1;
  }
  RequestClose(display, window);
  int status = 0;
  if (!WaitForViewer(options.timeout, &status)) {
    SayError("graphview did not close its window; it was ended");
    return 1;
  }
  return exitStatus == 0 ? StatusOf(status) : exitStatus;
}

// The program's status when no frame was shown, said on standard error.
int StatusWithoutFrame(const Options& options, FrameResult result, int status) {
  switch (result) {
  case FrameResult::ViewerExited: {
    int exitStatus = StatusOf(status);
    SayError("graphview ended before showing a frame" +
             (WIFSIGNALED(status) ? ", by signal " + std::to_string(WTERMSIG(status))
                                  : ", with status " + std::to_string(exitStatus)));
    return exitStatus == 0 ? 1 : exitStatus;
  }
  case FrameResult::TimedOut: {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", options.timeout);
    SayError(std::string("graphview showed no frame within ") + limit + " seconds; it was ended");
    return TimedOutStatus;
  }
  case FrameResult::Shown:
  case FrameResult::Interrupted:
    break;
  }
  return 1;
}

// Runs the viewer on a display, saves its first frame into `png` and closes it. Returns the
// program's status.
int TakeSnapshot(const Options& options, const std::string& runFolder, int reportDescriptor,
                 const PendingOutput& png) {
  std::string folder = OwnFolder();
  std::string viewer = folder + "/graphview";
  if (!IsFile(viewer, X_OK)) {
    SayError("graphview is not beside this program, in " + folder);
    return 1;
  }
  std::string clockLibrary = FindClockLibrary(folder);
  if (clockLibrary.empty()) {
    SayError("the clock library " GRAPHVIEW_CLOCK_LIBRARY_NAME
             " is not installed with this program");
    return 1;
  }

  TolerateXErrors();
  std::string displayName;
  Display* display = OpenDisplay(options, runFolder, &displayName);
  if (display == nullptr)
    return 1;
  std::set<Window> before = AllWindows(display);
  if (StartViewer(viewer, options.folder, displayName, reportDescriptor, clockLibrary,
                  options.second) < 0) {
    SayError("cannot start graphview: " + std::string(std::strerror(errno)));
    XCloseDisplay(display);
    return 1;
  }
  Window window = 0;
  WindowImage frame;
  int status = 0;
  FrameResult result =
      WaitForFirstFrame(display, before, options.timeout, &window, &frame, &status);
  int exitStatus = result == FrameResult::Shown ? SaveAndClose(options, display, window, frame, png)
                                                : StatusWithoutFrame(options, result, status);
  XCloseDisplay(display);
  return exitStatus;
}

int Run(const Options& options) {
  std::fprintf(stderr, "%s: second %lld (%s)\n", Program, options.second,
               DateOf(options.second).c_str());
  std::string error;
  std::string runFolder = MakeRunFolder(&error);
  if (runFolder.empty()) {
    SayError(error);
    return 1;
  }
  PendingOutput png, gltf, report;
  if ((!options.png.empty() && !MakePending(options.png, &png)) ||
      (!options.gltf.empty() && !MakePending(options.gltf, &gltf)) ||
      (!options.report.empty() && !MakePending(options.report, &report)))
    return 1;
  int reportDescriptor = options.report.empty() ? 1 : report.descriptor;

  if (!options.gltf.empty()) {
    // When the viewer runs too, its report is the one passed on; the load's own goes to a
    // file of the run's, removed at the end.
    int loadReport = reportDescriptor;
    if (!options.png.empty()) {
      loadReport =
          open((runFolder + "/report").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (loadReport < 0) {
        SayError("cannot write in " + runFolder + ": " + std::strerror(errno));
        return 1;
      }
    }
    bool written = ExportSceneAsGltf(options.folder, static_cast<uint32_t>(options.second),
                                     gltf.writePath, loadReport, &error);
    if (loadReport != reportDescriptor)
      close(loadReport);
    if (!written) {
      SayError(error);
      return 1;
    }
  }
  int status = 0;
  if (!options.png.empty())
    status = TakeSnapshot(options, runFolder, reportDescriptor, png);
  if (status == 0 && !(Commit(&png) && Commit(&gltf) && Commit(&report)))
    status = 1;
  return status;
}

} // namespace

int main(int argc, char** argv) {
  // As the viewer does: the glTF load's report, and the X connection, fail rather than end
  // the run without its clean-up. The viewer and Xvfb are started with the signals' defaults.
  IgnoreOutputSignals();
  Options options = ParseOptions(argc, argv);
  if (!options.secondGiven)
    options.second = static_cast<long long>(std::time(nullptr));
  ReleaseOnSignals();
  int status = Run(options);
  ReleaseEverything();
  return status;
}
