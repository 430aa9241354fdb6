// The system's default handler of an address (GIO): the user's browser for a web page, the mail
// program for a mailto: address. Needs no display of the agent's and no GTK.
#pragma once

#include <expected>
#include <string>

namespace desktop::shell {

// Any thread: hands `uri` to the system's default handler for it; the text of why it could not.
std::expected<void, std::string> open_with_default_handler(const std::string& uri);

}  // namespace desktop::shell
