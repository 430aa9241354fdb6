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
  std::string name;                       // upper-cased
  std::optional<std::string> attributes;  // absent without a separator after the name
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
    std::string_view piece = params.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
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

// The leftmost line break "<br", white space, an optional "/", ">" from `from`, as
// [begin, end); scanned by hand since every paragraph is searched.
struct LineBreak {
  std::size_t begin = 0;
  std::size_t end = 0;
};

std::optional<LineBreak> find_line_break(std::string_view s, std::size_t from) {
  for (std::size_t at = s.find("<br", from); at != std::string_view::npos; at = s.find("<br", at + 1)) {
    std::size_t q = text::skip_white_space(s, at + 3);
    if (q < s.size() && s[q] == '>') return LineBreak{at, q + 1};
    if (q + 1 < s.size() && s[q] == '/' && s[q + 1] == '>') return LineBreak{at, q + 2};
  }
  return std::nullopt;
}

// The next "<" or ">" from `pos`.
std::size_t find_mark(std::string_view s, std::size_t pos) {
  for (; pos < s.size(); ++pos) {
    if (s[pos] == '<' || s[pos] == '>') return pos;
  }
  return std::string_view::npos;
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

class Parser {
 public:
  explicit Parser(std::size_t budget) : budget_(budget) {}

  std::vector<SubtitleTrack> run(std::string_view input) {
    expected_cues_ = sync_tag_estimate(input);
    feed(input);
    feed(kSentinel);
    flush_paragraphs(group_start_, plus(group_start_, kLastGroupLength));
    if (budget_.exhausted()) return {};
    std::vector<SubtitleTrack> result;
    for (auto& [key, track] : tracks_) {
      auto& cues = track.cues;
      for (std::size_t i = 0; i + 1 < cues.size(); ++i) cues[i].end = cues[i + 1].start;
      if (!cues.empty()) result.push_back(std::move(track));
    }
    return result;
  }

 private:
  void feed(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
      std::size_t mark = find_mark(s, pos);
      // Text between two marks is one piece of the input, so a view of it serves; the tail of
      // the input stays in raw_ until the sentinel's first mark (the sentinel begins with one).
      if (mark == std::string_view::npos) {
        raw_ = s.substr(pos);
        return;
      }
      if (mark > pos) raw_ = s.substr(pos, mark - pos);
      if (s[mark] == '<') text_run();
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
    std::optional<std::string> attributes;
    if (sep != std::string_view::npos) attributes = std::string(text::trim(content.substr(sep + 1)));
    while (!name_part.empty() && name_part.back() == '/') name_part.remove_suffix(1);
    std::string name = text::to_upper(text::trim(name_part));

    if (name == "!--" && attributes) {
      std::string_view comment = text::trim(content.substr(sep + 1));  // the same text, in the input
      while (comment.ends_with("--")) comment.remove_suffix(2);
      last_comment_ = comment;
      comment_read_ = false;
      raw_ = {};
      return;
    }

    if (open_tag_) {
      const std::string& open = open_tag_->name;
      if (open == "P") {
        if (name == "P" || name == "/P" || name == "END" || name == "SYNC" || name == "/BODY" || name == "/SAMI") {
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

    if (!name.empty() && name.front() == '/') open_tag_.reset();
    else open_tag_ = SamiTag{std::move(name), std::move(attributes)};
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
        SubtitleTrack track{std::string(kMime), {}, std::move(params.name), std::nullopt};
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
    if (trimmed.find("<br") == std::string_view::npos) {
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
        SubtitleTrack track{std::string(kMime), {}, title_, class_language(key)};
        index_.emplace(key, at);
        tracks_.emplace_back(key, std::move(track));
      } else {
        at = found->second;
      }
      std::vector<Cue>& cues = tracks_[at].second.cues;
      // Files mostly hold one class: the first track to get a cue is sized for all of them.
      if (!cues_reserved_) {
        cues.reserve(expected_cues_);
        cues_reserved_ = true;
      }
      cues.push_back(Cue{std::move(paragraph.text), std::nullopt, start, end});
    }
    pending_.clear();
  }

  TextBudget budget_;
  regex::Matcher style_rule_{patterns().style_rule};
  // Views into the input (or the sentinel), both of which outlive the parse.
  std::string_view raw_;
  std::optional<SamiTag> open_tag_;
  std::optional<std::string_view> last_text_;
  std::optional<std::string_view> last_comment_;
  bool comment_read_ = false;  // last_comment_ has been read by a STYLE step
  std::optional<std::string> title_;
  std::optional<std::string> default_class_;
  std::string paragraph_;
  std::vector<SamiParagraph> pending_;
  Duration group_start_;
  std::size_t expected_cues_ = 0;
  bool cues_reserved_ = false;
  // Keys compare byte for byte; the index only speeds up the lookup.
  std::vector<std::pair<std::string, SubtitleTrack>> tracks_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace

std::vector<SubtitleTrack> parse_sami(std::string_view text, std::size_t budget) { return Parser(budget).run(text); }

std::vector<SubtitleTrack> parse_sami(std::string_view text) { return parse_sami(text, text_budget(text.size())); }

}  // namespace subtitle::sami
