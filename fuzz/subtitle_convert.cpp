// Arbitrary bytes through the conversion entry and the writer, and the same bytes
// handed straight to the parsers (which then see ill-formed UTF-8 too).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "subtitle/convert.hpp"
#include "subtitle/sami.hpp"
#include "subtitle/vtt.hpp"
#include "subtitle/webvtt.hpp"

namespace {

std::size_t write_all(const std::vector<subtitle::SubtitleTrack>& tracks) {
  std::size_t total = 0;
  for (const auto& track : tracks) {
    if (track.cues.empty()) __builtin_trap();  // every returned track holds a cue
    total += subtitle::write_webvtt(track).size();
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  volatile std::size_t sink = 0;
  const auto tracks = subtitle::parse_subtitle_bytes(bytes);
  sink = sink + write_all(tracks);
  // The streaming converter writes exactly what parsing and then writing the first track gives.
  const auto direct = subtitle::convert_to_webvtt(bytes);
  if (direct.has_value() != !tracks.empty()) __builtin_trap();
  if (direct && *direct != subtitle::write_webvtt(tracks.front())) __builtin_trap();
  sink = sink + write_all(subtitle::vtt::parse_vtt(bytes));
  sink = sink + write_all(subtitle::sami::parse_sami(bytes));
  (void)subtitle::vtt::parse_timestamp(bytes.substr(0, 32));
  return 0;
}
