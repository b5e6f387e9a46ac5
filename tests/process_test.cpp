// build/graphview as a user runs it: in a folder of its own, on the suite's virtual display,
// driven by real key and close events.
// Before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include "captured_output.h"
#include "child_process.h"
#include "graph_load.h"
#include "report/report_lines.h"
#include "scratch_folder.h"
#include "three_node_graph.h"
#include "viewer_process.h"
#include "xsession/x_session.h"

#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr double StartSeconds = 60; // a loaded machine may take a while to show the window

ViewerOptions Options(long long clock, ViewerOutput output = ViewerOutput::Pipe,
                      std::vector<std::string> arguments = {}) {
  ViewerOptions options;
  options.clock = clock;
  options.output = output;
  options.arguments = std::move(arguments);
  return options;
}

// The suite's display, opened by the test to watch and drive the viewer's window.
class Viewer : public testing::Test {
protected:
  void SetUp() override {
    std::string name = TestDisplayName();
    ASSERT_FALSE(name.empty()) << "the suite's virtual display is not running";
    display = XOpenDisplay(name.c_str());
    ASSERT_NE(display, nullptr) << "cannot open the suite's display " << name;
  }
  void TearDown() override {
    if (process.pid > 0)
      WaitForExit(&process, 1);
    if (display)
      XCloseDisplay(display);
  }

  // Starts the viewer in the scratch folder and waits for its first frame.
  void Start(ViewerOptions options = {}) {
    options.folder = folder.path;
    ASSERT_TRUE(StartViewer(options, &process));
    window = WaitForViewerWindow(display, StartSeconds);
    ASSERT_NE(window, 0u) << "no window appeared";
    ASSERT_TRUE(WaitForSteadyFrame(display, window, StartSeconds, &firstFrame))
        << "the window never showed a frame";
  }

  // Presses u and returns the report once it holds `lines` lines in all.
  const std::string& PressU(size_t lines) {
    PressKey(display, window, XK_u);
    return ReadOutput(&process, lines, 20);
  }

  // Closes the window as the window manager's close button does and returns the status.
  int Close() {
    RequestClose(display, window);
    return WaitForExit(&process, 30);
  }

  ScratchFolder folder;
  Display* display = nullptr;
  ViewerProcess process;
  Window window = 0;
  WindowImage firstFrame;
};

// The camera report the viewer should give before any interaction: the same load in this
// process, with the same seed, and the camera fitted as the viewer fits it.
std::string FittedCameraReport(const std::string& graph, uint32_t seed) {
  vtkNew<vtkRenderer> renderer;
  LoadGraph(graph, renderer, seed);
  vtkCamera* camera = renderer->GetActiveCamera();
  renderer->ResetCamera();
  double* position = camera->GetPosition();
  double* focal = camera->GetFocalPoint();
  return CameraLineText("Camera Position: ", position[0], position[1], position[2]) + "\n" +
         CameraLineText("Camera Focal Point: ", focal[0], focal[1], focal[2]) + "\n";
}

bool IsBackground(const unsigned char* pixel) {
  // (0.1, 0.2, 0.4) on an 8-bit display.
  auto near = [](int value, int wanted) { return std::abs(value - wanted) <= 1; };
  return near(pixel[0], 26) && near(pixel[1], 51) && near(pixel[2], 102);
}

TEST_F(Viewer, ReportsAKnownLayoutThenTheCameraOnEachU) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  Start(Options(1));
  EXPECT_EQ(ReadOutput(&process, 7, 20), ThreeNodeReport);

  std::string afterFirst = PressU(9);
  std::string afterSecond = PressU(11);
  std::vector<std::string> lines = SplitLines(afterSecond);
  ASSERT_EQ(lines.size(), 11u) << afterSecond;
  EXPECT_EQ(lines[7].rfind("Camera Position: ", 0), 0u) << lines[7];
  EXPECT_EQ(lines[8].rfind("Camera Focal Point: ", 0), 0u) << lines[8];
  EXPECT_EQ(lines[9], lines[7]) << "an unmoved camera reports the same position";
  EXPECT_EQ(lines[10], lines[8]) << "and the same focal point";
  EXPECT_EQ(lines[7] + "\n" + lines[8] + "\n", FittedCameraReport(ThreeNodeGraph, 1))
      << "the first report shows the camera fitted to the whole scene";
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(process.output, afterSecond) << "nothing is written after the window closes";
}

