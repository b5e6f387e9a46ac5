// Finding the viewer's window on a display that may hold other windows, and waiting for its
// first frame, while watching the viewer.
#pragma once

#include "xsession/x_session.h"

#include <set>

namespace snapshot {

// Every window of the display, at any depth.
std::set<Window> AllWindows(Display* display);

enum class FrameResult { Shown, ViewerExited, TimedOut, Interrupted };

// Waits for a window that was not among `before` to appear and show a finished frame (as
// IsSteadyFrame judges one), for at most `timeoutSeconds`. A window manager's frame
// is passed over for the window inside it that the viewer made, which has a name. Stops
// early when the viewer exits, with its status in `status`.
FrameResult WaitForFirstFrame(Display* display, const std::set<Window>& before,
                              double timeoutSeconds, Window* window, WindowImage* image,
                              int* status);

// Has Xlib report errors to the caller's checks instead of ending the program: a window can
// go away between being found and being read.
void TolerateXErrors();

} // namespace snapshot
