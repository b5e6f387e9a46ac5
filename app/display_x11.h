// The platform layer of the viewer: the connection to the display the window opens on.
// This header and display_x11.cpp are all a port to another system has to replace.
#pragma once

class vtkRenderWindow;

// Connects to the X display named by DISPLAY and gives the connection to `window`, so that
// the window and its interactor use that one connection. Returns false, after one line on
// standard error naming the display, when there is none to connect to: this toolkit release
// does not check that itself, and would crash in the first render.
bool ConnectWindowToDisplay(vtkRenderWindow* window);

// Takes `window` off the screen at once (withdrawn, as a window manager expects) as the event
// loop ends: the user sees the close then, not when the teardown after it is done.
void HideWindow(vtkRenderWindow* window);

// Closes the connection that ConnectWindowToDisplay made, once the window and the
// interactor that used it are gone.
void DisconnectDisplay();
