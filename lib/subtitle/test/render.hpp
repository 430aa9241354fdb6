#pragma once

// Renders tracks as one comparable text: a header line per track with its mime,
// language and label ("-" when absent), then the track as WebVTT.

#include <string>
#include <vector>

#include "subtitle/track.hpp"
#include "subtitle/webvtt.hpp"

namespace subtitle::testing {

inline std::string render(const std::vector<SubtitleTrack>& tracks) {
  std::string out;
  for (const auto& t : tracks) {
    out += "# " + t.mime + " lang=" + t.language.value_or("-") + " label=" + t.label.value_or("-") + "\n";
    out += write_webvtt(t);
  }
  return out;
}

}  // namespace subtitle::testing