TEST_F(Viewer, OpensAt1000By1000OnTheBackground) {
  Start();
  int width = 0, height = 0;
  ASSERT_TRUE(GetWindowSize(display, window, &width, &height));
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 1000);
  ASSERT_EQ(firstFrame.width, 1000);
  const unsigned char* corner = firstFrame.Pixel(0, 0);
  EXPECT_TRUE(IsBackground(corner))
      << int(corner[0]) << "," << int(corner[1]) << "," << int(corner[2]);
  EXPECT_EQ(Close(), 0);
}

TEST_F(Viewer, WithoutAGraphFileCreatesItAndShowsOnlyTheBackground) {
  Start();
  struct stat status;
  ASSERT_EQ(stat(folder.Path("referer_final_b.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_size, 0);
  EXPECT_EQ(status.st_mode & 0077, 0u);
  size_t other = 0;
  for (int y = 0; y < firstFrame.height; y += 10)
    for (int x = 0; x < firstFrame.width; x += 10)
      other += !IsBackground(firstFrame.Pixel(x, y));
  EXPECT_EQ(other, 0u) << "pixels that are not the background";
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(process.output, "");
}

TEST_F(Viewer, ShowsEveryNodeInTheFirstFrame) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  Start(Options(1));
  // Node colours at seed 1: a (207, 149, 122), b (191, 44, 219), c is dark blue. A lit
  // sphere shows a range of shades; look for pixels close to a's and b's hue.
  auto count = [&](int red, int green, int blue) {
    size_t found = 0;
    for (int y = 0; y < firstFrame.height; ++y)
      for (int x = 0; x < firstFrame.width; ++x) {
        const unsigned char* p = firstFrame.Pixel(x, y);
        found +=
            std::abs(p[0] - red) < 40 && std::abs(p[1] - green) < 40 && std::abs(p[2] - blue) < 40;
      }
    return found;
  };
  EXPECT_GT(count(207, 149, 122), 500u) << "node a's sphere";
  EXPECT_GT(count(191, 44, 219), 500u) << "node b's sphere";
  EXPECT_EQ(Close(), 0);
}

TEST_F(Viewer, ArgumentsChangeNothing) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  Start(Options(1, ViewerOutput::Pipe, {"--help", "other.txt", "-v"}));
  EXPECT_EQ(ReadOutput(&process, 7, 20), ThreeNodeReport);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(process.error, "");
}

// A graph of `nodes` nodes n0, n1, ... and `edges` edges from each node to the next ones.
std::string ChainGraph(int nodes, int edges) {
  std::string graph = std::to_string(nodes) + "\n";
  for (int i = 0; i < nodes; ++i)
    graph += "n" + std::to_string(i) + "\n";
  graph += std::to_string(edges) + "\n";
  for (int e = 0; e < edges; ++e)
    graph += "n" + std::to_string(e % nodes) + "\nn" + std::to_string((e + 1) % nodes) + "\n";
  return graph;
}

TEST_F(Viewer, ClosesASceneOfHundredsOfPropsWithStatusZero) {
  // 350 props, each with its own vertex buffers in the window's cache, which the close
  // empties before the window releases them: the sanitizer build checks that nothing leaks.
  folder.Write("referer_final_b.txt", ChainGraph(100, 150));
  Start(Options(1));
  EXPECT_EQ(SplitLines(ReadOutput(&process, 400, 60)).size(), 400u) << "the whole report";
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(process.error, "");
}

struct ExitKey {
  const char* name;
  unsigned long keysym;
};

class ViewerExitKeys : public Viewer, public testing::WithParamInterface<ExitKey> {};

TEST_P(ViewerExitKeys, EndTheViewerWithStatusZero) {
  Start();
  PressKey(display, window, GetParam().keysym);
  EXPECT_EQ(WaitForExit(&process, 30), 0) << "key " << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Keys, ViewerExitKeys,
                         testing::Values(ExitKey{"e", XK_e}, ExitKey{"q", XK_q}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Viewer, AGraphFileThatIsADirectoryGivesAnEmptyScene) {
  ASSERT_EQ(mkdir(folder.Path("referer_final_b.txt").c_str(), 0700), 0);
  Start();
  std::vector<std::string> lines = SplitLines(PressU(2));
  ASSERT_EQ(lines.size(), 2u) << "only the camera report";
  EXPECT_EQ(lines[0].rfind("Camera Position: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Camera Focal Point: ", 0), 0u) << lines[1];
  EXPECT_EQ(Close(), 0);
}

// ---- Standard output that fails ------------------------------------------------------------

TEST_F(Viewer, StandardOutputClosedFromTheStart) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  Start(Options(1, ViewerOutput::Closed));
  PressKey(display, window, XK_u);
  PressKey(display, window, XK_u);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(ReadFile(folder.Path("referer_final_b.txt")), ThreeNodeGraph)
      << "the report reached the graph file";
  EXPECT_EQ(process.error, "");
}

TEST_F(Viewer, StandardOutputOnAFullDevice) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  ViewerOptions options = Options(1, ViewerOutput::File);
  options.outputFile = folder.MakeFullDevice("full");
  if (options.outputFile.empty())
    GTEST_SKIP() << "making a device node needs root";
  Start(options);
  PressKey(display, window, XK_u);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(process.error, "");
}

