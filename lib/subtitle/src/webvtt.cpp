#include "subtitle/webvtt.hpp"

#include <sys/mman.h>

#include <cstdint>

#include "cue_text.hpp"
#include "webvtt_writer.hpp"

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

// A large text is written into pages of 2 MiB where the system offers them: one page fault
// instead of 512. Only the whole large pages inside the buffer are advised.
void prefer_large_pages(char* data, std::size_t size) {
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  if (size < 2 * kLargePage) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLargePage - 1);
  // Only advice: where it is refused the pages are small ones.
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

WebVttWriter::WebVttWriter(std::size_t expected_bytes, TextForm form) : form_(form) {
  out_.reserve(expected_bytes);
  prefer_large_pages(out_.data(), out_.capacity());
  out_ += "WEBVTT\n\n";
}

void WebVttWriter::add(std::optional<std::string_view> id, Duration start, Duration end,
                       std::string_view text) {
  ++cues_;
  // An id holding "-->" would be read as the cue's timing, losing the cue: it is numbered.
  if (id && id->find("-->") == std::string_view::npos) out_ += *id;
  else append_number(out_, cues_, 1);
  out_ += '\n';
  append_time(out_, start);
  out_ += " --> ";
  append_time(out_, end);
  out_ += '\n';
  append_cue_text(out_, text, form_);
  out_ += "\n\n";
}

std::string write_webvtt(const SubtitleTrack& track, TextForm form) {
  std::size_t size = 8;
  for (const Cue& cue : track.cues) size += cue.text.size() + (cue.id ? cue.id->size() : 8) + 36;
  WebVttWriter writer(size, form);
  for (const Cue& cue : track.cues) {
    writer.add(cue.id ? std::optional<std::string_view>(*cue.id) : std::nullopt, cue.start, cue.end,
               cue.text);
  }
  return std::move(writer).take();
}

std::string write_webvtt(const SubtitleTrack& track) {
  return write_webvtt(track, track.mime == "text/vtt" ? TextForm::WebVtt : TextForm::Markup);
}

}  // namespace subtitle
