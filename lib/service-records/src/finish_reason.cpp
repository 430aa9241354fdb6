#include "service_api/finish_reason.hpp"

#include <algorithm>
#include <array>

#include "record_reading.hpp"

namespace service_api {
namespace {
constexpr std::array<std::string_view, 3> kNames{"Ended", "Error", "UserExited"};
}  // namespace

std::string_view to_string(PlaybackFinishReason reason) { return kNames[static_cast<std::size_t>(reason)]; }

std::expected<PlaybackFinishReason, json::Error> parse_finish_reason(std::string_view text) {
  const auto it = std::find(kNames.begin(), kNames.end(), text);
  if (it == kNames.end()) return std::unexpected(json::unknown_variant_of(text, kNames.data(), kNames.size()));
  return static_cast<PlaybackFinishReason>(it - kNames.begin());
}

}  // namespace service_api

json::Result<service_api::PlaybackFinishReason> json::Codec<service_api::PlaybackFinishReason>::read(json::Reader& r) {
  auto index = service_api::detail::read_unit_variant(r, service_api::kNames, "enum PlaybackFinishReason");
  if (!index) return std::unexpected(std::move(index).error());
  return static_cast<service_api::PlaybackFinishReason>(*index);
}
