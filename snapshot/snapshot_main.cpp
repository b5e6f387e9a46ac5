// graphview-snapshot: runs graphview on a graph, on the display there is or on a virtual X
// server of its own, saves the first frame as a PNG and passes the report through; with
// --gltf, writes the same scene as a glTF file too, and with --html as a page to open in a
// browser. --second fixes the calendar second the
// layout is drawn from, so that a picture can be made again.
#include "cli/program_messages.h"
#include "graph/graph_file.h"
#include "output/output_file.h"
#include "report/report_stream.h"
#include "snapshot/options.h"
#include "snapshot/processes.h"
#include "snapshot/scene_export.h"
#include "snapshot/scene_page.h"
#include "snapshot/step_line.h"
#include "snapshot/viewer_window.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* Program = "graphview-snapshot";
// The status when no frame was shown in time, as timeout(1) gives.
constexpr int TimedOutStatus = 124;

// Says `message` on standard error, in the place of the step's line if one is shown.
void Tell(const std::string& message) {
  ClearStepLine();
  Say(message);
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
    Tell(error);
    return false;
  }
  return true;
}

bool Commit(PendingOutput* pending) {
  std::string error;
  if (!CommitPendingOutput(pending, &error)) {
    Tell(error);
    return false;
  }
  return true;
}

// Writes all of `bytes` to `descriptor`; false, with errno set, when it cannot.
bool WriteAll(int descriptor, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0) {
      if (written == 0)
        errno = EIO;
      return false;
    }
    done += static_cast<size_t>(written);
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
    Tell(std::string("cannot open display \"") + given + "\"; using a virtual one");
  }
  std::string error;
  *displayName = StartVirtualServer(runFolder, options.timeout, &error);
  if (displayName->empty()) {
    if (!Interrupted())
      Tell("no display, and no virtual one: " + error);
    return nullptr;
  }
  Display* display = XOpenDisplay(displayName->c_str());
  if (display == nullptr)
    Tell("cannot connect to the virtual display " + *displayName);
  return display;
}

// Saves the frame shown into `png`, closes the viewer's window and waits for the viewer to
// end. Returns the program's status.
int SaveAndClose(const Options& options, Display* display, Window window, const WindowImage& frame,
                 const PendingOutput& png) {
  int exitStatus = 0;
  SayStep("writing " + png.path);
  if (!WritePng(frame, png.writePath, {{"graphview-second", std::to_string(options.second)}})) {
    Tell("cannot write " + png.path);
    exitStatus = 1;
  }
  SayStep("closing graphview");
  RequestClose(display, window);
  int status = 0;
  if (!WaitForViewer(options.timeout, &status)) {
    Tell("graphview did not close its window; it was ended");
    return 1;
  }
  return exitStatus == 0 ? StatusOf(status) : exitStatus;
}

