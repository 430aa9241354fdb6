/*
 * Converts a playback finish reason to its text name and back through the JSON library's enum
 * helpers.
 */
#include "service_records/finish_reason.hpp"

namespace service_records {

std::string_view to_string(PlaybackFinishReason reason) { return json::enum_name(reason); }

std::expected<PlaybackFinishReason, json::Error> parse_finish_reason(std::string_view text) {
  return json::parse_enum<PlaybackFinishReason>(text);
}

}  // namespace service_records
