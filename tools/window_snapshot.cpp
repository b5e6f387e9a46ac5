// window-snapshot DISPLAY FILE.png [SECONDS]
// Waits for the viewer's window on DISPLAY to show its first frame and saves it as a PNG.
#include "xsession/x_session.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window-snapshot DISPLAY FILE.png [SECONDS]\n");
    return 2;
  }
  double timeout = argc > 3 ? std::atof(argv[3]) : 60;
  Display* display = XOpenDisplay(argv[1]);
  if (display == nullptr) {
    std::fprintf(stderr, "window-snapshot: cannot open display \"%s\"\n", argv[1]);
    return 1;
  }
  Window window = WaitForViewerWindow(display, timeout);
  WindowImage image;
  if (window == 0 || !WaitForSteadyFrame(display, window, timeout, &image)) {
    std::fprintf(stderr, "window-snapshot: no window showed a frame on %s\n", argv[1]);
    XCloseDisplay(display);
    return 1;
  }
  bool written = WritePng(image, argv[2]);
  XCloseDisplay(display);
  return written ? 0 : 1;
}
