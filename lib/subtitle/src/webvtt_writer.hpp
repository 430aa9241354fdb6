#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "subtitle/track.hpp"

namespace subtitle {

// Appends cues to WebVTT text one at a time; a cue without an id gets the number of its
// position among all cues written.
class WebVttWriter {
 public:
  // `expected_bytes`: room reserved at once, so that a large text is not copied as it grows.
  explicit WebVttWriter(std::size_t expected_bytes);

  void add(std::optional<std::string_view> id, Duration start, Duration end, std::string_view text);
  std::size_t cues() const { return cues_; }
  std::string take() && { return std::move(out_); }

 private:
  std::string out_;
  std::size_t cues_ = 0;
};

}  // namespace subtitle
