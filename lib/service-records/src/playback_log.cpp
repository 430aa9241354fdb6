/*
 * Gives playback logs, bookmarks and progress their JSON and debug forms. A log wraps a variant of
 * entry kinds: the JSON code reads the bare variant, and as_log wraps the result or passes its
 * error on. Overloads that take a Reader consume one value of a larger document, while those that
 * take text parse it whole.
 */
#include "service_records/playback_log.hpp"

#include <fmt/format.h>

#include "base/quote.hpp"

namespace service_records {

Instant PlaybackLog::timestamp() const {
  // This compiles only while each entry kind has a `timestamp` of the same type, so a new kind
  // needs one too.
  return std::visit([](const auto& e) { return e.timestamp; }, entry);
}

Duration PlaybackLog::position() const {
  return std::visit([](const auto& e) { return e.position; }, entry);
}

std::string Bookmark::debug() const {
  // Doubled braces print as single ones; the title shows as `Some("x")` or `None`.
  return fmt::format("Bookmark {{ title: {}, pos: {} }}",
                     title ? fmt::format("Some({})", base::debug_quote(*title)) : std::string("None"),
                     debug_duration(pos));
}

std::string PlaybackProgress::debug() const {
  return fmt::format("PlaybackProgress {{ play_time: {}, watch_time: {} }}", debug_duration(play_time),
                     debug_duration(watch_time));
}

namespace {
json::Result<PlaybackLog> as_log(json::Result<PlaybackLog::Entry> entry) {
  if (!entry) return std::unexpected(std::move(entry).error());
  return PlaybackLog{std::move(*entry)};
}
}  // namespace

json::Result<PlaybackLog> deserialize_playback_log(json::Reader& r) {
  return as_log(json::read<PlaybackLog::Entry>(r));
}

json::Result<PlaybackLog> deserialize_playback_log(std::string_view text) {
  return as_log(json::from_str<PlaybackLog::Entry>(text));
}

json::Result<std::vector<Bookmark>> read_bookmark_list(json::Reader& r) {
  return json::read<std::vector<Bookmark>>(r);
}

json::Result<std::vector<Bookmark>> read_bookmark_list(std::string_view text) {
  return json::from_str<std::vector<Bookmark>>(text);
}

std::string write_bookmark_list(const std::vector<Bookmark>& bookmarks) { return json::to_string(bookmarks); }

json::Result<PlaybackProgress> read_playback_progress(std::string_view text) {
  return json::from_str<PlaybackProgress>(text);
}

std::string write_playback_progress(const PlaybackProgress& progress) { return json::to_string(progress); }

}  // namespace service_records
