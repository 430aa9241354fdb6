/*
 * Talks to the X server over one connection, opened by the constructor and closed by the
 * destructor. find walks the root window's children and compares what title_of reads from each;
 * the id it returns is what close takes. Check open() first, because the other methods use the
 * connection without testing it.
 */
#include "x_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

::Display* display_of(void* display) { return static_cast<::Display*>(display); }

}  // namespace

XWindows::XWindows() : display_(XOpenDisplay(nullptr)) {}

XWindows::~XWindows() {
  if (display_) XCloseDisplay(display_of(display_));
}

std::optional<unsigned long> XWindows::find(const std::string& title) {
  ::Display* display = display_of(display_);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // The child list is allocated by Xlib even though the ids are plain numbers, so it is freed
  // below once the match is copied out.
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::optional<unsigned long> found;
  for (unsigned i = 0; i < count && !found; ++i) {
    if (title_of(children[i]) == title) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

void XWindows::close(unsigned long window) {
  ::Display* display = display_of(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  // Format 32 makes Xlib read the data as longs, hence data.l.
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // XSendEvent only queues the request; without the flush it could sit in the client's buffer.
  XFlush(display);
}

std::string XWindows::title_of(unsigned long window) {
  ::Display* display = display_of(display_);
  Atom type = 0;
  int format = 0;
  unsigned long items = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  std::string title;
  // The length 1024 counts 32-bit units, so at most 4096 bytes of title are read. A window without
  // this property yields an empty title.
  if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &items, &after,
                         &data) == Success &&
      data) {
    title.assign(reinterpret_cast<const char*>(data), items);
  }
  if (data) XFree(data);
  return title;
}
