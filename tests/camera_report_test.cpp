// The camera report, driven in-process with the camera the viewer would fit.
#include "app/camera_report.h"
#include "captured_output.h"

#include <vtkCamera.h>
#include <vtkNew.h>

#include <gtest/gtest.h>

namespace {

// Each report reads the camera as it is then: a moved camera gives new lines.
TEST(ReportCamera, PositionLineThenFocalPointLine) {
  struct {
    double position[3], focal[3];
    const char* report;
  } cases[] = {
      {{1, -2.5, 1234567},
       {0.1, 48.2963, 0},
       "Camera Position: 1 -2.5 1.23457e+006\nCamera Focal Point: 0.1 48.2963 0\n"},
      {{1.92774, 4, 61.3677},
       {1.92774, 4, 0.5},
       "Camera Position: 1.92774 4 61.3677\nCamera Focal Point: 1.92774 4 0.5\n"},
  };
  vtkNew<vtkCamera> camera;
  g_camera = camera;
  for (const auto& c : cases) {
    camera->SetPosition(c.position[0], c.position[1], c.position[2]);
    camera->SetFocalPoint(c.focal[0], c.focal[1], c.focal[2]);
    EXPECT_EQ(CaptureStandardOutput([] { ReportCamera(nullptr); }), c.report);
  }
  g_camera = nullptr;
}

} // namespace
