// The window-state file: size, position, maximized state and decorations of the windows that
// come back under their label (the main window), restored when it is made again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace desktop {

struct WindowState {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool decorated = true;
  friend bool operator==(const WindowState&, const WindowState&) = default;
};

// nullopt when the file or the window's entry is missing or unreadable.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, const std::string& label);
// Replaces the window's entry; the entries of other windows stay when they can come back, and
// are dropped when not (left by earlier versions). Failures are dropped: the state is a comfort.
void save_window_state(const std::filesystem::path& file, const std::string& label, const WindowState& state);

bool remembers_state(const std::string& label);

}  // namespace desktop
