#include "app/viewer_close.h"

#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>

void ReleaseViewer(vtkRenderer* renderer, vtkRenderWindow* window,
                   vtkRenderWindowInteractor* interactor) {
  renderer->Delete();
  window->Delete();
  interactor->Delete();
}
