#include "subtitle/sami.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "budget.hpp"
#include "regex.hpp"
#include "sami_attributes.hpp"
#include "text.hpp"
#include "webvtt_writer.hpp"

namespace subtitle::sami {
namespace {

constexpr std::string_view kMime = "application/x-sami";
constexpr std::string_view kSentinel = "<END />";
constexpr Duration kLastGroupLength{5, 0};

struct Patterns {
  regex::Pattern style_rule{
      regex::concat({"\\.(?<class>", regex::kWordClass, "*)", regex::kSpaceClass, "*\\{(?<params>.*?)}"})};
  int rule_class = style_rule.group("class");
  int rule_params = style_rule.group("params");
};

const Patterns& patterns() {
  static const auto* const p = new Patterns;
  return *p;
}

struct SamiTag {
  std::string name;                            // upper-cased
  std::optional<std::string_view> attributes;  // absent without a separator after the name; in the input
};

struct SamiParagraph {
  std::string text;
  std::optional<std::string> class_name;
};

std::optional<std::string> class_language(std::string_view class_name) {
  std::string upper = text::ascii_upper(class_name);
  if (upper == "KRCC") return "ko";
  if (upper == "ENCC") return "en";
  return std::nullopt;
}

// Digits only, at least one, within 64 bits.
std::optional<std::uint64_t> valid_start(std::string_view value) {
  std::uint64_t ms = 0;
  if (value.empty()) return std::nullopt;
  auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), ms);
  if (ec != std::errc() || ptr != value.data() + value.size()) return std::nullopt;
  return ms;
}

