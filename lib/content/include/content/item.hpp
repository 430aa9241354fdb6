#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "content/ids.hpp"
#include "db_util/error.hpp"
#include "db_util/row.hpp"
#include "json/json.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "service_records/item_cfg.hpp"
#include "service_records/subtitle.hpp"
#include "service_records/value_forms.hpp"
#include "url/url.hpp"

namespace SQLite {
class Statement;
}

namespace content {

using service_records::Duration;
using service_records::Instant;

// One row of table `content`.
struct ContentItem {
  ItemId id;
  std::string key;  // always begins with "/"
  std::optional<url::Url> thumbnail_url;
  url::Url url;  // without query and fragment
  std::vector<service_records::Subtitle> subtitles;
  std::optional<json::Value> user_data;
  std::optional<Duration> duration;
  std::optional<Duration> last_played_time;
  std::optional<std::string> auth_key;  // the item's access token, opaque
  bool seekable = true;
  bool disable_playback_rate = false;
  bool use_bookmark_callback = false;
  Instant created_at;
  Instant modified_at;
  std::optional<Instant> last_synced_at;  // equal to modified_at when read from a row
  std::optional<std::uint64_t> size;      // bytes
  // The URL the medium was downloaded from, without query and fragment; none for a record filed
  // without one (or read from a table that predates the column).
  std::optional<url::Url> media_url;

  // Reads the statement's current row by column name. The first column that is missing, holds
  // another SQL type or fails to parse (URL, JSON) is the error.
  [[nodiscard]] static std::expected<ContentItem, db_util::Error> from_row(SQLite::Statement& row);
  // The same, with the statement's column names read once for all of its rows.
  [[nodiscard]] static std::expected<ContentItem, db_util::Error> from_row(SQLite::Statement& row,
                                                                           const db_util::ColumnNames& names);

  // The configuration with which the player opens the stored media.
  service_records::ItemCfg item_cfg() const;
};

// The JSON form of a content item for the web pages (its keys below); every key is written, absent
// values as null.
struct ContentOutput {
  std::int64_t id = 0;
  std::string key;
  std::optional<std::string> thumbnail_url;
  std::string url;  // the record's URL carrying its item configuration
  std::optional<std::uint64_t> size;
  std::optional<std::uint64_t> duration;          // microseconds
  std::optional<std::uint64_t> last_played_time;  // microseconds
  std::int64_t created_at = 0;                    // Unix milliseconds
  std::int64_t modified_at = 0;
  std::optional<std::int64_t> expires_on;  // the access token's expiry, Unix milliseconds

  static ContentOutput from_item(ContentItem item);

  void write(json::Writer& w) const;
  std::string to_json() const;

  friend bool operator==(const ContentOutput&, const ContentOutput&) = default;
};

// A list of items as the JSON array of their ContentOutput objects.
std::string to_json(const std::vector<ContentItem>& items);

// The longest duration the database can hold: whole microseconds in a signed 64-bit column.
inline constexpr std::uint64_t kMaxStoredSecs = INT64_MAX / 1'000'000;

// Whole microseconds, the rest dropped (the form the database stores); none for a duration
// whose microseconds do not fit the column.
std::optional<std::int64_t> to_stored_micros(Duration d);
Duration from_micros(std::uint64_t micros);

}  // namespace content

template <>
struct json::Fields<content::ContentOutput> {
  using T = content::ContentOutput;
  static constexpr std::string_view name = "ContentItem";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("id", &T::id),
      json::field("key", &T::key),
      json::field("thumbnailUrl", &T::thumbnail_url),
      json::field("url", &T::url),
      json::field("size", &T::size),
      json::field("duration", &T::duration),
      json::field("lastPlayedTime", &T::last_played_time),
      json::field("createdAt", &T::created_at),
      json::field("modifiedAt", &T::modified_at),
      json::field("expiresOn", &T::expires_on),
  };
};
