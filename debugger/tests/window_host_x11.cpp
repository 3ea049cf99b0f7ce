// A window manager's close request, sent the way one sends it: a
// WM_PROTOCOLS client message naming WM_DELETE_WINDOW. Apart from the tests
// that use it, so Xlib's macro names stay out of the program's headers.
#include <X11/Xlib.h>

#include <cstdint>

bool sendWindowManagerClose(void* display, uint64_t window) {
  auto* d = static_cast<Display*>(display);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = ::Window(window);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, ::Window(window), False, NoEventMask, &e) != 0;
  XFlush(d);
  return sent;
}
