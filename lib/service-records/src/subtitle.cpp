/*
 * Reads and writes single subtitles and lists of them through the generic JSON functions. The
 * forms that take a Reader or Writer handle one value inside a larger document and leave the
 * surrounding syntax to the caller, while the string forms deal with a complete text.
 */
#include "service_records/subtitle.hpp"

#include "json/json.hpp"

namespace service_records {

std::string_view to_string(SubtitleMode mode) { return json::enum_name(mode); }

json::Result<Subtitle> read_subtitle(json::Reader& r) { return json::read<Subtitle>(r); }

json::Result<std::vector<Subtitle>> read_subtitle_list(json::Reader& r) {
  return json::read<std::vector<Subtitle>>(r);
}

json::Result<std::vector<Subtitle>> read_subtitle_list(std::string_view text) {
  return json::from_str<std::vector<Subtitle>>(text);
}

void write_subtitle(json::Writer& w, const Subtitle& subtitle) { json::write(w, subtitle); }

void write_subtitle_list(json::Writer& w, const std::vector<Subtitle>& subtitles) {
  json::write(w, subtitles);
}

std::string serialize_subtitle(const Subtitle& subtitle) { return json::to_string(subtitle); }

std::string serialize_subtitle_list(const std::vector<Subtitle>& subtitles) {
  return json::to_string(subtitles);
}

}  // namespace service_records
