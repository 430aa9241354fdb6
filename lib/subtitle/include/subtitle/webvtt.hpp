#pragma once

#include <string>

#include "subtitle/track.hpp"

namespace subtitle {

// The cues of one track as WebVTT text; mime, label and language are not written.
std::string write_webvtt(const SubtitleTrack& track);

}  // namespace subtitle
