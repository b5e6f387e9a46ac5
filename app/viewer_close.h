// The end of the viewer: what happens between the end of the event loop and the exit.
#pragma once

class vtkRenderWindow;
class vtkRenderWindowInteractor;
class vtkRenderer;

// Releases the three viewer objects, in this order: the renderer, the window, the
// interactor. Called once the event loop has ended.
void ReleaseViewer(vtkRenderer* renderer, vtkRenderWindow* window,
                   vtkRenderWindowInteractor* interactor);
