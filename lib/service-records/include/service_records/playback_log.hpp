// The player's log entries, bookmarks and the played/watched time of a playback.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.hpp"
#include "service_records/value_forms.hpp"

namespace service_records {

// One entry of the player's log, tagged by "type".
struct PlaybackLog {
  struct Playing {
    Instant timestamp;
    Duration position;
    // The default applies to entries built in code. The JSON field for this member is not marked
    // with_default, unlike `seekable` in ItemCfg.
    double rate = 1.0;
    friend bool operator==(const Playing&, const Playing&) = default;
  };
  struct Paused {
    Instant timestamp;
    Duration position;
    friend bool operator==(const Paused&, const Paused&) = default;
  };
  // Has the same members as Paused, so only the alternative held, or the "type" tag in JSON, tells
  // the two apart.
  struct Stopped {
    Instant timestamp;
    Duration position;
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  struct Seeking {
    Instant timestamp;
    Duration position;
    Duration target_position;
    friend bool operator==(const Seeking&, const Seeking&) = default;
  };
  using Entry = std::variant<Playing, Paused, Stopped, Seeking>;

  // A default-constructed log holds the first alternative: Playing, at the epoch, position zero,
  // rate 1.0. Reordering the variant's types changes that.
  Entry entry;

  // All four alternatives carry a timestamp and a position, so these two accessors make sense
  // whichever one is held. A new alternative needs both members too.
  Instant timestamp() const;
  Duration position() const;

  // Compares the held alternative first, then its members: a Paused and a Stopped with equal times
  // are different.
  friend bool operator==(const PlaybackLog&, const PlaybackLog&) = default;
};

struct Bookmark {
  std::optional<std::string> title;
  Duration pos;

  // Bookmark { title: Some("a"), pos: 30.0s }
  std::string debug() const;
  friend bool operator==(const Bookmark&, const Bookmark&) = default;
};

struct PlaybackProgress {
  Duration play_time;   // media time covered while playing
  // Playing 10 s of media at rate 1.25 adds 10 s to play_time and 10 / 1.25 = 8 s to watch_time.
  Duration watch_time;  // that time divided by the rate in force

  // PlaybackProgress { play_time: 10.0s, watch_time: 8.0s }
  std::string debug() const;
  friend bool operator==(const PlaybackProgress&, const PlaybackProgress&) = default;
};

// An object tagged by "type" (anywhere among its keys), or an array of the variant name followed
// by exactly the variant's fields.
[[nodiscard]] json::Result<PlaybackLog> deserialize_playback_log(json::Reader& r);
[[nodiscard]] json::Result<PlaybackLog> deserialize_playback_log(std::string_view text);

// A JSON array of bookmarks in object ({"title","pos"}) or array ([title, pos]) form.
[[nodiscard]] json::Result<std::vector<Bookmark>> read_bookmark_list(json::Reader& r);
[[nodiscard]] json::Result<std::vector<Bookmark>> read_bookmark_list(std::string_view text);
// [{"title":null,"pos":30.0},...]
std::string write_bookmark_list(const std::vector<Bookmark>& bookmarks);

[[nodiscard]] json::Result<PlaybackProgress> read_playback_progress(std::string_view text);
std::string write_playback_progress(const PlaybackProgress& progress);

}  // namespace service_records

// The timestamp names its codec because value_forms.hpp gives only Duration a default one. It is
// read as whole Unix seconds, so 100 is accepted and 100.5 is an error, while position takes
// fractions such as 12.5.
template <>
struct json::Fields<service_records::PlaybackLog::Playing> {
  using T = service_records::PlaybackLog::Playing;
  static constexpr std::string_view name = "Playing";
  static constexpr auto value = std::tuple{
      json::field("timestamp", &T::timestamp).with_codec(service_records::InstantCodec{}),
      json::field("position", &T::position),
      json::field("rate", &T::rate),
  };
};

template <>
struct json::Fields<service_records::PlaybackLog::Paused> {
  using T = service_records::PlaybackLog::Paused;
  static constexpr std::string_view name = "Paused";
  static constexpr auto value = std::tuple{
      json::field("timestamp", &T::timestamp).with_codec(service_records::InstantCodec{}),
      json::field("position", &T::position),
  };
};

template <>
struct json::Fields<service_records::PlaybackLog::Stopped> {
  using T = service_records::PlaybackLog::Stopped;
  static constexpr std::string_view name = "Stopped";
  static constexpr auto value = std::tuple{
      json::field("timestamp", &T::timestamp).with_codec(service_records::InstantCodec{}),
      json::field("position", &T::position),
  };
};

// Field order is also the array order after the variant name: ["Seeking",100,12.5,95] reads as
// timestamp 100, position 12.5 s and target 95 s. Swapping the two durations here would still
// read, with the values exchanged.
template <>
struct json::Fields<service_records::PlaybackLog::Seeking> {
  using T = service_records::PlaybackLog::Seeking;
  static constexpr std::string_view name = "Seeking";
  static constexpr auto value = std::tuple{
      json::field("timestamp", &T::timestamp).with_codec(service_records::InstantCodec{}),
      json::field("position", &T::position),
      json::field("targetPosition", &T::target_position),
  };
};

template <>
struct json::Variants<service_records::PlaybackLog::Entry> {
  using L = service_records::PlaybackLog;
  static constexpr std::string_view name = "PlaybackLog";
  // No alternative may have a field with this key, since the tag sits among the variant's own keys
  // in the object form.
  static constexpr std::string_view tag = "type";
  static constexpr bool accepts_array = true;  // ["Seeking",100,12.5,95]
  // These strings are the accepted tag values, so changing one stops existing entries from being
  // read.
  static constexpr auto value = std::tuple{
      json::alternative<L::Playing>("Playing"),
      json::alternative<L::Paused>("Paused"),
      json::alternative<L::Stopped>("Stopped"),
      json::alternative<L::Seeking>("Seeking"),
  };
};

template <>
struct json::Fields<service_records::Bookmark> {
  using T = service_records::Bookmark;
  static constexpr std::string_view name = "Bookmark";
  static constexpr bool accepts_array = true;
  // Keeps "title":null in the output for an untitled bookmark; without it the key would be left
  // out.
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("title", &T::title),
      json::field("pos", &T::pos),
  };
};

// Also the form of the "progress" value in offline log items, so a change here alters stored log
// files. Both times are numbers of seconds, and the array form is [playTime, watchTime], as in
// [10,8].
template <>
struct json::Fields<service_records::PlaybackProgress> {
  using T = service_records::PlaybackProgress;
  static constexpr std::string_view name = "PlaybackProgress";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{
      json::field("playTime", &T::play_time),
      json::field("watchTime", &T::watch_time),
  };
};
