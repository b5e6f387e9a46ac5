// The first frame of the example graph, compared with its baseline image by the toolkit's
// own image comparison.
// Before Xlib, whose None macro would break it.
#include <gtest/gtest.h>

#include "image/window_image.h"
#include "scratch_folder.h"
#include "viewer_process.h"
#include "xsession/x_session.h"

#include <vtkNew.h>
#include <vtkTesting.h>

#include <filesystem>
#include <sstream>

namespace {

// The clock second at which the baseline was made: it fixes the example's layout.
constexpr long long BaselineClock = 1766361600;

TEST(FirstFrame, MatchesTheBaselineOfTheExampleGraph) {
  std::string baseline = std::string(GRAPHVIEW_SOURCE_DIR) + "/tests/baselines/example_graph.png";
  ASSERT_TRUE(std::filesystem::exists(baseline)) << baseline;

  ScratchFolder folder;
  std::filesystem::copy_file(std::string(GRAPHVIEW_SOURCE_DIR) + "/examples/referer_final_b.txt",
                             folder.Path("referer_final_b.txt"));
  Display* display = XOpenDisplay(TestDisplayName().c_str());
  ASSERT_NE(display, nullptr);
  ViewerOptions options;
  options.folder = folder.path;
  options.clock = BaselineClock;
  ViewerProcess process;
  ASSERT_TRUE(StartViewer(options, &process));
  Window window = WaitForViewerWindow(display, 60);
  WindowImage frame;
  bool shown = window != 0 && WaitForSteadyFrame(display, window, 60, &frame);
  if (window != 0)
    RequestClose(display, window);
  EXPECT_EQ(WaitForExit(&process, 30), 0);
  XCloseDisplay(display);
  ASSERT_TRUE(shown) << "no first frame";

  std::string captured = folder.Path("first_frame.png");
  ASSERT_TRUE(WritePng(frame, captured));
  vtkNew<vtkTesting> testing;
  testing->AddArgument("-V");
  testing->AddArgument(baseline.c_str());
  testing->AddArgument("-T");
  testing->AddArgument(folder.path.c_str());
  std::ostringstream log;
  int result = testing->RegressionTest(captured, 10.0, log);
  if (result != vtkTesting::PASSED) {
    // Keep the frame where a developer can look at it.
    std::string kept = std::string(GRAPHVIEW_BINARY_DIR) + "/first_frame_failed.png";
    std::filesystem::copy_file(captured, kept, std::filesystem::copy_options::overwrite_existing);
    ADD_FAILURE() << "the first frame differs from " << baseline << " (kept as " << kept << "):\n"
                  << log.str();
  }
}

} // namespace
