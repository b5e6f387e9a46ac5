// Working with the viewer's window from another process, through Xlib.
#pragma once

#include "image/window_image.h"

#include <X11/Xlib.h>

#include <string>

// The screen of a virtual X server, as Xvfb's -screen takes it ("1280x1024x24"), from the
// file virtual-screen here, which tools/virtual-display reads too.
extern const char* const VirtualScreen;

// Returns the first mapped top-level window of the display, waiting up to `timeoutSeconds`
// for one to appear, or 0. The callers run one viewer at a time on their display.
Window WaitForViewerWindow(Display* display, double timeoutSeconds);

// The window's size as the server has it.
bool GetWindowSize(Display* display, Window window, int* width, int* height);

// Reads the window's pixels.
bool GrabWindow(Display* display, Window window, WindowImage* image);

// One look at the window while waiting for a finished frame: not the black of an unpainted
// window, and the same as the grab before, `previous`, taken SteadyFramePause milliseconds
// earlier. True, with `image` filled, when it is finished; otherwise `previous` holds this grab
// for the next look.
bool IsSteadyFrame(Display* display, Window window, WindowImage* previous, WindowImage* image);
constexpr int SteadyFramePause = 200;

// Waits until the window shows a finished frame, as IsSteadyFrame judges one. Fills `image`
// with it.
bool WaitForSteadyFrame(Display* display, Window window, double timeoutSeconds, WindowImage* image);

// Sends a key press and release of `keysym` to the window, as the keyboard would.
void PressKey(Display* display, Window window, unsigned long keysym);

// Sends a press of mouse button `button` (1 left, 2 middle, 3 right) at (x, y) in the window,
// or with `press` false its release, as the pointer would.
void SendButton(Display* display, Window window, unsigned int button, int x, int y, bool press);

// Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
void RequestClose(Display* display, Window window);
