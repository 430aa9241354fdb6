#include "subtitle/vtt.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <string>

#include "budget.hpp"
#include "regex.hpp"
#include "text.hpp"

namespace subtitle::vtt {
namespace {

// Digits are ASCII digits only.
constexpr std::string_view kTimestamp = "(?:[0-9]{2}:)?[0-9]{2}:[0-9]{2}[.,][0-9]{3}";

struct Patterns {
  regex::Pattern timing{regex::concat({"(?<start>", kTimestamp, ")", regex::kSpaceClass, "*-->", regex::kSpaceClass,
                                       "*(?<end>", kTimestamp, ")"})};
  regex::Pattern inline_timestamp{regex::concat({"<(", kTimestamp, ")>"})};
  int start = timing.group("start");
  int end = timing.group("end");
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

template <typename T>
bool parse_unsigned(std::string_view s, T& out) {
  if (s.empty()) return false;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && ptr == s.data() + s.size();
}

enum class Block { None, Skipped, Cue };
enum class CueState { IdOrTiming, Timing, Text };

class Parser {
 public:
  explicit Parser(std::size_t budget) : budget_(budget) {}

  std::vector<SubtitleTrack> run(std::string_view text) {
    // About one cue per arrow; saves moving every cue while the list grows.
    std::size_t arrows = 0;
    for (std::size_t at = text.find("-->"); at != std::string_view::npos; at = text.find("-->", at + 3)) ++arrows;
    // A timing line takes at least 21 bytes, which bounds what a hostile text can reserve.
    cues_.reserve(std::min(arrows, text.size() / 21 + 1));
    std::size_t pos = 0;
    while (pos <= text.size()) {
      std::size_t nl = text.find('\n', pos);
      std::size_t stop = nl == std::string_view::npos ? text.size() : nl;
      // Trimming also takes the carriage return of a CR LF pair.
      if (!line(text::trim_end(text.substr(pos, stop - pos))) || budget_.exhausted()) return {};
      if (nl == std::string_view::npos) break;
      pos = nl + 1;
    }
    end_block();
    if (cues_.empty() || budget_.exhausted()) return {};
    std::vector<SubtitleTrack> tracks(1);
    tracks[0].mime = header_ ? "text/vtt" : "application/x-subrip";
    tracks[0].cues = std::move(cues_);
    return tracks;
  }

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
    std::string_view word = first_line.substr(0, first_line.find(' '));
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
    if (!timing_.find(line)) return false;
    start_ = parse_timestamp(timing_.group(patterns().start)).value_or(Duration{});
    end_ = parse_timestamp(timing_.group(patterns().end)).value_or(Duration{});
    return true;
  }

  void end_block() {
    if (block_ == Block::Cue && state_ == CueState::Text) make_cues();
    block_ = Block::None;
  }

  void add_cue(std::string text, Duration start, Duration end) {
    if (!budget_.spend(text.size() + (id_ ? id_->size() : 0))) return;
    cues_.push_back(Cue{std::move(text), id_, start, end});
  }

  void make_cues() {
    std::string_view body = body_;
    std::size_t q = 0;
    if (body.find('<') != std::string_view::npos) {
      std::string shown;
      Duration previous = start_;
      while (inline_.find(body, q)) {
        Duration at = parse_timestamp(inline_.group(1)).value_or(Duration{});
        shown.append(body.substr(q, inline_.begin() - q));
        add_cue(shown, previous, at);
        if (budget_.exhausted()) return;
        previous = at;
        q = inline_.end();
      }
      if (q != 0) {
        shown.append(body.substr(q));
        add_cue(std::move(shown), previous, end_);
        return;
      }
    }
    add_cue(std::move(body_), start_, end_);
    body_.clear();
  }

  TextBudget budget_;
  regex::Matcher timing_{patterns().timing};
  regex::Matcher inline_{patterns().inline_timestamp};
  bool header_ = false;
  std::vector<Cue> cues_;
  Block block_ = Block::None;
  CueState state_ = CueState::IdOrTiming;
  std::optional<std::string> id_;
  std::string body_;
  bool has_text_ = false;
  Duration start_;
  Duration end_;
};

}  // namespace

std::vector<SubtitleTrack> parse_vtt(std::string_view text, std::size_t budget) { return Parser(budget).run(text); }

std::vector<SubtitleTrack> parse_vtt(std::string_view text) { return parse_vtt(text, text_budget(text.size())); }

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
