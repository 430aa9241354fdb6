// The bound on the texts pages hand the agent. A window title travels to the X server in one
// request, and a title of 20 MB ends the process (BadLength). 64 KiB is far above any title,
// message or address the pages send (item configurations in media URLs included), and well
// inside the smallest request an X server takes (256 KiB without its big-requests extension).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "commands/arguments.hpp"

namespace desktop {

inline constexpr std::size_t kMaxPageTextBytes = 64 * 1024;

// The bound on a whole call as the command channel carries it (its name, its arguments' JSON text
// and the calling page's address together): room for a few texts at their bound. A longer call is
// refused before any of it is read or parsed.
inline constexpr std::size_t kMaxCallBytes = 4 * kMaxPageTextBytes;

// The rejection of a call longer than kMaxCallBytes, a JSON string.
std::string overlong_call_rejection();

// `text` cut to at most kMaxPageTextBytes, never inside a UTF-8 sequence.
std::string_view within_page_text_bound(std::string_view text);

// The rejection of `command` when a text anywhere in its arguments (nested ones included) is
// longer than kMaxPageTextBytes: "invalid args `{key}` for command `{command}`: ...", naming the
// top-level key that holds it.
std::optional<std::string> overlong_text_rejection(std::string_view command, const CommandArgs& args);

}  // namespace desktop
