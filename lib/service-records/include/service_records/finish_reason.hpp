// Why a playback ended, as reports, stored offline logs and the stream-close route name it.
#pragma once

#include <expected>
#include <string_view>

#include "json/json.hpp"

namespace service_records {

enum class PlaybackFinishReason { Ended, Error, UserExited };

std::string_view to_string(PlaybackFinishReason reason);  // "Ended", "Error", "UserExited"

// The plain-text form (a query value): exactly one of the three names, else the unknown-variant
// error that lists them.
std::expected<PlaybackFinishReason, json::Error> parse_finish_reason(std::string_view text);

}  // namespace service_records

// JSON: the name as a string, or an object whose only key is the name with null as its value.
template <>
struct json::Codec<service_records::PlaybackFinishReason> {
  static json::Result<service_records::PlaybackFinishReason> read(json::Reader& r);
  static void write(json::Writer& w, service_records::PlaybackFinishReason v) { w.string(service_records::to_string(v)); }
};
