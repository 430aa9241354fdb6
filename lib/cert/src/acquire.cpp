/*
 * Gets the first bundle from the cache file or the network and suspends the caller until there is
 * one. A usable cached copy leads to a single download attempt, otherwise downloads repeat with a
 * pause between them.
 */
#include "cert/acquire.hpp"

#include "cache_file.hpp"
#include "cert/download.hpp"
#include "log/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/time.hpp"

namespace cert {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "cert::acquire";

// The cached bundle, when the file reads, decrypts and holds a valid certificate.
asio::awaitable<std::optional<CertBundle>> valid_cached_bundle(std::filesystem::path cache_path) {
  // The lambda owns the path, and the file is read through spawn_blocking to keep blocking I/O out
  // of the coroutine.
  auto read = [path = std::move(cache_path)] { return detail::read_whole_file(path); };
  auto bytes = co_await runtime::spawn_blocking(std::move(read));
  if (!bytes) co_return std::nullopt;
  auto bundle = decrypt_bundle(*bytes);
  if (!bundle || !is_certificate_valid(*bundle)) co_return std::nullopt;
  co_return std::move(*bundle);
}

}  // namespace

asio::awaitable<CertBundle> acquire_certificate(std::filesystem::path data_dir) {
  const auto cache_path = cache_file_path(data_dir);
  // This only reports: without a secret nothing decrypts, so control goes on to the retry loop and
  // stays there.
  if (!cert_settings()->secret)
    AGENT_LOG_ERROR(kTarget, "certificate bundle key or IV setting is missing or malformed; HTTPS stays off");
  if (auto cached = co_await valid_cached_bundle(cache_path)) {
    auto downloaded = co_await download_certificate(cache_path);
    co_return downloaded ? std::move(*downloaded) : std::move(*cached);
  }
  for (;;) {
    auto downloaded = co_await download_certificate(cache_path);
    if (downloaded) co_return std::move(*downloaded);
    // The settings are read again each round, so a replaced pause takes effect at the next
    // failure.
    co_await runtime::sleep(cert_settings()->acquire_retry_pause);
  }
}

}  // namespace cert