Duration plus(Duration d, Duration add) {
  std::uint64_t nanos = std::uint64_t{d.nanos} + add.nanos;
  return {d.secs + add.secs + nanos / 1'000'000'000, static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

// Parameters of one style rule: "Name: Korean; lang: ko-KR".
struct StyleParams {
  std::optional<std::string> name;
  std::optional<std::string> lang;
};

StyleParams read_style_params(std::string_view params) {
  StyleParams out;
  std::size_t pos = 0;
  while (pos <= params.size()) {
    std::size_t semi = params.find(';', pos);
    std::string_view piece =
        params.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    std::size_t colon = piece.find(':');
    if (colon != std::string_view::npos) {
      std::string key = text::to_upper(text::trim(piece.substr(0, colon)));
      std::string value(text::trim(piece.substr(colon + 1)));
      if (key == "NAME") out.name = std::move(value);
      else if (key == "LANG") out.lang = std::move(value);
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return out;
}

// The leftmost "<br" from `from`, the name in any case: SAMI's tags are HTML's.
std::size_t find_br(std::string_view s, std::size_t from) {
  for (std::size_t at = s.find('<', from); at != std::string_view::npos; at = s.find('<', at + 1)) {
    if (at + 2 < s.size() && (s[at + 1] | 0x20) == 'b' && (s[at + 2] | 0x20) == 'r') return at;
  }
  return std::string_view::npos;
}

// The leftmost line break "<br", white space, an optional "/", ">" from `from`, as
// [begin, end); scanned by hand since every paragraph is searched.
struct LineBreak {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::optional<LineBreak> find_line_break(std::string_view s, std::size_t from) {
  for (std::size_t at = find_br(s, from); at != std::string_view::npos; at = find_br(s, at + 1)) {
    std::size_t q = text::skip_white_space(s, at + 3);
    if (q < s.size() && s[q] == '>') return LineBreak{at, q + 1};
    if (q + 1 < s.size() && s[q] == '/' && s[q + 1] == '>') return LineBreak{at, q + 2};
  }
  return std::nullopt;
}

// About how many SYNC tags the text holds, to size the cue list once: a tag that opens with
// "<sync" in any case. A group that gives a cue ("<SYNC Start=1><P>x") takes more than 16
// bytes, which bounds what a crafted text can make the parser reserve.
std::size_t sync_tag_estimate(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    std::string_view name = text.substr(at + 1, 4);
    if (name.size() == 4 && (name[0] | 0x20) == 's' && (name[1] | 0x20) == 'y' && (name[2] | 0x20) == 'n' &&
        (name[3] | 0x20) == 'c')
      ++count;
  }
  return std::min(count, text.size() / 16 + 1);
}

std::string rule_language(std::string_view lang) {
  std::string lower = text::to_lower(lang);
  if (lower == "kr-kr") lower = "ko-kr";
  return lower.substr(0, lower.find('-'));
}

// Where the parser puts the cues of one class: a cue list. A cue ends where the next one of
// its class starts, so each new cue sets the end of the one before.
class CueList {
 public:
  // `input`: the whole text, when this is the first class to get a cue.
  void reserve_for(std::string_view input) { cues_.reserve(sync_tag_estimate(input)); }
  void add(std::string text, Duration start, Duration end) {
    if (!cues_.empty()) cues_.back().end = start;
    cues_.push_back(Cue{std::move(text), std::nullopt, start, end});
  }
  bool empty() const { return cues_.empty(); }
  std::vector<Cue> take() && { return std::move(cues_); }

 private:
  std::vector<Cue> cues_;
};

// Or the cues written as WebVTT, each once the next one of its class is known.
class CueText {
 public:
  // A group takes about as many bytes as its cue; room for half as much again spares copies,
  // and pages never written cost nothing.
  void reserve_for(std::string_view input) {
    writer_ = WebVttWriter(input.size() + input.size() / 2 + 64, TextForm::Markup);
  }
  void add(std::string text, Duration start, Duration end) {
    if (last_) writer_.add(std::nullopt, last_->start, start, last_->text);
    last_ = Cue{std::move(text), std::nullopt, start, end};
  }
  bool empty() const { return !last_; }
  std::string take() && {
    if (last_) writer_.add(std::nullopt, last_->start, last_->end, last_->text);
    return std::move(writer_).take();
  }

 private:
  WebVttWriter writer_{0, TextForm::Markup};
  std::optional<Cue> last_;
};

// One caption class and its cues.
template <typename Cues>
struct ClassTrack {
  std::optional<std::string> label;
  std::optional<std::string> language;
  Cues cues;
};

template <typename Cues>
class Parser {
 public:
  explicit Parser(std::size_t budget) : budget_(budget) {}

  // The classes in the order they first appeared, empty ones too; none when the budget ran out.
  std::vector<ClassTrack<Cues>> run(std::string_view input) {
    input_ = input;
    feed(input);
    feed(kSentinel);
    flush_paragraphs(group_start_, plus(group_start_, kLastGroupLength));
    if (budget_.exhausted()) return {};
    std::vector<ClassTrack<Cues>> result;
    result.reserve(tracks_.size());
    for (auto& [key, track] : tracks_) result.push_back(std::move(track));
    return result;
  }

 private:
  void feed(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
      // A ">" that closes no "<" is text, as in HTML: "a > b" shows as written.
      std::size_t mark = in_tag_ ? s.find_first_of("<>", pos) : s.find('<', pos);
      // Text between two marks is one piece of the input, so a view of it serves; the tail of
      // the input stays in raw_ until the sentinel's first mark (the sentinel begins with one).
      if (mark == std::string_view::npos) {
        raw_ = s.substr(pos);
        return;
      }
      if (mark > pos) raw_ = s.substr(pos, mark - pos);
      in_tag_ = s[mark] == '<';
      if (in_tag_) text_run();
      else tag();
      pos = mark + 1;
    }
  }

  bool open_is(std::string_view name) const { return open_tag_ && open_tag_->name == name; }

  void text_run() {
    std::string_view trimmed = text::trim(raw_);
    if (trimmed.empty()) last_text_.reset();
    else last_text_ = trimmed;
    if (open_is("P") || open_is("SYNC")) paragraph_.append(raw_);
    raw_ = {};
  }

  void tag() {
    std::string_view content = text::trim(raw_);
    std::size_t sep = content.find_first_of(" \n\r");
    std::string_view name_part = content.substr(0, sep);
    std::optional<std::string_view> attributes;
    if (sep != std::string_view::npos) attributes = text::trim(content.substr(sep + 1));
    while (!name_part.empty() && name_part.back() == '/') name_part.remove_suffix(1);
    std::string name = text::to_upper(text::trim(name_part));
    const std::string_view tag_name = name;  // compared before `name` moves into open_tag_

    if (tag_name == "!--" && attributes) {
      std::string_view comment = *attributes;
      while (comment.ends_with("--")) comment.remove_suffix(2);
      last_comment_ = comment;
      comment_read_ = false;
      raw_ = {};
      return;
    }

    if (open_tag_) {
      const std::string_view open = open_tag_->name;
      if (open == "P") {
        if (tag_name == "P" || tag_name == "/P" || tag_name == "END" || tag_name == "SYNC" ||
            tag_name == "/BODY" || tag_name == "/SAMI") {
          paragraph_end();
        } else {
          // Formatting tags stay in the cue text as written.
          paragraph_ += '<';
          paragraph_ += raw_;
          paragraph_ += '>';
          raw_ = {};
          return;
        }
      } else if (open == "SYNC") {
        sync_step();
      } else if (open == "TITLE") {
        if (last_text_) title_ = std::string(*last_text_);
        else title_.reset();
      } else if (open == "STYLE") {
        style_step();
      }
    }

    if (tag_name.starts_with('/')) open_tag_.reset();
    else open_tag_ = SamiTag{std::move(name), attributes};
    raw_ = {};
  }

  void paragraph_end() {
    std::optional<std::string> class_name;
    if (open_tag_->attributes) {
      if (auto value = find_attribute(*open_tag_->attributes, "CLASS")) class_name = std::string(*value);
    }
    pending_.push_back(make_paragraph(std::move(class_name)));
  }

  void sync_step() {
    if (open_tag_->attributes) {
      auto value = find_attribute(*open_tag_->attributes, "START");
      auto start = value ? valid_start(*value) : std::nullopt;
      if (start) {
        Duration next = Duration::from_millis(*start);
        flush_paragraphs(group_start_, next);
        group_start_ = next;
      }
      pending_.clear();
    }
    // Text after a SYNC tag without a P of its own.
    if (!paragraph_.empty()) pending_.push_back(make_paragraph(default_class_));
  }

  void style_step() {
    const std::optional<std::string_view>& source = last_text_ ? last_text_ : last_comment_;
    if (!source) return;
    // Reading the same comment again would change nothing: its classes are in the
    // track map and default_class is set.
    if (!last_text_) {
      if (comment_read_) return;
      comment_read_ = true;
    }
    const Patterns& p = patterns();
    regex::Matcher& rule = style_rule_;
    std::string_view rules = *source;
    std::size_t from = 0;
    while (rule.find(rules, from)) {
      std::string class_name = text::to_upper(rule.group(p.rule_class));
      StyleParams params = read_style_params(rule.group(p.rule_params));
      if (!index_.contains(class_name)) {
        ClassTrack<Cues> track{std::move(params.name), std::nullopt, {}};
        if (params.lang) track.language = rule_language(*params.lang);
        index_.emplace(class_name, tracks_.size());
        tracks_.emplace_back(class_name, std::move(track));
      }
      if (!default_class_) default_class_ = std::move(class_name);
      from = rule.end() > from ? rule.end() : from + 1;
    }
  }

  SamiParagraph make_paragraph(std::optional<std::string> class_name) {
    for (char& c : paragraph_) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::string_view trimmed = text::trim(paragraph_);
    std::string out;
    if (find_br(trimmed, 0) == std::string_view::npos) {
      out = std::string(trimmed);
    } else {
      out.reserve(trimmed.size());  // a break becomes one byte: the text never grows
      std::size_t q = 0;
      while (auto line_break = find_line_break(trimmed, q)) {
        out.append(trimmed.substr(q, line_break->begin - q));
        out += '\n';
        q = line_break->end;
      }
      out.append(trimmed.substr(q));
    }
    paragraph_.clear();
    return {std::move(out), std::move(class_name)};
  }

  void flush_paragraphs(Duration start, Duration end) {
    for (SamiParagraph& paragraph : pending_) {
      if (!budget_.spend(paragraph.text.size())) break;
      static const std::string kNoClass;
      const std::string& key = paragraph.class_name ? *paragraph.class_name : kNoClass;
      auto found = index_.find(key);
      std::size_t at = 0;
      if (found == index_.end()) {
        at = tracks_.size();
        if (!budget_.spend(title_ ? title_->size() : 0)) break;
        ClassTrack<Cues> track{title_, class_language(key), {}};
        index_.emplace(key, at);
        tracks_.emplace_back(key, std::move(track));
      } else {
        at = found->second;
      }
      Cues& cues = tracks_[at].second.cues;
      // Files mostly hold one class: the first track to get a cue is sized for all of them.
      if (!cues_reserved_) {
        cues.reserve_for(input_);
        cues_reserved_ = true;
      }
      cues.add(std::move(paragraph.text), start, end);
    }
    pending_.clear();
  }

  TextBudget budget_;
  regex::Matcher style_rule_{patterns().style_rule};
  // Views into the input (or the sentinel), both of which outlive the parse.
  std::string_view raw_;
  bool in_tag_ = false;  // a "<" has been read and no ">" since
  std::optional<SamiTag> open_tag_;
  std::optional<std::string_view> last_text_;
  std::optional<std::string_view> last_comment_;
  bool comment_read_ = false;  // last_comment_ has been read by a STYLE step
  std::optional<std::string> title_;
  std::optional<std::string> default_class_;
  std::string paragraph_;
  std::vector<SamiParagraph> pending_;
  Duration group_start_;
  std::string_view input_;
  bool cues_reserved_ = false;
  // Keys compare byte for byte; the index only speeds up the lookup.
  std::vector<std::pair<std::string, ClassTrack<Cues>>> tracks_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::vector<SubtitleTrack> parse_sami(std::string_view text, std::size_t budget) {
  std::vector<SubtitleTrack> tracks;
  for (ClassTrack<CueList>& track : Parser<CueList>(budget).run(text)) {
    if (track.cues.empty()) continue;
    tracks.push_back(SubtitleTrack{std::string(kMime), std::move(track.cues).take(), std::move(track.label),
                                   std::move(track.language)});
  }
  return tracks;
}

std::optional<std::string> first_track_webvtt(std::string_view text, std::size_t budget) {
  for (ClassTrack<CueText>& track : Parser<CueText>(budget).run(text)) {
    if (!track.cues.empty()) return std::move(track.cues).take();
  }
  return std::nullopt;
}

std::vector<SubtitleTrack> parse_sami(std::string_view text) {
  return parse_sami(text, text_budget(text.size()));
}

}  // namespace subtitle::sami