TEST_F(Viewer, AWriteCutShortEndsTheReportThere) {
  // Room for the first line (26 bytes) and 14 bytes of the second: its write is cut short,
  // and nothing after it is written, not even the rest of that line.
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  ViewerOptions options = Options(1, ViewerOutput::File);
  options.outputFile = folder.Path("report.txt");
  options.outputLimit = 40;
  Start(options);
  PressKey(display, window, XK_u);
  EXPECT_EQ(Close(), 0) << "the viewer must not die of SIGXFSZ";
  EXPECT_EQ(ReadFile(options.outputFile), std::string(ThreeNodeReport).substr(0, 40));
}

TEST_F(Viewer, AGraphFileThatCannotBeOpenedGivesAnEmptyScene) {
  // A link to itself can be neither opened nor created.
  ASSERT_EQ(symlink("referer_final_b.txt", folder.Path("referer_final_b.txt").c_str()), 0);
  Start();
  EXPECT_EQ(SplitLines(PressU(2)).size(), 2u) << "only the camera report";
  EXPECT_EQ(Close(), 0);
}

TEST_F(Viewer, APipeWhoseReaderHasGone) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  Start(Options(1));
  ReadOutput(&process, 1, 20);
  CloseOutput(&process); // the reader exits after the first line
  PressKey(display, window, XK_u);
  EXPECT_EQ(Close(), 0) << "the viewer must not die of SIGPIPE";
}

// The toolkit outlines a picked prop in pure red.
size_t OutlinePixels(const WindowImage& image) {
  size_t red = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = image.Pixel(x, y);
      red += p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
  return red;
}

TEST_F(Viewer, PickOutlinesThePropUnderThePointerOnlyOnceTheWindowHasHadAClick) {
  // One node: its sphere fills the middle of the window, where the key events point.
  folder.Write("referer_final_b.txt", "1\na\n0\n");
  Start(Options(1));
  WindowImage frame;
  PressKey(display, window, XK_p);
  PressU(3); // once the report answers, the p before it has been handled
  ASSERT_TRUE(WaitForSteadyFrame(display, window, 20, &frame));
  EXPECT_EQ(OutlinePixels(frame), 0u) << "p outlined a prop before any click";

  // A click at the centre, where the joystick style turns the camera by nothing.
  SendButton(display, window, 1, 500, 500, true);
  SendButton(display, window, 1, 500, 500, false);
  PressKey(display, window, XK_p);
  PressU(5);
  ASSERT_TRUE(WaitForSteadyFrame(display, window, 20, &frame));
  EXPECT_GT(OutlinePixels(frame), 100u) << "p after a click outlined nothing";

  // Each style has its own: after t, the trackball style has had no click yet.
  PressKey(display, window, XK_t);
  PressKey(display, window, XK_p);
  PressU(7);
  EXPECT_EQ(Close(), 0);
  const std::string warning = "no current renderer on the interactor style.";
  size_t first = process.error.find(warning);
  ASSERT_NE(first, std::string::npos) << "the toolkit's warning: " << process.error;
  EXPECT_NE(process.error.find(warning, first + 1), std::string::npos)
      << "no warning for p in the trackball style before its first click: " << process.error;
}

// ---- Started at a second by graphview-at ------------------------------------------------

ViewerOptions At(std::vector<std::string> arguments) {
  ViewerOptions options;
  options.throughAt = true;
  options.arguments = std::move(arguments);
  return options;
}

