#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/duration.hpp"

namespace subtitle {

// A time offset from the beginning of the media.
using Duration = base::Duration;

struct Cue {
  std::string text;               // lines joined with "\n", no trailing line feed
  std::optional<std::string> id;  // absent: the writer numbers the cue
  Duration start;
  Duration end;

  friend bool operator==(const Cue&, const Cue&) = default;
};

struct SubtitleTrack {
  std::string mime;  // "text/vtt", "application/x-subrip" or "application/x-sami"
  std::vector<Cue> cues;
  std::optional<std::string> label;
  std::optional<std::string> language;

  friend bool operator==(const SubtitleTrack&, const SubtitleTrack&) = default;
};

}  // namespace subtitle
