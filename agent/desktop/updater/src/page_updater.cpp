/*
 * Carries out an update in three steps: check finds a release, download stores its package, and
 * install verifies the package and replaces the program. release_ and downloaded_ carry the result
 * of one step to the next, both guarded by mutex_. Calling download or install before the step it
 * depends on has succeeded returns an error.
 */
#include "updater/page_updater.hpp"

#include "base/try.hpp"
#include "updater/install.hpp"

namespace updater {

PageUpdater::PageUpdater(UpdateSettings settings, http_client::ClientOptions client_options,
                         std::filesystem::path program, std::string public_key, PackageStorage storage)
    : settings_(std::move(settings)),
      client_options_(std::move(client_options)),
      program_(std::move(program)),
      public_key_(std::move(public_key)),
      storage_(std::move(storage)) {}

boost::asio::awaitable<std::expected<std::optional<OfferedUpdate>, std::string>> PageUpdater::check(
    std::string endpoint) {
  AGENT_CO_ASSIGN_OR_RETURN(const auto own, own_manifest_url(settings_, endpoint));
  auto client = http_client::Client::create(client_options_);
  if (!client) co_return std::unexpected(client.error().to_string());
  AGENT_CO_ASSIGN_OR_RETURN(auto release, co_await fetch_update(*client, std::string(own.href()), settings_));
  // The lock is taken after the last co_await, so it is not held across a suspension. A check that
  // failed above leaves the earlier release and download in place.
  std::lock_guard lock(mutex_);
  release_ = release;
  downloaded_.reset();
  if (!release) co_return std::optional<OfferedUpdate>{};
  const Release& r = *release;
  co_return OfferedUpdate{r.version, settings_.running_version, r.notes, r.pub_date};
}

boost::asio::awaitable<std::expected<void, std::string>> PageUpdater::download(Progress on_progress) {
  std::optional<Release> release;
  {
    std::lock_guard lock(mutex_);
    // A copy, so that a check finishing during the download cannot change the release under it.
    release = release_;
  }
  if (!release) co_return std::unexpected(std::string("no update was found to download"));
  auto file = PackageFile::create(storage_.parent);
  if (!file) co_return std::unexpected(file.error());
  auto client = http_client::Client::create(client_options_);
  if (!client) co_return std::unexpected(client.error().to_string());
  auto done =
      co_await download_package(*client, release->url, *file, storage_.size_limit, std::move(on_progress));
  // On this return `file` goes out of scope and deletes the partial package with its folder.
  if (!done) co_return std::unexpected(done.error());
  std::lock_guard lock(mutex_);
  // The file stays paired with the release it was downloaded for: its signature and version.
  downloaded_.emplace(Downloaded{std::move(*release), std::move(*file)});
  co_return std::expected<void, std::string>{};
}

std::expected<void, std::string> PageUpdater::install() {
  std::lock_guard lock(mutex_);
  if (!downloaded_) return std::unexpected(std::string("no update was downloaded"));
  // The lock is held through the verification and the copy, so a check or download that finishes
  // meanwhile cannot replace the file in between.
  return install_package_file(program_, downloaded_->file, downloaded_->release.signature, public_key_);
}

}  // namespace updater
