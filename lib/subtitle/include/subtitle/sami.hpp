#pragma once

#include <string_view>
#include <vector>

#include "subtitle/track.hpp"

namespace subtitle::sami {

// One track per caption class that got at least one cue, in the order the classes
// first appeared (style rules first). Never fails; unusable input gives fewer tracks.
std::vector<SubtitleTrack> parse_sami(std::string_view text);

}  // namespace subtitle::sami