TEST_F(Viewer, StartedAtASecondTurnsTheCameraWhileTheLeftButtonIsHeld) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  Start(At({"1"}));
  EXPECT_EQ(ReadOutput(&process, 7, 20), ThreeNodeReport) << "the layout of second 1";
  std::vector<std::string> fitted = SplitLines(PressU(9));
  ASSERT_EQ(fitted.size(), 9u);

  // Held right of the centre, still: the toolkit turns the camera on each tick of its
  // timer, for as long as the button is down.
  SendButton(display, window, 1, 800, 500, true);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  SendButton(display, window, 1, 800, 500, false);
  std::vector<std::string> turned = SplitLines(PressU(11));
  ASSERT_EQ(turned.size(), 11u);
  EXPECT_NE(turned[9], fitted[7]) << "the held button did not move the camera";
  EXPECT_EQ(turned[10], fitted[8]) << "the camera turns around the scene's centre";
  // And it stays where it was left.
  std::vector<std::string> after = SplitLines(PressU(13));
  ASSERT_EQ(after.size(), 13u);
  EXPECT_EQ(after[11], turned[9]) << "the camera moved on after the button was let go";
  EXPECT_EQ(Close(), 0);
}

TEST_F(Viewer, StartedAtASecondGivenAsADate) {
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  Start(At({"1970-01-01T00:00:01"}));
  EXPECT_EQ(ReadOutput(&process, 7, 20), ThreeNodeReport) << "the layout of second 1";
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(process.error, "");
}

struct AtUsageCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;
  const char* error; // the first line of standard error, or of standard output with status 0
};

class ViewerAtUsage : public testing::TestWithParam<AtUsageCase> {};

TEST_P(ViewerAtUsage, AnswersWithoutStartingTheViewer) {
  const AtUsageCase& c = GetParam();
  ScratchFolder folder;
  ViewerOptions options = At(c.arguments);
  options.folder = folder.path;
  ViewerProcess process;
  ASSERT_TRUE(StartViewer(options, &process));
  EXPECT_EQ(WaitForExit(&process, 30), c.status);
  const std::string& said = c.status == 0 ? process.output : process.error;
  EXPECT_EQ(said.substr(0, said.find('\n')), c.error) << said;
  EXPECT_NE(access(folder.Path("referer_final_b.txt").c_str(), F_OK), 0)
      << "the viewer was started";
}

const char* const NotASecond = "graphview-at: not a second or a date: '";

INSTANTIATE_TEST_SUITE_P(
    Arguments, ViewerAtUsage,
    testing::Values(
        AtUsageCase{"Help", {"--help"}, 0, "Usage: graphview-at WHEN"},
        AtUsageCase{"Version", {"--version"}, 0, "graphview-at 1.0.0"},
        AtUsageCase{"Nothing", {}, 2, "graphview-at: no second given"},
        AtUsageCase{"Two", {"1", "2"}, 2, "graphview-at: one second only"},
        AtUsageCase{"Empty",
                    {""},
                    2,
                    "graphview-at: not a second or a date: '' (seconds since 1970, or a date "
                    "such as 2025-12-22T06:30:00)"},
        AtUsageCase{"Negative",
                    {"-5"},
                    2,
                    "graphview-at: not a second or a date: '-5' (seconds since 1970, or a date "
                    "such as 2025-12-22T06:30:00)"},
        AtUsageCase{"Letters",
                    {"12abc"},
                    2,
                    "graphview-at: not a second or a date: '12abc' (seconds since 1970, or a "
                    "date such as 2025-12-22T06:30:00)"},
        AtUsageCase{"DayTheMonthHasNot",
                    {"2025-02-30"},
                    2,
                    "graphview-at: not a second or a date: '2025-02-30' (seconds since 1970, or "
                    "a date such as 2025-12-22T06:30:00)"},
        AtUsageCase{"HourPastTheDay",
                    {"2025-12-22T24:00"},
                    2,
                    "graphview-at: not a second or a date: '2025-12-22T24:00' (seconds since "
                    "1970, or a date such as 2025-12-22T06:30:00)"},
        AtUsageCase{"SecondSixty",
                    {"2025-12-22T23:59:60"},
                    2,
                    "graphview-at: not a second or a date: '2025-12-22T23:59:60' (seconds "
                    "since 1970, or a date such as 2025-12-22T06:30:00)"},
        AtUsageCase{"Before1970",
                    {"1969-12-31"},
                    2,
                    "graphview-at: not a second or a date: '1969-12-31' (seconds since 1970, or "
                    "a date such as 2025-12-22T06:30:00)"},
        AtUsageCase{"ControlBytesEscaped",
                    {"2025\x1b[31m"},
                    2,
                    "graphview-at: not a second or a date: '2025\\x1B[31m' (seconds since "
                    "1970, or a date such as 2025-12-22T06:30:00)"},
        AtUsageCase{"PastYear9999",
                    {"253402300800"},
                    2,
                    "graphview-at: not a second or a date: '253402300800' (the last is "
                    "253402300799, 9999-12-31T23:59:59)"}),
    [](const auto& info) { return std::string(info.param.name); });

