#include "subtitle/convert.hpp"

#include <exception>

#include "decode.hpp"
#include "subtitle/sami.hpp"
#include "subtitle/vtt.hpp"

namespace subtitle {

std::vector<SubtitleTrack> parse_subtitle_text(std::string_view text) {
  try {
    if (text.starts_with("WEBVTT")) return vtt::parse_vtt(text);
    if (text.starts_with("<SAMI>")) return sami::parse_sami(text);
    if (text.find("-->") != std::string_view::npos) return vtt::parse_vtt(text);
    return {};
  } catch (const std::exception&) {
    // Only allocation can fail here; the caller sees a failed conversion.
    return {};
  }
}

std::vector<SubtitleTrack> parse_subtitle_bytes(std::string_view bytes) {
  try {
    std::string storage;
    return parse_subtitle_text(decode::decode_bytes(bytes, storage));
  } catch (const std::exception&) {
    return {};
  }
}

std::vector<SubtitleTrack> parse_subtitle_bytes(std::span<const std::uint8_t> bytes) {
  return parse_subtitle_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace subtitle
