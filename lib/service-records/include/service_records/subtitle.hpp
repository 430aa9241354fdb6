// A reference to one subtitle track of a media item and its JSON form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"
#include "json/error.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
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
json::Result<Subtitle> read_subtitle(json::Reader& r);
// Reads a JSON array of subtitles; the first bad element fails the whole list.
json::Result<std::vector<Subtitle>> read_subtitle_list(json::Reader& r);
// Reads a whole text holding exactly one array (a content record's column).
json::Result<std::vector<Subtitle>> read_subtitle_list(std::string_view text);

void write_subtitle(json::Writer& w, const Subtitle& subtitle);
void write_subtitle_list(json::Writer& w, const std::vector<Subtitle>& subtitles);
std::string serialize_subtitle(const Subtitle& subtitle);
std::string serialize_subtitle_list(const std::vector<Subtitle>& subtitles);

}  // namespace service_records

// Lets records hold subtitle lists as plain fields.
template <>
struct json::Codec<service_records::Subtitle> {
  static json::Result<service_records::Subtitle> read(json::Reader& r) { return service_records::read_subtitle(r); }
  static void write(json::Writer& w, const service_records::Subtitle& s) { service_records::write_subtitle(w, s); }
};
