#include "service_records/playback_log.hpp"

#include "base/try.hpp"

#include "base/quote.hpp"

#include <array>

#include <fmt/format.h>

#include "record_reading.hpp"

namespace service_records {
namespace {

constexpr std::array<std::string_view, 4> kVariantNames{"Playing", "Paused", "Stopped", "Seeking"};

// The fields after the variant name in the array form, e.g. ["Seeking",100,12.5,95].
template <class Entry>
json::Result<PlaybackLog> read_array_fields(json::Reader& r, std::string_view name) {
  constexpr bool kThird = !std::is_same_v<Entry, PlaybackLog::Paused> && !std::is_same_v<Entry, PlaybackLog::Stopped>;
  constexpr std::size_t kFields = kThird ? 3 : 2;
  const std::string expected = fmt::format("tuple variant PlaybackLog::{} with {} elements", name, kFields);
  Entry entry{};
  for (std::size_t i = 0; i < kFields; ++i) {
    AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) {
      AGENT_TRY(r.end_array());
      return std::unexpected(r.fix(json::invalid_length(i, expected)));
    }
    json::Result<void> field;
    if (i == 0) {
      auto t = read_instant(r);
      if (t) entry.timestamp = *t;
      else field = std::unexpected(std::move(t).error());
    } else if (i == 1) {
      auto d = read_duration_secs(r);
      if (d) entry.position = *d;
      else field = std::unexpected(std::move(d).error());
    } else if constexpr (std::is_same_v<Entry, PlaybackLog::Playing>) {
      auto rate = r.read_f64("f64");
      if (rate) entry.rate = *rate;
      else field = std::unexpected(std::move(rate).error());
    } else if constexpr (std::is_same_v<Entry, PlaybackLog::Seeking>) {
      auto d = read_duration_secs(r);
      if (d) entry.target_position = *d;
      else field = std::unexpected(std::move(d).error());
    }
    AGENT_TRY(detail::at_index(std::move(field), i + 1));
  }
  AGENT_TRY(detail::end_fixed_array(r, kFields, expected));
  return PlaybackLog{entry};
}

json::Result<PlaybackLog> read_array_form(json::Reader& r) {
  AGENT_TRY(r.begin_array("internally tagged enum PlaybackLog"));
  AGENT_ASSIGN_OR_RETURN(auto more, r.next_element());
  if (!more) {
    AGENT_TRY(r.end_array());
    return std::unexpected(r.fix(json::invalid_length(0, "tuple variant of PlaybackLog")));
  }
  AGENT_ASSIGN_OR_RETURN(auto index, detail::read_variant_name(r, kVariantNames));
  switch (index) {
    case 0: return read_array_fields<PlaybackLog::Playing>(r, kVariantNames[0]);
    case 1: return read_array_fields<PlaybackLog::Paused>(r, kVariantNames[1]);
    case 2: return read_array_fields<PlaybackLog::Stopped>(r, kVariantNames[2]);
    default: return read_array_fields<PlaybackLog::Seeking>(r, kVariantNames[3]);
  }
}

}  // namespace

Instant PlaybackLog::timestamp() const {
  return std::visit([](const auto& e) { return e.timestamp; }, entry);
}

Duration PlaybackLog::position() const {
  return std::visit([](const auto& e) { return e.position; }, entry);
}

std::string Bookmark::debug() const {
  return fmt::format("Bookmark {{ title: {}, pos: {} }}",
                     title ? fmt::format("Some({})", base::debug_quote(*title)) : std::string("None"),
                     debug_duration(pos));
}

std::string PlaybackProgress::debug() const {
  return fmt::format("PlaybackProgress {{ play_time: {}, watch_time: {} }}", debug_duration(play_time),
                     debug_duration(watch_time));
}

json::Result<PlaybackLog> deserialize_playback_log(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == json::Kind::Array) return read_array_form(r);
  AGENT_ASSIGN_OR_RETURN(auto entry, json::read<PlaybackLog::Entry>(r));
  return PlaybackLog{std::move(entry)};
}

json::Result<PlaybackLog> deserialize_playback_log(std::string_view text) {
  return detail::read_whole(text, [](json::Reader& r) { return deserialize_playback_log(r); });
}

json::Result<std::vector<Bookmark>> read_bookmark_list(json::Reader& r) { return json::read<std::vector<Bookmark>>(r); }

json::Result<std::vector<Bookmark>> read_bookmark_list(std::string_view text) {
  return json::from_str<std::vector<Bookmark>>(text);
}

std::string write_bookmark_list(const std::vector<Bookmark>& bookmarks) { return json::to_string(bookmarks); }

json::Result<PlaybackProgress> read_playback_progress(std::string_view text) {
  return json::from_str<PlaybackProgress>(text);
}

std::string write_playback_progress(const PlaybackProgress& progress) { return json::to_string(progress); }

}  // namespace service_records
