// One download item as read back from the queue, its file name and its JSON form for pages.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db_util/error.hpp"
#include "download/item_id.hpp"
#include "download/metadata.hpp"
#include "json/writer.hpp"
#include "url/url.hpp"

namespace SQLite {
class Statement;
}

namespace download {

struct Progress {
  std::uint64_t downloaded = 0;
  std::uint64_t filesize = 0;
  friend bool operator==(const Progress&, const Progress&) = default;
};

struct Item {
  ItemId id;
  url::Url url;
  // The file URL of `path` carrying the item configuration; only for an absolute path.
  std::optional<url::Url> local_url;
  std::optional<std::filesystem::path> path;
  Metadata metadata;  // always holds an item configuration
  std::chrono::system_clock::time_point created_at;
  ItemStatus status = ItemStatus::Pending;
  // Present exactly when the row holds both a downloaded count and a file size.
  std::optional<Progress> progress;

  // The download's file name in the content directory: "{id}.{extension of the URL path}",
  // a trailing ".drm" dropped first, "mp4" when the last segment has no dot.
  std::string file_name() const;

  friend bool operator==(const Item&, const Item&) = default;
};

// Decodes the current row of a `SELECT *`/`RETURNING *` statement; the error names the column.
[[nodiscard]] std::expected<Item, db_util::Error> item_from_row(SQLite::Statement& row);

// The page form of an item (its keys below), every key written, absent values as null. The
// metadata is written without its access token. Cannot fail: the time type's range fits in
// milliseconds.
struct PageItem {
  std::int64_t id = 0;
  std::string url;
  std::optional<std::string> local_url;
  std::optional<std::string> path;
  PageMetadata metadata;
  std::int64_t created_at = 0;  // Unix milliseconds
  ItemStatus status = ItemStatus::Pending;
  std::optional<Progress> progress;  // [downloaded, filesize]

  static PageItem from_item(const Item& item);
};

// A progress as the pair [downloaded, filesize]. Written only: `read` names the value type for
// the field and is never defined, so a read of the page form fails to link.
struct ProgressPairCodec {
  [[nodiscard]] static json::Result<Progress> read(json::Reader& r);
  static void write(json::Writer& w, const Progress& progress);
};

void write_item(json::Writer& w, const Item& item);
std::string serialize_item(const Item& item);
std::string serialize_item_list(const std::vector<Item>& items);
// "\"Pending\"" and so on.
std::string serialize_item_status(ItemStatus status);

// Milliseconds since 1970, half a millisecond or more rounded away from 1970.
std::int64_t unix_millis(std::chrono::system_clock::time_point t);

}  // namespace download

template <>
struct json::Fields<download::PageItem> {
  using T = download::PageItem;
  static constexpr std::string_view name = "DownloadItem";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("id", &T::id),
      json::field("url", &T::url),
      json::field("localUrl", &T::local_url),
      json::field("path", &T::path),
      json::field("metadata", &T::metadata),
      json::field("createdAt", &T::created_at),
      json::field("status", &T::status),
      json::field("progress", &T::progress).with_codec(download::ProgressPairCodec{}),
  };
};
