#pragma once

#include <string_view>

namespace base {

// Writes every byte of `bytes` to `fd`, again after short writes and interruptions. False
// with errno set when a write fails (EIO when one writes nothing).
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

}  // namespace base
