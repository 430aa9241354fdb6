/*
 * Turns rows of the content table into ContentItem values, and those into the player config and
 * the JSON output. Both from_row overloads end in read_item, which stops at the first column that
 * fails and reports it by name. From there item_cfg derives the config, and
 * ContentOutput::from_item uses that config to extend the media URL and find the expiry time.
 * Times are stored as whole seconds and durations as microseconds; the output has milliseconds and
 * microseconds, so the small helpers here do the conversions and range checks.
 */
#include "content/item.hpp"

#include <chrono>

#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "base/try.hpp"
#include "content/access_token.hpp"
#include "db_util/row.hpp"

namespace content {

namespace {

using db_util::Error;

// Text that does not parse becomes a ColumnDecode error, the kind for which ContentManager::list
// leaves out one row instead of failing as a whole.
std::expected<url::Url, Error> parse_url(std::string_view column, const std::string& text) {
  auto u = url::Url::parse(text);
  if (!u) return std::unexpected(Error::column_decode(std::string(column), u.error().debug()));
  return std::move(*u);
}

std::expected<std::optional<Duration>, Error> micros_column(const db_util::Row& row,
                                                            std::string_view column) {
  AGENT_ASSIGN_OR_RETURN(auto v, row.optional_i64(column));
  // Earlier versions could store an overflowed, negative count; such a value is no position
  // at all, and the rest of the row stays readable.
  if (!v || *v < 0) return std::optional<Duration>{};
  return std::optional<Duration>{from_micros(static_cast<std::uint64_t>(*v))};
}

// NULL takes the caller's default; any stored number other than 0 counts as true.
std::expected<bool, Error> flag_column(const db_util::Row& row, std::string_view column, bool when_null) {
  AGENT_ASSIGN_OR_RETURN(auto v, row.optional_i64(column));
  return v ? *v != 0 : when_null;
}

std::expected<Instant, Error> time_column(const db_util::Row& row, std::string_view column) {
  AGENT_ASSIGN_OR_RETURN(auto v, row.i64(column));
  auto t = service_records::instant_from_unix_secs(v);
  // A count of seconds that Instant cannot hold is an error of this column, not a clamped time.
  if (!t) {
    return std::unexpected(
        Error::column_decode(std::string(column), fmt::format("time out of range: {}", v)));
  }
  return *t;
}

// Nearest, halves up.
std::uint64_t rounded_micros(Duration d) { return d.secs * 1'000'000 + (d.nanos + 500) / 1000; }

// Rounds to the nearest millisecond, halves up, on both sides of 1970. 1,500,000 ns is shifted to
// 2,000,000 and gives 2. For -1,700,000 ns the shifted value is -1,200,000; division truncates
// toward zero to -1, and the negative remainder takes it down to -2.
std::int64_t unix_millis(Instant t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  auto shifted = ns + 500'000;
  auto ms = shifted / 1'000'000;
  if (shifted % 1'000'000 < 0) --ms;  // floor for times before 1970
  return ms;
}

}  // namespace

std::optional<std::int64_t> to_stored_micros(Duration d) {
  // Tested before the multiplication, so that a huge number of seconds is refused instead of
  // wrapping round to a small count that would pass the next test.
  if (d.secs > kMaxStoredSecs) return std::nullopt;
  const std::uint64_t micros = d.secs * 1'000'000 + d.nanos / 1000;
  // The fraction added to the largest allowed seconds can still pass what a signed column holds.
  if (micros > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(micros);
}

// The inverse of to_stored_micros, down to the microsecond: 1,500,000 gives 1 s and 500,000,000
// ns. The remainder is below 1,000,000, so its product with 1000 fits 32 bits.
Duration from_micros(std::uint64_t micros) {
  return Duration{micros / 1'000'000, static_cast<std::uint32_t>(micros % 1'000'000) * 1000u};
}

namespace {

std::expected<ContentItem, Error> read_item(const db_util::Row& row) {
  AGENT_ASSIGN_OR_RETURN(const std::int64_t id, row.i64("id"));
  AGENT_ASSIGN_OR_RETURN(std::string key, row.text("key"));
  // Keys are handed out with a leading slash whatever the table holds: "a.mp4" reads as "/a.mp4".
  // An empty key becomes "/".
  if (!key.starts_with('/')) key.insert(key.begin(), '/');

  std::optional<url::Url> thumbnail;
  AGENT_ASSIGN_OR_RETURN(const std::optional<std::string> thumbnail_text, row.optional_text("thumbnail_url"));
  if (thumbnail_text) {
    AGENT_ASSIGN_OR_RETURN(thumbnail, parse_url("thumbnail_url", *thumbnail_text));
  }

  AGENT_ASSIGN_OR_RETURN(const std::string url_text, row.text("url"));
  AGENT_ASSIGN_OR_RETURN(auto media, parse_url("url", url_text));

  ContentItem item{.id = ItemId(id),
                   .key = std::move(key),
                   .thumbnail_url = std::move(thumbnail),
                   .url = std::move(media)};

  AGENT_ASSIGN_OR_RETURN(const std::optional<std::string> subtitles, row.optional_text("subtitles"));
  if (subtitles) {
    auto list = service_records::read_subtitle_list(*subtitles);
    if (!list) return std::unexpected(Error::column_decode("subtitles", list.error().to_string()));
    item.subtitles = std::move(*list);
  }

  AGENT_ASSIGN_OR_RETURN(const std::optional<std::string> user_data, row.optional_text("user_data"));
  if (user_data) {
    auto value = json::parse(*user_data);
    if (!value) return std::unexpected(Error::column_decode("user_data", value.error().to_string()));
    item.user_data = std::move(*value);
  }

  AGENT_ASSIGN_OR_RETURN(item.duration, micros_column(row, "duration"));
  AGENT_ASSIGN_OR_RETURN(item.last_played_time, micros_column(row, "last_played_time"));
  AGENT_ASSIGN_OR_RETURN(item.auth_key, row.optional_text("auth_key"));
  AGENT_ASSIGN_OR_RETURN(item.seekable, flag_column(row, "seekable", true));
  AGENT_ASSIGN_OR_RETURN(item.disable_playback_rate, flag_column(row, "disable_playback_rate", false));
  AGENT_ASSIGN_OR_RETURN(item.use_bookmark_callback, flag_column(row, "use_bookmark_callback", false));
  AGENT_ASSIGN_OR_RETURN(item.created_at, time_column(row, "created_at"));
  AGENT_ASSIGN_OR_RETURN(item.modified_at, time_column(row, "modified_at"));
  // There is no column read for this; the last change stands in for the last sync.
  item.last_synced_at = item.modified_at;

  AGENT_ASSIGN_OR_RETURN(const std::optional<std::int64_t> size, row.optional_i64("size"));
  if (size) {
    // Checked before the cast to unsigned, which would turn -1 into an enormous size.
    if (*size < 0)
      return std::unexpected(Error::column_decode("size", fmt::format("negative size {}", *size)));
    item.size = static_cast<std::uint64_t>(*size);
  }

  // Tables whose later migrations did not run lack the column; their rows stay readable.
  if (row.index("media_url")) {
    AGENT_ASSIGN_OR_RETURN(const std::optional<std::string> media_url_text, row.optional_text("media_url"));
    if (media_url_text) {
      AGENT_ASSIGN_OR_RETURN(item.media_url, parse_url("media_url", *media_url_text));
    }
  }
  return item;
}

}  // namespace

std::expected<ContentItem, Error> ContentItem::from_row(SQLite::Statement& statement) {
  return read_item(db_util::Row(statement));
}

// For callers that read many rows: the column names are taken from the statement once and passed
// in for each row, as ContentManager::list does.
std::expected<ContentItem, Error> ContentItem::from_row(SQLite::Statement& statement,
                                                        const db_util::ColumnNames& names) {
  return read_item(db_util::Row(statement, names));
}

service_records::ItemCfg ContentItem::item_cfg() const {
  std::optional<AccessTokenClaims> claims;
  // Without a key, or when read_access_token yields no claims, the config has neither DRM data nor
  // an expiry time. The user data travels inside the DRM part, so it is left out then too.
  if (auth_key) claims = read_access_token(*auth_key);

  service_records::ItemCfg cfg;
  if (claims) {
    cfg.drm = service_records::DrmCfg{claims->app_id, claims->user_id, user_data, claims->env};
  }
  service_records::MetadataCfg metadata;
  // The title is what follows the last slash: "/shows/a.mp4" gives "a.mp4". For a key without a
  // slash rfind returns npos, and npos + 1 wraps to 0, so the whole key is taken.
  metadata.title = key.substr(key.rfind('/') + 1);
  metadata.artwork_url = thumbnail_url;
  if (claims) metadata.expires_on = claims->expires_on;
  metadata.last_played_time = last_played_time;
  metadata.duration = duration;
  cfg.metadata = std::move(metadata);
  cfg.subtitles = subtitles;
  cfg.seekable = seekable;
  cfg.disable_playback_rate = disable_playback_rate;
  cfg.use_bookmark_callback = use_bookmark_callback;
  return cfg;
}

ContentOutput ContentOutput::from_item(ContentItem item) {
  // Must come before the key is moved out below, since item_cfg takes the title from it.
  auto cfg = item.item_cfg();
  ContentOutput out;
  out.id = item.id.value();
  out.key = std::move(item.key);
  if (item.thumbnail_url) out.thumbnail_url = std::string(item.thumbnail_url->href());
  out.url = std::string(service_records::ItemCfg::append_to_url(item.url, cfg).href());
  out.size = item.size;
  if (item.duration) out.duration = rounded_micros(*item.duration);
  if (item.last_played_time) out.last_played_time = rounded_micros(*item.last_played_time);
  out.created_at = unix_millis(item.created_at);
  out.modified_at = unix_millis(item.modified_at);
  if (cfg.metadata && cfg.metadata->expires_on) out.expires_on = unix_millis(*cfg.metadata->expires_on);
  return out;
}

void ContentOutput::write(json::Writer& w) const { json::write(w, *this); }

std::string ContentOutput::to_json() const { return json::to_string(*this); }

std::string to_json(const std::vector<ContentItem>& items) {
  json::Writer w;
  w.begin_array();
  // from_item takes its item by value, so each one is copied and the caller's list stays as it
  // was.
  for (const auto& item : items) ContentOutput::from_item(item).write(w);
  w.end_array();
  return std::move(w).str();
}

}  // namespace content
