/*
 * Picks name=value pairs out of a tag's attribute text in one forward pass, with white space
 * allowed around the "=". Both lookups run the same scan and differ only in what they do with each
 * pair. Names and values are views into the given text, which must outlive them.
 */
#include "sami_attributes.hpp"

#include "text.hpp"

namespace subtitle::sami {
namespace {

enum class Kind { Word, Space, Equals, Other };

// Needs `pos` inside `s`. Sets `next` to the start of the following character, from which the scan
// goes on.
Kind kind_at(std::string_view s, std::size_t pos, std::size_t& next) {
  const auto byte = static_cast<unsigned char>(s[pos]);
  if (byte < 0x80) {
    // Attribute text is mostly ASCII: the same classes without decoding.
    next = pos + 1;
    if (byte == '=') return Kind::Equals;
    if (text::is_word_char(byte)) return Kind::Word;
    if (text::is_white_space(byte)) return Kind::Space;
    return Kind::Other;
  }
  next = pos;
  std::int32_t c = text::next_char(s, next);
  if (c == '=') return Kind::Equals;
  if (c < 0) return Kind::Other;
  if (text::is_word_char(static_cast<char32_t>(c))) return Kind::Word;
  if (text::is_white_space(static_cast<char32_t>(c))) return Kind::Space;
  return Kind::Other;
}

// Word, space and "=" are disjoint classes, so a match can only start where a run of
// word characters, then spaces, leads up to an "="; no backtracking can do better.
template <typename OnMatch>
void scan(std::string_view s, OnMatch on_match) {
  std::size_t pos = 0;
  std::size_t name_begin = 0;
  std::size_t name_end = 0;
  bool in_spaces = false;  // the run from name_begin has reached its spaces
  while (pos < s.size()) {
    std::size_t next = 0;
    switch (kind_at(s, pos, next)) {
      case Kind::Word:
        // A word after spaces starts a new name: "a b=1" gives "b", not "a b".
        if (in_spaces) {
          name_begin = pos;
          in_spaces = false;
        }
        name_end = next;
        break;
      case Kind::Space:
        // Only the first space ends the name, so "Start  =5" gives "Start" without its spaces.
        if (!in_spaces) {
          name_end = pos;
          in_spaces = true;
        }
        break;
      case Kind::Other:
        name_begin = name_end = next;
        in_spaces = false;
        break;
      case Kind::Equals: {
        if (!in_spaces) name_end = pos;
        std::string_view name = s.substr(name_begin, name_end - name_begin);
        // The value is the run of word characters after any spaces, and may be empty. The scan
        // resumes behind it, so in "a=b=c" the "b" is not taken again as a name: the second pair
        // is an empty name with "c".
        std::size_t after = next;
        std::size_t probe = 0;
        while (after < s.size() && kind_at(s, after, probe) == Kind::Space) after = probe;
        std::size_t value_begin = after;
        while (after < s.size() && kind_at(s, after, probe) == Kind::Word) after = probe;
        on_match(name, s.substr(value_begin, after - value_begin));
        next = after;
        name_begin = name_end = next;
        in_spaces = false;
        break;
      }
    }
    pos = next;
  }
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> attribute_matches(std::string_view text) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  scan(text, [&](std::string_view name, std::string_view value) { out.emplace_back(name, value); });
  return out;
}

// The last match wins: "Start=1 Start=2" gives "2". A name present without a value gives an empty
// view, unlike a missing name, which gives nullopt.
std::optional<std::string_view> find_attribute(std::string_view text, std::string_view upper_name) {
  std::optional<std::string_view> found;
  scan(text, [&](std::string_view name, std::string_view value) {
    if (text::upper_equals(name, upper_name)) found = value;
  });
  return found;
}

}  // namespace subtitle::sami
