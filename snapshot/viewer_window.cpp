/*
 * Polls a display until a window absent from an earlier set shows a steady frame, or until the
 * viewer exits, an interrupt comes or the time runs out. The earlier set must be taken with
 * AllWindows before the viewer can open its window, since WaitForFirstFrame tells new from old by
 * that set alone. A window can vanish between being listed and being read, so TolerateXErrors
 * belongs before both.
 */
#include "snapshot/viewer_window.h"

#include "clock/seconds_since.h"
#include "snapshot/processes.h"

#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace snapshot {

namespace {

// Xlib ignores the returned value. Returning at all is what counts, since Xlib's default handler
// ends the program.
int IgnoreError(Display*, XErrorEvent*) {
  return 0;
}

void Collect(Display* display, Window window, std::set<Window>* into) {
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  // A window that has gone away fails here and adds nothing below it, while the walk goes on with
  // its siblings.
  if (!XQueryTree(display, window, &root, &parent, &children, &count))
    return;
  for (unsigned int i = 0; i < count; ++i) {
    into->insert(children[i]);
    Collect(display, children[i], into);
  }
  if (children)
    XFree(children);
}

bool Viewable(Display* display, Window window) {
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

bool Named(Display* display, Window window) {
  char* name = nullptr;
  bool named = XFetchName(display, window, &name) && name != nullptr;
  if (name)
    XFree(name);
  return named;
}

// The newest-looking candidate: a viewable window that was not there before and has a name,
// the deepest one when a window manager has wrapped it in a frame of its own.
Window FindNewWindow(Display* display, const std::set<Window>& before) {
  Window found = 0;
  // The set is walked in ascending id, so of two matches 5 and 9 the result is 9; 0 means no
  // match.
  for (Window window : AllWindows(display))
    if (!before.count(window) && Viewable(display, window) && Named(display, window))
      found = window;
  return found;
}

} // namespace

std::set<Window> AllWindows(Display* display) {
  std::set<Window> windows;
  Collect(display, DefaultRootWindow(display), &windows);
  return windows;
}

void TolerateXErrors() {
  XSetErrorHandler(IgnoreError);
}

FrameResult WaitForFirstFrame(Display* display, const std::set<Window>& before,
                              double timeoutSeconds, Window* window, WindowImage* image,
                              int* status) {
  auto start = std::chrono::steady_clock::now();
  *window = 0;
  // Kept outside the loop so that each round's check sees what the round before left in it.
  WindowImage previous;
  while (SecondsSince(start) < timeoutSeconds) {
    if (Interrupted())
      return FrameResult::Interrupted;
    if (ViewerHasExited(status))
      return FrameResult::ViewerExited;
    if (*window == 0) {
      *window = FindNewWindow(display, before);
      if (*window == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
    }
    if (IsSteadyFrame(display, *window, &previous, image))
      return FrameResult::Shown;
    std::this_thread::sleep_for(std::chrono::milliseconds(SteadyFramePause));
  }
  return FrameResult::TimedOut;
}

} // namespace snapshot
