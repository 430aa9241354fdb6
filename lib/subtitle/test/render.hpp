#pragma once

// Renders tracks as one comparable text: a header line per track with its mime,
// language and label ("-" when absent), then the track as WebVTT with its cue texts as the
// parser made them (the writer's escapes are its own tests' business).

#include <string>
#include <vector>

#include "subtitle/track.hpp"
#include "webvtt_writer.hpp"

namespace subtitle::testing {

inline std::string render(const std::vector<SubtitleTrack>& tracks) {
  std::string out;
  for (const auto& t : tracks) {
    out += "# " + t.mime + " lang=" + t.language.value_or("-") + " label=" + t.label.value_or("-") + "\n";
    out += write_webvtt(t, TextForm::WebVtt);
  }
  return out;
}

}  // namespace subtitle::testing
