#include "subtitle/vtt.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "budget.hpp"
#include "text.hpp"
#include "webvtt_writer.hpp"

namespace subtitle::vtt {
namespace {

// Timestamps are "(?:[0-9]{2}:)?[0-9]{2}:[0-9]{2}[.,][0-9]{3}", ASCII digits only. They are
// matched by hand: a pattern engine called for every line costs more than the rest of the
// parse.
constexpr std::size_t kWithHours = 12;    // "hh:mm:ss.mmm"
constexpr std::size_t kWithoutHours = 9;  // "mm:ss.mmm"

// Whether `count` bytes from `at` lie inside `s`.
bool fits(std::string_view s, std::size_t at, std::size_t count) {
  return at <= s.size() && count <= s.size() - at;
}

bool digits_at(std::string_view s, std::size_t at, std::size_t count) {
  if (!fits(s, at, count)) return false;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// Every index below `at + kWithoutHours` has been checked by the caller.
bool short_timestamp_at(std::string_view s, std::size_t at) {
  return digits_at(s, at, 2) && s[at + 2] == ':' && digits_at(s, at + 3, 2) &&
         (s[at + 5] == '.' || s[at + 5] == ',') && digits_at(s, at + 6, 3);
}

// Whether a timestamp of `length` (one of the two forms) begins at `at`.
bool timestamp_at(std::string_view s, std::size_t at, std::size_t length) {
  if (!fits(s, at, length)) return false;
  if (length == kWithoutHours) return short_timestamp_at(s, at);
  return digits_at(s, at, 2) && s[at + 2] == ':' && short_timestamp_at(s, at + 3);
}

struct Timing {
  std::string_view start;
  std::string_view end;
};

// "start -->  end" beginning at `at`, trying the form with hours first at each place, as a
// backtracking match of "(?<start>TS)\s*-->\s*(?<end>TS)" would.
std::optional<Timing> timing_at(std::string_view line, std::size_t at) {
  for (std::size_t first : {kWithHours, kWithoutHours}) {
    if (!timestamp_at(line, at, first)) continue;
    std::size_t q = text::skip_white_space(line, at + first);
    if (line.substr(q, 3) != "-->") continue;
    q = text::skip_white_space(line, q + 3);
    for (std::size_t second : {kWithHours, kWithoutHours}) {
      if (timestamp_at(line, q, second)) return Timing{line.substr(at, first), line.substr(q, second)};
    }
  }
  return std::nullopt;
}

// The leftmost timing anywhere in the line.
std::optional<Timing> find_timing(std::string_view line) {
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] < '0' || line[at] > '9') continue;
    if (auto timing = timing_at(line, at)) return timing;
  }
  return std::nullopt;
}

// The leftmost "<TS>" from `from`: where it begins and the timestamp inside.
struct InlineTimestamp {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string_view timestamp;
};

std::optional<InlineTimestamp> find_inline_timestamp(std::string_view body, std::size_t from) {
  for (std::size_t at = body.find('<', from); at != std::string_view::npos; at = body.find('<', at + 1)) {
    for (std::size_t length : {kWithHours, kWithoutHours}) {
      const std::size_t close = at + 1 + length;
      if (close < body.size() && body[close] == '>' && timestamp_at(body, at + 1, length))
        return InlineTimestamp{at, close + 1, body.substr(at + 1, length)};
    }
  }
  return std::nullopt;
}

template <typename T>
bool parse_unsigned(std::string_view s, T& out) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

enum class Block { None, Skipped, Cue };
enum class CueState { IdOrTiming, Timing, Text };

// Where the parser puts its cues: the cue list of a track.
class CueList {
 public:
  explicit CueList(std::string_view text) {
    // About one cue per arrow; saves moving every cue while the list grows.
    std::size_t arrows = 0;
    for (std::size_t at = text.find("-->"); at != std::string_view::npos; at = text.find("-->", at + 3))
      ++arrows;
    // A timing line takes at least 21 bytes, which bounds what a hostile text can reserve.
    cues_.reserve(std::min(arrows, text.size() / 21 + 1));
  }
  void add(std::string_view text, const std::optional<std::string>& id, Duration start, Duration end) {
    cues_.push_back(Cue{std::string(text), id, start, end});
  }
  bool empty() const { return cues_.empty(); }
  std::vector<Cue> take() && { return std::move(cues_); }

 private:
  std::vector<Cue> cues_;
};

std::string_view first_word(std::string_view line) { return line.substr(0, line.find(' ')); }

// Whether a block of the text begins with the word "WEBVTT", which makes the track WebVTT
// wherever it stands: the lines and blocks as the parser cuts them.
bool has_header_block(std::string_view text) {
  if (text.find("WEBVTT") == std::string_view::npos) return false;
  bool block_start = true;
  for (std::size_t pos = 0; pos <= text.size();) {
    const std::size_t nl = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text::trim_end(text.substr(pos, nl - pos));
    if (line.empty()) {
      block_start = true;
    } else if (block_start) {
      if (first_word(line) == "WEBVTT") return true;
      block_start = false;
    }
    pos = nl + 1;
  }
  return false;
}

// Or the cues written as WebVTT at once.
class CueText {
 public:
  // The text holds a cue's id, timing and lines much as WebVTT does; room for half as much again
  // (shorter timestamps, numbers for cues without id) spares copies, and pages never written
  // cost nothing.
  explicit CueText(std::string_view text)
      : writer_(text.size() + text.size() / 2 + 64,
                has_header_block(text) ? TextForm::WebVtt : TextForm::Markup) {}
  void add(std::string_view text, const std::optional<std::string>& id, Duration start, Duration end) {
    writer_.add(id ? std::optional<std::string_view>(*id) : std::nullopt, start, end, text);
  }
  bool empty() const { return writer_.cues() == 0; }
  std::string take() && { return std::move(writer_).take(); }

