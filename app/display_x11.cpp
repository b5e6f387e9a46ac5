/*
 * Holds one X connection in viewerDisplay from ConnectWindowToDisplay to DisconnectDisplay;
 * HideWindow sends its request over it in between.
 */
#include "app/display_x11.h"

#include <vtkRenderWindow.h>

#include <X11/Xlib.h>
#include <cstdio>

namespace {
Display* viewerDisplay = nullptr;
}

bool ConnectWindowToDisplay(vtkRenderWindow* window) {
  viewerDisplay = XOpenDisplay(nullptr);
  if (viewerDisplay == nullptr) {
    const char* name = XDisplayName(nullptr);
    if (name == nullptr || name[0] == '\0')
      std::fprintf(stderr, "graphview: cannot open display: DISPLAY is not set\n");
    else
      std::fprintf(stderr, "graphview: cannot open display \"%s\"\n", name);
    return false;
  }
  window->SetDisplayId(viewerDisplay);
  return true;
}

void HideWindow(vtkRenderWindow* window) {
  Window id = reinterpret_cast<Window>(window->GetGenericWindowId());
  if (viewerDisplay == nullptr || id == 0)
    return;
  XWithdrawWindow(viewerDisplay, id, DefaultScreen(viewerDisplay));
  // Xlib buffers requests, so without the flush the window could stay visible until later traffic
  // sent them.
  XFlush(viewerDisplay);
}

void DisconnectDisplay() {
  if (viewerDisplay != nullptr)
    XCloseDisplay(viewerDisplay);
  // Null again, so a second call closes nothing and HideWindow returns early.
  viewerDisplay = nullptr;
}
