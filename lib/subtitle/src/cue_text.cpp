#include "cue_text.hpp"

#include <array>

namespace subtitle {
namespace {

constexpr std::string_view kNbspEntity = "&nbsp;";
constexpr std::string_view kNoBreakSpace = "\u00A0";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// The length of the character reference at `at` ("&amp;", "&#60;", "&#x3C;"), 0 when there is
// none. A named one is taken by its shape: a name WebVTT does not know is shown as written,
// as the source's reader shows it.
std::size_t reference_length(std::string_view s, std::size_t at) {
  std::size_t i = at + 1;
  if (i < s.size() && s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    while (i < s.size() && (hex ? is_hex_digit(s[i]) : is_digit(s[i]))) ++i;
    if (i == digits) return 0;
  } else {
    // The longest name HTML defines has 31 letters.
    constexpr std::size_t kLongestName = 32;
    if (i >= s.size() || !is_ascii_letter(s[i])) return 0;
    while (i < s.size() && i - at <= kLongestName && (is_ascii_letter(s[i]) || is_digit(s[i]))) ++i;
  }
  return i < s.size() && s[i] == ';' ? i + 1 - at : 0;
}

// The tags a player shows as formatting or passes over: WebVTT's own, and those SubRip and
// SAMI files format with.
constexpr std::array kKeptTags = {"c", "i", "b", "u", "v", "lang", "ruby", "rt", "font", "span", "br"};

bool kept_tag_name(std::string_view name) {
  for (std::string_view kept : kKeptTags)
    if (iequals(name, kept)) return true;
  return false;
}

// The length of the tag at `at` that is written as it stands (a kept tag, or a WebVTT
// timestamp), 0 when the "<" is text.
std::size_t kept_tag_length(std::string_view line, std::size_t at) {
  const std::size_t close = line.find('>', at + 1);
  if (close == std::string_view::npos) return 0;
  const std::string_view inside = line.substr(at + 1, close - at - 1);
  if (inside.find('<') != std::string_view::npos ||
      line.substr(at, close + 1 - at).find("-->") != std::string_view::npos)
    return 0;
  std::size_t i = 0;
  if (!inside.empty() && is_digit(inside[0])) {
    while (i < inside.size() && (is_digit(inside[i]) || inside[i] == ':' || inside[i] == '.')) ++i;
    return i == inside.size() ? close + 1 - at : 0;
  }
  if (i < inside.size() && inside[i] == '/') ++i;
  const std::size_t name_start = i;
  while (i < inside.size() && is_ascii_letter(inside[i])) ++i;
  if (!kept_tag_name(inside.substr(name_start, i - name_start))) return 0;
  // What may follow the name: classes, an annotation or attributes, a self-closing slash.
  if (i < inside.size() && inside[i] != '.' && inside[i] != ' ' && inside[i] != '\t' && inside[i] != '/')
    return 0;
  return close + 1 - at;
}

void append_markup_line(std::string& out, std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '&') {
      if (line.substr(i).starts_with(kNbspEntity)) {
        out += kNoBreakSpace;
        i += kNbspEntity.size();
      } else if (const std::size_t n = reference_length(line, i)) {
        out.append(line.substr(i, n));
        i += n;
      } else {
        out += "&amp;";
        ++i;
      }
    } else if (c == '<') {
      if (const std::size_t n = kept_tag_length(line, i)) {
        out.append(line.substr(i, n));
        i += n;
      } else {
        out += "&lt;";
        ++i;
      }
    } else if (c == '>' && i >= 2 && line[i - 1] == '-' && line[i - 2] == '-') {
      out += "&gt;";
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
}

// An empty line would end the cue; a line of one no-break space shows as the empty line.
void append_markup(std::string& out, std::string_view text) {
  if (text.empty()) return;
  std::size_t pos = 0;
  while (true) {
    const std::size_t nl = text.find('\n', pos);
    const std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (line.empty()) out += kNbspEntity;
    else append_markup_line(out, line);
    if (nl == std::string_view::npos) return;
    out += '\n';
    pos = nl + 1;
  }
}

void append_webvtt(std::string& out, std::string_view text) {
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = text.find(kNbspEntity, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out.append(kNoBreakSpace);
    pos = hit + kNbspEntity.size();
  }
  out.append(text.substr(pos));
}

}  // namespace

void append_cue_text(std::string& out, std::string_view text, TextForm form) {
  if (form == TextForm::WebVtt) append_webvtt(out, text);
  else append_markup(out, text);
}

}  // namespace subtitle
