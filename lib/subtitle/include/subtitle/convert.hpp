#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/track.hpp"

namespace subtitle {

// The whole body of a subtitle file in any common charset. An empty result means
// the bytes hold no usable subtitle; nothing throws.
std::vector<SubtitleTrack> parse_subtitle_bytes(std::span<const std::uint8_t> bytes);
std::vector<SubtitleTrack> parse_subtitle_bytes(std::string_view bytes);

// write_webvtt of the first track parse_subtitle_bytes gives, absent when it gives none; made
// without the tracks, so that a large file costs little more than its text.
std::optional<std::string> convert_to_webvtt(std::string_view bytes);

// Already decoded UTF-8 text: picks WebVTT/SubRip or SAMI by its beginning.
std::vector<SubtitleTrack> parse_subtitle_text(std::string_view text);

}  // namespace subtitle
