// The top-level windows of the X display, found by title and closed as a window manager would;
// kept apart so that Xlib's macros meet no other header.
#pragma once

#include <optional>
#include <string>

class XWindows {
 public:
  XWindows();
  ~XWindows();
  XWindows(const XWindows&) = delete;
  XWindows& operator=(const XWindows&) = delete;

  bool open() const { return display_ != nullptr; }
  // The child of the root window whose UTF-8 title is `title`.
  std::optional<unsigned long> find(const std::string& title);
  // Asks the window to close, as its close button does.
  void close(unsigned long window);

 private:
  std::string title_of(unsigned long window);
  void* display_;
};
