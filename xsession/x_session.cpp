/*
 * Polls an X display for a viewable top-level window, copies its pixels into an RGB image and
 * sends it synthetic input. The window from WaitForViewerWindow goes to WaitForSteadyFrame, which
 * repeats IsSteadyFrame; that grabs through GrabWindow and compares with the grab before. Nothing
 * is remembered between calls: the caller holds the display connection, and the previous grab is
 * passed in. The functions that send events flush them and return without waiting for the window
 * to react.
 */
#include "xsession/x_session.h"

#include "clock/seconds_since.h"

#include <X11/Xutil.h>
#include <algorithm>
#include <chrono>
#include <thread>

const char* const VirtualScreen = GRAPHVIEW_VIRTUAL_SCREEN;

namespace {

void Pause(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Extracts one colour channel of an XImage pixel, whatever the visual's masks.
unsigned char Channel(unsigned long pixel, unsigned long mask) {
  // A zero mask has no set bit to stop the loop below, and would be the divisor at the end.
  if (mask == 0)
    return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  // The mask is now the channel's largest value, so dividing by it stretches any width to 0..255.
  // Mask 0xf800 gives shift 11 and mask 31; a value of 31 becomes 255, and 16 becomes 4080 / 31 =
  // 131.
  unsigned long value = (pixel >> shift) & mask;
  return static_cast<unsigned char>(value * 255 / mask);
}

} // namespace

bool GrabWindow(Display* display, Window window, WindowImage* image) {
  int width, height;
  if (!GetWindowSize(display, window, &width, &height))
    return false;
  XImage* pixels = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
  if (pixels == nullptr)
    return false;
  image->width = width;
  image->height = height;
  // Rows are packed without padding, three bytes a pixel: at width 1000, pixel (2, 1) starts at
  // byte 3 * 1002 = 3006. The cast keeps the product out of int.
  image->rgb.resize(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned long pixel = XGetPixel(pixels, x, y);
      unsigned char* out = &image->rgb[3 * (size_t(y) * width + x)];
      out[0] = Channel(pixel, pixels->red_mask);
      out[1] = Channel(pixel, pixels->green_mask);
      out[2] = Channel(pixel, pixels->blue_mask);
    }
  }
  // Frees the pixel data along with the structure.
  XDestroyImage(pixels);
  return true;
}

bool GetWindowSize(Display* display, Window window, int* width, int* height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes))
    return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

Window WaitForViewerWindow(Display* display, double timeoutSeconds) {
  auto start = std::chrono::steady_clock::now();
  // The test comes last, so even a timeout of 0 gets one look.
  do {
    Window root, parent;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable)
          found = children[i];
      }
      if (children)
        XFree(children);
    }
    if (found != 0)
      return found;
    Pause(50);
  } while (SecondsSince(start) < timeoutSeconds);
  return 0;
}

bool IsSteadyFrame(Display* display, Window window, WindowImage* previous, WindowImage* image) {
  WindowImage current;
  if (!GrabWindow(display, window, &current))
    return false;
  // The top left pixel alone decides whether the window is painted, so a finished frame must not
  // be black there.
  const unsigned char* corner = current.Pixel(0, 0);
  bool painted = corner[0] != 0 || corner[1] != 0 || corner[2] != 0;
  // The sizes are compared too, since a 2x3 and a 3x2 image hold equally many bytes.
  if (painted && current.width == previous->width && current.height == previous->height &&
      current.rgb == previous->rgb) {
    *image = std::move(current);
    return true;
  }
  *previous = painted ? std::move(current) : WindowImage();
  // A black grab has cleared `previous`, so a frame needs two equal painted grabs in a row. A
  // failed grab returns earlier and leaves `previous` alone.
  return false;
}

bool WaitForSteadyFrame(Display* display, Window window, double timeoutSeconds,
                        WindowImage* image) {
  auto start = std::chrono::steady_clock::now();
  WindowImage previous;
  // Success takes two grabs with a pause between, so a timeout no longer than SteadyFramePause
  // runs out first. `image` is then left untouched.
  while (SecondsSince(start) < timeoutSeconds) {
    if (IsSteadyFrame(display, window, &previous, image))
      return true;
    Pause(SteadyFramePause);
  }
  return false;
}

void PressKey(Display* display, Window window, unsigned long keysym) {
  XKeyEvent event = {};
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.subwindow = None;
  event.time = CurrentTime;
  event.x = event.y = 500;
  event.x_root = event.y_root = 500;
  event.same_screen = True;
  // Key events carry keycodes, not keysyms. With no modifiers in the state, a keysym that needs
  // Shift arrives as its key's unshifted one.
  event.keycode = XKeysymToKeycode(display, keysym);
  event.state = 0;
  event.type = KeyPress;
  XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&event));
  event.type = KeyRelease;
  XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
  XFlush(display);
}

void SendButton(Display* display, Window window, unsigned int button, int x, int y, bool press) {
  XButtonEvent event = {};
  event.type = press ? ButtonPress : ButtonRelease;
  event.display = display;
  event.window = window;
  event.root = DefaultRootWindow(display);
  event.subwindow = None;
  event.time = CurrentTime;
  event.x = event.x_root = x;
  event.y = event.y_root = y;
  event.same_screen = True;
  // Buttons count from 1 and their state masks are consecutive bits, so releasing button 3 gives
  // Button1Mask << 2, which is Button3Mask.
  event.button = button;
  // A release comes with the button still down in its state, as the server sends it.
  event.state = press ? 0 : Button1Mask << (button - 1);
  XSendEvent(display, window, True, press ? ButtonPressMask : ButtonReleaseMask,
             reinterpret_cast<XEvent*>(&event));
  XFlush(display);
}

void RequestClose(Display* display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window, whatever
  // events it selected. That client decides what to do, so the window may still exist on return.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}
