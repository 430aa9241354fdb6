/*
 * Carries an update through check, download and install, in that order. The steps hand over their
 * results in release_ and package_, both guarded by mutex_. Network waits happen without the lock;
 * install() holds it throughout.
 */
#include "updater/page_updater.hpp"

#include "updater/install.hpp"

namespace updater {

PageUpdater::PageUpdater(UpdateSettings settings, http_client::ClientOptions client_options,
                         std::filesystem::path program, std::string public_key)
    : settings_(std::move(settings)),
      client_options_(std::move(client_options)),
      program_(std::move(program)),
      public_key_(std::move(public_key)) {}

boost::asio::awaitable<std::expected<std::optional<OfferedUpdate>, std::string>> PageUpdater::check(
    std::string endpoint) {
  // A failure here or in the fetch returns before the lock, leaving the earlier release and
  // package in place.
  auto client = http_client::Client::create(client_options_);
  if (!client) co_return std::unexpected(client.error().to_string());
  auto release = co_await fetch_update(*client, std::move(endpoint), settings_);
  if (!release) co_return std::unexpected(release.error());
  std::lock_guard lock(mutex_);
  release_ = *release;
  // Bytes downloaded earlier belong to the previous release, so they go when its entry is
  // replaced, even if nothing newer was found.
  package_.reset();
  if (!*release) co_return std::optional<OfferedUpdate>{};
  const Release& r = **release;
  co_return OfferedUpdate{r.version, settings_.running_version, r.notes, r.pub_date};
}

boost::asio::awaitable<std::expected<void, std::string>> PageUpdater::download(Progress on_progress) {
  std::string url;
  {
    // The URL is copied in a scope of its own so that the lock is released before the coroutine
    // suspends.
    std::lock_guard lock(mutex_);
    if (!release_) co_return std::unexpected(std::string("no update was found to download"));
    url = release_->url;
  }
  auto client = http_client::Client::create(client_options_);
  if (!client) co_return std::unexpected(client.error().to_string());
  auto bytes = co_await download_package(*client, std::move(url), std::move(on_progress));
  if (!bytes) co_return std::unexpected(bytes.error());
  std::lock_guard lock(mutex_);
  package_ = std::move(*bytes);
  co_return std::expected<void, std::string>{};
}

std::expected<void, std::string> PageUpdater::install() {
  std::lock_guard lock(mutex_);
  // After a new check this refuses until download() has stored a package again.
  if (!release_ || !package_) return std::unexpected(std::string("no update was downloaded"));
  return install_package(program_, *package_, release_->signature, public_key_);
}

}  // namespace updater
