// The updater page's steps: check the endpoint it was opened with, download the offered
// package with progress, install it. Only manifests of the build's own update host are checked;
// the package goes to a private file with a size limit and is verified with the configured key
// from that file before anything is written; a refused package leaves the program as it was.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "http_client/options.hpp"
#include "updater/check.hpp"
#include "updater/fetch.hpp"
#include "updater/package_file.hpp"

namespace updater {

// What the page is told of an offered release.
struct OfferedUpdate {
  std::string version;
  std::string current_version;
  std::string notes;
  std::string date;
};

// Where a downloaded package waits for its install, and how large it may be.
struct PackageStorage {
  std::filesystem::path parent;  // the system's temporary folder when empty
  std::uint64_t size_limit = kPackageSizeLimit;
};

class PageUpdater {
 public:
  // `program`: the file the package replaces. `public_key`: the minisign public key text.
  PageUpdater(UpdateSettings settings, http_client::ClientOptions client_options,
              std::filesystem::path program, std::string public_key, PackageStorage storage = {});

  // Fetches the manifest at `endpoint` (placeholder either form), which must be one of the
  // build's own manifest URLs. None when it offers nothing newer than the running version.
  boost::asio::awaitable<std::expected<std::optional<OfferedUpdate>, std::string>> check(
      std::string endpoint);

  // Downloads the package of the last check's release into a private file kept for install().
  boost::asio::awaitable<std::expected<void, std::string>> download(Progress on_progress);

  // Verifies the downloaded package and replaces the program with it. The error is the text
  // the page shows.
  [[nodiscard]] std::expected<void, std::string> install();

 private:
  struct Downloaded {
    Release release;
    PackageFile file;
  };

  UpdateSettings settings_;
  http_client::ClientOptions client_options_;
  std::filesystem::path program_;
  std::string public_key_;
  PackageStorage storage_;
  std::mutex mutex_;
  std::optional<Release> release_;
  std::optional<Downloaded> downloaded_;
};

}  // namespace updater
