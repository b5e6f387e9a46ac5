// graphview-snapshot: runs graphview on a graph, on the display there is or on a virtual X
// server of its own, saves the first frame as a PNG and passes the report through; with
// --gltf, writes the same scene as a glTF file too, and with --html as a page to open in a
// browser. --second fixes the calendar second the
// layout is drawn from, so that a picture can be made again.
#include "cli/program_messages.h"
#include "clock/clock_library.h"
#include "graph/graph_file.h"
#include "image/window_image.h"
#include "output/output_file.h"
#include "report/report_stream.h"
#include "snapshot/graph_check.h"
#include "snapshot/graph_scene.h"
#include "snapshot/options.h"
#include "snapshot/processes.h"
#include "snapshot/scene_export.h"
#include "snapshot/scene_page.h"
#include "snapshot/step_line.h"
#include "snapshot/viewer_window.h"
#include "text/terminal_text.h"

#include <algorithm>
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

using namespace snapshot;

namespace {

constexpr const char* Program = "graphview-snapshot";
// The status when no frame was shown in time, as timeout(1) gives.
constexpr int TimedOutStatus = 124;

bool MakePending(const std::string& path, PendingOutput* pending) {
  std::string error;
  if (!OpenPendingOutput(path, pending, &error)) {
    Say(TerminalText(error));
    return false;
  }
  return true;
}

bool Commit(PendingOutput* pending) {
  std::string error;
  if (!CommitPendingOutput(pending, &error)) {
    Say(TerminalText(error));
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
    Say("cannot open display \"" + TerminalText(given) + "\"; using a virtual one");
  }
  std::string error;
  *displayName = StartVirtualServer(runFolder, options.timeout, &error);
  if (displayName->empty()) {
    if (!Interrupted())
      Say("no display, and no virtual one: " + TerminalText(error));
    return nullptr;
  }
  Display* display = XOpenDisplay(displayName->c_str());
  if (display == nullptr)
    Say("cannot connect to the virtual display " + *displayName);
  return display;
}

// Saves the frame shown into `png`, closes the viewer's window and waits for the viewer to
// end. Returns the program's status.
int SaveAndClose(const Options& options, Display* display, Window window, const WindowImage& frame,
                 const PendingOutput& png) {
  int exitStatus = 0;
  SayStepOn("writing ", png.path);
  if (!WritePng(frame, png.writePath, {{"graphview-second", std::to_string(options.second)}})) {
    Say("cannot write " + TerminalText(png.path));
    exitStatus = 1;
  }
  SayStep("closing graphview");
  RequestClose(display, window);
  int status = 0;
  if (!WaitForViewer(options.timeout, &status)) {
    Say("graphview did not close its window; it was ended");
    return 1;
  }
  return exitStatus == 0 ? StatusOf(status) : exitStatus;
}

// The program's status when no frame was shown, said on standard error.
int StatusWithoutFrame(const Options& options, FrameResult result, int status) {
  switch (result) {
  case FrameResult::ViewerExited: {
    int exitStatus = StatusOf(status);
    Say("graphview ended before showing a frame" +
        (WIFSIGNALED(status) ? ", by signal " + std::to_string(WTERMSIG(status))
                             : ", with status " + std::to_string(exitStatus)));
    return exitStatus == 0 ? 1 : exitStatus;
  }
  case FrameResult::TimedOut: {
    char limit[32];
    std::snprintf(limit, sizeof limit, "%g", options.timeout);
    Say(std::string("graphview showed no frame within ") + limit + " seconds; it was ended");
    return TimedOutStatus;
  }
  case FrameResult::Shown:
  case FrameResult::Interrupted:
    break;
  }
  return 1;
}

// Runs the viewer on a display, saves its first frame into `png` and closes it. `graphSize`
// is what the graph file holds ("N nodes and M edges"), or empty when it could not be looked
// at. Returns the program's status.
int TakeSnapshot(const Options& options, const std::string& runFolder, int reportDescriptor,
                 const PendingOutput& png, const std::string& graphSize) {
  std::string folder = ProgramFolder();
  std::string viewer = FindViewer(folder);
  if (viewer.empty()) {
    Say("graphview is not beside this program, in " + TerminalText(folder));
    return 1;
  }
  std::string clockLibrary = FindClockLibrary(folder);
  if (clockLibrary.empty()) {
    Say(std::string("the clock library ") + ClockLibraryName +
        " is not installed with this program");
    return 1;
  }

  TolerateXErrors();
  std::string displayName;
  Display* display = OpenDisplay(options, runFolder, &displayName);
  if (display == nullptr)
    return 1;
  std::set<Window> before = AllWindows(display);
  if (StepsOnTerminal())
    SayStep("graphview: loading " + (graphSize.empty() ? std::string("the graph") : graphSize) +
            ", waiting for its first frame");
  if (StartViewer(viewer, options.folder, displayName, reportDescriptor, clockLibrary,
                  options.second) < 0) {
    Say("cannot start graphview: " + std::string(std::strerror(errno)));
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

// Writes the glTF file and the page that `options` ask for into `gltf` and `html`, both from
// `scene`. Returns false, having said why, when one cannot be written.
bool WriteSceneFiles(const Options& options, const GraphScene& scene, const std::string& libraries,
                     const PendingOutput& gltf, const PendingOutput& html) {
  const GltfAsset asset = {std::string(Program) + " " + SnapshotVersion, options.second,
                           DateOf(options.second)};
  // The page carries the scene as binary glTF, the smaller form, and the one it reads without
  // decoding a buffer from text, and without the labels' triangles, which it draws from the
  // text source's letters; the file's two forms come from one build.
  bool text = !options.gltf.empty() && SceneFormatFor(options.gltf) == SceneFormat::Text;
  if (!options.gltf.empty()) {
    SayStep("building the glTF scene");
    std::string bytes;
    SceneAsGltfFiles(scene, asset, text ? &bytes : nullptr, text ? nullptr : &bytes);
    SayStepOn("writing ", options.gltf);
    if (!WriteAll(gltf.descriptor, bytes)) {
      Say("cannot write " + TerminalText(options.gltf) + ": " + std::strerror(errno));
      return false;
    }
  }
  if (!options.html.empty()) {
    SayStep("building the page's scene");
    std::string pageScene;
    SceneAsGltfFiles(scene, asset, nullptr, &pageScene, LabelGeometry::PlacingOnly);
    SayStepOn("writing ", options.html);
    if (!WriteAll(html.descriptor,
                  MakeScenePage(pageScene, PageNodesOf(scene), PageEdgesOf(scene),
                                PageLettersOf(scene), options.second, libraries, scene.bounds))) {
      Say("cannot write " + TerminalText(options.html) + ": " + std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Says what the run made and where, last, so that it is what a user sees of the run first:
// the report before it, on standard output, is graphview's own, kept as it is for programs.
void SayWhatWasMade(const Options& options) {
  for (const std::string* made : {&options.png, &options.gltf, &options.html})
    if (!made->empty())
      Say("wrote " + TerminalText(*made));
  if (!options.report.empty())
    Say("wrote graphview's report to " + TerminalText(options.report));
}

int Run(const Options& options) {
  Say("second " + std::to_string(options.second) + " (" + DateOf(options.second) + ")");
  std::string graph = options.folder == "." ? GraphFileName : options.folder + "/" + GraphFileName;
  auto sayWarnings = [&](const GraphFileShape& shape) {
    for (const std::string& warning :
         GraphFileWarnings(shape, graph, static_cast<uint32_t>(options.second)))
      Say(warning);
  };
  bool loadsScene = !options.gltf.empty() || !options.html.empty();
  // A run that loads the scene says what it saw of the file from that one reading; a run
  // that only starts the viewer looks at the file itself, once, for its warnings and its size.
  std::string graphSize;
  GraphFileShape look;
  if (!loadsScene && LookAtGraphFile(graph, &look)) {
    sayWarnings(look);
    graphSize = GraphSizeText(static_cast<size_t>(std::max(look.nodes, 0)),
                              static_cast<size_t>(std::max(look.edges, 0)));
  }
  std::string error;
  // The page's libraries first: without them there is no page to make.
  std::string libraries;
  if (!options.html.empty() && !ReadPageLibraries(GRAPHVIEW_THREE_FOLDER, &libraries, &error)) {
    Say(TerminalText(error));
    return 1;
  }
  std::string runFolder = MakeRunFolder(&error);
  if (runFolder.empty()) {
    Say(TerminalText(error));
    return 1;
  }
  PendingOutput png, gltf, html, report;
  if ((!options.png.empty() && !MakePending(options.png, &png)) ||
      (!options.gltf.empty() && !MakePending(options.gltf, &gltf)) ||
      (!options.html.empty() && !MakePending(options.html, &html)) ||
      (!options.report.empty() && !MakePending(options.report, &report)))
    return 1;
  int reportDescriptor = options.report.empty() ? 1 : report.descriptor;

  if (loadsScene) {
    // The graph is read once, and every file is written from what that one load made. When
    // the viewer runs too, its report is the one passed on, and the load's own goes nowhere.
    ReportStream loadReport = {reportDescriptor, false, 0, {}};
    SayStep(std::string("reading ") + GraphFileName);
    GraphScene scene = LoadGraphScene(
        options.folder, options.second, options.png.empty() ? &loadReport : nullptr,
        [](size_t nodes, size_t edges) { SayStep("loading " + GraphSizeText(nodes, edges)); });
    graphSize = GraphSizeText(scene.nodes.size(), scene.edges.size());
    sayWarnings(scene.file);
    if (!WriteSceneFiles(options, scene, libraries, gltf, html))
      return 1;
  }
  int status = 0;
  if (!options.png.empty())
    status = TakeSnapshot(options, runFolder, reportDescriptor, png, graphSize);
  if (status == 0 && !(Commit(&png) && Commit(&gltf) && Commit(&html) && Commit(&report)))
    status = 1;
  if (status == 0)
    SayWhatWasMade(options);
  return status;
}

} // namespace

int main(int argc, char** argv) {
  SetProgramName(Program);
  // As the viewer does: the glTF load's report, and the X connection, fail rather than end
  // the run without its clean-up. The viewer and Xvfb are started with the signals' defaults.
  IgnoreOutputSignals();
  CommandLine line = ParseCommandLine(argc, argv);
  cli::AnswerUnlessRun(line, Usage);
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
