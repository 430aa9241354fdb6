#include "service_records/finish_reason.hpp"

#include "base/try.hpp"

#include <algorithm>
#include <array>

#include "record_reading.hpp"

namespace service_records {
namespace {
constexpr std::array<std::string_view, 3> kNames{"Ended", "Error", "UserExited"};
}  // namespace

std::string_view to_string(PlaybackFinishReason reason) { return kNames[static_cast<std::size_t>(reason)]; }

std::expected<PlaybackFinishReason, json::Error> parse_finish_reason(std::string_view text) {
  const auto it = std::find(kNames.begin(), kNames.end(), text);
  if (it == kNames.end()) return std::unexpected(json::unknown_variant_of(text, kNames.data(), kNames.size()));
  return static_cast<PlaybackFinishReason>(it - kNames.begin());
}

}  // namespace service_records

json::Result<service_records::PlaybackFinishReason> json::Codec<service_records::PlaybackFinishReason>::read(json::Reader& r) {
  AGENT_ASSIGN_OR_RETURN(auto index, service_records::detail::read_unit_variant(r, service_records::kNames, "enum PlaybackFinishReason"));
  return static_cast<service_records::PlaybackFinishReason>(index);
}
