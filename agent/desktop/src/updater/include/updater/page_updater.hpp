// The updater page's steps: check the endpoint it was opened with, download the offered
// package with progress, install it. The package is verified with the configured key before
// anything is written; a refused package leaves the program as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <http_client/options.hpp>

#include "updater/check.hpp"
#include "updater/fetch.hpp"

namespace updater {

// What the page is told of an offered release.
struct OfferedUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
};

class PageUpdater {
 public:
  // `program`: the file the package replaces. `public_key`: the minisign public key text.
  PageUpdater(UpdateSettings settings, http_client::ClientOptions client_options,
              std::filesystem::path program, std::string public_key);

  // Fetches the manifest at `endpoint` (placeholder either form). None when it offers nothing
  // newer than the running version.
  boost::asio::awaitable<std::expected<std::optional<OfferedUpdate>, std::string>> check(
      std::string endpoint);

  // Downloads the package of the last check's release; the bytes are kept for install().
  boost::asio::awaitable<std::expected<void, std::string>> download(Progress on_progress);

  // Verifies the downloaded package and replaces the program with it. The error is the text
  // the page shows.
  std::expected<void, std::string> install();

 private:
  UpdateSettings settings_;
  http_client::ClientOptions client_options_;
  std::filesystem::path program_;
  std::string public_key_;
  std::mutex mutex_;
  std::optional<Release> release_;
  std::optional<std::string> package_;
};

}  // namespace updater
