// Asking a window to close as a window manager does when its user clicks the close button (Xvfb
// has no window manager): WM_DELETE_WINDOW through WM_PROTOCOLS. The X library is loaded at run
// time rather than linked, as the programs load their window library, so a test needs only what
// the program itself loads.
//
// Include it last: the macros of the X headers (None, Bool, True) would rename names of the
// headers after it.
#pragma once

#include <dlfcn.h>

#include <string>

#if __has_include(<X11/Xlib.h>)
#include <X11/Xlib.h>
#define KESTREL_TEST_HAVE_XLIB 1
#endif

namespace window_close {

// False when the request cannot be sent (no X library, no display).
inline bool AskWindowToClose(const std::string& display, unsigned long window) {
#ifdef KESTREL_TEST_HAVE_XLIB
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (x11 == nullptr) return false;
  auto open = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
  auto atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
  auto send = reinterpret_cast<decltype(&XSendEvent)>(dlsym(x11, "XSendEvent"));
  auto flush = reinterpret_cast<decltype(&XFlush)>(dlsym(x11, "XFlush"));
  auto close = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
  bool sent = false;
  Display* connection = open != nullptr ? open(display.c_str()) : nullptr;
  if (connection != nullptr && atom != nullptr && send != nullptr && flush != nullptr) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(atom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    sent = send(connection, window, False, NoEventMask, &event) != 0;
    flush(connection);
  }
  if (connection != nullptr && close != nullptr) close(connection);
  dlclose(x11);
  return sent;
#else
  (void)display;
  (void)window;
  return false;
#endif
}

}  // namespace window_close
