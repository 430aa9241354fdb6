// The system's default handler of an address (GIO): the user's browser for a web page, the mail
// program for a mailto: address, the application that opens a file of its type. Needs no display
// of the agent's and no GTK. GIO is loaded when the first address or file is handed over; when it
// cannot be, each call answers why.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace desktop::session {

// Any thread: hands `uri` to the system's default handler for it; the text of why it could not.
[[nodiscard]] std::expected<void, std::string> open_with_default_handler(const std::string& uri);

// True for content types that opening would run as a program: programs and scripts of any kind
// (GLib's application/x-executable and its subtypes), desktop entries, and what the desktop runs
// through a runtime (Windows programs, Java archives, AppImages, Flatpak references), and the
// text types a handler acts on (VBScript, Internet shortcuts, registry files, Tcl). True for every
// type when GIO cannot be loaded.
bool runs_as_program(std::string_view content_type);

// Any thread: opens the file with the default application of its content type, as the desktop
// sees the type (from the name, else from the bytes); refuses a type that runs as a program.
[[nodiscard]] std::expected<void, std::string> open_file_with_default_handler(
    const std::filesystem::path& path);

}  // namespace desktop::session
