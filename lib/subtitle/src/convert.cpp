/*
 * Turns the bytes of a subtitle file into tracks, or straight into WebVTT text. The bytes are
 * decoded to UTF-8 first, then format_of picks the parser from the decoded text. convert_to_webvtt
 * takes the same route but ends in the first_track_webvtt functions, which build no cue list. A
 * std::exception on the way ends as an empty result.
 */
#include "subtitle/convert.hpp"

#include <exception>

#include "budget.hpp"
#include "decode.hpp"
#include "subtitle/sami.hpp"
#include "subtitle/vtt.hpp"

namespace subtitle {

namespace {

enum class Format { Vtt, Sami, Unknown };

Format format_of(std::string_view text) {
  if (text.starts_with("WEBVTT")) return Format::Vtt;
  if (text.starts_with("<SAMI>")) return Format::Sami;
  // Comes after the two prefixes, so that a SAMI text with an arrow somewhere in it is not taken
  // for WebVTT or SubRip.
  if (text.find("-->") != std::string_view::npos) return Format::Vtt;
  return Format::Unknown;
}

}  // namespace

std::vector<SubtitleTrack> parse_subtitle_text(std::string_view text) {
  try {
    switch (format_of(text)) {
      case Format::Vtt: return vtt::parse_vtt(text);
      case Format::Sami: return sami::parse_sami(text);
      case Format::Unknown: return {};
    }
    return {};
  } catch (const std::exception&) {
    // Only allocation can fail here; the caller sees a failed conversion.
    return {};
  }
}

std::vector<SubtitleTrack> parse_subtitle_bytes(std::string_view bytes) {
  try {
    // Must outlive the parse, since decode_bytes may return a view into it.
    std::string storage;
    return parse_subtitle_text(decode::decode_bytes(bytes, storage));
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<std::string> convert_to_webvtt(std::string_view bytes) {
  try {
    std::string storage;
    std::string_view text = decode::decode_bytes(bytes, storage);
    switch (format_of(text)) {
      // The budget follows the decoded size, not that of the input: 1000 bytes of UTF-8 allow 64
      // MiB plus 8000 bytes.
      case Format::Vtt: return vtt::first_track_webvtt(text, text_budget(text.size()));
      case Format::Sami: return sami::first_track_webvtt(text, text_budget(text.size()));
      case Format::Unknown: return std::nullopt;
    }
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<SubtitleTrack> parse_subtitle_bytes(std::span<const std::uint8_t> bytes) {
  return parse_subtitle_bytes(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace subtitle
