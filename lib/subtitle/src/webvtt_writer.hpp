#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cue_text.hpp"
#include "subtitle/track.hpp"

namespace subtitle {

// Appends cues to WebVTT text one at a time; a cue without an id gets the number of its
// position among all cues written.
class WebVttWriter {
 public:
  // `expected_bytes`: room reserved at once, so that a large text is not copied as it grows;
  // `form`: what the cue texts are written in.
  WebVttWriter(std::size_t expected_bytes, TextForm form);

  void add(std::optional<std::string_view> id, Duration start, Duration end, std::string_view text);
  std::size_t cues() const { return cues_; }
  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
  TextForm form_;
  std::size_t cues_ = 0;
};

// write_webvtt with the cue texts taken to be in `form`, whatever the track's source.
std::string write_webvtt(const SubtitleTrack& track, TextForm form);

}  // namespace subtitle
