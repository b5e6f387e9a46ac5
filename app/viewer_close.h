// The end of the viewer: what happens between the end of the event loop and the exit.
#pragma once

class vtkRenderWindow;
class vtkRenderWindowInteractor;
class vtkRenderer;

// Makes the end of the event loop quick at any size. The toolkit ends its loop (on a close of
// the window, or the e or q key) by releasing the window's graphics resources before Start
// returns. With an observer of the interactor's ExitEvent, this first takes `window` off the
// screen, so that the user sees the close at once, and empties its buffer cache (see
// EmptyBufferCache); then it ends the loop as the toolkit does without one (TerminateApp).
void ObserveViewerExit(vtkRenderWindowInteractor* interactor, vtkRenderWindow* window);

// Releases the three viewer objects, once the event loop has ended, in this order: the
// renderer, the window, the interactor. Empties the window's buffer cache first, in case the
// loop ended some other way.
void ReleaseViewer(vtkRenderer* renderer, vtkRenderWindow* window,
                   vtkRenderWindowInteractor* interactor);

// Empties the cache in which `window` keeps the vertex buffer of every data array it has
// drawn, so that the buffers can be released without it. Left in place, the cache makes the
// window's release quadratic: each buffer freed searches the whole cache (one entry per
// array drawn: 9,000 at 1,000 nodes and 5,000 edges, 40,000 at 5,000 and 20,000), which
// took seconds to minutes. Each buffer forgets the cache, the cache drops the one reference it
// holds to each array, and the map is cleared in one step; the buffers themselves stay with their
// mappers, which release them without the search. Does nothing to a window that is not an OpenGL
// one.
void EmptyBufferCache(vtkRenderWindow* window);
