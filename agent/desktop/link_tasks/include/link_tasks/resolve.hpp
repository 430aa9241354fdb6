// What a streaming or download link resolves to: its signature checked, then its `url` values
// and the URL lists the service keeps under its `link` codes, in link order.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "deep_links/signature.hpp"
#include "url/url.hpp"

namespace link_tasks {

// The media one link may name. A link stands for one title, a season or a course, which runs
// to tens of items; any site can sign a link, so without a bound one click could queue
// thousands of downloads (each a file in the library and a row the workers walk).
inline constexpr std::size_t kMaxLinkUrls = 100;

struct ResolveSettings {
  std::string api_host;                          // the service's product API host
  std::string api_key;                           // sent as x-api-key; never logged
  std::optional<std::filesystem::path> ca_file;  // tests: the test CA instead of the system store
  deep_links::SignCheckOptions sign;
};

// Fails with "The URL is not valid." for a link that fails the signature check (nothing is
// asked of the service then), or with the text of the first failed link request: the
// transport's error, "{status} {reason}" for 400 to 599, or what was wrong with the answer.
// Link requests are made one after the other; a failure drops what was resolved before it.
// Only the first kMaxLinkUrls media count; the rest are dropped (logged), and no link code
// past them is asked for.
boost::asio::awaitable<std::expected<std::vector<url::Url>, std::string>> resolve_link(
    const ResolveSettings& settings, url::Url link, std::string environment);

}  // namespace link_tasks
