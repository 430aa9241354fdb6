// A reference to one subtitle track of a media item and its JSON form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"
#include "json/enum.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"
#include "service_records/value_forms.hpp"
#include "url/url.hpp"

namespace service_records {

// How the player treats a track when playback starts; an absent mode behaves as AutoSelect.
enum class SubtitleMode { AutoSelect, Showing, Hidden };

std::string_view to_string(SubtitleMode mode);  // "autoSelect", "showing", "hidden"

struct Subtitle {
  url::Url url;
  std::optional<std::string> language;
  std::optional<std::string> label;
  std::optional<SubtitleMode> mode;

  friend bool operator==(const Subtitle&, const Subtitle&) = default;
};

// Reads one subtitle: an object ("src" and "srclang" also name `url` and `language`) or an array
// of its values in field order with optional trailing values left off.
[[nodiscard]] json::Result<Subtitle> read_subtitle(json::Reader& r);
// Reads a JSON array of subtitles; the first bad element fails the whole list.
[[nodiscard]] json::Result<std::vector<Subtitle>> read_subtitle_list(json::Reader& r);
// Reads a whole text holding exactly one array (a content record's column).
[[nodiscard]] json::Result<std::vector<Subtitle>> read_subtitle_list(std::string_view text);

void write_subtitle(json::Writer& w, const Subtitle& subtitle);
void write_subtitle_list(json::Writer& w, const std::vector<Subtitle>& subtitles);
std::string serialize_subtitle(const Subtitle& subtitle);
std::string serialize_subtitle_list(const std::vector<Subtitle>& subtitles);

}  // namespace service_records

// The name as a string, or an object whose only key is the name with null as its value.
template <>
struct json::Enum<service_records::SubtitleMode> {
  using E = service_records::SubtitleMode;
  static constexpr std::string_view name = "SubtitleMode";
  static constexpr std::array value{json::name(E::AutoSelect, "autoSelect"),
                                    json::name(E::Showing, "showing"), json::name(E::Hidden, "hidden")};
};

// Absent values are left out on writing; the array form holds 1 to 4 values.
template <>
struct json::Fields<service_records::Subtitle> {
  using T = service_records::Subtitle;
  static constexpr std::string_view name = "Subtitle";
  static constexpr bool accepts_array = true;
  static constexpr std::size_t array_min = 1;
  static constexpr auto value = std::tuple{
      json::field("url", &T::url).alias("src").with_codec(service_records::UrlCodec{}),
      json::field("language", &T::language).alias("srclang"),
      json::field("label", &T::label),
      json::field("mode", &T::mode),
  };
};
