#pragma once

// The cue texts and labels one parse may produce. The steps of a cue with inline
// timestamps, and the title copied into the track of every class, grow with the
// square of a crafted input; past the budget a parse gives no track (a failed
// conversion) instead of exhausting memory. Real files stay far below it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "subtitle/track.hpp"

namespace subtitle {

// Room for real files (inline-timestamp steps repeat their text a few times) on top
// of a fixed allowance.
inline std::size_t text_budget(std::size_t input_bytes) {
  constexpr std::size_t kAllowance = std::size_t{64} << 20;
  constexpr std::size_t kPerInputByte = 8;
  return input_bytes > (SIZE_MAX - kAllowance) / kPerInputByte ? SIZE_MAX
                                                               : kAllowance + input_bytes * kPerInputByte;
}

class TextBudget {
 public:
  explicit TextBudget(std::size_t limit) : left_(limit) {}

  // False, and exhausted from then on, when `bytes` do not fit.
  bool spend(std::size_t bytes) {
    if (exhausted_ || bytes > left_) {
      exhausted_ = true;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  bool exhausted() const { return exhausted_; }

 private:
  std::size_t left_;
  bool exhausted_ = false;
};

// first_track_webvtt: write_webvtt of the first track the parser gives, made without a cue list;
// absent when the parser gives no track.
namespace vtt {
std::vector<SubtitleTrack> parse_vtt(std::string_view text, std::size_t budget);
std::optional<std::string> first_track_webvtt(std::string_view text, std::size_t budget);
}  // namespace vtt
namespace sami {
std::vector<SubtitleTrack> parse_sami(std::string_view text, std::size_t budget);
std::optional<std::string> first_track_webvtt(std::string_view text, std::size_t budget);
}  // namespace sami

}  // namespace subtitle
