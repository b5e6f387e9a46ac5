// graphview: shows the graph in referer_final_b.txt as spheres, labels and lines, and
// reports where everything is on standard output.
#include "app/camera_report.h"
#include "app/display_x11.h"
#include "app/viewer_close.h"
#include "app/viewer_settings.h"
#include "graph/scene_loader.h"
#include "layout/random.h"
#include "report/report_stream.h"

#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

#include <ctime>

int main(int, char**) {
  // A report nobody reads any more is lost; the viewer goes on.
  IgnoreOutputSignals();
  SeedRandom(static_cast<uint32_t>(std::time(nullptr)));

  // Build the scene into a fresh renderer.
  vtkRenderer* renderer = vtkRenderer::New();
  LoadScene(renderer);

  // Take the camera and fit it to the whole scene, so that the first frame shows it all.
  g_camera = renderer->GetActiveCamera();
  renderer->ResetCamera();

  // The window and its interactor.
  vtkRenderWindow* window = vtkRenderWindow::New();
  window->AddRenderer(renderer);
  vtkRenderWindowInteractor* interactor = vtkRenderWindowInteractor::New();
  interactor->SetRenderWindow(window);
  RegisterCameraReport(interactor);
  ObserveViewerExit(interactor, window);

  renderer->SetBackground(BackgroundColour[0], BackgroundColour[1], BackgroundColour[2]);
  window->SetSize(WindowSize[0], WindowSize[1]);

  // With no display the first render would crash: say so and stop instead.
  int status = 0;
  if (ConnectWindowToDisplay(window)) {
    window->Render();
    interactor->Start();
  } else {
    status = 1;
  }

  ReleaseViewer(renderer, window, interactor);
  DisconnectDisplay();
  return status;
}
