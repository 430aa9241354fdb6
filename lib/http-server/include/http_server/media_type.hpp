#pragma once

// The system's table of file-name extensions and media types.

#include <optional>
#include <string_view>

namespace http_server {

// The first media type the table lists for `extension` (without the dot), compared without
// regard to letter case: "mp4" -> "video/mp4", "MKV" -> "video/x-matroska". None when unknown.
std::optional<std::string_view> media_type_for_extension(std::string_view extension);

// The extension of a file name: the text after its last dot; none when there is no dot or the
// only dot is the first character (".gitignore").
std::optional<std::string_view> file_extension(std::string_view file_name);

}  // namespace http_server
