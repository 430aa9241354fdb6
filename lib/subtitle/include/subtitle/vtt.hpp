#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "subtitle/track.hpp"

// WebVTT and SubRip share one block parser.
namespace subtitle::vtt {

// Zero or one track; an input without a usable cue gives none.
std::vector<SubtitleTrack> parse_vtt(std::string_view text);

// "hh:mm:ss.mmm", "mm:ss,mmm" and the like; absent when the text is no timestamp.
std::optional<Duration> parse_timestamp(std::string_view text);

}  // namespace subtitle::vtt
