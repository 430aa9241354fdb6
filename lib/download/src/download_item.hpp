// The download of one claimed item into the download directory: resumable from its download
// file, its byte count written after every chunk, Downloading events at most every 250 ms, and
// the final rename.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <fmt/core.h>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "download/item.hpp"
#include "download/item_id.hpp"
#include "download/options.hpp"
#include "download/queue.hpp"
#include "download/queue_error.hpp"
#include "file_reader/io_error.hpp"
#include "manager_shared.hpp"
#include "runtime/channel.hpp"

namespace download {

// What stopped a download: a file or source failure, or the queue's answer.
class DownloadItemError : public base::VariantError<file_reader::IoError, QueueError> {
 public:
  using VariantError::VariantError;
  using Io = file_reader::IoError;
  using Queue = QueueError;

  // The message of the error itself.
  std::string to_string() const;
  // Io(<the I/O error's debug form>) or Queue(<the queue error's debug form>).
  std::string debug() const;
};

// Whether a command ended the run rather than a fault: the queue found the item removed or no
// longer InProgress for this run (paused, or paused and resumed meanwhile).
[[nodiscard]] bool stopped_by_command(const DownloadItemError& error);

inline constexpr std::chrono::milliseconds kProgressInterval{250};

// What the final name was made from, kept with the finished file: a file on disk is replaced by
// a later download only when this text is the same, that is when it is the same content.
inline constexpr const char* kContentKeyAttribute = "user.content_key";

// Replaces each of " * / : < > ? \ | and NUL with "_"; a name that would be empty, "." or ".."
// becomes underscores of its length (at least one), so it always names a file in the directory.
[[nodiscard]] std::string sanitize_file_name(std::string_view name);

// What the final name is made from and the finished file keeps as its content key: the
// configuration's download path, else the URL path.
[[nodiscard]] std::string final_name_source(const Item& item);

// The item's content key (the configuration's download path), else its URL path, sanitized.
// A name longer than a file name may be is cut at a character boundary, its extension kept.
[[nodiscard]] std::string final_file_name(const Item& item);

// "name (12).ext": the final name `name` for item `id` when another file already has it; cut
// like the final name, the id and the extension kept.
[[nodiscard]] std::string own_variant(std::string_view name, ItemId id);

// Where a run starts writing: with a progress record, the smaller of its byte count and the
// file length rounded down to a multiple of 1024; otherwise 0.
[[nodiscard]] std::uint64_t resume_offset(const std::optional<Progress>& progress, std::uint64_t file_length);

// Downloads `item` (claimed through `claim`) into shared->dir and returns the final path; the
// download file becomes the item's recorded path once the run has found it its own. When a
// progress write finds the item Paused or removed it sends the id on `stop` and keeps going
// until its caller drops it.
[[nodiscard]] boost::asio::awaitable<std::expected<std::filesystem::path, DownloadItemError>> download_item(
    const Item& item, const Claim& claim, std::shared_ptr<ManagerShared> shared, runtime::Sender<ItemId> stop,
    DownloadOptions options = {});

}  // namespace download
