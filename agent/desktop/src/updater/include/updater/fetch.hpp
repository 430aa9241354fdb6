// The network steps of an update: asking the update host for its manifest, and downloading the
// package with progress.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <http_client/client.hpp>

#include "updater/check.hpp"

namespace updater {

// Fetches the manifest (placeholder filled with settings.target) and answers the release when it
// is newer than the running version, none when it is not. Statuses 400 to 599 and unreadable
// manifests are errors.
boost::asio::awaitable<std::expected<std::optional<Release>, std::string>> fetch_update(
    const http_client::Client& client, std::string manifest_url_text, const UpdateSettings& settings);

// Called after each piece: bytes so far and the total when the host named it.
using Progress = std::function<void(std::uint64_t downloaded, std::optional<std::uint64_t> total)>;

// The package's bytes.
boost::asio::awaitable<std::expected<std::string, std::string>> download_package(
    const http_client::Client& client, std::string url, Progress on_progress);

}  // namespace updater
