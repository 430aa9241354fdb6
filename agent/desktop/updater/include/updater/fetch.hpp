// The network steps of an update: asking the update host for its manifest, and downloading the
// package with progress.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http_client/client.hpp"
#include "updater/check.hpp"
#include "updater/package_file.hpp"

namespace updater {

// Fetches the manifest (placeholder filled with settings.target) and answers the release when it
// is newer than the running version, none when it is not. Statuses 400 to 599 and unreadable
// manifests are errors.
boost::asio::awaitable<std::expected<std::optional<Release>, std::string>> fetch_update(
    const http_client::Client& client, std::string manifest_url_text, const UpdateSettings& settings);

// Called after each piece: bytes so far and the total when the host named it.
using Progress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// The largest package downloaded: far above the program's own size, so a host cannot fill the
// disk with an endless answer.
inline constexpr std::uint64_t kPackageSizeLimit = 512ull * 1024 * 1024;

// Streams the package into `file`, refusing an answer past `size_limit` bytes (by its announced
// length before any byte, else once it grows past it).
boost::asio::awaitable<std::expected<void, std::string>> download_package(const http_client::Client& client,
                                                                          std::string url, PackageFile& file,
                                                                          std::uint64_t size_limit,
                                                                          Progress on_progress);

}  // namespace updater
