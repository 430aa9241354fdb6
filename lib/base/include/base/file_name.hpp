// Names of the files the agent makes: each must fit the file systems' limit on one name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The longest name of one file, in bytes, that the file systems the agent writes to take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// `head` + `tail` when that fits kMaxFileNameBytes; otherwise `head` is cut at a UTF-8 character
// boundary so that `tail` (the part that must stay: an extension, an id) fits whole after it.
// When `tail` alone leaves no room for any of `head`, the whole name is cut at its end instead.
[[nodiscard]] std::string fit_file_name(std::string_view head, std::string_view tail);

}  // namespace base