// graphview-at copied alone into a folder, or with the clock library beside it: it says what
// is missing there and starts nothing.
struct AtMissingCase {
  const char* name;
  bool withClockLibrary;
  const char* error; // after "graphview-at: ", with FOLDER for the copy's folder
};

class ViewerAtMissing : public testing::TestWithParam<AtMissingCase> {};

TEST_P(ViewerAtMissing, SaysWhatIsNotBesideIt) {
  const AtMissingCase& c = GetParam();
  ScratchFolder folder;
  std::string bin = folder.Path("bin");
  std::filesystem::create_directory(bin);
  std::filesystem::copy_file(GRAPHVIEW_AT_PROGRAM, bin + "/graphview-at");
  std::string library = std::filesystem::path(GRAPHVIEW_FIXED_CLOCK_LIBRARY).filename();
  if (c.withClockLibrary)
    std::filesystem::copy_file(GRAPHVIEW_FIXED_CLOCK_LIBRARY, bin + "/" + library);
  std::string output, error;
  ChildSetup setup;
  setup.command = {bin + "/graphview-at", "1"};
  setup.folder = folder.path;
  ChildEnd end = RunChild(setup, 30, &output, &error);
  std::string expected = std::string("graphview-at: ") + c.error + "\n";
  for (size_t at; (at = expected.find("FOLDER")) != std::string::npos;)
    expected.replace(at, 6, bin);
  for (size_t at; (at = expected.find("LIBRARY")) != std::string::npos;)
    expected.replace(at, 7, library);
  EXPECT_EQ(end.status, 1) << "status";
  EXPECT_EQ(error, expected) << "standard error";
  EXPECT_EQ(output, "") << "standard output";
  EXPECT_NE(access(folder.Path("referer_final_b.txt").c_str(), F_OK), 0)
      << "the viewer was started";
}

INSTANTIATE_TEST_SUITE_P(
    Copies, ViewerAtMissing,
    testing::Values(AtMissingCase{"Alone", false,
                                  "the clock library LIBRARY is not installed beside FOLDER"},
                    AtMissingCase{"WithTheClockLibrary", true,
                                  "graphview is not installed beside FOLDER/graphview-at"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- No display -----------------------------------------------------------------------

struct NoDisplayCase {
  const char* name;
  bool setDisplay;
  const char* display;
  const char* message;
};

class ViewerWithoutDisplay : public testing::TestWithParam<NoDisplayCase> {};

TEST_P(ViewerWithoutDisplay, SaysSoAndExitsWithStatusOne) {
  const NoDisplayCase& c = GetParam();
  ScratchFolder folder;
  folder.Write("referer_final_b.txt", ThreeNodeGraph);
  ViewerOptions options;
  options.folder = folder.path;
  options.clock = 1;
  options.setDisplay = c.setDisplay;
  options.display = c.display;
  ViewerProcess process;
  ASSERT_TRUE(StartViewer(options, &process));
  EXPECT_EQ(WaitForExit(&process, 60), 1) << "-2 is a crash";
  EXPECT_EQ(process.error, c.message);
  EXPECT_EQ(process.output, ThreeNodeReport) << "the report still comes first";
}

INSTANTIATE_TEST_SUITE_P(
    Displays, ViewerWithoutDisplay,
    testing::Values(
        NoDisplayCase{"Unset", false, "", "graphview: cannot open display: DISPLAY is not set\n"},
        NoDisplayCase{"NoServer", true, ":987", "graphview: cannot open display \":987\"\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
