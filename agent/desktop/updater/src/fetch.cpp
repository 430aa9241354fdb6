/*
 * Fetches the update manifest and downloads the package it names, turning transport failures and
 * HTTP error statuses into error text. fetch_update fills in the target, reads the manifest and
 * compares versions; download_package streams a body into a PackageFile under a size limit.
 * Neither checks a signature, so a finished download is still unverified.
 */
#include "updater/fetch.hpp"

#include <fmt/format.h>

#include "base/try.hpp"

namespace updater {
namespace {

std::string status_text(int status) {
  return fmt::format("{} {}", status, http_client::reason_phrase(status));
}

}  // namespace

// There are three outcomes: an error, an empty optional when the manifest was read but offers
// nothing newer, or the release.
boost::asio::awaitable<std::expected<std::optional<Release>, std::string>> fetch_update(
    const http_client::Client& client, std::string manifest_url_text, const UpdateSettings& settings) {
  auto response =
      co_await client.send(http_client::Request::get(with_target(manifest_url_text, settings.target)));
  if (!response) co_return std::unexpected(response.error().to_string());
  if (http_client::is_error_status(response->status))
    co_return std::unexpected(status_text(response->status));
  AGENT_CO_ASSIGN_OR_RETURN(auto release, read_manifest(response->body, settings.target));
  AGENT_CO_ASSIGN_OR_RETURN(const auto newer, is_newer(release.version, settings.running_version));
  if (!newer) co_return std::optional<Release>{};
  co_return std::optional<Release>(std::move(release));
}

boost::asio::awaitable<std::expected<void, std::string>> download_package(const http_client::Client& client,
                                                                          std::string url, PackageFile& file,
                                                                          std::uint64_t size_limit,
                                                                          Progress on_progress) {
  const auto too_large = [size_limit] {
    return std::unexpected(fmt::format("the package is larger than {} bytes", size_limit));
  };
  auto stream = co_await client.stream(http_client::Request::get(std::move(url)));
  if (!stream) co_return std::unexpected(stream.error().to_string());
  if (http_client::is_error_status(stream->status()))
    co_return std::unexpected(status_text(stream->status()));
  const auto total = stream->head().content_length();
  // A declared length ends an oversized download before its body is read; the length may be
  // absent, so the loop counts as well.
  if (total && *total > size_limit) co_return too_large();
  while (true) {
    auto chunk = co_await stream->next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error().to_string());
    if (!*chunk) break;
    // The subtraction cannot wrap as long as the file starts within the limit, since each accepted
    // chunk keeps it there. With a limit of 100 and 90 bytes stored, a chunk of 10 fits and one of
    // 11 is refused.
    if ((*chunk)->size() > size_limit - file.size()) co_return too_large();
    if (auto written = file.append(**chunk); !written) co_return std::unexpected(written.error());
    if (on_progress) on_progress(file.size(), total);
  }
  co_return std::expected<void, std::string>{};
}

}  // namespace updater
