#pragma once

#include <filesystem>
#include <optional>

#include "url/url.hpp"

namespace content {

// The local file a URL names: for a URL without a host or with the host "localhost" its path,
// percent-decoded segment by segment (whatever the scheme); none for any other host, for a URL
// with an opaque path, and for a path holding an encoded NUL or an encoded "/" inside a segment.
std::optional<std::filesystem::path> local_path_from_url(const url::Url& url);

}  // namespace content
