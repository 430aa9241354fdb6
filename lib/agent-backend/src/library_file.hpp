#pragma once

// Which local files the stream route may read: a page that holds the command channel can open a
// session on any file URL, but only media of the library is served.

#include <cstdint>
#include <expected>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "content/manager.hpp"
#include "file_reader/file_reader.hpp"
#include "playback/session.hpp"
#include "url/url.hpp"

namespace agent_backend {

// Whether `file_url` names a file inside the library's content folder or a file that one of its
// records names. Symbolic links are resolved first, so a link cannot lead out of the folder.
// False for a URL that names no local path, and when the records cannot be read.
boost::asio::awaitable<bool> names_library_file(content::ContentManager& library, const url::Url& file_url);

// Opens a session's media for [first, end) with `reader`: any URL but a file URL as the reader
// opens it, a file URL only when it names a file of the library (as names_library_file judges),
// and then the very file that was judged. None when the library does not hold the file. The
// file judged is kept open in the session for its later requests, as long as its path leads to
// it unchanged.
boost::asio::awaitable<std::optional<std::expected<file_reader::OpenedSource, file_reader::IoError>>>
open_served_media(content::ContentManager& library, const file_reader::FileReader& reader,
                  playback::PlaybackSession& session, std::uint64_t first, std::uint64_t end);

}  // namespace agent_backend
