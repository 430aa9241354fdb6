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
[[nodiscard]] std::expected<PlaybackFinishReason, json::Error> parse_finish_reason(std::string_view text);

}  // namespace service_records

// JSON: the name as a string, or an object whose only key is the name with null as its value.
template <>
struct json::Enum<service_records::PlaybackFinishReason> {
  using E = service_records::PlaybackFinishReason;
  static constexpr std::string_view name = "PlaybackFinishReason";
  static constexpr std::array value{json::name(E::Ended, "Ended"), json::name(E::Error, "Error"),
                                    json::name(E::UserExited, "UserExited")};
};
