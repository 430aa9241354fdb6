/*
 * Turns a database row into an Item and an Item into the JSON handed out. Reading checks the
 * columns one after another and returns the first failure, so a caller gets either a whole item or
 * an error. Writing goes through PageItem, a flat copy with URLs and paths as strings and the time
 * in milliseconds; the single-item and list serializers share that step, so both give an item the
 * same shape.
 */
#include "download/item.hpp"

#include <limits>

#include <SQLiteCpp/Statement.h>

#include "base/file_name.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "db_util/row.hpp"
#include "json/json.hpp"

namespace download {

namespace {

using db_util::Error;

std::expected<std::chrono::system_clock::time_point, Error> created_at_from(std::int64_t seconds) {
  using namespace std::chrono;
  // The largest whole second the clock's duration can hold; with nanosecond ticks that is
  // 9223372036. The check must come before the conversion below, which would otherwise overflow.
  constexpr auto kMaxSeconds = duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
  if (seconds < 0 || seconds > kMaxSeconds)
    return std::unexpected(
        Error::column_decode("created_at", "time out of range: " + std::to_string(seconds)));
  return system_clock::time_point(duration_cast<system_clock::duration>(std::chrono::seconds(seconds)));
}

std::optional<url::Url> local_url_of(const std::filesystem::path& path, const Metadata& metadata) {
  // A relative path has no file URL, so the item keeps its path but gets no local URL.
  if (!path.is_absolute()) return std::nullopt;
  auto file = url::file_url_from_path(path);
  if (!file) return std::nullopt;
  return service_records::ItemCfg::append_to_url(*file, *metadata.item_cfg);
}

}  // namespace

std::expected<Item, Error> item_from_row(SQLite::Statement& statement) {
  db_util::Row row(statement);
  auto id = row.i64("id");
  if (!id) return std::unexpected(id.error());
  AGENT_ASSIGN_OR_RETURN(auto url_text, row.text("url"));
  auto url = url::Url::parse(url_text);
  if (!url) return std::unexpected(Error::column_decode("url", std::string(url.error().to_string())));
  auto path = row.optional_text("path");
  if (!path) return std::unexpected(path.error());
  AGENT_ASSIGN_OR_RETURN(auto metadata_text, row.text("metadata"));
  auto metadata = decode_stored_metadata(metadata_text);
  if (!metadata) return std::unexpected(Error::column_decode("metadata", metadata.error().to_string()));
  AGENT_ASSIGN_OR_RETURN(auto created, row.i64("created_at"));
  auto created_at = created_at_from(created);
  if (!created_at) return std::unexpected(created_at.error());
  AGENT_ASSIGN_OR_RETURN(auto status_text, row.text("status"));
  auto status = parse_item_status(status_text);
  if (!status) return std::unexpected(Error::column_decode("status", status.error()));
  AGENT_ASSIGN_OR_RETURN(auto downloaded, row.optional_i64("downloaded"));
  AGENT_ASSIGN_OR_RETURN(auto filesize, row.optional_i64("filesize"));

  Item item{
      .id = ItemId{*id},
      .url = std::move(*url),
      .local_url = std::nullopt,
      .path = std::nullopt,
      .metadata = std::move(*metadata),
      .created_at = *created_at,
      .status = *status,
      .progress = std::nullopt,
  };
  // Runs after the item is built because the metadata has been moved into it; only item.metadata
  // still holds the value.
  if (*path) {
    item.path = std::filesystem::path(**path);
    item.local_url = local_url_of(*item.path, item.metadata);
  }
  // Progress needs both columns: if either is NULL the item has none, and resume_offset then
  // starts the download from 0.
  if (downloaded && filesize)
    item.progress = Progress{static_cast<std::uint64_t>(*downloaded), static_cast<std::uint64_t>(*filesize)};
  return item;
}

// Builds the name from the id and the URL's extension, after dropping a trailing ".drm": for id 7,
// "/a/clip.webm.drm" gives "7.webm" and "/a/clip" gives "7.mp4". The dot is looked for only after
// the last slash, so a dot in a directory name is not taken for an extension.
std::string Item::file_name() const {
  std::string_view path = url.pathname();
  if (path.ends_with(".drm")) path.remove_suffix(4);
  auto slash = path.rfind('/');
  std::string_view segment = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = segment.rfind('.');
  std::string_view extension = dot == std::string_view::npos ? "mp4" : segment.substr(dot + 1);
  // An extension too long for a file name is cut; the id in front keeps the name the item's own.
  const std::string name = id.to_string() + "." + std::string(extension);
  return std::string(base::utf8_prefix(name, base::kMaxFileNameBytes));
}

// Rounds to the nearest millisecond, halves away from zero: 1.5 ms truncates to 1 with 0.5 left
// over and becomes 2, while -1.5 ms becomes -2. The remainder is taken once, before any
// adjustment, so at most one of the two corrections applies.
std::int64_t unix_millis(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since = t.time_since_epoch();
  auto millis = duration_cast<milliseconds>(since);  // truncates toward zero
  const auto rest = since - duration_cast<system_clock::duration>(millis);
  const auto half = duration_cast<system_clock::duration>(microseconds(500));
  if (rest >= half) millis += milliseconds(1);
  if (rest <= -half) millis -= milliseconds(1);
  return millis.count();
}

PageItem PageItem::from_item(const Item& item) {
  return PageItem{
      .id = item.id.value,
      .url = std::string(item.url.href()),
      .local_url = item.local_url ? std::optional<std::string>(item.local_url->href()) : std::nullopt,
      .path = item.path ? std::optional<std::string>(item.path->string()) : std::nullopt,
      .metadata = PageMetadata{item.metadata.item_cfg},
      .created_at = unix_millis(item.created_at),
      .status = item.status,
      .progress = item.progress};
}

// Readers tell the two numbers apart by position alone, so the order must stay: 512 of 2048 bytes
// is written as [512,2048].
void ProgressPairCodec::write(json::Writer& w, const Progress& progress) {
  w.begin_array();
  w.u64(progress.downloaded);
  w.u64(progress.filesize);
  w.end_array();
}

void write_item(json::Writer& w, const Item& item) { json::write(w, PageItem::from_item(item)); }

std::string serialize_item(const Item& item) {
  json::Writer w;
  write_item(w, item);
  return std::move(w).str();
}

std::string serialize_item_list(const std::vector<Item>& items) {
  json::Writer w;
  w.begin_array();
  for (const auto& item : items) write_item(w, item);
  w.end_array();
  return std::move(w).str();
}

std::string serialize_item_status(ItemStatus status) {
  json::Writer w;
  w.string(to_string(status));
  return std::move(w).str();
}

}  // namespace download