 private:
  WebVttWriter writer_;
};

template <typename Cues>
class Parser {
 public:
  Parser(std::string_view text, std::size_t budget) : budget_(budget), cues_(text) {}

  // False when the text gives no track.
  bool run(std::string_view text) {
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
      // Trimming also takes the carriage return of a CR LF pair.
      if (!line(text::trim_end(text.substr(pos, stop - pos))) || budget_.exhausted()) return false;
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
    end_block();
    return !cues_.empty() && !budget_.exhausted();
  }

  bool header() const { return header_; }
  Cues& cues() { return cues_; }

 private:
  // False when the whole text must give no track.
  bool line(std::string_view line) {
    if (line.empty()) {
      end_block();
      return true;
    }
    if (block_ == Block::None) begin_block(line);
    if (block_ == Block::Skipped) return true;
    switch (state_) {
      case CueState::IdOrTiming:
        if (read_timing(line)) {
          state_ = CueState::Text;
        } else {
          id_ = std::string(line);
          state_ = CueState::Timing;
        }
        return true;
      case CueState::Timing:
        if (!read_timing(line)) return false;
        state_ = CueState::Text;
        return true;
      case CueState::Text:
        if (has_text_) body_ += '\n';
        body_.append(line);
        has_text_ = true;
        return true;
    }
    return true;
  }

  void begin_block(std::string_view first_line) {
    std::string_view word = first_word(first_line);
    if (word == "WEBVTT") {
      header_ = true;
      block_ = Block::Skipped;
    } else if (word == "NOTE" || word == "STYLE" || word == "Slide" || word == "REGION") {
      block_ = Block::Skipped;
    } else {
      block_ = Block::Cue;
      state_ = CueState::IdOrTiming;
      id_.reset();
      body_.clear();
      has_text_ = false;
    }
  }

  bool read_timing(std::string_view line) {
    if (line.find("-->") == std::string_view::npos) return false;
    auto timing = find_timing(line);
    if (!timing) return false;
    start_ = parse_timestamp(timing->start).value_or(Duration{});
    end_ = parse_timestamp(timing->end).value_or(Duration{});
    return true;
  }

  void end_block() {
    if (block_ == Block::Cue && state_ == CueState::Text) make_cues();
    block_ = Block::None;
  }

  void add_cue(std::string_view text, Duration start, Duration end) {
    if (!budget_.spend(text.size() + (id_ ? id_->size() : 0))) return;
    cues_.add(text, id_, start, end);
  }

  void make_cues() {
    std::string_view body = body_;
    std::size_t q = 0;
    if (body.find('<') != std::string_view::npos) {
      std::string shown;
      Duration previous = start_;
      while (auto step = find_inline_timestamp(body, q)) {
        Duration at = parse_timestamp(step->timestamp).value_or(Duration{});
        shown.append(body.substr(q, step->begin - q));
        add_cue(shown, previous, at);
        if (budget_.exhausted()) return;
        previous = at;
        q = step->end;
      }
      if (q != 0) {
        shown.append(body.substr(q));
        add_cue(shown, previous, end_);
        return;
      }
    }
    add_cue(body, start_, end_);
  }

  TextBudget budget_;
  bool header_ = false;
  Cues cues_;
  Block block_ = Block::None;
  CueState state_ = CueState::IdOrTiming;
  std::optional<std::string> id_;
  std::string body_;
  bool has_text_ = false;
  Duration start_;
  Duration end_;
};

}  // namespace

std::vector<SubtitleTrack> parse_vtt(std::string_view text, std::size_t budget) {
  Parser<CueList> parser(text, budget);
  if (!parser.run(text)) return {};
  std::vector<SubtitleTrack> tracks(1);
  tracks[0].mime = parser.header() ? "text/vtt" : "application/x-subrip";
  tracks[0].cues = std::move(parser.cues()).take();
  return tracks;
}

std::optional<std::string> first_track_webvtt(std::string_view text, std::size_t budget) {
  Parser<CueText> parser(text, budget);
  if (!parser.run(text)) return std::nullopt;
  return std::move(parser.cues()).take();
}

std::vector<SubtitleTrack> parse_vtt(std::string_view text) {
  return parse_vtt(text, text_budget(text.size()));
}

std::optional<Duration> parse_timestamp(std::string_view text) {
  std::size_t sep = text.find_first_of(".,");
  if (sep == std::string_view::npos) return std::nullopt;
  std::uint64_t millis = 0;
  if (!parse_unsigned(text.substr(sep + 1), millis)) return std::nullopt;

  // Seconds, minutes, hours, read from the right.
  std::string_view rest = text.substr(0, sep);
  std::uint32_t parts[3] = {0, 0, 0};
  for (int i = 0;; ++i) {
    if (i == 3) return std::nullopt;
    std::size_t colon = rest.rfind(':');
    std::string_view part = colon == std::string_view::npos ? rest : rest.substr(colon + 1);
    if (!parse_unsigned(part, parts[i])) parts[i] = 0;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(0, colon);
  }

  double seconds = static_cast<double>(parts[2]) * 3600.0 + static_cast<double>(parts[1]) * 60.0 +
                   static_cast<double>(parts[0]) + static_cast<double>(millis) / 1000.0;
  double whole = std::floor(seconds);
  auto nanos = static_cast<std::uint64_t>(std::llround((seconds - whole) * 1e9));
  auto secs = static_cast<std::uint64_t>(whole);
  if (nanos >= 1'000'000'000) {
    secs += 1;
    nanos -= 1'000'000'000;
  }
  return Duration{secs, static_cast<std::uint32_t>(nanos)};
}

}  // namespace subtitle::vtt
