#include "subtitle/webvtt.hpp"

#include <cstdint>

namespace subtitle {
namespace {

// Zero-padded to `width` digits, more when the value needs them.
void append_number(std::string& out, std::uint64_t value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

// "hh:mm:ss.mmm", more hour digits when needed; formatted in place, since every cue has two.
void append_time(std::string& out, Duration d) {
  char text[32];
  char* end = text + sizeof text;
  char* p = end;
  auto put = [&p](std::uint64_t value, int width) {
    for (int i = 0; i < width || value != 0; ++i) {
      *--p = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(d.nanos / 1'000'000, 3);
  *--p = '.';
  put(d.secs % 60, 2);
  *--p = ':';
  put(d.secs / 60 % 60, 2);
  *--p = ':';
  put(d.secs / 3600, 2);
  out.append(p, end);
}

void append_text(std::string& out, std::string_view text) {
  constexpr std::string_view kEntity = "&nbsp;";
  constexpr std::string_view kNoBreakSpace = "\u00A0";
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(kEntity, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(kNoBreakSpace);
    pos = hit + kEntity.size();
  }
  out.append(text.substr(pos));
}

}  // namespace

std::string write_webvtt(const SubtitleTrack& track) {
  std::size_t size = 8;
  for (const Cue& cue : track.cues) size += cue.text.size() + (cue.id ? cue.id->size() : 8) + 36;
  std::string out;
  out.reserve(size);
  out += "WEBVTT\n\n";
  std::size_t number = 0;
  for (const Cue& cue : track.cues) {
    ++number;
    if (cue.id) out += *cue.id;
    else append_number(out, number, 1);
    out += '\n';
    append_time(out, cue.start);
    out += " --> ";
    append_time(out, cue.end);
    out += '\n';
    append_text(out, cue.text);
    out += "\n\n";
  }
  return out;
}

}  // namespace subtitle
