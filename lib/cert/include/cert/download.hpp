// Fetching the bundle from its two hosts and keeping the last good answer in the cache file.
// Nothing here logs or retries; the acquisition and the refresh decide when to call again.
#pragma once

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "cert/bundle.hpp"
#include "cert/cert_error.hpp"

namespace cert {

// "https://{host}/cert/{local TLS host}.cert.gz.enc" for the CDN host, then the application host.
std::array<std::string, 2> bundle_urls();

// The cache file under the application data directory: cache/ctf.
std::filesystem::path cache_file_path(const std::filesystem::path& data_dir);

// GETs one bundle URL (a fresh client: 30 s to connect, 30 s overall, no proxy) and decrypts
// the body, whatever the status. When it decrypts and a cache path is given, the received bytes
// replace the cache file all at once (its folder is made first); failing to cache changes
// nothing in the result. An answer that does not decrypt never touches the cache.
boost::asio::awaitable<std::expected<CertBundle, CertError>> fetch_certificate(
    std::string url, std::optional<std::filesystem::path> cache_path);

// Fetches from both hosts at once. The first success wins and the other fetch is cancelled
// (a cache replacement under way still completes whole); when both are in, the CDN's is taken.
// When both fail, the error of the one that failed last. Validity is not checked here.
boost::asio::awaitable<std::expected<CertBundle, CertError>> download_certificate(
    std::optional<std::filesystem::path> cache_path);

}  // namespace cert
