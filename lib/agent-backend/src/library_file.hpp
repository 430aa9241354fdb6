#pragma once

// Which local files the stream route may read: a page that holds the command channel can open a
// session on any file URL, but only media of the library is served.

#include <boost/asio/awaitable.hpp>

#include "content/manager.hpp"
#include "url/url.hpp"

namespace agent_backend {

// Whether `file_url` names a file inside the library's content folder or a file that one of its
// records names. Symbolic links are resolved first, so a link cannot lead out of the folder.
// False for a URL that names no local path, and when the records cannot be read.
boost::asio::awaitable<bool> names_library_file(content::ContentManager& library, const url::Url& file_url);

}  // namespace agent_backend
