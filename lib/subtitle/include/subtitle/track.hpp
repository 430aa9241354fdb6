#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace subtitle {

// A time offset from the beginning of the media.
struct Duration {
  std::uint64_t secs = 0;
  std::uint32_t nanos = 0;  // always below one second

  static constexpr Duration from_millis(std::uint64_t ms) {
    return {ms / 1000, static_cast<std::uint32_t>(ms % 1000) * 1'000'000u};
  }

  friend constexpr auto operator<=>(const Duration&, const Duration&) = default;
};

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
