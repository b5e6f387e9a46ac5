// window-snapshot [--close] DISPLAY FILE.png [SECONDS]
//   Waits for the viewer's window on DISPLAY to show its first frame and saves it as a PNG;
//   with --close, then asks the window to close, as a window manager's close button does.
// window-snapshot --check DISPLAY
//   Exits with 0 when DISPLAY can be connected to.
#include "image/window_image.h"
#include "xsession/x_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--check") == 0) {
    Display* display = XOpenDisplay(argv[2]);
    if (display != nullptr)
      XCloseDisplay(display);
    return display != nullptr ? 0 : 1;
  }
  bool close = argc > 1 && std::strcmp(argv[1], "--close") == 0;
  char** rest = argv + (close ? 2 : 1);
  int count = argc - (close ? 2 : 1);
  if (count < 2) {
    std::fprintf(stderr, "usage: window-snapshot [--close] DISPLAY FILE.png [SECONDS]\n"
                         "       window-snapshot --check DISPLAY\n");
    return 2;
  }
  double timeout = count > 2 ? std::atof(rest[2]) : 60;
  Display* display = XOpenDisplay(rest[0]);
  if (display == nullptr) {
    std::fprintf(stderr, "window-snapshot: cannot open display \"%s\"\n", rest[0]);
    return 1;
  }
  Window window = WaitForViewerWindow(display, timeout);
  WindowImage image;
  bool shown = window != 0 && WaitForSteadyFrame(display, window, timeout, &image);
  if (!shown)
    std::fprintf(stderr, "window-snapshot: no window showed a frame on %s\n", rest[0]);
  bool written = shown && WritePng(image, rest[1]);
  if (close && window != 0)
    RequestClose(display, window);
  XCloseDisplay(display);
  return written ? 0 : 1;
}