// The program's status when no frame was shown, said on standard error.
int StatusWithoutFrame(const Options& options, FrameResult result, int status) {
  switch (result) {
  case FrameResult::ViewerExited: {
    int exitStatus = StatusOf(status);
    Tell("graphview ended before showing a frame" +
         (WIFSIGNALED(status) ? ", by signal " + std::to_string(WTERMSIG(status))
                              : ", with status " + std::to_string(exitStatus)));
    return exitStatus == 0 ? 1 : exitStatus;
  }
  case FrameResult::TimedOut: {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", options.timeout);
    Tell(std::string("graphview showed no frame within ") + limit + " seconds; it was ended");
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
    Tell("graphview is not beside this program, in " + folder);
    return 1;
  }
  std::string clockLibrary = FindClockLibrary(folder);
  if (clockLibrary.empty()) {
    Tell("the clock library " GRAPHVIEW_CLOCK_LIBRARY_NAME " is not installed with this program");
    return 1;
  }

  TolerateXErrors();
  std::string displayName;
  Display* display = OpenDisplay(options, runFolder, &displayName);
  if (display == nullptr)
    return 1;
  std::set<Window> before = AllWindows(display);
  if (StepsOnTerminal())
    SayStep("graphview: loading " + GraphSizeText(options.folder + "/" + GraphFileName) +
            ", waiting for its first frame");
  if (StartViewer(viewer, options.folder, displayName, reportDescriptor, clockLibrary,
                  options.second) < 0) {
    Tell("cannot start graphview: " + std::string(std::strerror(errno)));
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

// Writes the page of `scene` (binary glTF bytes) into `html`, with the names, edge counts and
// edges of the graph read once more at the same second. Returns false, having said why, when
// the page cannot be written.
bool WritePage(const Options& options, const std::string& libraries, const std::string& scene,
               const PendingOutput& html) {
  std::vector<PageEdge> edges;
  std::vector<PageNode> nodes =
      CollectPageNodes(options.folder, static_cast<uint32_t>(options.second), &edges);
  if (!WriteAll(html.descriptor, MakeScenePage(scene, nodes, edges, options.second, libraries))) {
    Tell("cannot write " + options.html + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

int Run(const Options& options) {
  std::fprintf(stderr, "%s: second %lld (%s)\n", Program, options.second,
               DateOf(options.second).c_str());
  std::string error;
  // The page's libraries first: without them there is no page to make.
  std::string libraries;
  if (!options.html.empty() && !ReadPageLibraries(GRAPHVIEW_THREE_FOLDER, &libraries, &error)) {
    Tell(error);
    return 1;
  }
  std::string runFolder = MakeRunFolder(&error);
  if (runFolder.empty()) {
    Tell(error);
    return 1;
  }
  PendingOutput png, gltf, html, report;
  if ((!options.png.empty() && !MakePending(options.png, &png)) ||
      (!options.gltf.empty() && !MakePending(options.gltf, &gltf)) ||
      (!options.html.empty() && !MakePending(options.html, &html)) ||
      (!options.report.empty() && !MakePending(options.report, &report)))
    return 1;
  int reportDescriptor = options.report.empty() ? 1 : report.descriptor;

  if (!options.gltf.empty() || !options.html.empty()) {
    // When the viewer runs too, its report is the one passed on, and the load's own goes
    // nowhere; without it, the first load's is.
    ReportStream loadReport = {reportDescriptor, false, 0, {}};
    ReportStream* sceneReport = options.png.empty() ? &loadReport : nullptr;
    ExportStep step = StepsOnTerminal() ? ExportStep(SayStep) : ExportStep();
    std::string scene;
    if (!options.gltf.empty()) {
      scene = SceneAsGltf(options.folder, options.second, SceneFormatFor(options.gltf), sceneReport,
                          step);
      SayStep("writing " + options.gltf);
      if (!WriteAll(gltf.descriptor, scene)) {
        Tell("cannot write " + options.gltf + ": " + std::strerror(errno));
        return 1;
      }
      sceneReport = nullptr;
    }
    // The page carries the scene as binary glTF, the smaller form, and the one its loader
    // reads without decoding a buffer from text.
    if (!options.html.empty()) {
      if (options.gltf.empty() || SceneFormatFor(options.gltf) != SceneFormat::Binary)
        scene = SceneAsGltf(options.folder, options.second, SceneFormat::Binary, sceneReport, step);
      SayStep("writing " + options.html);
      if (!WritePage(options, libraries, scene, html))
        return 1;
    }
  }
  int status = 0;
  if (!options.png.empty())
    status = TakeSnapshot(options, runFolder, reportDescriptor, png);
  if (status == 0 && !(Commit(&png) && Commit(&gltf) && Commit(&html) && Commit(&report)))
    status = 1;
  return status;
}

} // namespace

int main(int argc, char** argv) {
  SetProgramName(Program);
  // As the viewer does: the glTF load's report, and the X connection, fail rather than end
  // the run without its clean-up. The viewer and Xvfb are started with the signals' defaults.
  IgnoreOutputSignals();
  CommandLine line = ParseCommandLine(argc, argv);
  switch (line.request) {
  case CommandLine::Help:
    std::fputs(Usage, stdout);
    ExitAfterStandardOutput(2);
  case CommandLine::Version:
    std::printf("%s %s\n", Program, SnapshotVersion);
    ExitAfterStandardOutput(2);
  case CommandLine::UsageError:
    SayUsageErrorAndExit(line.error);
  case CommandLine::Run:
    break;
  }
  Options options = line.options;
  if (!options.secondGiven)
    options.second = static_cast<long long>(std::time(nullptr));
  ReleaseOnSignals();
  BeginSteps();
  int status = Run(options);
  EndSteps();
  ReleaseEverything();
  return status;
}
