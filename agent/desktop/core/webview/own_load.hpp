// The address the shell last loaded in a window, kept until the window's navigation there asks
// for it. That navigation names no page (no Referer), as a page that hides where it is does: the
// mark is what tells the shell's own load from such a page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace desktop {

class OwnLoad {
 public:
  // The shell is about to load `url`; an earlier mark goes (the engine drops that load).
  void mark(std::string_view url);
  // The navigation to `url` is the marked load: true once, and the mark goes. The engine's
  // spelling of the address matches (the URL Standard's), whatever its fragment.
  bool take(std::string_view url);

 private:
  std::optional<std::string> marked_;
};

}  // namespace desktop
