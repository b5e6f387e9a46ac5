// The camera report, driven in-process with the camera the viewer would fit.
#include "app/camera_report.h"
#include "captured_output.h"
#include "graph_load.h"
#include "report/report_lines.h"

#include <vtkCamera.h>
#include <vtkNew.h>
#include <vtkRenderer.h>

#include <gtest/gtest.h>

namespace {

TEST(ReportCamera, PositionLineThenFocalPointLine) {
  vtkNew<vtkCamera> camera;
  camera->SetPosition(1, -2.5, 1234567);
  camera->SetFocalPoint(0.1, 48.2963, 0);
  g_camera = camera;
  std::string report = CaptureStandardOutput([] { ReportCamera(nullptr); });
  EXPECT_EQ(report, "Camera Position: 1 -2.5 1.23457e+006\nCamera Focal Point: 0.1 48.2963 0\n");
  g_camera = nullptr;
}

TEST(ReportCamera, ShowsTheCameraFittedToTheWholeScene) {
  vtkNew<vtkRenderer> renderer;
  LoadGraph("3\na\nb\nc\n2\na\nb\nb\nc\n", renderer);
  g_camera = renderer->GetActiveCamera();
  renderer->ResetCamera();

  // The fit centres the camera on the scene's bounds and backs it off along +z.
  double bounds[6];
  renderer->ComputeVisiblePropBounds(bounds);
  double* focal = g_camera->GetFocalPoint();
  EXPECT_DOUBLE_EQ(focal[0], (bounds[0] + bounds[1]) / 2);
  EXPECT_DOUBLE_EQ(focal[1], (bounds[2] + bounds[3]) / 2);
  EXPECT_DOUBLE_EQ(focal[2], (bounds[4] + bounds[5]) / 2);

  double* position = g_camera->GetPosition();
  std::string expected =
      CameraLineText("Camera Position: ", position[0], position[1], position[2]) + "\n" +
      CameraLineText("Camera Focal Point: ", focal[0], focal[1], focal[2]) + "\n";
  std::string report = CaptureStandardOutput([] { ReportCamera(nullptr); });
  EXPECT_EQ(report, expected);
  EXPECT_EQ(CaptureStandardOutput([] { ReportCamera(nullptr); }), report)
      << "a second report of an unmoved camera is the same";
  g_camera = nullptr;
}

} // namespace
