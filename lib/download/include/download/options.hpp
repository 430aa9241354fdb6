// How the download manager's workers download.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "http_client/address.hpp"

namespace download {

struct DownloadOptions {
  // A source that sends nothing for this long fails the download (it stays resumable); without
  // it a stalled server would hold its worker until the process ends.
  std::optional<std::chrono::milliseconds> stall_timeout = std::chrono::seconds(60);
  // Certificate authorities to trust instead of the system store (tests).
  std::optional<std::filesystem::path> ca_file;
  // The addresses sources may be fetched from; none: every address.
  http_client::AddressFilter address_filter;
};

// The bytes of one read from the source and one write to the file, each followed by the
// stored count.
inline constexpr std::size_t kChunkSize = 16 * 1024;

}  // namespace download
